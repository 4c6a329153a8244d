/*
 * Reads ZIP structures back from a file by absolute offset: the central directory is found from
 * the file's end, a local header at a given offset, and a deflate stream from the data position
 * that header yields. All three go through ZipFajl::olvas, which gives short data at the end of
 * the file and throws ZipOlvasHiba when a read fails. A structure that does not parse therefore
 * comes back as nullopt, while a failing file is an exception.
 */
#include "zip/zip_fajl.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace varkonda {

using namespace zip;

ZipFajl::ZipFajl(const QString& ut) : f(ut)
{
    if (!f.open(QIODevice::ReadOnly))
        throw ZipOlvasHiba(QStringLiteral("Nem sikerült megnyitni a ZIP-fájlt:\n%1\n\n%2").arg(ut, f.errorString()));
    // Taken once at opening: reads are clamped to this size, so bytes appended later are not seen.
    meret_ = std::uint64_t(f.size());
}

QByteArray ZipFajl::olvas(std::uint64_t hely, qint64 n)
{
    // Leaving here for an offset at or past the end also keeps meret_ - hely below from wrapping.
    if (hely >= meret_ || n <= 0)
        return {};
    if (!f.seek(qint64(hely)))
        hiba();
    QByteArray b = f.read(std::min<qint64>(n, qint64(meret_ - hely)));
    if (b.isNull() && f.error() != QFileDevice::NoError)
        hiba();
    return b;
}

void ZipFajl::hiba()
{
    throw ZipOlvasHiba(
        QStringLiteral("Nem sikerült olvasni a ZIP-fájlt:\n%1\n\n%2").arg(f.fileName(), f.errorString()));
}

