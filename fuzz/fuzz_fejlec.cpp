// Message header sections: the Subject's encoded words and the archive entry name made of it.
#include "level/fejlec.h"
#include "alap/tisztit.h"

#include <QList>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace varkonda;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "Europe/Budapest", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray nyers(reinterpret_cast<const char*>(data), qsizetype(size));

    // The bytes as a Subject value on their own, and as a whole message.
    try {
        (void)rfc2047_dekodol(nyers);
    } catch (const std::runtime_error&) {
        // refused: an unknown charset or bytes invalid in it
    }
    if (const auto targy = fejlec_ertek(nyers, "Subject")) {
        try {
            (void)rfc2047_dekodol(*targy);
        } catch (const std::runtime_error&) {
        }
    }

    // The entry name never throws and never leaves its folder.
    const QString nev = bejegyzes_nev(QStringLiteral("Erkezettek"), 7, nyers);
    if (!nev.startsWith(QStringLiteral("Erkezettek/0007_")) || !nev.endsWith(QStringLiteral(".eml")) ||
        nev.count(u'/') != 1)
        std::abort();

    // Cleaning any text gives one usable, non-empty path component.
    const QString szoveg = QString::fromUtf8(nyers);
    const QString tiszta = tisztit(szoveg);
    if (tiszta.isEmpty() || tiszta.contains(u'/') || tiszta == QLatin1String(".") || tiszta == QLatin1String(".."))
        std::abort();
    if (kodpontra_vag(szoveg, NEV_MAX_HOSSZ).toUcs4().size() > NEV_MAX_HOSSZ)
        std::abort();
    return 0;
}
