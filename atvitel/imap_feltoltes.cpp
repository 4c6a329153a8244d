#include "atvitel/imap_feltoltes.h"

#include "atvitel/varakozas.h"
#include "level/belso_datum.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <stdexcept>
#include <thread>

namespace varkonda {

Feltoltesek::Feltoltesek(const ImapCelBeallitas& c, UzenetSor& q, const Esemeny& leallit, Savok& savok,
                         CelLeltar& leltar, const ImapHierarchia& hier, Kapcsolat k)
    : c(c), sz(szovegek(c.profil)), q(q), leallit(leallit), savok(savok), leltar(leltar), hier(hier),
      kapcsolat(std::move(k)), keret_ora(c.keret)
{
}

void Feltoltesek::Fuggo::nyers_nelkul(const Beerkezett& be)
{
    b.mappa = be.mappa;
    b.i = be.i;
    b.fajta = be.fajta;
    b.pontos = be.pontos;
}

void Feltoltesek::atvesz(Beerkezett& b, AtvitelForras& forras, qint64 hatar)
{
    fo = &forras;
    Fuggo f;
    f.nyers_nelkul(b);
    switch (b.fajta) {
    case Beerkezett::Fajta::MarOtt:
        f.eredmeny = Eredmeny::MarOtt;
        break;
    case Beerkezett::Fajta::Kihagyott:
        f.eredmeny = Eredmeny::Kihagyott;
        break;
    default:
        elokeszit_level(f, std::move(b.nyers), hatar);
        break;
    }
    const bool megy = !f.eredmeny;
    if (megy)
        helyet_csinal(f.uzenet.size());
    // What one upload costs alone is measured once uploads went side by side: the answers in
    // flight are waited for, this one goes alone, and its answer is waited for.
    const bool proba = megy && meres.egyedul_kell(savok.db()) && imap().folytatasra_kell(f.uzenet.size());
    if (proba)
        while (uton_db() > 0) {
            elsore_var();
            kiad();
        }
    ablak.push_back(std::move(f));
    if (megy)
        kuld(ablak.back());
    if (proba && ablak.back().uton)
        elsore_var();
    begyujt();
    kiad();
    // Reports wait behind an answer still on its way; not without bound.
    while (ablak.size() >= ABLAK_MAX) {
        elsore_var();
        kiad();
    }
}

void Feltoltesek::kiurit()
{
    while (!ablak.empty()) {
        if (!ablak.front().eredmeny)
            elsore_var();
        kiad();
    }
}

// The message made ready to go, or its outcome when it cannot go.
void Feltoltesek::elokeszit_level(Fuggo& f, QByteArray nyers, qint64 hatar)
{
    // Its subject and date, for the log's words should it not get there.
    const qsizetype fej_vege = nyers.indexOf("\r\n\r\n");
    LevelForras::nev_fejlecbol(f.b, fej_vege < 0 ? nyers : nyers.left(fej_vege + 2));
    // A date-time with every message: some servers store none without it (and refuse the
    // APPEND); where the Date header gives none, the time of the upload.
    f.datum = belso_datum(nyers).value_or(QByteArray());
    if (f.datum.isEmpty())
        f.datum = belso_datum(QDateTime::currentDateTime()).value_or(QByteArray());
    f.uzenet = crlf(nyers);
    nyers.clear();
    if (hatar > 0 && f.uzenet.size() > hatar) {
        f.hiba = QStringLiteral("%1 bájt, %2 legfeljebb %3 bájtot fogad").arg(f.uzenet.size()).arg(sz.kis).arg(hatar);
        f.eredmeny = Eredmeny::TulNagy;
        f.uzenet.clear();
        return;
    }
    f.nev = leltar.cel(std::size_t(f.b.mappa));
    try {
        f.s = mappa_sztring(f.nev, hier.utf8);
    } catch (const std::invalid_argument& e) {
        f.hiba = QString::fromUtf8(e.what());
        f.eredmeny = Eredmeny::Hibas;
        f.sorozatba = true;
        f.uzenet.clear();
    }
}

qsizetype Feltoltesek::uton_db() const
{
    return std::count_if(ablak.begin(), ablak.end(), [](const Fuggo& f) { return f.uton; });
}

// Waits for answers until one more message of this size may go.
void Feltoltesek::helyet_csinal(qint64 meret)
{
    while (!szabaly.elfer(uton_db(), uton_bajt, meret)) {
        const bool bajt_elfer = FeltoltesAblak::bajt_elfer(uton_bajt, meret);
        const qint64 elotte = szabaly.elfogadott();
        elsore_var();
        // Not while the job is still finding out whether the connections side by side help:
        // a wider window would send the rest before the upload that goes alone for comparison.
        szabaly.varakozas_utan(elotte, bajt_elfer, !meres.folyik(savok.db()));
        kiad();
    }
}

void Feltoltesek::nincs_uton(Fuggo& f)
{
    if (!f.uton)
        return;
    f.uton = false;
    uton_bajt -= f.uzenet.size();
    f.tag.clear();
}

void Feltoltesek::kuld(Fuggo& f)
{
    f.uton = true;
    f.elotte = leltar.db(f.nev);
    uton_bajt += f.uzenet.size();
    try {
        f.sav = savot_valaszt(f.uzenet.size());
        savok.kivalasztast_elhagy(savok.sav(f.sav), f.s);
        f.kuldve = std::chrono::steady_clock::now();
        // Only uploads whose literal waits for the go-ahead are measured: they are what the
        // connections side by side are for.
        f.egyutt = savok.sav(f.sav).folytatasra_kell(f.uzenet.size()) && (savok.db() > 1 || uton_db() == 1)
                       ? int(uton_db()) - 1
                       : -1;
        f.tag = savok.sav(f.sav).append_kezd(f.s, "(\\Seen)", f.datum, f.uzenet);
    } catch (const ImapHiba& e) {
        ledobott(e);
    } catch (const std::invalid_argument& e) {
        nincs_uton(f);
        f.hiba = QString::fromUtf8(e.what());
        f.eredmeny = Eredmeny::Hibas;
        f.sorozatba = true;
    }
}

// What a folder holds, read on the main connection, which has it selected afterwards.
std::optional<CimkeTartalom> Feltoltesek::olvas(const QByteArray& s, qint64 tol)
{
    savok.kivalasztva(&imap(), s);
    return cimke_olvas(imap(), s, tol);
}

// The messages whose upload met a read-only selection go again, now that it is left.
void Feltoltesek::ujrakuld()
{
    if (!ujra_kuldeni)
        return;
    ujra_kuldeni = false;
    for (Fuggo& f : ablak)
        if (!f.eredmeny && !f.uton && !f.uzenet.isEmpty())
            kuld(f);
}

// The connection for the next upload (Savok::valaszt); when each has a literal waiting,
// the one whose literal has waited longest.
int Feltoltesek::savot_valaszt(qint64 meret)
{
    return savok.valaszt(meret, meres.egy_sav(), [this] {
        for (const Fuggo& f : ablak)
            if (f.uton && !f.tag.isEmpty() && savok.sav(f.sav).folytatasra_var())
                return f.sav;
        return 0;
    });
}

// The connections beside the main one go once the uploads go on one and nothing of
// theirs is in flight.
void Feltoltesek::tobbit_zar()
{
    if (!meres.egy_sav() || savok.db() == 1)
        return;
    for (const Fuggo& f : ablak)
        if (f.uton && f.sav > 0)
            return;
    savok.tobbit_zar();
}

// The answer of a message in flight.
// mert: the answer was waited for, so that it came just now: its upload is measured.
void Feltoltesek::megold(Fuggo& f, const ImapValasz& v, bool mert)
{
    nincs_uton(f);
    // A refusal of the connection's selection, not of the message: it goes again once the
    // selection is left, and only a second refusal counts.
    if (!v.ok() && !f.csak_olvashato && csak_olvashato(v.szoveg)) {
        f.csak_olvashato = true;
        if (ImapKapcsolat* k = savok.sav_ha_van(f.sav))
            savok.kivalasztva(k, f.s);
        ujra_kuldeni = true;
        return;
    }
    if (v.ok()) {
        szabaly.elfogadva();
        f.eredmeny = Eredmeny::Ok;
        if (!minta && c.profil != CelProfil::Gmail && !f.uzenet.isEmpty())
            minta = varkonda::minta(f.s, f.uzenet, f.datum, v.szoveg);
        f.uzenet.clear();
        leltar.tarolva(f.nev);
        if (mert)
            meres_felvesz(f);
        return;
    }
    f.eredmeny = Eredmeny::Hibas;
    f.hiba = valasz_szoveg(v);
    f.korlat = korlat_kod(v.szoveg) || savok.korlat_bucsu();
    f.sorozatba = true;
    // A limit that passes by itself keeps the message, to go again after the pause.
    f.kivar = kivarhato(v.szoveg, c.profil, c.keret);
    if (!f.kivar)
        f.uzenet.clear();
}

// The answers that have come, without waiting. A server that said goodbye gets nothing
// more: it is hanging up.
void Feltoltesek::begyujt()
{
    try {
        for (Fuggo& f : ablak)
            if (f.uton && !f.tag.isEmpty())
                if (auto v = savok.sav(f.sav).valasz_ha_van(f.tag))
                    megold(f, *v);
        // What it sent before it hangs up is still read (ledobott).
        for (int i = 0; i < savok.db(); ++i)
            if (savok.sav(i).bucsuzott())
                throw ImapHiba(QStringLiteral("A kiszolgáló bontotta a kapcsolatot."), true);
    } catch (const ImapHiba& e) {
        ledobott(e);
    }
    ujrakuld();
}

// Waits for the answer of the oldest message in flight.
void Feltoltesek::elsore_var()
{
    ujrakuld();
    for (Fuggo& f : ablak) {
        if (!f.uton)
            continue;
        try {
            if (auto v = savok.sav(f.sav).valasz_ha_van(f.tag))
                megold(f, *v);
            else
                megold(f, savok.sav(f.sav).valaszra_var(f.tag), true);
        } catch (const ImapHiba& e) {
            ledobott(e);
        }
        break;
    }
    ujrakuld();
}

// The connection failed with messages in flight. A goodbye with a limit ends the run; else
// a new connection, once, where every message whose answer did not come is looked for in
// its folder first: what arrived is not sent again, the rest goes again in order.
void Feltoltesek::ledobott(const ImapHiba& e)
{
    // Answers that came before the end count: a server going down answers what it holds on
    // each connection before its goodbye, and those answers may still be on their way, on
    // the connection that ended or on those beside it. Each connection still open is read
    // until its uploads are answered, it ends, or a few seconds pass; then those that said
    // goodbye are closed.
    const auto hatarido = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(c.idokorlat_ms, 5000));
    for (Fuggo& f : ablak) {
        if (!f.uton || f.tag.isEmpty())
            continue;
        try {
            if (ImapKapcsolat* k = savok.sav_ha_van(f.sav)) {
                const auto maradt =
                    std::chrono::duration_cast<std::chrono::milliseconds>(hatarido - std::chrono::steady_clock::now());
                if (auto v = k->el() ? k->valaszra_var(f.tag, int(std::max<qint64>(maradt.count(), 0)))
                                     : k->valasz_ha_van(f.tag))
                    megold(f, *v);
            }
        } catch (const ImapHiba&) {
        }
    }
    savok.bucsuzottakat_bont();
    // A goodbye that names a limit which passes by itself is waited out, and the connection
    // comes again after it; any other limit ends the run.
    if (const std::optional<QString> b = savok.korlat_bucsu_szoveg()) {
        const std::optional<qint64> ms = kivarhato(*b, c.profil, c.keret);
        if (!ms || !keret_szunet(*ms, *b))
            throw kapcsolat.leallas(e);
    } else if (!ujrakapcsolodik()) {
        throw kapcsolat.leallas(e);
    }
    try {
        // A message without its answer lies beyond what its folder was known to hold when it
        // went; answers on several connections come in no order of storing, so the count
        // known now may include messages stored after it.
        QHash<QString, qint64> tol;
        for (const Fuggo& f : ablak)
            if (f.uton) {
                const auto it = tol.constFind(f.nev);
                if (it == tol.constEnd() || f.elotte < *it)
                    tol.insert(f.nev, f.elotte);
            }
        QHash<QString, std::optional<CimkeTartalom>> uj;
        for (Fuggo& f : ablak) {
            if (!f.uton)
                continue;
            nincs_uton(f);
            if (!uj.contains(f.nev)) {
                const qint64 ismert = tol.value(f.nev);
                uj.insert(f.nev, olvas(f.s, ismert + 1));
                // What arrived beyond the known is known now; what is found below of ours
                // is not counted again.
                if (const auto& t = uj[f.nev])
                    leltar.legalabb(f.nev, ismert + t->osszes());
            }
            auto& t = uj[f.nev];
            const qsizetype vege = f.uzenet.indexOf("\r\n\r\n");
            if (t && t->felhasznal(level_kulcs(vege < 0 ? f.uzenet : f.uzenet.left(vege + 2)), MeretBecsles{},
                                   f.uzenet.size())) {
                f.eredmeny = Eredmeny::Ok;
                f.uzenet.clear();
                q.tesz(
                    Uzenet::status(QStringLiteral("A kapcsolat bontása előtt elküldött levél megérkezett, nem megy fel "
                                                  "még egyszer.")));
            }
        }
    } catch (const ImapHiba& e2) {
        throw kapcsolat.leallas(e2);
    }
    // Nothing is in flight now: the connections beside the main one go, and come again
    // when needed.
    savok.tobbit_elenged();
    for (Fuggo& f : ablak)
        if (!f.eredmeny && !f.uton && !f.uzenet.isEmpty())
            kuld(f);
}

