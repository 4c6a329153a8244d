#include "jobs/atvitel.h"

#include "jobs/alvasgatlo.h"
#include "jobs/futtato.h"

namespace varkonda {

void atvitel(CitromailKliens& kliens, Cel& cel, UzenetSor& q, const Esemeny& leallit, const ForrasBeallitas& b)
{
    // The computer stays awake while the run lasts, its waits included, and is let go at every
    // ending, however it comes.
    const EbrenMarad ebren(QStringLiteral("A levelek átvitele folyamatban van."));
    LevelForras forras(kliens, q, leallit, b);
    // Mapping: every folder's uid list first, so that the total is known before any fetch.
    try {
        forras.terkepez(cel.nev_mod(), &cel);
    } catch (const Megszakitva&) {
        return; // nothing has reached the target
    }
    if (forras.ossz() == 0) {
        cel.lezar(false);
        q.tesz(Uzenet::hiba(URES_UZENET(kliens.beallitas().base)));
        return;
    }
    q.tesz(Uzenet::max(forras.ossz()));

    // Transfer: the messages arrive in processing order, a few fetched ahead, and go to the
    // target one by one. Every text is posted once the target has closed, and says where the
    // messages are.
    try {
        cel.elokeszit(forras.mappak());
        forras.indit(&cel);
        forras.atvisz([&](Beerkezett& m) { cel.atvesz(m, forras); });
    } catch (const Megszakitva&) {
        forras.megall();
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva. ") + cel.lezar(false)));
        return;
    } catch (const MunkamenetLejart&) {
        forras.megall();
        q.tesz(Uzenet::hiba(
            QStringLiteral("A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért ") +
            cel.megallt() + QStringLiteral("\n\nLépj vissza, jelentkezz be újra, és ") + cel.ujrainditas()));
        return;
    } catch (const WebmailHalott& h) {
        forras.megall();
        const qint64 mp = h.varva_s();
        const QString mennyi = mp < 120    ? QStringLiteral("%1 másodperce").arg(mp)
                               : mp < 7200 ? QStringLiteral("%1 perce").arg(mp / 60)
                                           : QStringLiteral("%1 órája").arg(mp / 3600);
        const QString ok =
            mp > 0 ? QStringLiteral("A citromail %1 nem válaszol (a program addig várt rá)").arg(mennyi)
            : h.sorozat() == 0
                ? QStringLiteral("A citromail egy perce nem válaszol")
                : QStringLiteral("A citromail nem válaszol: %1 levél egymás után nem jött le").arg(h.sorozat());
        q.tesz(Uzenet::hiba(ok + QStringLiteral(", ezért ") + cel.megallt() +
                            QStringLiteral("\n\nEllenőrizd az internetkapcsolatot, és ") + cel.ujrainditas()));
        return;
    } catch (const CelLeallt& e) {
        forras.megall();
        q.tesz(Uzenet::hiba(QString::fromUtf8(e.what())));
        return;
    }
    if (const std::optional<Uzenet> vege = cel.levelek_utan(forras)) {
        q.tesz(*vege);
        return;
    }

    // The address book lives only at the webmail: it follows the messages.
    Nevjegyek nevjegyek;
    try {
        nevjegyek = forras.nevjegyek();
        cel.nevjegyek(nevjegyek);
        // Complete only with every message of every chosen folder and the address book: a
        // contact the export failed to bring is lost as surely as a message, once a complete
        // earlier archive is replaced. Folders the user left out are no loss.
        cel.lezar(forras.hibas() == 0 && nevjegyek.jo());
    } catch (const Megszakitva&) {
        q.tesz(Uzenet::status(cel.megszakitva_nevjegyeknel()));
        return;
    } catch (const CelLeallt& e) {
        q.tesz(Uzenet::hiba(QString::fromUtf8(e.what())));
        return;
    }
    q.tesz(cel.vegso(forras, nevjegyek));
}

} // namespace varkonda
