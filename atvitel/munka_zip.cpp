#include "atvitel/munka_zip.h"

#include "atvitel/atvitel.h"
#include "level/fejlec.h"
#include "atvitel/futtato.h"
#include "atvitel/level_forras.h"
#include "atvitel/zip_archivum.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"

#include <QFileInfo>
#include <QSet>

#include <optional>
#include <stdexcept>

namespace varkonda {

namespace {

// The entry of the address book at the archive's root; a folder directory of the same name
// (compared as the folder names are) pushes it aside, so that unpacking keeps both.
QString nevjegy_bejegyzes(const std::vector<ForrasMappa>& mappak)
{
    QStringList foglalt;
    for (const ForrasMappa& m : mappak)
        foglalt << m.nev;
    const QString alap = QString::fromUtf8(NEVJEGY_FAJL);
    if (!foglalt.contains(alap, Qt::CaseInsensitive))
        return alap;
    const QString tozs = alap.chopped(4);
    for (int i = 2;; ++i) {
        const QString nev = QStringLiteral("%1 (%2).vcf").arg(tozs).arg(i);
        if (!foglalt.contains(nev, Qt::CaseInsensitive))
            return nev;
    }
}

// The archive as the target of the transfer: the messages deflated straight into it, the
// address book at its root, and what the user reads about it.
class ZipCel final : public Cel {
public:
    // A message's identity in the archive: its webmail folder id and uid.
    static QByteArray kulcs(const QByteArray& mappa, const QByteArray& uid) { return mappa + '\0' + uid; }

    // fiok: the webmail account, which every entry records.
    ZipCel(const QString& cel, UzenetSor& q, const KimenetBurok& burok, const QByteArray& fiok)
        : cel(cel), q(q), burok(burok), fiok(fiok)
    {
    }
    // Continues the archive at meglevo, whose content t has been read.
    ZipCel(const QString& cel, const QString& meglevo, ZipTartalom t, UzenetSor& q, const KimenetBurok& burok,
           const QByteArray& fiok)
        : cel(cel), q(q), burok(burok), fiok(fiok), meglevo(meglevo), tartalom(std::move(t))
    {
        // Per folder: its messages in the archive's order, the highest uid so far, and that
        // highest uid as it stood when an entry said the folder was whole.
        struct Allas {
            MeglevoMappa m;
            quint64 max = 0;
            QString max_uid;
            std::uint64_t max_meret = 0;
            bool teljes = false;
            bool hasznalhatatlan = false; // an entry's uid is no number this version can compare
        };
        QHash<QByteArray, Allas> allas;
        for (const MeglevoBejegyzes& b : tartalom->bejegyzesek) {
            nevek.insert(QString::fromUtf8(b.nev).toCaseFolded());
            // The number an entry's name begins with ("Folder/0007_..."), per folder id.
            if (!b.az.mappa.isEmpty()) {
                const QByteArray alap = b.nev.mid(b.nev.lastIndexOf('/') + 1);
                const qsizetype vonal = alap.indexOf('_');
                bool ok = false;
                const qint64 szam = vonal > 0 ? alap.left(vonal).toLongLong(&ok) : 0;
                if (ok && szam > 0) {
                    Szamok& sz = szamok[b.az.mappa];
                    sz.foglalt.insert(szam);
                    sz.legnagyobb = std::max(sz.legnagyobb, szam);
                }
            }
            if (b.az.mappa.isEmpty() && b.az.uid.isEmpty()) {
                regi_nevjegy = true;
                regi_nevjegy_hely = std::uint64_t(&b - tartalom->bejegyzesek.data());
                regi_nevjegy_az = b.az;
                continue;
            }
            benne.insert(kulcs(b.az.mappa, b.az.uid), b.az.meret);
            Allas& a = allas[b.az.mappa];
            bool ok = false;
            const quint64 uid = b.az.uid.toULongLong(&ok);
            if (!ok) {
                // Not a uid this version can compare: the folder is listed as any other.
                a.teljes = false;
                a.hasznalhatatlan = true;
                continue;
            }
            a.m.uidok.hozzaad(QString::fromLatin1(b.az.uid));
            if (a.hasznalhatatlan)
                continue;
            if (uid >= a.max) {
                a.max = uid;
                a.max_uid = QString::fromLatin1(b.az.uid);
                a.max_meret = b.az.meret;
            }
            if (b.az.mappa_teljes) {
                a.teljes = true;
                a.m.legujabb = a.max_uid;
                a.m.meret = a.max_meret;
            }
        }
        // A damaged entry left out may have been any folder's: then every folder is listed
        // again, so that its message is found missing and downloaded.
        for (auto it = allas.begin(); it != allas.end() && tartalom->serult == 0; ++it)
            if (it->teljes) {
                it->m.uidok.tomorit();
                egeszek.insert(QString::fromUtf8(it.key()), std::move(it->m));
            }
    }

