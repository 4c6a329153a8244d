#include "atvitel/zip_forras.h"

#include "atvitel/atvitel.h"
#include "level/fejlec.h"
#include "zip/zip_fajl.h"
#include "zip/zip_formatum.h"
#include "zip/zip_olvaso.h"
#include "alap/megszakitas.h"
#include "alap/tisztit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varkonda {

namespace {

using zip::u16;
using zip::u32;
using zip::u64;

int vcard_db(const QByteArray& vcf)
{
    int db = 0;
    for (const QByteArray& sor : vcf.split('\n'))
        if (sor.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0)
            ++db;
    return db;
}

// Any ZIP archive's file entries, for one that some other program made: from its central
// directory, or, for one cut short, by walking its local headers up to the last whole entry
// (an entry whose sizes follow its data is inflated to find its end). Entries carry no
// identity. Throws the text for the user when nothing can be read.
struct IdegenTartalom {
    std::vector<MeglevoBejegyzes> bejegyzesek;
    std::vector<unsigned> modszerek;
    bool kozponti = false;
    std::uint64_t eldobva = 0; // bytes after the last whole entry of a cut archive
};

IdegenTartalom idegen_olvas(const QString& ut)
{
    ZipFajl f(ut);
    if (const std::optional<KozpontiKonyvtar> kk = kozponti_konyvtar(f)) {
        IdegenTartalom t;
        t.kozponti = true;
        for (const KozpontiRekord& r : kk->rekordok) {
            MeglevoBejegyzes b;
            b.utf8 = r.jelzok & zip::NYELV_BIT;
            b.crc = r.crc;
            b.tomor = r.tomor;
            b.meret = r.meret;
            b.hely = r.hely;
            b.nev = r.nev;
            t.bejegyzesek.push_back(std::move(b));
            t.modszerek.push_back(r.modszer);
        }
        return t;
    }
    IdegenTartalom t;
    std::uint64_t hely = 0;
    const std::uint64_t meret = f.meret();
    while (const std::optional<HelyiFej> e = helyi_fej(f, hely)) {
        MeglevoBejegyzes b;
        b.utf8 = e->jelzok & zip::NYELV_BIT;
        b.nev = e->nev;
        b.crc = e->crc;
        b.tomor = e->tomor;
        b.meret = e->meret;
        b.hely = hely;
        std::uint64_t veg = e->adat + b.tomor;
        if (e->jelzok & zip::LEIRO_BIT) {
            if (e->modszer != zip::DEFLATE)
                break;
            const std::optional<Kibontva> v = kibont(f, e->adat);
            if (!v)
                break;
            const QByteArray l = f.olvas(v->vege, 24);
            const int k = l.size() >= 4 && u32(l, 0) == zip::LEIRO_SIG ? 4 : 0;
            // A descriptor of 32-bit sizes, or of 64-bit ones: whichever names the size inflated.
            if (l.size() >= k + 12 && u32(l, k + 8) == v->meret) {
                b.crc = u32(l, k);
                b.tomor = u32(l, k + 4);
                veg = v->vege + std::uint64_t(k + 12);
            } else if (l.size() >= k + 20 && u64(l, k + 12) == v->meret) {
                b.crc = u32(l, k);
                b.tomor = u64(l, k + 4);
                veg = v->vege + std::uint64_t(k + 20);
            } else {
                break;
            }
            b.meret = v->meret;
        }
        if (veg > meret)
            break;
        t.bejegyzesek.push_back(std::move(b));
        t.modszerek.push_back(e->modszer);
        hely = veg;
    }
    t.eldobva = meret - hely;
    if (t.bejegyzesek.empty())
        throw std::runtime_error(QStringLiteral("Ez a fájl nem olvasható ZIP-fájl, ezért nem lehet belőle leveleket "
                                                "átmásolni:\n%1")
                                     .arg(ut)
                                     .toStdString());
    return t;
}

QString bejegyzes_nev(const MeglevoBejegyzes& b)
{
    // Names without the UTF-8 flag are in the DOS code page by the format; what other
    // programs write there is mostly ASCII or UTF-8 anyway.
    const QString utf8 = QString::fromUtf8(b.nev);
    if (b.utf8 || !utf8.contains(QChar::ReplacementCharacter))
        return utf8;
    return QString::fromLatin1(b.nev);
}

} // namespace

struct ZipForras::Belso {
    Belso(const QString& ut, UzenetSor& q, const Esemeny& leallit, std::shared_ptr<MappaValaszto> v)
        : utvonal(ut), q(q), leallit(leallit), valaszto(std::move(v))
    {
    }

