#include "atvitel/atvitel.h"

#include "atvitel/alvasgatlo.h"
#include "atvitel/futtato.h"

namespace varkonda {

void atvitel(CitromailKliens& kliens, Cel& cel, UzenetSor& q, const Esemeny& leallit, const ForrasBeallitas& b)
{
    // The computer stays awake while the run lasts, its waits included, and is let go at every
    // ending, however it comes.
    const EbrenMarad ebren(QStringLiteral("A levelek átvitele folyamatban van."));
    LevelForras forras(kliens, q, leallit, b);
    atvitel(forras, cel, q);
}

void atvitel(AtvitelForras& forras, Cel& cel, UzenetSor& q)
{
    // Mapping: every folder's uid list first, so that the total is known before any fetch.
    try {
        forras.terkepez(cel.nev_mod(), &cel);
    } catch (const Megszakitva&) {
        return; // nothing has reached the target
    }
    if (forras.ossz() == 0) {
        cel.lezar(false);
        q.tesz(Uzenet::hiba(forras.ures_szoveg()));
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
        Uzenet u = Uzenet::status(QStringLiteral("Megszakítva. ") + cel.lezar(false));
        u.folytathato = cel.folytathato();
        q.tesz(u);
        return;
    } catch (const MunkamenetLejart&) {
        forras.megall();
        // Closed first: what follows says what can be done with the archive it left.
        const QString megallt = cel.megallt();
        Uzenet u = Uzenet::hiba(
            QStringLiteral("A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért ") +
            megallt + QStringLiteral("\n\nLépj vissza, jelentkezz be újra, és ") + cel.ujrainditas());
        u.folytathato = cel.folytathato();
        q.tesz(u);
        return;
    } catch (const WebmailHalott& h) {
        forras.megall();
        // A webmail that answers with errors is not the user's connection: each gets its own words.
        const bool valaszolt = h.status() != 0;
        const qint64 mp = h.varva_s();
        QString ok;
        if (mp > 0) {
            const QString mennyi = mp < 120    ? QStringLiteral("%1 másodperce").arg(mp)
                                   : mp < 7200 ? QStringLiteral("%1 perce").arg(mp / 60)
                                               : QStringLiteral("%1 órája").arg(mp / 3600);
            ok = QStringLiteral("A citromail %1 nem válaszol (a program addig várt rá)").arg(mennyi);
        } else if (h.sorozat() == 0) {
            ok = valaszolt ? QStringLiteral("A citromail egy perce csak hibát jelez (%1)").arg(h.status())
                           : QStringLiteral("A citromail egy perce nem érhető el");
        } else {
            ok = valaszolt
                     ? QStringLiteral("A citromail hibát jelez (%1): %2 levél egymás után nem jött le")
                           .arg(h.status())
                           .arg(h.sorozat())
                     : QStringLiteral("A citromail nem érhető el: %1 levél egymás után nem jött le").arg(h.sorozat());
        }
        // The archive is closed and placed first: what follows names where it went.
        const QString megallt = cel.megallt();
        Uzenet u = Uzenet::hiba(ok + QStringLiteral(", ezért ") + megallt +
                                (valaszolt ? QStringLiteral("\n\nA hiba a citromailnél van, nem a te gépeden. Várj "
                                                            "egy kicsit, és ")
                                           : QStringLiteral("\n\nEllenőrizd az internetkapcsolatot, és ")) +
                                cel.ujrainditas());
        u.folytathato = cel.folytathato();
        q.tesz(u);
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
        Uzenet u = Uzenet::status(cel.megszakitva_nevjegyeknel());
        u.folytathato = cel.folytathato();
        q.tesz(u);
        return;
    } catch (const CelLeallt& e) {
        q.tesz(Uzenet::hiba(QString::fromUtf8(e.what())));
        return;
    }
    q.tesz(cel.vegso(forras, nevjegyek));
}

} // namespace varkonda