// Reports the messages at the front of the window whose outcome is known. Throws
// ImapLeallas at a limit or at the third refusal in a row.
void Feltoltesek::kiad()
{
    while (!ablak.empty() && ablak.front().eredmeny) {
        if (ablak.front().kivar && kivar(*ablak.front().kivar, ablak.front().hiba))
            continue;
        Fuggo f = std::move(ablak.front());
        ablak.pop_front();
        jelentes(f, true);
    }
    tobbit_zar();
}

void Feltoltesek::jelentes(const Fuggo& f, bool megallhat)
{
    AtvitelForras& forras = *fo;
    switch (*f.eredmeny) {
    case Eredmeny::MarOtt:
        ++n.mar_ott;
        forras.jelent(forras.helyzet(f.b) + QStringLiteral(" (már %1 volt)").arg(sz.benne));
        return;
    case Eredmeny::Kihagyott:
        // Its folder could not be made: named, counted, and no failure of the upload.
        q.tesz(Uzenet::status(
            QStringLiteral("%1 — nem került át: %2  [%3]")
                .arg(forras.megnevez(f.b), leltar.miert_nem(std::size_t(f.b.mappa)), forras.azonosito(f.b))));
        forras.tovabb();
        ++n.sikertelen;
        return;
    case Eredmeny::Ok:
        sorozat = 0;
        ujrakapcsolas.sikerult();
        keret_ora.sikerult();
        ++n.atmasolt;
        forras.jelent(forras.helyzet(f.b));
        return;
    case Eredmeny::TulNagy:
        q.tesz(Uzenet::status(QStringLiteral("%1 — nem került át, mert túl nagy %2 (%3)  [%4]")
                                  .arg(forras.megnevez(f.b), sz.nek, f.hiba, forras.azonosito(f.b))));
        forras.tovabb();
        ++n.tul_nagy;
        return;
    case Eredmeny::Hibas:
        break;
    }
    // A limit ends the run with the server's answer, which tells this message and those
    // after it that met the same limit; the next run copies them.
    if (f.korlat && megallhat) {
        korlat_megallt = true;
        throw ImapLeallas(ImapLeallas::Fajta::Korlat, f.hiba);
    }
    if (f.korlat && korlat_megallt)
        return;
    q.tesz(Uzenet::status(
        QStringLiteral("%1 — nem került át: %2  [%3]").arg(forras.megnevez(f.b), f.hiba, forras.azonosito(f.b))));
    forras.tovabb();
    ++n.sikertelen;
    // A refused upload; three in a row end the run.
    if (f.sorozatba && ++sorozat >= 3 && megallhat)
        throw ImapLeallas(ImapLeallas::Fajta::Sorozat, f.hiba);
}

