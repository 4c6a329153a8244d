#include "zip/zip_olvaso.h"

#include "zip/zip_formatum.h"

#include <QCryptographicHash>
#include <QFile>
#include <zlib.h>

#include <algorithm>
#include <optional>

namespace varkonda {

namespace {

using namespace zip;
constexpr unsigned LEIRO_BIT = 0x0008; // sizes in a data descriptor after the data
constexpr qint64 BLOKK = qint64(256) << 10;

unsigned u16(const QByteArray& b, int i)
{
    return unsigned(uchar(b[i])) | unsigned(uchar(b[i + 1])) << 8;
}
std::uint32_t u32(const QByteArray& b, int i)
{
    return std::uint32_t(u16(b, i)) | std::uint32_t(u16(b, i + 2)) << 16;
}
std::uint64_t u64(const QByteArray& b, int i)
{
    return std::uint64_t(u32(b, i)) | std::uint64_t(u32(b, i + 4)) << 32;
}

QString nem_varkonda()
{
    return QStringLiteral("Ezt a ZIP-fájlt nem a Varkonda készítette (a bejegyzései nem mondják meg, melyik levelet "
                          "tartalmazzák), ezért nem lehet folytatni vele a mentést. A fájlhoz a program nem nyúlt.");
}

class Fajl {
public:
    explicit Fajl(const QString& ut) : f(ut)
    {
        if (!f.open(QIODevice::ReadOnly))
            throw ZipOlvasHiba(
                QStringLiteral("Nem sikerült megnyitni a ZIP-fájlt:\n%1\n\n%2").arg(ut, f.errorString()));
        meret = std::uint64_t(f.size());
    }
    // Up to n bytes at hely: fewer only at the end of the file.
    QByteArray olvas(std::uint64_t hely, qint64 n)
    {
        if (hely >= meret || n <= 0)
            return {};
        if (!f.seek(qint64(hely)))
            hiba();
        QByteArray b = f.read(std::min<qint64>(n, qint64(meret - hely)));
        if (b.isNull() && f.error() != QFileDevice::NoError)
            hiba();
        return b;
    }
    std::uint64_t meret = 0;

private:
    [[noreturn]] void hiba()
    {
        throw ZipOlvasHiba(
            QStringLiteral("Nem sikerült olvasni a ZIP-fájlt:\n%1\n\n%2").arg(f.fileName(), f.errorString()));
    }
    QFile f;
};

struct HelyiFej {
    unsigned jelzok = 0, modszer = 0, ora = 0, datum = 0;
    std::uint32_t crc = 0;
    std::uint64_t tomor = 0, meret = 0; // the Zip64 field's, where the header points to it
    bool zip64 = false;
    QByteArray nev, extra;
    std::uint64_t adat = 0; // where the data begins
};

// A whole local header at hely; none when the file ends inside it or no header begins there.
std::optional<HelyiFej> helyi_fej(Fajl& f, std::uint64_t hely)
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
    e.adat = hely + 30 + nh + eh;
    for (int i = 0; i + 4 <= e.extra.size();) {
        const unsigned id = u16(e.extra, i), n = u16(e.extra, i + 2);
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

MeglevoBejegyzes bejegyzes(const HelyiFej& e, std::uint64_t hely, const Azonosito& az, int sajat_hely, int sajat_hossz)
{
    MeglevoBejegyzes b;
    b.nev = e.nev;
    b.utf8 = e.jelzok & 0x0800;
    b.ora = std::uint16_t(e.ora);
    b.datum = std::uint16_t(e.datum);
    b.hely = hely;
    b.zip64_helyi = e.zip64;
    b.sajat_hely = std::uint16_t(sajat_hely);
    b.sajat = e.extra.mid(sajat_hely, sajat_hossz);
    b.az = az;
    return b;
}

// The entry at hely, inflated to its end and checked: its end, or none when it is not whole
// (cut in its header, its data or its descriptor, or a header never completed).
std::optional<std::uint64_t> ep_bejegyzes(Fajl& f, const HelyiFej& e, const Azonosito& az, MeglevoBejegyzes& ki)
{
    if (e.modszer != DEFLATE)
        return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    struct Vege {
        z_stream& z;
        ~Vege() { inflateEnd(&z); }
    } vege{z};
    QCryptographicHash sha(QCryptographicHash::Sha256);
    std::vector<unsigned char> kimenet(static_cast<size_t>(BLOKK));
    std::uint32_t crc = 0;
    std::uint64_t meret = 0, tomor = 0, poz = e.adat;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        const QByteArray be = f.olvas(poz, BLOKK);
        if (be.isEmpty())
            return std::nullopt; // the file ends inside the data
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(be.constData()));
        z.avail_in = uInt(be.size());
        for (;;) {
            z.next_out = kimenet.data();
            z.avail_out = uInt(kimenet.size());
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                return std::nullopt; // not a deflate stream: damaged
            const size_t n = kimenet.size() - z.avail_out;
            crc = std::uint32_t(crc32_z(crc, kimenet.data(), n));
            sha.addData(QByteArrayView(reinterpret_cast<const char*>(kimenet.data()), qsizetype(n)));
            meret += n;
            if (r == Z_STREAM_END || r == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0))
                break;
        }
        if (r == Z_BUF_ERROR && z.avail_in > 0)
            return std::nullopt;
        const std::uint64_t felhasznalt = std::uint64_t(be.size()) - z.avail_in;
        tomor += felhasznalt;
        poz += felhasznalt;
    }
    std::uint64_t veg = poz;
    std::uint32_t fej_crc = e.crc;
    std::uint64_t fej_tomor = e.tomor, fej_meret = e.meret;
    if (e.jelzok & LEIRO_BIT) {
        const int hossz = e.zip64 ? 20 : 12;
        QByteArray l = f.olvas(poz, 4 + hossz);
        int i = 0;
        if (l.size() >= 4 && u32(l, 0) == LEIRO_SIG)
            i = 4;
        if (l.size() < i + hossz)
            return std::nullopt;
        fej_crc = u32(l, i);
        fej_tomor = e.zip64 ? u64(l, i + 4) : u32(l, i + 4);
        fej_meret = e.zip64 ? u64(l, i + 12) : u32(l, i + 8);
        veg = poz + std::uint64_t(i + hossz);
    }
    // A header whose sizes were never filled in (the program stopped between the data and the
    // header's completion) does not describe its data: the entry is not whole.
    if (fej_crc != crc || fej_tomor != tomor || fej_meret != meret || az.meret != meret ||
        sha.result().left(SAJAT_KIVONAT) != az.kivonat)
        return std::nullopt;
    ki.crc = crc;
    ki.tomor = tomor;
    ki.meret = meret;
    return veg;
}

