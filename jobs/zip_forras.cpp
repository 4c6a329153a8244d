/*
 * Serves the messages and the address book of a ZIP archive to a transfer job, folder by folder.
 * The mapping comes first: it lists the archive's entries, groups them by folder, lets the user's
 * choice drop folders and fills two parallel lists, the folders and their entries. The transfer
 * then walks these lists on the caller's thread, asks the target, if there is one, what it already
 * has, and reads the content of an entry only when it is needed. Each entry read is checked
 * against its recorded sizes and checksums, and a damaged one is reported and counted instead of
 * ending the run.
 */
#include "jobs/zip_forras.h"

#include "jobs/atvitel.h"
#include "jobs/zip_olvaso.h"
#include "webmail/megszakitas.h"
#include "webmail/tisztit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>
#include <zlib.h>

#include <stdexcept>

namespace varkonda {

namespace {

// Little-endian, as ZIP stores its numbers: the bytes 34 12 (hex) give 0x1234. The uchar casts
// keep a byte above 127 from being sign-extended. The caller sees to it that i + 1 is within b.
unsigned u16(const QByteArray& b, int i)
{
    return unsigned(uchar(b[i])) | unsigned(uchar(b[i + 1])) << 8;
}

// The header section of a whole message, as the target compares it: everything before the
// first empty line.
QByteArray fejresz(const QByteArray& nyers)
{
    // The earlier of the two line-ending forms wins, so a blank line in the body cannot be taken
    // for the end of the header. The newline closing the last header line is kept: "A: 1\r\n\r\nx"
    // gives "A: 1\r\n". Without an empty line the whole message counts as header.
    qsizetype p = nyers.indexOf("\n\n");
    const qsizetype crlf = nyers.indexOf("\n\r\n");
    if (crlf >= 0 && (p < 0 || crlf < p))
        p = crlf;
    return p < 0 ? nyers : nyers.left(p + 1);
}

// Counts the cards by their opening lines; trimming removes the carriage return that splitting at
// '\n' leaves behind.
int vcard_db(const QByteArray& vcf)
{
    int db = 0;
    for (const QByteArray& sor : vcf.split('\n'))
        if (sor.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0)
            ++db;
    return db;
}

} // namespace

// q and leallit are held by reference, so both must outlive the source.
struct ZipForras::Belso {
    Belso(const QString& ut, UzenetSor& q, const Esemeny& leallit, std::shared_ptr<MappaValaszto> v)
        : utvonal(ut), f(ut), q(q), leallit(leallit), valaszto(std::move(v))
    {
    }

    // The entry's content, inflated and checked; no value when it does not check out.
    std::optional<QByteArray> olvas(const MeglevoBejegyzes& e)
    {
        // Opened at the first read and left open for the next ones; every read seeks from the
        // start of the file, so entries may be read in any order.
        if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        if (!f.seek(qint64(e.hely)))
            return std::nullopt;
        const QByteArray h = f.read(30);
        if (h.size() < 30)
            return std::nullopt;
        // The fixed part of a local header is 30 bytes, followed by the name and the extra field,
        // whose lengths are taken from this header. With e.hely 100, a 20-byte name and no extra
        // field, the content begins at 150.
        const unsigned modszer = u16(h, 8), nh = u16(h, 26), eh = u16(h, 28);
        // The 2 GiB limit is tested before anything is read or allocated, and keeps both sizes
        // within zlib's 32-bit counters.
        if (!f.seek(qint64(e.hely + 30 + nh + eh)) || e.tomor > std::uint64_t(1) << 31 ||
            e.meret > std::uint64_t(1) << 31)
            return std::nullopt;
        const QByteArray tomor = f.read(qint64(e.tomor));
        if (std::uint64_t(tomor.size()) != e.tomor)
            return std::nullopt;
        QByteArray ki;
        if (modszer == 0) {
            ki = tomor;
        } else if (modszer == 8) {
            // The buffer has exactly the recorded size, so one inflate call has to finish the
            // stream.
            ki.resize(qsizetype(e.meret));
            z_stream z{};
            // Negative window bits mean raw deflate data, without the zlib header, as ZIP holds
            // it. A failed setup throws, so that it is not mistaken for a damaged entry.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                throw std::bad_alloc();
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tomor.constData()));
            z.avail_in = uInt(tomor.size());
            z.next_out = reinterpret_cast<Bytef*>(ki.data());
            z.avail_out = uInt(ki.size());
            const int r = inflate(&z, Z_FINISH);
            // Content longer than recorded never reaches the stream's end, and shorter content
            // leaves room in the buffer; both are refused. The result is taken before inflateEnd,
            // which must run in either case.
            const bool jo = r == Z_STREAM_END && z.avail_out == 0;
            inflateEnd(&z);
            if (!jo)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(ki.constData()), size_t(ki.size()))) != e.crc)
            return std::nullopt;
        // Beyond the ZIP's own checksum, the content must match the length and the leading SHA-256
        // bytes in the entry's identity.
        if (std::uint64_t(ki.size()) != e.az.meret ||
            QCryptographicHash::hash(ki, QCryptographicHash::Sha256).left(SAJAT_KIVONAT) != e.az.kivonat)
            return std::nullopt;
        return ki;
    }

    QString utvonal;
    QFile f;
    UzenetSor& q;
    const Esemeny& leallit;
    std::shared_ptr<MappaValaszto> valaszto;
    ZipTartalom t;
    // Parallel to bejegyzesek: the same index means the same folder in both.
    std::vector<ForrasMappa> mappak;
    std::vector<std::vector<std::size_t>> bejegyzesek; // per folder: its entries, in list order
    std::optional<std::size_t> nevjegy;                // the address book's entry
    // Not owned; while it is null, the transfer hands over every readable message without asking.
    Cel* cel = nullptr;
    qint64 ossz = 0, hibas = 0, feldolgozott = 0;
    // Counts folders left out by the user, not messages.
    qsizetype kihagyott = 0;
};