// The run ends with messages in the window: the answers on their way are waited for as
// long as the connection and the abort allow, and every message is reported; one whose
// answer never came is named as such. No stop is thrown from here.
void Feltoltesek::ablakot_zar() noexcept
{
    if (ablak.empty() || !fo)
        return;
    for (Fuggo& f : ablak) {
        // A lost connection still gives the answers that came before its end.
        if (ImapKapcsolat* k = f.uton && !f.tag.isEmpty() ? savok.sav_ha_van(f.sav) : nullptr) {
            try {
                megold(f, k->valaszra_var(f.tag));
            } catch (...) {
            }
        }
        // One refused for a read-only selection goes again here and is waited for.
        if (!f.eredmeny && f.csak_olvashato && !f.uzenet.isEmpty() && savok.fo() && imap().el()) {
            try {
                savok.kivalasztast_elhagy(imap(), f.s);
                megold(f, imap().append(f.s, "(\\Seen)", f.datum, f.uzenet));
            } catch (...) {
            }
        }
        if (!f.eredmeny) {
            nincs_uton(f);
            f.eredmeny = Eredmeny::Hibas;
            f.hiba = QStringLiteral("%1 nem igazolta vissza, hogy megkapta (lehet, hogy mégis ott van)").arg(sz.alany);
        }
    }
    try {
        while (!ablak.empty()) {
            Fuggo f = std::move(ablak.front());
            ablak.pop_front();
            jelentes(f, false);
        }
    } catch (...) {
    }
    ablak.clear();
}