// The same message named the same way in two headers.
bool azonos(const Azonosito& a, const Azonosito& b)
{
    return a.mappa == b.mappa && a.uid == b.uid && a.meret == b.meret && a.kivonat == b.kivonat && a.fiok == b.fiok;
}

// Whether the file's first local header carries this program's field.
bool helyi_fej_sajat(Fajl& f)
{
    const std::optional<HelyiFej> e = helyi_fej(f, 0);
    return e && sajat_extra_keres(e->extra);
}

// Where the next local header may begin after hely: the next "PK\3\4" in the file, or none.
std::optional<std::uint64_t> kovetkezo_fej(Fajl& f, std::uint64_t hely)
{
    static const QByteArray SIG("PK\x03\x04", 4);
    for (std::uint64_t p = hely + 1; p < f.meret;) {
        const QByteArray b = f.olvas(p, BLOKK);
        const qsizetype i = b.indexOf(SIG);
        if (i >= 0)
            return p + std::uint64_t(i);
        if (b.size() < 4)
            return std::nullopt;
        p += std::uint64_t(b.size()) - 3; // a signature across the block's end
    }
    return std::nullopt;
}

// The central directory at the end of the file, or none when there is none that reads.
std::optional<ZipTartalom> kozpontibol(Fajl& f)
{
    const qint64 hatar = std::min<qint64>(qint64(f.meret), 22 + 0xFFFF);
    const std::uint64_t ablak_eleje = f.meret - std::uint64_t(hatar);
    const QByteArray v = f.olvas(ablak_eleje, hatar);
    int eocd = -1;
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
    ZipTartalom t;
    t.kozponti = true;
    t.fajl_meret = f.meret;
    t.vege = kk_eleje;
    t.eldobva = f.meret - kk_eleje;
    int i = 0;
    for (std::uint64_t n = 0; n < db; ++n) {
        if (i + 46 > kk.size() || u32(kk, i) != KOZPONTI_SIG)
            return std::nullopt;
        const unsigned nh = u16(kk, i + 28), eh = u16(kk, i + 30), mh = u16(kk, i + 32);
        if (i + 46 + int(nh + eh + mh) > kk.size())
            return std::nullopt;
        std::uint64_t tomor = u32(kk, i + 20), meret = u32(kk, i + 24), hely = u32(kk, i + 42);
        const QByteArray extra = kk.mid(i + 46 + int(nh), int(eh));
        for (int j = 0; j + 4 <= extra.size();) {
            const unsigned id = u16(extra, j), en = u16(extra, j + 2);
            if (id == ZIP64_EXTRA) {
                int k = j + 4;
                if (meret == TELE32 && k + 8 <= extra.size()) {
                    meret = u64(extra, k);
                    k += 8;
                }
                if (tomor == TELE32 && k + 8 <= extra.size()) {
                    tomor = u64(extra, k);
                    k += 8;
                }
                if (hely == TELE32 && k + 8 <= extra.size())
                    hely = u64(extra, k);
            }
            j += 4 + int(en);
        }
        const std::optional<Azonosito> kaz = sajat_extra_keres(extra);
        const int rek = i;
        i += 46 + int(nh + eh + mh);
        // Every entry is checked as a cut archive's are: its local header, the same identity in
        // both headers, and its data inflated against CRC, sizes and digest. A damaged one is
        // left out; the ones after it are kept.
        const std::optional<HelyiFej> e = helyi_fej(f, hely);
        int sh = 0, shossz = 0;
        const std::optional<Azonosito> az = e ? sajat_extra_keres(e->extra, &sh, &shossz) : std::nullopt;
        const auto serult = [&] {
            ++t.serult;
            const QByteArray nev = kk.mid(rek + 46, int(nh));
            t.serult_nevek << ((u16(kk, rek + 8) & 0x0800) ? QString::fromUtf8(nev) : QString::fromLatin1(nev));
        };
        if (!kaz || !e || !az || e->nev != kk.mid(rek + 46, int(nh)) || !azonos(*kaz, *az)) {
            serult();
            continue;
        }
        MeglevoBejegyzes b = bejegyzes(*e, hely, *az, sh, shossz);
        const std::optional<std::uint64_t> veg = ep_bejegyzes(f, *e, *az, b);
        if (!veg || *veg > kk_eleje || b.crc != u32(kk, rek + 16) || b.tomor != tomor || b.meret != meret) {
            serult();
            continue;
        }
        t.bejegyzesek.push_back(std::move(b));
    }
    return t;
}