    const MeglevoMappa* meglevo_mappa(const QString& id) const override
    {
        const auto it = egeszek.constFind(id);
        return it == egeszek.cend() ? nullptr : &*it;
    }

    bool van_meglevo() const override { return !egeszek.isEmpty(); }

    // A uid alone does not make an entry that message: a folder made anew (a new UIDVALIDITY)
    // numbers other messages with the same uids. The size the list gives must fit too; an
    // entry that does not fit is kept, and the message is downloaded beside it.
    bool megvan_uid(qsizetype mappa, const QString& uid, MeretBecsles meret) const override
    {
        return tartalom && illik(benne, kulcs((*mappak)[std::size_t(mappa)].id.toUtf8(), uid.toUtf8()), meret);
    }

    static bool illik(const QMultiHash<QByteArray, std::uint64_t>& h, const QByteArray& k, MeretBecsles meret)
    {
        for (auto it = h.constFind(k); it != h.cend() && it.key() == k; ++it)
            if (meret.tartalmaz(*it))
                return true;
        return false;
    }

    NevMod nev_mod() const override { return NevMod::Zip; }

    // The archive is created only once there is something to put in it.
    void elokeszit(const std::vector<ForrasMappa>& m) override
    {
        mappak = &m;
        bent.assign(m.size(), 0);
        for (const ForrasMappa& f : m)
            ossz += f.uidok.size();
        if (tartalom) {
            archivum.emplace(cel, meglevo, *tartalom, q, burok);
            if (regi_nevjegy)
                archivum->nevjegy_bent();
            // The names and identities are kept in the sets; the list is not needed any more.
            tartalom->bejegyzesek = {};
            q.tesz(Uzenet::status(QStringLiteral("A ZIP-fájl folytatása: %1 levél már benne van, ezeket a program "
                                                 "nem tölti le újra.")
                                      .arg(benne.size())));
        } else {
            archivum.emplace(cel, q, burok);
        }
        archivum->allas(0, ossz);
    }

    void atvesz(Beerkezett& b, AtvitelForras& forras) override
    {
        if (b.fajta == Beerkezett::Fajta::MarOtt) {
            ++bent[std::size_t(b.mappa)];
            archivum->allas(++bent_ossz, ossz);
            forras.jelent(forras.helyzet(b) + QStringLiteral(" (már a ZIP-ben volt)"));
            return;
        }
        const ForrasMappa& m = (*mappak)[std::size_t(b.mappa)];
        try {
            qint64 szam = b.i + 1;
            if (tartalom) {
                // Numbers stay unique and gapless in the folder: a message whose place in the
                // list is taken by an entry (mail that arrived since, deletions since) gets the
                // next number after the highest the folder has.
                Szamok& sz = szamok[m.id.toUtf8()];
                if (sz.foglalt.contains(szam))
                    szam = sz.legnagyobb + 1;
                sz.foglalt.insert(szam);
                sz.legnagyobb = std::max(sz.legnagyobb, szam);
            }
            QString nev = bejegyzes_nev(m.nev, szam, b.nyers);
            if (tartalom) {
                // Messages deleted at the webmail since shift the positions: a new name that an
                // entry already has gets a number, so that unpacking keeps both.
                const QString alap = nev.chopped(4);
                for (int i = 2; nevek.contains(nev.toCaseFolded()); ++i)
                    nev = QStringLiteral("%1 (%2).eml").arg(alap).arg(i);
                nevek.insert(nev.toCaseFolded());
            }
            Azonosito az = azonosito(m.id.toUtf8(), forras.uid(b).toUtf8(), b.nyers);
            az.fiok = fiok;
            // The last message of the folder's list, with every one before it in: a continuation
            // may take the folder from the archive while nothing new comes to it.
            az.mappa_teljes = b.i + 1 == m.uidok.size() && bent[std::size_t(b.mappa)] == b.i;
            archivum->iro().hozzaad(nev, b.nyers, az);
        } catch (const ZipHiba& h) {
            throw archivum->irasi_hiba(h);
        }
        ++bent[std::size_t(b.mappa)];
        archivum->allas(++bent_ossz, ossz);
        b.nyers = {}; // one message less in memory while the next is waited for
        forras.jelent(forras.helyzet(b));
    }

