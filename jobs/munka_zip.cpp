#include "jobs/munka_zip.h"

#include "jobs/fejlec.h"
#include "jobs/futtato.h"
#include "jobs/level_forras.h"
#include "jobs/zip_iro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varkonda {

namespace {

const char LEJART_ZIP[] =
    "A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért a mentés megállt. %1\n\nLépj "
    "vissza, jelentkezz be újra, és indítsd újra a mentést.";
const char HALOTT_ZIP[] =
    "A citromail nem válaszol: %1 levél egymás után nem jött le, ezért a mentés megállt. %2\n\nEllenőrizd az "
    "internetkapcsolatot, és indítsd újra a mentést.";
const char HALOTT_IDO_ZIP[] =
    "A citromail egy perce nem válaszol, ezért a mentés megállt. %1\n\nEllenőrizd az internetkapcsolatot, és indítsd "
    "újra a mentést.";

std::runtime_error letrehozasi_hiba(const QString& cel_zip, const ZipHiba& h)
{
    return std::runtime_error(
        (QStringLiteral("Nem sikerült létrehozni a ZIP-fájlt:\n") + cel_zip + QStringLiteral("\n\n") +
         QString::fromUtf8(h.what()))
            .toStdString());
}

// The archive under its temporary name, and the name it takes once it is closed: the chosen
// one, or, for an archive that lacks messages while a file already stands at the chosen path,
// a name beside it, so that the user's file is never replaced by less.
class Archivum {
public:
    Archivum(const QString& cel, UzenetSor& q, const KimenetBurok& burok) : cel(cel), q(q)
    {
        AtmenetiFajl f;
        try {
            f = atmeneti_fajl(cel);
        } catch (const ZipHiba& h) {
            throw letrehozasi_hiba(cel, h);
        }
        atmeneti = f.utvonal;
        zip = std::make_unique<ZipIro>(burok ? burok(std::move(f.ki)) : std::move(f.ki), 6);
        // From here on a window that is closed waits for the archive: it holds what was promised.
        q.zaro_lepes(QStringLiteral("Kilépés előtt a program megvárja, hogy a letöltés leálljon, és lezárja a "
                                    "ZIP-fájlt, hogy az eddig letöltött levelek megmaradjanak."));
    }

    // A job that ends by a failure it cannot handle still leaves a readable archive, as far as
    // the disk allows.
    ~Archivum()
    {
        if (!lezarva) {
            try {
                lezar(false);
            } catch (...) {
            }
        }
    }

    ZipIro& iro() { return *zip; }

    // Closes the archive and names it. teljes: every message went through, so the archive may
    // replace a file at the chosen path. Returns the sentence that says where the messages
    // are; throws the text for the user.
    QString lezar(bool teljes)
    {
        lezarva = true;
        q.zaro_lepes(QStringLiteral("A ZIP-fájl lezárása: a program a lemezre írja, ami még nincs ott. Lassú "
                                    "lemezen (pendrive, hálózati meghajtó) ez eltarthat egy ideig; addig a program "
                                    "nem lép ki, mert a ZIP-fájl csak így lesz olvasható."));
        try {
            zip->zar();
        } catch (const ZipHiba& h) {
            throw irasi_hiba(h);
        }
        return elnevez(teljes);
    }

    std::runtime_error irasi_hiba(const ZipHiba& h)
    {
        QString t = QStringLiteral("Nem sikerült írni a ZIP-fájlt:\n") + cel + QStringLiteral("\n\n") +
                    QString::fromUtf8(h.what());
        if (!lezarva) {
            // Whatever went wrong while writing, the entries written so far are kept.
            lezarva = true;
            try {
                zip->zar();
            } catch (const ZipHiba&) {
            }
        }
        if (!zip->olvashato())
            t += QStringLiteral("\n\nA félkész ZIP-fájl itt maradt, valószínűleg nem olvasható:\n") + atmeneti;
        else {
            try {
                t += QStringLiteral("\n\n") + elnevez(false);
            } catch (const std::runtime_error& e) {
                t += QStringLiteral("\n\n") + QString::fromUtf8(e.what());
            }
        }
        return std::runtime_error(t.toStdString());
    }

    const QString& utvonal() const { return hol; }
    // The address book's entry is in: the texts count messages only.
    void nevjegy_bent() { nevjegy = 1; }

private:
    // After a good close: the archive's name, and the sentence that says so.
    QString elnevez(bool teljes)
    {
        const qint64 db = qint64(zip->bejegyzesek()) - nevjegy;
        const bool volt = QFileInfo::exists(cel);
        if (db == 0) {
            QFile::remove(atmeneti);
            return volt ? QStringLiteral("Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl; a választott "
                                         "néven álló korábbi fájl érintetlen maradt.")
                        : QStringLiteral("Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl.");
        }
        try {
            if (teljes) {
                veglegesit(atmeneti, cel);
                hol = cel;
                return {};
            }
            if (veglegesit_ha_szabad(atmeneti, cel)) {
                hol = cel;
                return QStringLiteral("Az eddig letöltött %1 levél a ZIP-ben van.").arg(db);
            }
            const QDateTime most = QDateTime::currentDateTime();
            for (int i = 1; hol.isEmpty(); ++i) {
                const QString nev = reszleges_nev(cel, most, i);
                if (veglegesit_ha_szabad(atmeneti, nev))
                    hol = nev;
                else if (i == 1000)
                    throw ZipHiba(std::strerror(EEXIST));
            }
        } catch (const ZipHiba& h) {
            hol = atmeneti;
            throw std::runtime_error((QStringLiteral("A ZIP-fájl elkészült, %1 levéllel, és olvasható, de nem "
                                                     "sikerült a helyére tenni (%2). Itt található:\n%3")
                                          .arg(QString::number(db), QString::fromUtf8(h.what()), atmeneti))
                                         .toStdString());
        }
        return QStringLiteral("Az eddig letöltött %1 levél egy külön ZIP-fájlba került, mert a választott néven "
                              "már állt egy fájl, és az érintetlen maradt. A részleges ZIP-fájl:\n%2")
            .arg(QString::number(db), hol);
    }