// The account the entries name.
void fiok_megallapit(ZipTartalom& t)
{
    for (const MeglevoBejegyzes& b : t.bejegyzesek) {
        if (b.az.fiok.isEmpty())
            continue;
        const QString f = QString::fromUtf8(b.az.fiok);
        if (t.fiok.isEmpty())
            t.fiok = f;
        else if (f != t.fiok)
            t.tobb_fiok = true;
    }
}

} // namespace

QString idegen_fiok(const ZipTartalom& t, const QString& bejelentkezve)
{
    if (t.tobb_fiok)
        return QStringLiteral("Ebben a ZIP-fájlban több citromailes fiók levelei keverednek, ezért nem lehet folytatni "
                              "vele a mentést. A fájlhoz a program nem nyúlt.");
    if (t.fiok.isEmpty() || bejelentkezve.isEmpty() || t.fiok == bejelentkezve.toLower())
        return {};
    return QStringLiteral("Ez a ZIP-fájl a(z) %1 fiók leveleit tartalmazza, te pedig a(z) %2 fiókkal vagy "
                          "bejelentkezve, ezért nem lehet folytatni vele a mentést: a másik fiók levelei közé "
                          "kerülnének ennek a levelei. A fájlhoz a program nem nyúlt.")
        .arg(t.fiok, bejelentkezve.toLower());
}