    // The entry's content, inflated and checked; no value when it does not check out.
    std::optional<QByteArray> olvas(const MeglevoBejegyzes& e)
    {
        QByteArray ki;
        try {
            if (!f)
                f.emplace(utvonal);
            const QByteArray h = f->olvas(e.hely, 30);
            if (h.size() < 30)
                return std::nullopt;
            const unsigned modszer = u16(h, 8), nh = u16(h, 26), eh = u16(h, 28);
            const std::uint64_t adat = e.hely + 30 + nh + eh;
            if (e.tomor > std::uint64_t(1) << 31 || e.meret > std::uint64_t(1) << 31)
                return std::nullopt;
            if (modszer == 0) {
                ki = f->olvas(adat, qint64(e.tomor));
                if (std::uint64_t(ki.size()) != e.tomor)
                    return std::nullopt;
            } else if (modszer == 8) {
                // The whole of its data, and a stream that ends in it with the size the entry gives.
                if (adat + e.tomor > f->meret())
                    return std::nullopt;
                ki.reserve(qsizetype(e.meret));
                const auto darab = [&](const char* p, size_t n) {
                    if (std::uint64_t(ki.size()) + n > e.meret)
                        return false;
                    ki.append(p, qsizetype(n));
                    return true;
                };
                if (!kibont(*f, adat, darab, e.tomor) || std::uint64_t(ki.size()) != e.meret)
                    return std::nullopt;
            } else {
                return std::nullopt;
            }
        } catch (const ZipOlvasHiba&) {
            return std::nullopt;
        }
        if (std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(ki.constData()), size_t(ki.size()))) != e.crc)
            return std::nullopt;
        // An entry of this program's also carries the message's size and digest.
        if (!e.az.kivonat.isEmpty() &&
            (std::uint64_t(ki.size()) != e.az.meret ||
             QCryptographicHash::hash(ki, QCryptographicHash::Sha256).left(SAJAT_KIVONAT) != e.az.kivonat))
            return std::nullopt;
        return ki;
    }

    QString utvonal;
    std::optional<ZipFajl> f; // opened at the first message
    UzenetSor& q;
    const Esemeny& leallit;
    std::shared_ptr<MappaValaszto> valaszto;
    ZipTartalom t;
    std::vector<ForrasMappa> mappak;
    std::vector<std::vector<std::size_t>> bejegyzesek; // per folder: its entries, in list order
    std::optional<std::size_t> nevjegy;                // the address book's entry
    qsizetype nem_level = 0;
    QString csonka;    // the message entry a cut archive ends inside of
    bool sajat = true; // an archive of this program's, whose entries name their messages                           //
                       // entries of another program's archive that are no message
    Cel* cel = nullptr;
    qint64 ossz = 0;
    qsizetype kihagyott = 0;
};

ZipForras::ZipForras(const QString& utvonal, UzenetSor& q, const Esemeny& leallit,
                     std::shared_ptr<MappaValaszto> valaszto)
    : AtvitelForras(q), d(std::make_unique<Belso>(utvonal, q, leallit, std::move(valaszto)))
{
}

ZipForras::~ZipForras() = default;