    QString cel, atmeneti, hol;
    UzenetSor& q;
    std::unique_ptr<ZipIro> zip;
    bool lezarva = false;
    qint64 nevjegy = 0;
};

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

} // namespace

QString reszleges_nev(const QString& cel, const QDateTime& ido, int sorszam)
{
    const QFileInfo f(cel);
    QString nev = f.completeBaseName() + QStringLiteral(" (részleges ") +
                  ido.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + u')';
    if (sorszam > 1)
        nev += QStringLiteral(" (%1)").arg(sorszam);
    if (!f.suffix().isEmpty())
        nev += u'.' + f.suffix();
    return f.dir().filePath(nev);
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
    LevelForras forras(kliens, q, leallit, forras_beallitas);
    // Mapping: every folder's uid list first, so that the total is known before any fetch.
    try {
        forras.terkepez(NevMod::Zip);
    } catch (const Megszakitva&) {
        return; // no archive has been created
    }
    if (forras.ossz() == 0) {
        q.tesz(Uzenet::hiba(URES_UZENET(kliens.beallitas().base)));
        return;
    }
    q.tesz(Uzenet::max(forras.ossz()));

    // Transfer: the messages arrive in processing order, a few fetched ahead, and are deflated
    // straight into the archive. Every text about the archive is posted once it is closed, and
    // says where its messages are.
    Archivum archivum(cel_zip, q, burok);
    ZipIro& zip = archivum.iro();
    try {
        forras.indit();
        forras.atvisz([&](Beerkezett& b) {
            const ForrasMappa& m = forras.mappak()[std::size_t(b.mappa)];
            zip.hozzaad(bejegyzes_nev(m.nev, b.i + 1, b.nyers), b.nyers);
            b.nyers = {}; // one message less in memory while the next is waited for
            forras.jelent(forras.helyzet(b));
        });
    } catch (const Megszakitva&) {
        forras.megall();
        const QString hol = archivum.lezar(false);
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva. ") + hol));
        return;
    } catch (const MunkamenetLejart&) {
        forras.megall();
        const QString hol = archivum.lezar(false);
        q.tesz(Uzenet::hiba(QString::fromUtf8(LEJART_ZIP).arg(hol)));
        return;
    } catch (const WebmailHalott& h) {
        forras.megall();
        const QString hol = archivum.lezar(false);
        q.tesz(Uzenet::hiba(h.sorozat() == 0 ? QString::fromUtf8(HALOTT_IDO_ZIP).arg(hol)
                                             : QString::fromUtf8(HALOTT_ZIP).arg(QString::number(h.sorozat()), hol)));
        return;
    } catch (const ZipHiba& h) {
        forras.megall();
        throw archivum.irasi_hiba(h);
    }
    // Counted before the address book joins the archive: the texts count messages.
    const qint64 levelek = qint64(zip.bejegyzesek());
    if (levelek == 0) {
        // Not one message came: no archive (a file at the chosen path stays as it was), and no
        // success either.
        q.tesz(Uzenet::hiba(QStringLiteral("A(z) %1 levél közül egyet sem sikerült letölteni. %2\n\nA levelek "
                                           "listája a naplóban található. Ellenőrizd az internetkapcsolatot, és "
                                           "indítsd újra a mentést.")
                                .arg(QString::number(forras.ossz()), archivum.lezar(true))));
        return;
    }

    // The address book lives only at the webmail: its export goes beside the folders.
    Nevjegyek nevjegyek;
    try {
        nevjegyek = forras.nevjegyek();
        if (nevjegyek.db > 0) {
            zip.hozzaad(nevjegy_bejegyzes(forras.mappak()), nevjegyek.vcf);
            archivum.nevjegy_bent();
        }
    } catch (const Megszakitva&) {
        // Without the contacts the archive is not the whole account: it replaces no file.
        const QString hol = archivum.lezar(false);
        q.tesz(Uzenet::status(
            archivum.utvonal() == cel_zip
                ? QStringLiteral("Megszakítva. Mind a(z) %1 levél a ZIP-ben van, a névjegyek nem.").arg(levelek)
                : QStringLiteral("Megszakítva a névjegyek letöltése közben. ") + hol));
        return;
    } catch (const ZipHiba& h) {
        throw archivum.irasi_hiba(h);
    }
    archivum.lezar(true);

    QString t = nevjegyek.db > 0
                    ? QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                          .arg(QString::number(levelek), QString::number(nevjegyek.db), cel_zip)
                    : QStringLiteral("Kész! %1 levél mentve ide:\n%2").arg(QString::number(levelek), cel_zip);
    if (forras.hibas() > 0)
        t += QStringLiteral("\n\n%1 levelet nem sikerült letölteni. A listájuk a naplóban található.")
                 .arg(forras.hibas());
    t += forras.kihagyott_szoveg();
    if (!nevjegyek.jo())
        t += QStringLiteral("\n\nA névjegyeket nem sikerült menteni: %1. A ZIP csak a leveleket tartalmazza.")
                 .arg(nevjegyek.hiba);
    q.tesz(Uzenet::kesz(t));
}

} // namespace varkonda