    std::optional<Uzenet> levelek_utan(const AtvitelForras& forras) override
    {
        // Counted before the address book joins the archive: the texts count messages.
        levelek = archivum->levelek();
        if (levelek > 0)
            return std::nullopt;
        // Not one message came: no archive (a file at the chosen path stays as it was), and no
        // success either.
        return Uzenet::hiba(QStringLiteral("A(z) %1 levél közül egyet sem sikerült letölteni. %2\n\nA levelek "
                                           "listája a naplóban található. Ellenőrizd az internetkapcsolatot, és "
                                           "indítsd újra a mentést.")
                                .arg(QString::number(forras.ossz()), lezar(true)));
    }

    void nevjegyek(const Nevjegyek& n) override
    {
        vegen = true;
        // A continued archive gets the address book as it is now; the one it held stays only
        // when the new one could not be fetched.
        if (!n.jo())
            return;
        // The same book as the archive holds: nothing to write.
        if (regi_nevjegy && n.db > 0) {
            const Azonosito most = azonosito({}, {}, n.vcf);
            if (most.meret == regi_nevjegy_az.meret && most.kivonat == regi_nevjegy_az.kivonat)
                return;
        }
        try {
            if (n.db > 0) {
                Azonosito az = azonosito({}, {}, n.vcf);
                az.fiok = fiok;
                archivum->iro().hozzaad(nevjegy_bejegyzes(*mappak), n.vcf, az);
            }
            if (regi_nevjegy) {
                archivum->iro().elhagy(regi_nevjegy_hely);
                regi_nevjegy = false;
            }
        } catch (const ZipHiba& h) {
            throw archivum->irasi_hiba(h);
        }
        if (n.db > 0)
            archivum->nevjegy_bent();
        else
            archivum->nevjegy_kint();
    }

    // A run that got to its end and still is not complete never takes the chosen name; one
    // that ended early keeps the rule of the early end.
    QString lezar(bool teljes) override
    {
        if (!archivum)
            return {};
        const Lezaras mod = teljes ? Lezaras::Teljes : vegen ? Lezaras::Hianyos : Lezaras::Korai;
        QString t = archivum->lezar(mod);
        if (mod == Lezaras::Korai && !folytathato().isEmpty())
            t += QStringLiteral("\n\nA mentés folytatható: ") + folytatas();
        return t;
    }

    QString megszakitva_nevjegyeknel() override
    {
        // Without the contacts the archive is not the whole account: it replaces no file.
        const QString hol = lezar(false);
        return archivum->utvonal() == cel
                   ? QStringLiteral("Megszakítva. Mind a(z) %1 levél a ZIP-ben van, a névjegyek nem.").arg(levelek)
                   : QStringLiteral("Megszakítva a névjegyek letöltése közben: a névjegyek hiányoznak. ") + hol;
    }

    QString megallt() override
    {
        return QStringLiteral("a mentés megállt. ") +
               (archivum ? archivum->lezar(vegen ? Lezaras::Hianyos : Lezaras::Korai) : QString());
    }
    QString ujrainditas() const override
    {
        return folytathato().isEmpty() ? QStringLiteral("indítsd újra a mentést.")
                                       : QStringLiteral("folytasd a mentést: ") + folytatas();
    }
    // A partial archive beside the chosen name; the chosen name itself is continued only from
    // the dialogs, where the user picks it.
    QString folytathato() const override
    {
        if (!archivum || archivum->utvonal().isEmpty() || archivum->utvonal() == cel)
            return {};
        return QFileInfo::exists(archivum->utvonal()) ? archivum->utvonal() : QString();
    }