void ZipForras::terkepez(NevMod mod, const Cel*)
{
    if (d->leallit.is_set())
        throw Megszakitva();
    d->q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájl beolvasása: %1").arg(d->utvonal)));
    // An archive of this program names the webmail folder and uid of every message; any other
    // ZIP of .eml files gives its directories as folders.
    bool& sajat = d->sajat;
    try {
        d->t = zip_olvas(d->utvonal);
    } catch (const ZipOlvasHiba&) {
        IdegenTartalom it = idegen_olvas(d->utvonal);
        sajat = false;
        d->t.bejegyzesek = std::move(it.bejegyzesek);
        d->t.kozponti = it.kozponti;
        d->t.eldobva = it.eldobva;
    }
    // Entries that do not check out are left out by the reader: each is a message missing from
    // the run, named where the archive still names it.
    d->ossz += qint64(d->t.serult);
    if (!d->t.kozponti && d->t.eldobva > 0) {
        d->q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájl csonka (a mentése nem fejeződött be): az utolsó ép "
                                                "bejegyzése utáni %1 bájt nem olvasható, az abban lévő levelek "
                                                "kimaradnak.")
                                     .arg(d->t.eldobva)));
        // The entry the cut went through, where its header is still there: named as missing.
        QFile f(d->utvonal);
        if (f.open(QIODevice::ReadOnly) && f.seek(f.size() - qint64(d->t.eldobva))) {
            const QByteArray h = f.read(30);
            if (h.size() == 30 && u32(h, 0) == zip::HELYI_SIG) {
                const QByteArray n = f.read(u16(h, 26));
                MeglevoBejegyzes b;
                b.nev = n;
                b.utf8 = u16(h, 6) & 0x0800;
                if (n.size() == int(u16(h, 26)) && !n.endsWith('/') && n.toLower().endsWith(".eml")) {
                    d->csonka = bejegyzes_nev(b);
                    ++d->ossz;
                }
            }
        }
    }

    // The folders in the order the webmail's map gives them, each with its entries in the
    // archive's order; a message the archive holds twice goes once.
    QStringList azonositok;
    QHash<QString, std::vector<std::size_t>> mappankent;
    QSet<QByteArray> latott;
    for (std::size_t i = 0; i < d->t.bejegyzesek.size(); ++i) {
        MeglevoBejegyzes& b = d->t.bejegyzesek[i];
        if (!sajat) {
            // Another program's archive: its directories are the folders, nested as its
            // directories are; the messages at its root go to a folder named after the file.
            const QString nev = bejegyzes_nev(b);
            if (nev.endsWith(u'/'))
                continue;
            if (!nev.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)) {
                ++d->nem_level;
                d->q.tesz(Uzenet::status(QStringLiteral("Kimarad, mert nem levél (.eml): ") + nev));
                continue;
            }
            const qsizetype per = nev.lastIndexOf(u'/');
            const QString mappa = per < 0 ? QFileInfo(d->utvonal).completeBaseName() : nev.left(per);
            b.az.mappa = mappa.toUtf8();
            const auto it = mappankent.constFind(mappa);
            b.az.uid = QByteArray::number(it == mappankent.cend() ? 1 : qsizetype(it->size()) + 1);
        }
        const Azonosito& az = b.az;
        if (az.mappa.isEmpty()) {
            if (b.nev.toLower().endsWith(".vcf") && !d->nevjegy)
                d->nevjegy = i;
            continue;
        }
        if (latott.contains(az.mappa + '\0' + az.uid))
            continue;
        latott.insert(az.mappa + '\0' + az.uid);
        const QString id = QString::fromUtf8(az.mappa);
        if (!mappankent.contains(id))
            azonositok << id;
        mappankent[id].push_back(i);
    }
    MappaTerkep terkep;
    if (sajat)
        terkep = mappa_terkep(azonositok);
    else
        for (const QString& id : azonositok)
            terkep.push_back({id, id});
    std::vector<bool> valasztott(terkep.size(), true);
    if (MappaValaszto* v = d->valaszto.get()) {
        std::vector<AjanlottMappa> ajanlat;
        for (const Mappa& m : terkep) {
            qint64 meret = 0;
            for (std::size_t i : mappankent[m.id])
                meret += qint64(d->t.bejegyzesek[i].meret);
            ajanlat.push_back({m.id, m.nev, qint64(mappankent[m.id].size()), meret});
        }
        v->ajanl(std::move(ajanlat));
        d->q.tesz(Uzenet::mappak());
        valasztott = v->var(
            d->leallit, [] {}, std::chrono::milliseconds(60000));
    }
    QStringList foglalt;
    for (std::size_t i = 0; i < terkep.size(); ++i) {
        if (!valasztott[i]) {
            ++d->kihagyott;
            d->q.tesz(Uzenet::status(QStringLiteral("Kimarad, mert nem jelölted ki: ") + terkep[i].nev));
            continue;
        }
        const QString nev = mod == NevMod::Zip ? windows_nev(terkep[i].nev) : terkep[i].nev;
        ForrasMappa f{terkep[i].id, egyedi_nev(nev, foglalt, mod), {}};
        const std::vector<std::size_t>& b = mappankent[terkep[i].id];
        for (std::size_t k : b)
            f.uidok.hozzaad(QString::fromUtf8(d->t.bejegyzesek[k].az.uid));
        d->ossz += f.uidok.size();
        d->q.tesz(Uzenet::status(
            QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(f.nev, QString::number(f.uidok.size()))));
        d->mappak.push_back(std::move(f));
        d->bejegyzesek.push_back(b);
    }
    if (d->ossz == 0 && d->kihagyott > 0)
        throw std::runtime_error("A kiválasztott mappákban nincs egyetlen levél sem, így nincs mit átvinni.");
}

const std::vector<ForrasMappa>& ZipForras::mappak() const
{
    return d->mappak;
}