ZipForras::ZipForras(const QString& utvonal, UzenetSor& q, const Esemeny& leallit,
                     std::shared_ptr<MappaValaszto> valaszto)
    : d(std::make_unique<Belso>(utvonal, q, leallit, std::move(valaszto)))
{
}

ZipForras::~ZipForras() = default;

// Call it once, before the other steps: it appends to the lists and totals that they read. An
// abort leaves as Megszakitva, an unreadable archive as a runtime_error with the text for the
// user.
void ZipForras::terkepez(NevMod mod, const Cel*)
{
    if (d->leallit.is_set())
        throw Megszakitva();
    d->q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájl beolvasása: %1").arg(d->utvonal)));
    try {
        d->t = zip_olvas(d->utvonal);
    } catch (const ZipOlvasHiba& e) {
        throw std::runtime_error(QStringLiteral("Ebből a ZIP-fájlból nem lehet leveleket átmásolni:\n%1\n\n%2")
                                     .arg(d->utvonal, QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    // A cut archive does not stop the run: the entries before the cut are still mapped.
    if (!d->t.kozponti && d->t.eldobva > 0)
        d->q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájl csonka (a mentése nem fejeződött be): az utolsó ép "
                                                "bejegyzése utáni %1 bájt nem olvasható, az abban lévő levelek "
                                                "kimaradnak.")
                                     .arg(d->t.eldobva)));

    // The folders in the order the webmail's map gives them, each with its entries in the
    // archive's order; a message the archive holds twice goes once.
    QStringList azonositok;
    QHash<QString, std::vector<std::size_t>> mappankent;
    QSet<QByteArray> latott;
    for (std::size_t i = 0; i < d->t.bejegyzesek.size(); ++i) {
        const Azonosito& az = d->t.bejegyzesek[i].az;
        // An entry without a folder is no message. The first .vcf among these is the address book;
        // the rest are ignored.
        if (az.mappa.isEmpty()) {
            if (d->t.bejegyzesek[i].nev.toLower().endsWith(".vcf") && !d->nevjegy)
                d->nevjegy = i;
            continue;
        }
        // The zero byte keeps the two parts apart: without it folder "a" with uid "bc" and folder
        // "ab" with uid "c" would give the same key.
        if (latott.contains(az.mappa + '\0' + az.uid))
            continue;
        latott.insert(az.mappa + '\0' + az.uid);
        const QString id = QString::fromUtf8(az.mappa);
        if (!mappankent.contains(id))
            azonositok << id;
        mappankent[id].push_back(i);
    }
    const MappaTerkep terkep = mappa_terkep(azonositok);
    std::vector<bool> valasztott(terkep.size(), true);
    if (MappaValaszto* v = d->valaszto.get()) {
        std::vector<AjanlottMappa> ajanlat;
        for (const Mappa& m : terkep) {
            qint64 meret = 0;
            for (std::size_t i : mappankent[m.id])
                meret += qint64(d->t.bejegyzesek[i].az.meret);
            ajanlat.push_back({m.id, m.nev, qint64(mappankent[m.id].size()), meret});
        }
        // The offer is in place before the message is posted, so that whoever takes the message
        // finds the list ready.
        v->ajanl(std::move(ajanlat));
        d->q.tesz(Uzenet::mappak());
        valasztott = v->var(
            d->leallit, [] {}, std::chrono::milliseconds(60000));
    }
    QStringList foglalt;
    // The flags follow the order of terkep. A folder left out gets no index: of three folders with
    // the second unticked, the lists hold the first and third at 0 and 1.
    for (std::size_t i = 0; i < terkep.size(); ++i) {
        if (!valasztott[i]) {
            ++d->kihagyott;
            d->q.tesz(Uzenet::status(QStringLiteral("Kimarad, mert nem jelölted ki: ") + terkep[i].nev));
            continue;
        }
        const QString nev = mod == NevMod::Zip ? windows_nev(terkep[i].nev) : terkep[i].nev;
        ForrasMappa f{terkep[i].id, egyedi_nev(nev, foglalt, mod), {}};
        const std::vector<std::size_t>& b = mappankent[terkep[i].id];
        // Added in the order of b, because the transfer uses one index for both the uid and the
        // entry.
        for (std::size_t k : b)
            f.uidok.hozzaad(QString::fromUtf8(d->t.bejegyzesek[k].az.uid));
        d->ossz += f.uidok.size();
        d->q.tesz(Uzenet::status(
            QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(f.nev, QString::number(f.uidok.size()))));
        d->mappak.push_back(std::move(f));
        d->bejegyzesek.push_back(b);
    }
    // Thrown only if folders were left out; an archive without messages returns normally with a
    // total of 0.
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

// Empty when nothing was left out, so it can be appended to a closing text without a test.
QString ZipForras::kihagyott_szoveg() const
{
    if (d->kihagyott == 0)
        return {};
    return QStringLiteral("\n\n%1 mappa kimaradt, mert nem jelölted ki.").arg(d->kihagyott);
}

QString ZipForras::ures_szoveg() const
{
    return QStringLiteral("A ZIP-fájlban egyetlen levél sincs:\n%1").arg(d->utvonal);
}

// Only remembers the target, which must stay alive until the transfer ends; no reading starts
// here.
void ZipForras::indit(Cel* cel)
{
    d->cel = cel;
}

// Runs f on the calling thread, one message at a time, and tests the abort flag before each.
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
            // The cheap questions come first: a message skipped or known by its uid is never read
            // from the disk.
            if (cel && cel->kihagy(mappa)) {
                b.fajta = Beerkezett::Fajta::Kihagyott;
            } else if (cel && cel->megvan_uid(mappa, d->mappak[m].uidok[b.i])) {
                b.fajta = Beerkezett::Fajta::MarOtt;
            } else if (std::optional<QByteArray> nyers = d->olvas(e)) {
                // Comparing by content needs the message itself, so it happens after the read, and
                // only for folders where the target asks for it. The bytes are moved into b only
                // if the target lacks them.
                if (cel && cel->osszevet(mappa) && cel->megvan(mappa, fejresz(*nyers), &*nyers, MeretBecsles{}))
                    b.fajta = Beerkezett::Fajta::MarOtt;
                else
                    b.nyers = std::move(*nyers);
            } else {
                // Damaged since it was written: named as missing, as a message the webmail
                // could not give.
                if (cel)
                    cel->kiurit();
                const QString t = QStringLiteral("HIBA: ") + hol(b) + QStringLiteral(" (a ZIP-bejegyzés sérült)");
                // f is not called for a damaged message, so its progress step is counted here.
                jelent(t);
                d->q.tesz(Uzenet::status(t));
                ++d->hibas;
                continue;
            }
            f(b);
        }
    }
}

