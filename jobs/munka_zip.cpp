#include "jobs/munka_zip.h"

#include "jobs/fejlec.h"
#include "jobs/futtato.h"
#include "jobs/level_forras.h"
#include "jobs/zip_iro.h"

#include <QFile>
#include <stdexcept>

namespace varkonda {

namespace {

const char LEJART_ZIP[] =
    "A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért a mentés megállt. Az eddig "
    "letöltött %1 levél a ZIP-ben van.\n\nLépj vissza, jelentkezz be újra, és indítsd újra a mentést.";
const char HALOTT_ZIP[] =
    "A citromail nem válaszol: %1 levél egymás után nem jött le, ezért a mentés megállt. Az eddig letöltött %2 levél "
    "a ZIP-ben van.\n\nEllenőrizd az internetkapcsolatot, és indítsd újra a mentést.";
const char HALOTT_IDO_ZIP[] =
    "A citromail egy perce nem válaszol, ezért a mentés megállt. Az eddig letöltött %1 levél a ZIP-ben van.\n\n"
    "Ellenőrizd az internetkapcsolatot, és indítsd újra a mentést.";

std::runtime_error letrehozasi_hiba(const QString& cel_zip, const ZipHiba& h)
{
    return std::runtime_error(
        (QStringLiteral("Nem sikerült létrehozni a ZIP-fájlt:\n") + cel_zip + QStringLiteral("\n\n") +
         QString::fromUtf8(h.what()))
            .toStdString());
}

// The archive under its temporary name, and the chosen name it takes once it is closed.
class Archivum {
public:
    Archivum(const QString& cel) : cel(cel)
    {
        AtmenetiFajl f;
        try {
            f = atmeneti_fajl(cel);
        } catch (const ZipHiba& h) {
            throw letrehozasi_hiba(cel, h);
        }
        atmeneti = f.utvonal;
        zip = std::make_unique<ZipIro>(std::move(f.ki), 6);
    }

    // A job that ends by a failure it cannot handle still leaves a readable archive under
    // the chosen name, as far as the disk allows.
    ~Archivum()
    {
        if (!lezarva) {
            try {
                lezar();
            } catch (...) {
            }
        }
    }

    ZipIro& iro() { return *zip; }

    // Closes the archive and gives it the chosen name. Throws the text for the user.
    void lezar()
    {
        lezarva = true;
        try {
            zip->zar();
            veglegesit(atmeneti, cel);
        } catch (const ZipHiba& h) {
            throw irasi_hiba(h);
        }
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
        bool atnevezve = false;
        if (zip->olvashato()) {
            try {
                veglegesit(atmeneti, cel);
                atnevezve = true;
            } catch (const ZipHiba&) {
            }
        }
        if (!atnevezve)
            t += QStringLiteral("\n\nA félkész ZIP-fájl itt maradt, valószínűleg nem olvasható:\n") + atmeneti;
        else if (zip->bejegyzesek() > 0)
            t += QStringLiteral("\n\nAz addig mentett %1 levél olvasható a ZIP-ben.").arg(zip->bejegyzesek());
        return std::runtime_error(t.toStdString());
    }

private:
    QString cel, atmeneti;
    std::unique_ptr<ZipIro> zip;
    bool lezarva = false;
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

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit)
{
    munka_zip(kliens, cel_zip, q, leallit, ForrasBeallitas{});
}

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras_beallitas)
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
    // straight into the archive.
    Archivum archivum(cel_zip);
    ZipIro& zip = archivum.iro();
    const auto mentve = [&] { return QString::number(zip.bejegyzesek()); };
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
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva. Az eddig letöltött %1 levél a ZIP-ben van.").arg(mentve())));
        archivum.lezar();
        return;
    } catch (const MunkamenetLejart&) {
        forras.megall();
        archivum.lezar();
        q.tesz(Uzenet::hiba(QString::fromUtf8(LEJART_ZIP).arg(mentve())));
        return;
    } catch (const WebmailHalott& h) {
        forras.megall();
        archivum.lezar();
        q.tesz(Uzenet::hiba(h.sorozat() == 0 ? QString::fromUtf8(HALOTT_IDO_ZIP).arg(mentve())
                                             : QString::fromUtf8(HALOTT_ZIP).arg(QString::number(h.sorozat()), mentve())));
        return;
    } catch (const ZipHiba& h) {
        forras.megall();
        throw archivum.irasi_hiba(h);
    }
    // Counted before the address book joins the archive: the texts count messages.
    const QString levelek = mentve();

    // The address book lives only at the webmail: its export goes beside the folders.
    Nevjegyek nevjegyek;
    try {
        nevjegyek = forras.nevjegyek();
        if (nevjegyek.db > 0)
            zip.hozzaad(nevjegy_bejegyzes(forras.mappak()), nevjegyek.vcf);
    } catch (const Megszakitva&) {
        q.tesz(Uzenet::status(
            QStringLiteral("Megszakítva. Mind a(z) %1 levél a ZIP-ben van, a névjegyek nem.").arg(levelek)));
        archivum.lezar();
        return;
    } catch (const ZipHiba& h) {
        throw archivum.irasi_hiba(h);
    }
    archivum.lezar();

    QString t = nevjegyek.db > 0
                    ? QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                          .arg(levelek, QString::number(nevjegyek.db), cel_zip)
                    : QStringLiteral("Kész! %1 levél mentve ide:\n%2").arg(levelek, cel_zip);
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
