// Modified UTF-7: any text either decodes or is refused, and every name survives a round trip.
#include "alap/mutf7.h"

#include <cstdint>
#include <cstdlib>

using namespace varkonda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bajtok(reinterpret_cast<const char*>(data), qsizetype(size));

    // As a folder id comes from a server: its decoded form must encode back to it exactly,
    // as the decoder accepts the canonical form only.
    const QString id = QString::fromUtf8(bajtok);
    if (const auto nev = mutf7_dekodol(id); nev && mutf7_kodol(*nev) != id.toLatin1())
        std::abort();

    // As a name to send: the same bytes read as UTF-16. A name without a lone surrogate must
    // come back from its encoded form unchanged.
    const QString nev(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    bool ep = true;
    for (qsizetype i = 0; i < nev.size(); ++i) {
        if (nev[i].isHighSurrogate() && i + 1 < nev.size() && nev[i + 1].isLowSurrogate())
            ++i;
        else if (nev[i].isSurrogate())
            ep = false;
    }
    const QByteArray kodolt = mutf7_kodol(nev);
    const auto vissza = mutf7_dekodol(QString::fromLatin1(kodolt));
    if (ep && vissza != nev)
        std::abort();
    return 0;
}