qint64 ZipForras::hibas() const
{
    return d->hibas;
}

// An empty hiba with db 0 means there was nothing to bring; a filled one means that contacts may
// be lost.
Nevjegyek ZipForras::nevjegyek()
{
    if (d->leallit.is_set())
        throw Megszakitva();
    Nevjegyek n;
    if (!d->nevjegy) {
        // The address book is the last entry an export writes: a cut archive lost it with its
        // tail, and the run is not the whole account.
        if (!d->t.kozponti && d->t.eldobva > 0)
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

qint64 ZipForras::feldolgozott() const
{
    return d->feldolgozott;
}

// Each call counts one more message as processed, so it belongs once to each message.
void ZipForras::jelent(const QString& szoveg)
{
    d->q.tesz(Uzenet::progress(++d->feldolgozott, szoveg));
}

// b.i starts at 0, the text at 1: the first of three messages reads 1/3 after the folder's name.
QString ZipForras::helyzet(const Beerkezett& b) const
{
    const ForrasMappa& m = d->mappak[std::size_t(b.mappa)];
    return QStringLiteral("%1: %2/%3").arg(m.nev, QString::number(b.i + 1), QString::number(m.uidok.size()));
}

QString ZipForras::uid(const Beerkezett& b) const
{
    return d->mappak[std::size_t(b.mappa)].uidok[b.i];
}

QString ZipForras::hol(const Beerkezett& b) const
{
    return d->mappak[std::size_t(b.mappa)].nev + u'/' + uid(b);
}

} // namespace varkonda