// A limit that passes by itself refused the message at the front of the window: the answers
// in flight are taken (what was accepted stays so), every message the limit refused waits,
// and after the pause they go again in order on a new connection. False when no pause may
// begin (no wait allowed, or the bound has passed): the refusal then counts as it always did.
bool Feltoltesek::kivar(qint64 ms, QString valasz)
{
    if (!keret_ora.szunet(ms))
        return false;
    while (uton_db() > 0)
        elsore_var();
    for (Fuggo& f : ablak)
        if (f.eredmeny == Eredmeny::Hibas && f.kivar && !f.uzenet.isEmpty()) {
            f.eredmeny.reset();
            f.hiba.clear();
            f.kivar.reset();
            f.korlat = false;
        }
    if (!keret_szunet(ms, valasz))
        return false;
    for (Fuggo& f : ablak)
        if (!f.eredmeny && !f.uton && !f.uzenet.isEmpty())
            kuld(f);
    return true;
}

// A pause of a wait: the abort ends it with Megszakitva, "Újra most" cuts it short.
void Feltoltesek::szunetel(qint64 ms)
{
    const auto vege = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < vege) {
        if (leallit.is_set())
            throw Megszakitva();
        if (c.forras.ujra_most && c.forras.ujra_most->is_set()) {
            c.forras.ujra_most->clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The pause itself: the connections closed, the wait shown with its next try, "Újra most" and
// the abort heeded, then the main connection signed in again. A sign-in refused for a limit
// that passes waits again. False when the bound has passed; throws ImapLeallas when the
// sign-in fails otherwise.
bool Feltoltesek::keret_szunet(qint64 ms, QString valasz)
{
    for (;;) {
        const std::optional<qint64> szunet = keret_ora.szunet(ms);
        if (!szunet)
            return false;
        savok.kijelentkezik();
        savok.tobbit_elenged();
        q.tesz(Uzenet::status(keret_ora.szoveg(sz, valasz, *szunet)));
        szunetel(*szunet);
        const std::optional<BelepesHiba> h = kapcsolat.friss_belep();
        if (!h)
            break;
        const std::optional<qint64> ujra = kivarhato(h->szoveg, c.profil, c.keret);
        if (!ujra)
            throw ImapLeallas(ImapLeallas::Fajta::Kapcsolat, h->szoveg);
        ms = *ujra;
        valasz = h->szoveg;
    }
    // A new connection starts with the first window again.
    szabaly.ujrakezd();
    q.tesz(Uzenet::status(QStringLiteral("%1 újra fogadja a leveleket; az átmásolás folytatódik.").arg(sz.alany)));
    return true;
}

// A dropped connection: after a short pause, connect and sign in again. Once, and again
// only after a good number of uploads went through: a server that keeps hanging up is
// telling us to stop.
bool Feltoltesek::ujrakapcsolodik()
{
    if (!ujrakapcsolas.felhasznal())
        return false;
    // A new connection starts with the first window again.
    szabaly.ujrakezd();
    q.tesz(Uzenet::status(QStringLiteral("Megszakadt a kapcsolat %1; újracsatlakozás...").arg(sz.vele)));
    savok.bont();
    const auto vege = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.ujra_szunet_ms);
    while (std::chrono::steady_clock::now() < vege) {
        if (leallit.is_set())
            throw Megszakitva();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::optional<BelepesHiba> h = kapcsolat.friss_belep();
    // The network gone (a Wi-Fi drop, a laptop that slept, a server refusing new connections)
    // passes by itself more often than not: asked again at growing intervals, as the webmail is,
    // within the same bound.
    const ForrasBeallitas& fb = c.forras;
    if (h && h->halozati && fb.varakozas_ms > 0) {
        const Varakozas varas(q, fb); // the webmail's pauses: the first, doubling, at most the longest
        const auto kezdet = std::chrono::steady_clock::now();
        const auto kezdet_fal = std::chrono::system_clock::now();
        for (int kor = 0; h && h->halozati; ++kor) {
            const qint64 eltelt =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kezdet)
                    .count();
            if (eltelt >= fb.varakozas_ms)
                break;
            const qint64 szunet = std::min<qint64>(varas.szunet_ms(kor), fb.varakozas_ms - eltelt);
            q.tesz(Uzenet::status(
                QStringLiteral("Várakozás: %1 nem érhető el (%2 óta). Újrapróbálás %3-kor; a program "
                               "magától folytatja, amint újra elérhető.")
                    .arg(sz.kis, Varakozas::ora(kezdet_fal),
                         Varakozas::ora(std::chrono::system_clock::now() + std::chrono::milliseconds(szunet)))));
            szunetel(szunet);
            h = kapcsolat.friss_belep();
        }
        if (!h)
            q.tesz(Uzenet::status(QStringLiteral("%1 újra elérhető; az átmásolás folytatódik.").arg(sz.alany)));
    }
    if (h) {
        q.tesz(Uzenet::status(QStringLiteral("Az újracsatlakozás nem sikerült: ") + h->szoveg));
        return false;
    }
    return true;
}

// An upload whose answer was waited for, for the measurement; once it decides one
// connection, no more are opened and those beside the main one close.
void Feltoltesek::meres_felvesz(const Fuggo& f)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f.kuldve).count();
    if (!meres.felvesz(f.egyutt, ms))
        return;
    savok.eleg();
    q.tesz(Uzenet::status(QStringLiteral("%1 több kapcsolaton sem fogadja gyorsabban a leveleket, a feltöltés "
                                         "egy kapcsolaton megy tovább.")
                              .arg(sz.alany)));
}

} // namespace varkonda
