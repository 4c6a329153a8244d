// Date headers: any bytes give an instant or none, and an instant gives a well-formed date.
#include "level/belso_datum.h"

#include <cstdint>
#include <cstdlib>

using namespace varkonda;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The unit tests' zone: local time has a daylight saving change to cross.
    setenv("TZ", "Europe/Budapest", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bajtok(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto t = rfc5322_datum(bajtok); t && !t->isValid())
        std::abort();
    // The same bytes as a whole message: its first Date header.
    if (const auto d = belso_datum(bajtok)) {
        // "dd-Mon-yyyy hh:mm:ss +zzzz" with its double quotes.
        if (d->size() != 28 || !d->startsWith('"') || !d->endsWith('"'))
            std::abort();
    }
    return 0;
}