    Uzenet vegso(const AtvitelForras& forras, const Nevjegyek& n) override
    {
        if (forras.hibas() > 0 || !n.jo())
            return hianyos(forras, n);
        QString t = n.db > 0 ? QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                                   .arg(QString::number(levelek), QString::number(n.db), cel)
                             : QStringLiteral("Kész! %1 levél mentve ide:\n%2").arg(QString::number(levelek), cel);
        t += forras.kihagyott_szoveg();
        return Uzenet::kesz(t);
    }

private:
    // How an early end is continued, in the window and later.
    static QString folytatas()
    {
        return QStringLiteral("a „Folytatás” gomb (vagy később a „Félbehagyott mentés folytatása…”) csak a hiányzó "
                              "leveleket tölti le, és ha minden megvan, a ZIP-fájl megkapja a választott nevet.");
    }

    // The end of a run that lacks messages or the address book: what is missing first, then
    // where the rest went and why not under the chosen name.
    Uzenet hianyos(const AtvitelForras& forras, const Nevjegyek& n)
    {
        const qint64 hibas = forras.hibas();
        QString t =
            hibas == 0 ? QStringLiteral("A mentés nem teljes: a névjegyek hiányoznak a ZIP-ből.")
            : n.jo()   ? QStringLiteral("A mentés nem teljes: %1 levél hiányzik a ZIP-ből.").arg(hibas)
                     : QStringLiteral("A mentés nem teljes: %1 levél és a névjegyek hiányoznak a ZIP-ből.").arg(hibas);
        t += (n.jo() && n.db > 0 ? QStringLiteral("\n\nA letöltött %1 levél és %2 névjegy egy részleges ZIP-fájlba "
                                                  "került:\n%3")
                                       .arg(QString::number(levelek), QString::number(n.db), archivum->utvonal())
                                 : QStringLiteral("\n\nA letöltött %1 levél egy részleges ZIP-fájlba került:\n%2")
                                       .arg(QString::number(levelek), archivum->utvonal()));
        // Nothing of this run went to the chosen path: whatever stands there stood before.
        t += archivum->utvonal() == cel ? QString()
             : QFileInfo::exists(cel)
                 ? QStringLiteral("\n\nA választott néven álló korábbi fájl érintetlen maradt: a helyére csak "
                                  "teljes mentés kerülhet.")
                 : QStringLiteral("\n\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig az "
                                  "összes levelet jelentse.");
        if (hibas > 0)
            t += QStringLiteral("\n\nA hiányzó %1 levelet nem sikerült letölteni; a listájuk a naplóban található.")
                     .arg(hibas);
        if (!n.jo())
            t += QStringLiteral("\n\nA névjegyeket nem sikerült letölteni: %1.").arg(n.hiba) +
                 (regi_nevjegy ? QStringLiteral(" A ZIP-ben a folytatott mentés korábbi névjegyei maradtak.")
                               : QString());
        t += forras.kihagyott_szoveg();
        t += QStringLiteral("\n\nIndítsd újra a mentést később: ha minden lejön, az a ZIP-fájl kapja meg a "
                            "választott nevet.");
        return Uzenet::hianyos(hibas, t);
    }

