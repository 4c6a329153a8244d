#include "zip/zip_olvaso.h"

#include <QCryptographicHash>

#include <optional>

namespace varkonda {

namespace {

using namespace zip;

QString nem_varkonda()
{
    return QStringLiteral("Ezt a ZIP-fájlt nem a Varkonda készítette (a bejegyzései nem mondják meg, melyik levelet "
                          "tartalmazzák), ezért nem lehet folytatni vele a mentést. A fájlhoz a program nem nyúlt.");
}

MeglevoBejegyzes bejegyzes(const HelyiFej& e, std::uint64_t hely, const Azonosito& az, int sajat_hely, int sajat_hossz)
{
    MeglevoBejegyzes b;
    b.nev = e.nev;
    b.utf8 = e.jelzok & NYELV_BIT;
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
std::optional<std::uint64_t> ep_bejegyzes(ZipFajl& f, const HelyiFej& e, const Azonosito& az, MeglevoBejegyzes& ki)
{
    if (e.modszer != DEFLATE)
        return std::nullopt;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    const std::optional<Kibontva> k = kibont(f, e.adat, [&](const char* adat, size_t n) {
        sha.addData(QByteArrayView(adat, qsizetype(n)));
        return true;
    });
    if (!k)
        return std::nullopt;
    const std::uint32_t crc = k->crc;
    const std::uint64_t meret = k->meret, tomor = k->tomor, poz = k->vege;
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
bool helyi_fej_sajat(ZipFajl& f)
{
    const std::optional<HelyiFej> e = helyi_fej(f, 0);
    return e && sajat_extra_keres(e->extra);
}

// Where the next local header may begin after hely: the next "PK\3\4" in the file, or none.
std::optional<std::uint64_t> kovetkezo_fej(ZipFajl& f, std::uint64_t hely)
{
    static const QByteArray SIG("PK\x03\x04", 4);
    for (std::uint64_t p = hely + 1; p < f.meret();) {
        const QByteArray b = f.olvas(p, ZipFajl::BLOKK);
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
std::optional<ZipTartalom> kozpontibol(ZipFajl& f)
{
    const std::optional<KozpontiKonyvtar> kk = kozponti_konyvtar(f);
    if (!kk)
        return std::nullopt;
    ZipTartalom t;
    t.kozponti = true;
    t.fajl_meret = f.meret();
    t.vege = kk->eleje;
    t.eldobva = f.meret() - kk->eleje;
    for (const KozpontiRekord& r : kk->rekordok) {
        const std::optional<Azonosito> kaz = sajat_extra_keres(r.extra);
        // Every entry is checked as a cut archive's are: its local header, the same identity in
        // both headers, and its data inflated against CRC, sizes and digest. A damaged one is
        // left out; the ones after it are kept.
        const std::optional<HelyiFej> e = helyi_fej(f, r.hely);
        int sh = 0, shossz = 0;
        const std::optional<Azonosito> az = e ? sajat_extra_keres(e->extra, &sh, &shossz) : std::nullopt;
        const auto serult = [&] {
            ++t.serult;
            t.serult_nevek << ((r.jelzok & NYELV_BIT) ? QString::fromUtf8(r.nev) : QString::fromLatin1(r.nev));
        };
        if (!kaz || !e || !az || e->nev != r.nev || !azonos(*kaz, *az)) {
            serult();
            continue;
        }
        MeglevoBejegyzes b = bejegyzes(*e, r.hely, *az, sh, shossz);
        const std::optional<std::uint64_t> veg = ep_bejegyzes(f, *e, *az, b);
        if (!veg || *veg > kk->eleje || b.crc != r.crc || b.tomor != r.tomor || b.meret != r.meret) {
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
    ZipFajl f(utvonal);
    const QByteArray eleje = f.olvas(0, 4);
    const bool helyi_elol = eleje.size() == 4 && u32(eleje, 0) == HELYI_SIG;
    std::optional<ZipTartalom> kk;
    if (f.meret() >= 22)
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
        const QByteArray v = f.olvas(f.meret() > 0xFFFF + 22 ? f.meret() - (0xFFFF + 22) : 0, 0xFFFF + 22);
        if (v.contains(QByteArrayLiteral("PK\x05\x06")) || v.contains(QByteArrayLiteral("PK\x01\x02")))
            throw ZipOlvasHiba(QStringLiteral("A ZIP-fájl sérült: sem a tartalomjegyzéke, sem a bejegyzései nem "
                                              "olvashatók, ezért nem lehet folytatni vele a mentést. A fájlhoz a "
                                              "program nem nyúlt."));
        throw ZipOlvasHiba(QStringLiteral("Ez a fájl nem ZIP-fájl, ezért nem lehet folytatni vele a mentést. A "
                                          "fájlhoz a program nem nyúlt."));
    }
    ZipTartalom t;
    t.fajl_meret = f.meret();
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
    t.eldobva = f.meret() - hely;
    fiok_megallapit(t);
    return t;
}

} // namespace varkonda