qint64 ZipForras::ossz() const
{
    return d->ossz;
}

qsizetype ZipForras::kihagyott() const
{
    return d->kihagyott;
}

QString ZipForras::kihagyott_szoveg() const
{
    QString t;
    if (d->kihagyott > 0)
        t += QStringLiteral("\n\n%1 mappa kimaradt, mert nem jelölted ki.").arg(d->kihagyott);
    if (d->nem_level > 0)
        t += QStringLiteral("\n\n%1 fájl kimaradt a ZIP-ből, mert nem levél (.eml). A listájuk a naplóban található.")
                 .arg(d->nem_level);
    return t;
}

QString ZipForras::ures_szoveg() const
{
    return QStringLiteral("A ZIP-fájlban egyetlen levél sincs:\n%1").arg(d->utvonal);
}

void ZipForras::indit(Cel* cel)
{
    d->cel = cel;
}

void ZipForras::atvisz(const std::function<void(Beerkezett&)>& f)
{
    Cel* cel = d->cel;
    for (std::size_t m = 0; m < d->mappak.size(); ++m) {
        const qsizetype mappa = qsizetype(m);
        for (std::size_t i = 0; i < d->bejegyzesek[m].size(); ++i) {
            if (d->leallit.is_set())
                throw Megszakitva();
            Beerkezett b;
            b.mappa = mappa;
            b.i = qsizetype(i);
            const MeglevoBejegyzes& e = d->t.bejegyzesek[d->bejegyzesek[m][i]];
            if (cel && cel->kihagy(mappa)) {
                b.fajta = Beerkezett::Fajta::Kihagyott;
            } else if (cel && cel->megvan_uid(mappa, d->mappak[m].uidok[b.i], MeretBecsles{})) {
                b.fajta = Beerkezett::Fajta::MarOtt;
            } else if (std::optional<QByteArray> nyers = d->olvas(e)) {
                if (cel && cel->osszevet(mappa) && cel->megvan(mappa, fejresz(*nyers), &*nyers, MeretBecsles{}))
                    b.fajta = Beerkezett::Fajta::MarOtt;
                else
                    b.nyers = std::move(*nyers);
            } else {
                // Damaged since it was written: named as missing, as a message the webmail
                // could not give.
                hianyzik(cel, QStringLiteral("HIBA: ") + hol(b) + QStringLiteral(" (a ZIP-bejegyzés sérült)"));
                continue;
            }
            f(b);
        }
    }
    for (std::uint64_t i = 0; i < d->t.serult; ++i) {
        const QString nev = i < std::uint64_t(d->t.serult_nevek.size()) ? d->t.serult_nevek[qsizetype(i)]
                                                                        : QStringLiteral("egy bejegyzés");
        hianyzik(cel, QStringLiteral("HIBA: %1 (a ZIP-bejegyzés sérült)").arg(nev));
    }
    if (!d->csonka.isEmpty())
        hianyzik(cel, QStringLiteral("HIBA: %1 (a ZIP-fájl ebben a bejegyzésben csonka)").arg(d->csonka));
}

Nevjegyek ZipForras::nevjegyek()
{
    if (d->leallit.is_set())
        throw Megszakitva();
    Nevjegyek n;
    if (!d->nevjegy) {
        // The address book is the last entry an export writes: a cut archive lost it with its
        // tail, and the run is not the whole account.
        if (d->sajat && !d->t.kozponti && d->t.eldobva > 0)
            n.hiba = QStringLiteral("a ZIP-fájl csonka (a mentése nem fejeződött be), a vége (%1 bájt) nem olvasható, "
                                    "így a benne lévő levelek és a névjegyek nem kerültek át")
                         .arg(d->t.eldobva);
        else
            d->q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájlban nincs névjegy.")));
        return n;
    }
    const MeglevoBejegyzes& e = d->t.bejegyzesek[*d->nevjegy];
    if (const std::optional<QByteArray> vcf = d->olvas(e)) {
        n.vcf = *vcf;
        n.db = vcard_db(n.vcf);
        d->q.tesz(Uzenet::status(QStringLiteral("%1 névjegy beolvasva a ZIP-fájlból.").arg(n.db)));
    } else {
        n.hiba = QStringLiteral("a ZIP-fájl „%1” bejegyzése sérült").arg(QString::fromUtf8(e.nev));
        d->q.tesz(Uzenet::status(QStringLiteral("A névjegyeket nem sikerült beolvasni: %1.").arg(n.hiba)));
    }
    return n;
}

} // namespace varkonda