ZipTartalom zip_olvas(const QString& utvonal)
{
    Fajl f(utvonal);
    const QByteArray eleje = f.olvas(0, 4);
    const bool helyi_elol = eleje.size() == 4 && u32(eleje, 0) == HELYI_SIG;
    std::optional<ZipTartalom> kk;
    if (f.meret >= 22)
        kk = kozpontibol(f);
    if (kk) {
        if (kk->bejegyzesek.empty() && !helyi_fej_sajat(f))
            throw ZipOlvasHiba(nem_varkonda());
        if (kk->bejegyzesek.empty() && kk->serult > 0)
            throw ZipOlvasHiba(QStringLiteral("A ZIP-fájlban nincs egyetlen ép levél sem, ezért nincs mit folytatni. "
                                              "Indíts új mentést. A fájlhoz a program nem nyúlt."));
        if (kk->bejegyzesek.empty())
            throw ZipOlvasHiba(QStringLiteral("Ebben a ZIP-fájlban egyetlen levél sincs, ezért nincs mit folytatni. "
                                              "Indíts új mentést."));
        fiok_megallapit(*kk);
        return *kk;
    }
    if (!helyi_elol) {
        // Something that ends like a ZIP but whose entries cannot be found is a damaged one.
        const QByteArray v = f.olvas(f.meret > 0xFFFF + 22 ? f.meret - (0xFFFF + 22) : 0, 0xFFFF + 22);
        if (v.contains(QByteArrayLiteral("PK\x05\x06")) || v.contains(QByteArrayLiteral("PK\x01\x02")))
            throw ZipOlvasHiba(QStringLiteral("A ZIP-fájl sérült: sem a tartalomjegyzéke, sem a bejegyzései nem "
                                              "olvashatók, ezért nem lehet folytatni vele a mentést. A fájlhoz a "
                                              "program nem nyúlt."));
        throw ZipOlvasHiba(QStringLiteral("Ez a fájl nem ZIP-fájl, ezért nem lehet folytatni vele a mentést. A "
                                          "fájlhoz a program nem nyúlt."));
    }
    ZipTartalom t;
    t.fajl_meret = f.meret;
    // Appending starts after the last whole entry; a damaged one before it is left out, and the
    // walk goes on at the next header that reads as a whole entry of ours.
    std::uint64_t hely = 0, vege = 0, hibas = 0;
    for (std::optional<std::uint64_t> p = 0; p; p = kovetkezo_fej(f, hely)) {
        hely = *p;
        for (;;) {
            const std::optional<HelyiFej> e = helyi_fej(f, hely);
            if (!e)
                break;
            int sh = 0, shossz = 0;
            const std::optional<Azonosito> az = sajat_extra_keres(e->extra, &sh, &shossz);
            if (!az)
                break; // another program's entry, or a damaged one of ours

            MeglevoBejegyzes b = bejegyzes(*e, hely, *az, sh, shossz);
            const std::optional<std::uint64_t> veg = ep_bejegyzes(f, *e, *az, b);
            if (!veg)
                break;
            // What lay between the last whole entry and this one was damaged entries.
            t.serult += hibas;
            hibas = 0;
            t.bejegyzesek.push_back(std::move(b));
            hely = vege = *veg;
        }
        // A header that begins here but is not whole: damaged, unless nothing whole follows.
        if (helyi_fej(f, hely))
            ++hibas;
    }
    hely = vege;
    // Not one entry of ours: another program's archive (a damaged one of ours says why below).
    if (t.bejegyzesek.empty() && hibas > 0 && !helyi_fej_sajat(f))
        throw ZipOlvasHiba(nem_varkonda());
    if (t.bejegyzesek.empty())
        throw ZipOlvasHiba(QStringLiteral("A ZIP-fájlban nincs egyetlen ép levél sem, ezért nincs mit folytatni. "
                                          "Indíts új mentést. A fájlhoz a program nem nyúlt."));
    t.vege = hely;
    t.eldobva = f.meret - hely;
    fiok_megallapit(t);
    return t;
}

} // namespace varkonda