    QString cel;
    UzenetSor& q;
    KimenetBurok burok;
    QByteArray fiok;
    QString meglevo;
    std::optional<ZipTartalom> tartalom;
    // Folder id and uid of every message in the continued archive, with its size.
    QMultiHash<QByteArray, std::uint64_t> benne;
    QSet<QString> nevek;                  // the entry names, case-folded
    QHash<QString, MeglevoMappa> egeszek; // the folders the continued archive holds whole
    std::vector<qsizetype> bent;          // per folder of the run: its messages in the archive so far
    qint64 bent_ossz = 0, ossz = 0;       // the same for the whole run, and the run's messages
    // Per folder id: the numbers its entries' names carry, and the highest.
    struct Szamok {
        QSet<qint64> foglalt;
        qint64 legnagyobb = 0;
    };
    QHash<QByteArray, Szamok> szamok;
    bool regi_nevjegy = false;
    std::uint64_t regi_nevjegy_hely = 0; // its place among the continued archive's entries
    Azonosito regi_nevjegy_az;
    const std::vector<ForrasMappa>* mappak = nullptr;
    std::optional<Archivum> archivum;
    qint64 levelek = 0;
    bool vegen = false; // the messages and the address book have come: the close is the last step
};

} // namespace

std::vector<bool> teljes_mappak(const ZipTartalom& t, const std::vector<ForrasMappa>& mappak)
{
    QMultiHash<QByteArray, std::uint64_t> benne;
    for (const MeglevoBejegyzes& b : t.bejegyzesek)
        benne.insert(ZipCel::kulcs(b.az.mappa, b.az.uid), b.az.meret);
    std::vector<bool> ki;
    for (const ForrasMappa& m : mappak) {
        const QByteArray id = m.id.toUtf8();
        bool teljes = true;
        for (qsizetype i = 0; teljes && i < m.uidok.size(); ++i)
            teljes = ZipCel::illik(benne, ZipCel::kulcs(id, m.uidok[i].toUtf8()), m.uidok.meret(i));
        ki.push_back(teljes);
    }
    return ki;
}

void munka_zip_folytat(CitromailKliens& kliens, const QString& meglevo, UzenetSor& q, const Esemeny& leallit,
                       const ForrasBeallitas& forras_beallitas, const KimenetBurok& burok)
{
    // Refused before anything is asked of the webmail, and without a byte written.
    ZipTartalom t;
    try {
        t = zip_olvas(meglevo);
    } catch (const ZipOlvasHiba& h) {
        q.tesz(Uzenet::hiba(QStringLiteral("A mentés nem folytatható ezzel a fájllal:\n%1\n\n%2")
                                .arg(meglevo, QString::fromUtf8(h.what()))));
        return;
    }
    const QString fiok = kliens.email_cim.value_or(QString());
    if (const QString ok = idegen_fiok(t, fiok); !ok.isEmpty()) {
        q.tesz(Uzenet::hiba(QStringLiteral("A mentés nem folytatható ezzel a fájllal:\n%1\n\n%2\n\nKezdj új mentést "
                                           "egy másik fájlba.")
                                .arg(meglevo, ok)));
        return;
    }
    if (t.serult > 0)
        q.tesz(Uzenet::status(QStringLiteral("A folytatandó ZIP-fájlban %1 sérült bejegyzés kimarad a folytatott "
                                             "ZIP-ből; a leveleiket a program újra letölti.")
                                  .arg(t.serult)));
    q.tesz(Uzenet::status(
        t.kozponti ? QStringLiteral("A folytatandó ZIP-fájlban %1 ép bejegyzés van.").arg(t.bejegyzesek.size())
        : t.eldobva == 0
            ? QStringLiteral("A folytatandó ZIP-fájl félbemaradt: %1 ép bejegyzés van benne.").arg(t.bejegyzesek.size())
            : QStringLiteral("A folytatandó ZIP-fájl félbemaradt: %1 ép bejegyzés van benne, a "
                             "végéről %2 bájtnyi csonka rész lemarad.")
                  .arg(QString::number(t.bejegyzesek.size()), QString::number(t.eldobva))));
    ZipCel cel(folytatott_cel(meglevo), meglevo, std::move(t), q, burok, fiok.toLower().toUtf8());
    atvitel(kliens, cel, q, leallit, forras_beallitas);
}

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit)
{
    munka_zip(kliens, cel_zip, q, leallit, ForrasBeallitas{}, {});
}

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras_beallitas)
{
    munka_zip(kliens, cel_zip, q, leallit, forras_beallitas, {});
}

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras_beallitas, const KimenetBurok& burok)
{
    ZipCel cel(cel_zip, q, burok, kliens.email_cim.value_or(QString()).toLower().toUtf8());
    atvitel(kliens, cel, q, leallit, forras_beallitas);
}

} // namespace varkonda