std::optional<KozpontiKonyvtar> kozponti_konyvtar(ZipFajl& f)
{
    if (f.meret() < 22)
        return std::nullopt;
    // The end record is 22 bytes plus a comment of at most 65535, so the last 65557 bytes must
    // contain it.
    const qint64 hatar = std::min<qint64>(qint64(f.meret()), 22 + 0xFFFF);
    const std::uint64_t ablak_eleje = f.meret() - std::uint64_t(hatar);
    const QByteArray v = f.olvas(ablak_eleje, hatar);
    int eocd = -1;
    // Goes backwards and accepts a signature only when its comment length reaches exactly to the
    // end of the file; without a comment that is the first position tried, v.size() - 22.
    for (int i = v.size() - 22; i >= 0; --i) {
        if (u32(v, i) == VEG_SIG && i + 22 + int(u16(v, i + 20)) == v.size()) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        return std::nullopt;
    std::uint64_t db = u16(v, eocd + 10), kk_meret = u32(v, eocd + 12), kk_eleje = u32(v, eocd + 16);
    const std::uint64_t eocd_hely = ablak_eleje + std::uint64_t(eocd);
    // The Zip64 locator, 20 bytes long, sits directly before the end record. When it is there, all
    // three values come from the Zip64 record, even if the short fields had not overflowed.
    if (eocd_hely >= 20) {
        const QByteArray m = f.olvas(eocd_hely - 20, 20);
        if (m.size() == 20 && u32(m, 0) == ZIP64_MUTATO_SIG) {
            const QByteArray z = f.olvas(u64(m, 8), 56);
            if (z.size() < 56 || u32(z, 0) != ZIP64_VEG_SIG)
                return std::nullopt;
            db = u64(z, 32);
            kk_meret = u64(z, 40);
            kk_eleje = u64(z, 48);
        }
    }
    if (kk_eleje + kk_meret > eocd_hely || kk_meret > (std::uint64_t(1) << 31))
        return std::nullopt;
    const QByteArray kk = f.olvas(kk_eleje, qint64(kk_meret));
    if (std::uint64_t(kk.size()) != kk_meret)
        return std::nullopt;
    KozpontiKonyvtar k;
    k.eleje = kk_eleje;
    int i = 0;
    // Each record's fixed 46 bytes are checked before its lengths are read, and those lengths
    // before the name and extra are cut out. With a 5-byte name, 28 bytes of extra and no comment,
    // i moves by 79.
    for (std::uint64_t n = 0; n < db; ++n) {
        if (i + 46 > kk.size() || u32(kk, i) != KOZPONTI_SIG)
            return std::nullopt;
        const unsigned nh = u16(kk, i + 28), eh = u16(kk, i + 30), mh = u16(kk, i + 32);
        if (i + 46 + int(nh + eh + mh) > kk.size())
            return std::nullopt;
        KozpontiRekord r;
        r.jelzok = u16(kk, i + 8);
        r.modszer = u16(kk, i + 10);
        r.crc = u32(kk, i + 16);
        r.tomor = u32(kk, i + 20);
        r.meret = u32(kk, i + 24);
        r.hely = u32(kk, i + 42);
        r.nev = kk.mid(i + 46, int(nh));
        r.extra = kk.mid(i + 46 + int(nh), int(eh));
        // Must come after the fixed fields are filled in, because it replaces only those that hold
        // TELE32.
        zip64_mezok(r.extra, r.meret, r.tomor, &r.hely);
        k.rekordok.push_back(std::move(r));
        i += 46 + int(nh + eh + mh);
    }
    return k;
}

std::optional<HelyiFej> helyi_fej(ZipFajl& f, std::uint64_t hely)
{
    const QByteArray h = f.olvas(hely, 30);
    if (h.size() < 30 || u32(h, 0) != HELYI_SIG)
        return std::nullopt;
    HelyiFej e;
    e.jelzok = u16(h, 6);
    e.modszer = u16(h, 8);
    e.ora = u16(h, 10);
    e.datum = u16(h, 12);
    e.crc = u32(h, 14);
    e.tomor = u32(h, 18);
    e.meret = u32(h, 22);
    const unsigned nh = u16(h, 26), eh = u16(h, 28);
    const QByteArray ne = f.olvas(hely + 30, qint64(nh) + eh);
    if (ne.size() < int(nh + eh))
        return std::nullopt;
    e.nev = ne.left(int(nh));
    e.extra = ne.mid(int(nh));
    // Uses the local header's own lengths, which may differ from the central record's: a header at
    // 1000 with a 5-byte name and 20 bytes of extra puts the data at 1055.
    e.adat = hely + 30 + nh + eh;
    // A local header's Zip64 field holds both sizes whichever of them overflowed.
    for (int i = 0; i + 4 <= e.extra.size();) {
        const unsigned id = u16(e.extra, i), n = u16(e.extra, i + 2);
        // The field's presence alone sets zip64; the sizes are replaced, both together, only if
        // one of them is TELE32.
        if (id == ZIP64_EXTRA && n >= 16 && i + 4 + int(n) <= e.extra.size()) {
            e.zip64 = true;
            if (e.meret == TELE32 || e.tomor == TELE32) {
                e.meret = u64(e.extra, i + 4);
                e.tomor = u64(e.extra, i + 12);
            }
        }
        i += 4 + int(n);
    }
    return e;
}

std::optional<Kibontva> kibont(ZipFajl& f, std::uint64_t adat, const KibontottDarab& darab, std::uint64_t hatar)
{
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, so the CRC is
    // computed here from the output.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    // Releases the inflate state on each way out, including an exception from olvas or darab.
    struct Vege {
        z_stream& z;
        ~Vege() { inflateEnd(&z); }
    } vege{z};
    std::vector<unsigned char> kimenet(static_cast<size_t>(ZipFajl::BLOKK));
    Kibontva k;
    k.vege = adat;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        if (k.tomor >= hatar)
            return std::nullopt; // the stream runs on past the data it may take
        const QByteArray be =
            f.olvas(k.vege, qint64(std::min<std::uint64_t>(std::uint64_t(ZipFajl::BLOKK), hatar - k.tomor)));
        if (be.isEmpty())
            return std::nullopt; // the file ends inside the data
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(be.constData()));
        z.avail_in = uInt(be.size());
        // A full output buffer may mean that inflate holds more, so it is called again even with
        // no input left. Z_BUF_ERROR from that extra call only says there was nothing more to
        // give, and the next block is read.
        for (;;) {
            z.next_out = kimenet.data();
            z.avail_out = uInt(kimenet.size());
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                return std::nullopt; // not a deflate stream: damaged
            const size_t n = kimenet.size() - z.avail_out;
            if (n > 0) {
                k.crc = std::uint32_t(crc32_z(k.crc, kimenet.data(), n));
                k.meret += n;
                if (darab && !darab(reinterpret_cast<const char*>(kimenet.data()), n))
                    return std::nullopt;
            }
            if (r == Z_STREAM_END || r == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0))
                break;
        }
        // With input left and an empty output buffer offered, no progress means that reading on
        // could repeat forever.
        if (r == Z_BUF_ERROR && z.avail_in > 0)
            return std::nullopt;
        // Bytes behind the stream's end stay in avail_in and are not counted: a block of 262144
        // with 144 left over advances vege by 262000.
        const std::uint64_t felhasznalt = std::uint64_t(be.size()) - z.avail_in;
        k.tomor += felhasznalt;
        k.vege += felhasznalt;
    }
    return k;
}

} // namespace varkonda
