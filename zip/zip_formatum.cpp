/*
 * Translates between the bytes of ZIP extra fields and the values they carry. Extra data is a
 * chain of fields, each with a 2-byte id, a 2-byte length and that many bytes, and both readers
 * walk it in steps of 4 + length. sajat_extra writes an Azonosito and sajat_extra_keres parses the
 * same layout, so a change to one needs the matching change in the other.
 */
#include "zip/zip_formatum.h"

#include <QCryptographicHash>

#include <algorithm>
#include <stdexcept>

namespace varkonda {

namespace zip {

void zip64_mezok(const QByteArray& extra, std::uint64_t& meret, std::uint64_t& tomor, std::uint64_t* hely)
{
    for (int j = 0; j + 4 <= extra.size();) {
        const unsigned id = u16(extra, j), en = u16(extra, j + 2);
        if (id == ZIP64_EXTRA) {
            int k = j + 4;
            // A field that claims more than the data holds is cut here; a value that no longer
            // fits stays TELE32.
            const int veg = std::min<int>(extra.size(), j + 4 + int(en));
            // Only values marked TELE32 take up 8 bytes, so k moves just for those. With meret and
            // hely marked but not tomor, meret is read at j + 4 and hely at j + 12.
            if (meret == TELE32 && k + 8 <= veg) {
                meret = u64(extra, k);
                k += 8;
            }
            if (tomor == TELE32 && k + 8 <= veg) {
                tomor = u64(extra, k);
                k += 8;
            }
            if (hely && *hely == TELE32 && k + 8 <= veg)
                *hely = u64(extra, k);
        }
        j += 4 + int(en);
    }
}

} // namespace zip

using namespace zip;

// Leaves mappa_teljes false and fiok empty.
Azonosito azonosito(const QByteArray& mappa, const QByteArray& uid, const QByteArray& tartalom)
{
    Azonosito a;
    a.mappa = mappa;
    a.uid = uid;
    a.meret = std::uint64_t(tartalom.size());
    a.kivonat = QCryptographicHash::hash(tartalom, QCryptographicHash::Sha256).left(SAJAT_KIVONAT);
    return a;
}

QByteArray sajat_extra(const Azonosito& a)
{
    if (a.kivonat.size() != SAJAT_KIVONAT || a.mappa.size() > 0x7FFF || a.uid.size() > 0x7FFF || a.fiok.size() > 0x3FFF)
        throw std::invalid_argument("sajat_extra");
    Rekord t;
    t.b.append(char(1));
    t.u64(a.meret).bajtok(a.kivonat);
    t.u16(unsigned(a.mappa.size())).bajtok(a.mappa).u16(unsigned(a.uid.size())).bajtok(a.uid);
    // A complete folder with a known account gives the flag byte 3; with neither, the field ends
    // after the uid.
    if (a.mappa_teljes || !a.fiok.isEmpty())
        t.b.append(char((a.mappa_teljes ? 1 : 0) | (a.fiok.isEmpty() ? 0 : 2)));
    if (!a.fiok.isEmpty())
        t.u16(unsigned(a.fiok.size())).bajtok(a.fiok);
    Rekord r;
    r.u16(SAJAT_EXTRA).u16(unsigned(t.b.size())).bajtok(t.b);
    return r.b;
}

std::optional<Azonosito> sajat_extra_keres(const QByteArray& extra, int* hol, int* hossz)
{
    for (int i = 0; i + 4 <= extra.size();) {
        const unsigned id = u16(extra, i), n = u16(extra, i + 2);
        if (i + 4 + int(n) > extra.size())
            return std::nullopt;
        if (id == SAJAT_EXTRA) {
            const char* p = extra.constData() + i + 4;
            // The shortest payload is 29 bytes: version, size, digest and two empty lengths. This
            // check lets the reads up to the folder's length go without their own.
            if (n < 1 + 8 + SAJAT_KIVONAT + 4 || p[0] != 1)
                return std::nullopt;
            Azonosito a;
            for (int k = 0; k < 8; ++k)
                a.meret |= std::uint64_t(uchar(p[1 + k])) << (8 * k);
            a.kivonat = QByteArray(p + 9, SAJAT_KIVONAT);
            int j = i + 4 + 9 + SAJAT_KIVONAT;
            const int veg = i + 4 + int(n);
            const unsigned mh = u16(extra, j);
            j += 2;
            // The extra 2 keeps room for the uid's length, which is read next.
            if (j + int(mh) + 2 > veg)
                return std::nullopt;
            a.mappa = extra.mid(j, int(mh));
            j += int(mh);
            const unsigned uh = u16(extra, j);
            j += 2;
            if (j + int(uh) > veg)
                return std::nullopt;
            a.uid = extra.mid(j, int(uh));
            j += int(uh);
            // Bits this version does not know say nothing it needs: the entry is still read.
            const unsigned jelzok = j < veg ? uchar(extra[j++]) : 0;
            a.mappa_teljes = jelzok & 1;
            if (jelzok & 2) {
                if (j + 2 > veg)
                    return std::nullopt;
                const unsigned fh = u16(extra, j);
                j += 2;
                if (j + int(fh) > veg)
                    return std::nullopt;
                a.fiok = extra.mid(j, int(fh));
                j += int(fh);
            }
            // The parts must fill the field exactly: an unknown flag bit passes, but leftover
            // bytes refuse it.
            if (j != veg)
                return std::nullopt;
            // Both outputs are set only on success and cover the 4-byte header, so a 29-byte
            // payload gives hossz 33.
            if (hol)
                *hol = i;
            if (hossz)
                *hossz = int(n) + 4;
            return a;
        }
        i += 4 + int(n);
    }
    return std::nullopt;
}

} // namespace varkonda
