#include "atvitel/imap_cel.h"

#include "atvitel/atvitel.h"
#include "atvitel/cel_leltar.h"
#include "atvitel/cel_mappak.h"
#include "atvitel/imap_belepes.h"
#include "atvitel/imap_feltoltes.h"
#include "atvitel/imap_savok.h"
#include "atvitel/imap_szoveg.h"
#include "atvitel/visszaolvasas.h"
#include "atvitel/zip_forras.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace varkonda {

namespace {

// The target side of the copy: the sign-in (CelBelepes), the connections (Savok), the folders
// (MappaKeszites) and what they hold (CelLeltar), and the uploads in flight, joined.
class ImapCel final : public Cel {
public:
    ImapCel(const ImapCelBeallitas& c, const QString& felh, const QString& jelszo, UzenetSor& q, const Esemeny& leallit)
        : c(c), sz(szovegek(c.profil)), q(q), leallit(leallit), belepes(c, felh, jelszo, leallit),
          savok(
              c.savok, belepes.kepessegek(), [this](std::unique_ptr<ImapKapcsolat>& k) { return belep(k, true); }, q,
              sz),
          feltoltes(c, q, leallit, savok, leltar, hier,
                    {[this] { return friss_belep(); }, [this](const ImapHiba& e) { return leallas(e); }})
    {
    }

    bool gmail() const { return c.profil == CelProfil::Gmail; }

    // Connection, greeting, CAPABILITY and LOGIN. No value on success, else the text for "hiba".
    // An abort is heard in every wait from the first byte on (Megszakitva).
    std::optional<BelepesHiba> belep() { return belep(savok.fo(), false); }

    // The same into k: the main connection, or (tovabbi) one more beside it for the uploads.
    std::optional<BelepesHiba> belep(std::unique_ptr<ImapKapcsolat>& k, bool tovabbi)
    {
        return belep(k, tovabbi, false);
    }
    // The main connection made again: a sign-in with a token takes a fresh one.
    std::optional<BelepesHiba> friss_belep() { return belep(savok.fo(), false, true); }

    // A new connection has nothing selected, whatever an old one at its address had.
    std::optional<BelepesHiba> belep(std::unique_ptr<ImapKapcsolat>& k, bool tovabbi, bool friss)
    {
        struct Uj {
            Savok& s;
            std::unique_ptr<ImapKapcsolat>& k;
            ~Uj()
            {
                if (k)
                    s.elhagyva(k.get());
            }
        } uj{savok, k};
        auto h = friss ? belepes.friss_belep(k) : belepes.belep(k, tovabbi);
        if (!h && !tovabbi && belepes.utf8())
            hier.utf8 = true;
        return h;
    }

    ~ImapCel() override { kijelentkezik(); }

    // LOGOUT as far as it goes: it never replaces the text a run ends with.
    void kijelentkezik() noexcept
    {
        if (kijelentkezett)
            return;
        kijelentkezett = true;
        try {
            q.zaro_lepes(QStringLiteral("Kijelentkezés %1, aztán a program kilép.").arg(sz.bol));
        } catch (...) {
        }
        savok.kijelentkezik();
    }

    // Every folder's place at the target: created, or found, and read. A folder whose name the
    // server refuses goes to the top folder, and the log says so; a folder that failed for
    // another reason is left out, its messages named one by one, never fetched.
    void elokeszit(const std::vector<ForrasMappa>& mappak) override
    {
        leallasnal([&] {
            eleszt();
            mappakat_keszit(mappak);
        });
    }

    void mappakat_keszit(const std::vector<ForrasMappa>& mappak)
    {
        if (!gmail())
            halozaton([&] { hierarchia(imap(), belepes.kepessegek(), hier); });
        QStringList nevek;
        for (const ForrasMappa& m : mappak)
            nevek << m.nev;
        felso = hier.felso();
        leltar.mappak(mappak.size());

        // Every folder is made and opened in one go, one round trip for them all, as a distant
        // server would otherwise cost several round trips a folder.
        std::optional<MappaKeszites> mk;
        halozaton([&] {
            mk.emplace(hier, nevek, gmail());
            if (leallit.is_set())
                throw Megszakitva();
            const auto v = imap().parancsok(mk->parancsok());
            QByteArrayList feliratkozas;
            {
                // What the EXAMINEs left selected, whatever comes of their answers.
                struct Kivalasztas {
                    Savok& s;
                    const MappaKeszites& mk;
                    ~Kivalasztas()
                    {
                        if (!mk.examine_ment())
                            return;
                        if (mk.kivalasztva().isEmpty())
                            s.elhagyva(s.fo().get());
                        else
                            s.kivalasztva(s.fo().get(), mk.kivalasztva());
                    }
                } kivalasztas{savok, *mk};
                feliratkozas = mk->valaszok(v, savok.korlat_bucsu());
            }
            // Mail programs show only the folders a user subscribed to. A refused subscription
            // changes nothing else. The folder EXAMINEd last is left in the same round trip
            // (kivalasztast_elhagy).
            const bool elhagy = !feliratkozas.isEmpty() && savok.van_kivalasztva(&imap());
            if (elhagy)
                feliratkozas << savok.elhagyo_parancs();
            if (!feliratkozas.isEmpty()) {
                const auto fv = imap().parancsok(feliratkozas);
                if (elhagy && fv.back().valasz.ok())
                    savok.elhagyva(&imap());
            }
        });
        std::vector<MappaKeszites::Mappa>& all = mk->mappak();
        for (std::size_t i = 0; i < mappak.size(); ++i) {
            if (leallit.is_set())
                throw Megszakitva();
            MappaKeszites::Mappa& a = all[i];
            const QString& nev = a.nev;
            if (a.van && !leltar.ismert(nev)) {
                // What a folder holds is read only where it holds anything.
                std::optional<CimkeTartalom> t =
                    a.db > 0 ? halozaton([&] { return feltoltes.olvas(a.s); }) : CimkeTartalom{};
                if (t) {
                    leltar.felvesz(nev, std::move(*t));
                } else {
                    a.van = false;
                    a.nev_elutasitva = false;
                    a.miert = QStringLiteral("nem nyitható meg");
                }
            }
            if (a.van) {
                leltar.hova(i, nev);
                continue;
            }
            const QString& miert = a.miert;
            if (!a.nev_elutasitva) {
                leltar.sehova(i, sz.mappa_nem_jott.arg(nev, miert));
                q.tesz(Uzenet::status(QStringLiteral("A(z) „%1” mappa leveleit nem lehet átmásolni, mert a(z) „%2” %3 "
                                                     "nem sikerült létrehozni (%4).")
                                          .arg(mappak[i].nev, nev, sz.mappat, miert)));
                continue;
            }
            leltar.hova(i, felso);
            q.tesz(Uzenet::status(
                QStringLiteral("A(z) „%1” mappa levelei %2, mert %3 nem fogadta el a(z) „%4” %5 (%6).")
                    .arg(mappak[i].nev, sz.mappaba_kerulnek.arg(felso), sz.kis, nev, sz.mappanevet, miert)));
            if (!leltar.ismert(felso))
                halozaton([&] {
                    if (auto t = feltoltes.olvas(mappa_sztring(felso, hier.utf8)))
                        leltar.felvesz(felso, std::move(*t));
                });
        }
    }

    bool osszevet(qsizetype mappa) const override { return leltar.osszevet(std::size_t(mappa)); }
    bool kihagy(qsizetype mappa) const override { return leltar.kihagy(std::size_t(mappa)); }
    bool megvan(qsizetype mappa, const QByteArray& fejlec, const QByteArray* teljes, MeretBecsles meret) override
    {
        return leltar.megvan(std::size_t(mappa), fejlec, teljes, meret);
    }

    // --- as the target of the transfer ---

    NevMod nev_mod() const override { return NevMod::Gmail; } // any IMAP server may compare names without case

    void atvesz(Beerkezett& b, AtvitelForras& forras) override
    {
        leallasnal([&] { feltoltes.atvesz(b, forras, belepes.hatar()); });
    }

    // Before the source reports a message of its own (one it could not fetch), every message
    // handed on earlier is reported, so that the reports keep the processing order.
    void kiurit() override
    {
        leallasnal([&] { feltoltes.kiurit(); });
    }

    // The connection is not kept while the address book comes from the webmail.
    // The answers of the last uploads come in first.
    std::optional<Uzenet> levelek_utan(const AtvitelForras&) override
    {
        try {
            kiurit();
        } catch (const CelLeallt& e) {
            return Uzenet::hiba(QString::fromUtf8(e.what()));
        } catch (const Megszakitva&) {
            return Uzenet::status(QStringLiteral("Megszakítva. ") + lezar(false));
        }
        if (savok.fo() && imap().el() && !leallit.is_set())
            if (const std::optional<Minta> m = feltoltes.minta_ki()) {
                savok.kivalasztva(&imap(), m->s);
                nem_orzi = visszaolvas(imap(), *m);
                if (!nem_orzi.isEmpty())
                    q.tesz(Uzenet::status(nem_orzi));
            }
        kijelentkezik();
        return std::nullopt;
    }

    // IMAP carries no contacts: the address book is handed to the final screen, which offers
    // to save it as a file for the new mailbox's address book.
    void nevjegyek(const Nevjegyek& n) override
    {
        if (n.db > 0)
            q.tesz(Uzenet::nevjegyek(n.db, n.vcf));
    }

    QString lezar(bool) override
    {
        feltoltes.ablakot_zar();
        kijelentkezik();
        return QStringLiteral("Eddig %1 levél van %2.").arg(ott(), sz.benne);
    }

    QString megszakitva_nevjegyeknel() override
    {
        return QStringLiteral("Megszakítva. Az átmásolás kész (%1 levél van %2), a névjegyek letöltése elmaradt.")
            .arg(ott(), sz.benne);
    }

    QString megallt() override
    {
        feltoltes.ablakot_zar();
        kijelentkezik();
        return QStringLiteral("az átmásolás megállt; ") + ott_van() + u'.';
    }

    QString ujrainditas() const override
    {
        return QStringLiteral("indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja.");
    }

    Uzenet vegso(const AtvitelForras& forras, const Nevjegyek& n) override
    {
        return vegso_uzenet(sz, feltoltes.szamlalas(), forras, n, belepes.hatar(), nem_orzi);
    }

    // A failed sign-in leaves nothing to log out of.
    void nem_kell_kijelentkezni() { kijelentkezett = true; }

private:
    ImapKapcsolat& imap() { return *savok.fo(); }
    QString ott() const { return QString::number(feltoltes.szamlalas().atmasolt + feltoltes.szamlalas().mar_ott); }
    QString ott_van() const { return QStringLiteral("eddig %1 levél van %2").arg(ott(), sz.benne); }

    // Runs f; when the run cannot go on at the target, logs out and throws the text for the user.
    template <class F> auto leallasnal(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ImapLeallas& e) {
            feltoltes.ablakot_zar();
            kijelentkezik();
            throw CelLeallt(leallas_szoveg(sz, e, ott_van(), c.token ? c.token->szolgaltato().nev : QString()));
        }
    }

    // The end of the run after a failure of the connection: a server that said goodbye with a
    // limit is telling us about its limits.
    ImapLeallas leallas(const ImapHiba& e) const
    {
        if (belepes.ujra_kell())
            return ImapLeallas(ImapLeallas::Fajta::Bejelentkezes, *belepes.ujra_kell());
        if (belepes.token_hiba())
            return ImapLeallas(ImapLeallas::Fajta::Szolgaltatas, *belepes.token_hiba());
        return ImapLeallas(savok.korlat_bucsu() ? ImapLeallas::Fajta::Korlat : ImapLeallas::Fajta::Kapcsolat,
                           QString::fromUtf8(e.what()));
    }

    // Runs f on the connection; a connection that is gone is opened again once, and f runs
    // again on the new one.
    template <class F> auto halozaton(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ImapHiba& e) {
            if (savok.korlat_bucsu() || !feltoltes.ujrakapcsolodik())
                throw leallas(e);
        }
        try {
            return f();
        } catch (const ImapHiba& e) {
            throw leallas(e);
        }
    }

    // The sign-in came before the mapping and the user's choice, which may have taken long: a
    // connection that sat idle is asked whether it still lives, and one that the server ended
    // meanwhile is replaced by a new sign-in. That is no drop: the reconnect after one stays.
    void eleszt()
    {
        if (imap().el() && imap().tetlen_ms() < c.tetlen_ms)
            return;
        try {
            const ImapValasz v = imap().parancs("NOOP");
            if (v.ok() && !imap().bucsuzott())
                return;
        } catch (const ImapHiba&) {
        }
        if (savok.korlat_bucsu())
            throw ImapLeallas(ImapLeallas::Fajta::Korlat, *imap().bucsu());
        imap().bont();
        const auto h = friss_belep();
        if (h && belepes.token_hiba())
            throw ImapLeallas(ImapLeallas::Fajta::Szolgaltatas, *belepes.token_hiba());
        if (h)
            throw ImapLeallas(belepes.ujra_kell() ? ImapLeallas::Fajta::Bejelentkezes : ImapLeallas::Fajta::Kapcsolat,
                              h->szoveg);
    }

    const ImapCelBeallitas& c;
    const Szovegek& sz;
    UzenetSor& q;
    const Esemeny& leallit;
    CelBelepes belepes;
    Savok savok;
    CelLeltar leltar;
    ImapHierarchia hier;
    QString felso;
    Feltoltesek feltoltes;
    QString nem_orzi; // what the server did not keep, for the final text
    bool kijelentkezett = false;
};

} // namespace

std::optional<BelepesHiba> imap_belepes_proba(const ImapCelBeallitas& cel, const QString& felhasznalo,
                                              const QString& jelszo, const Esemeny& leallit)
{
    UzenetSor q;
    ImapCel c(cel, felhasznalo, jelszo, q, leallit);
    const std::optional<BelepesHiba> hiba = c.belep();
    if (hiba)
        c.nem_kell_kijelentkezni();
    return hiba;
}

namespace {

// The sign-in at the target, then the transfer from whatever source atvisz makes: the source
// is made once the target is, and goes before it.
void imap_atvitel(const QString& felhasznalo, const QString& jelszo, UzenetSor& q, const Esemeny& leallit,
                  const ImapCelBeallitas& cel, const std::function<void(Cel&)>& atvisz)
{
    q.tesz(Uzenet::status(csatlakozas_szoveg(cel.profil, cel.host)));
    ImapCel c(cel, felhasznalo, jelszo, q, leallit);
    try {
        if (const auto hiba = c.belep()) {
            c.nem_kell_kijelentkezni();
            Uzenet u = Uzenet::hiba(hiba->szoveg);
            u.elutasitva = hiba->elutasitva;
            q.tesz(std::move(u));
            return;
        }
    } catch (const Megszakitva&) {
        c.kijelentkezik();
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
        return;
    }
    atvisz(c);
}

} // namespace

void munka_imap(CitromailKliens& kliens, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                const Esemeny& leallit, const ImapCelBeallitas& cel)
{
    imap_atvitel(felhasznalo, jelszo, q, leallit, cel, [&](Cel& c) { atvitel(kliens, c, q, leallit, cel.forras); });
}

void munka_imap_archivum(const QString& archivum, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                         const Esemeny& leallit, const ImapCelBeallitas& cel)
{
    imap_atvitel(felhasznalo, jelszo, q, leallit, cel, [&](Cel& c) {
        ZipForras forras(archivum, q, leallit, cel.forras.valaszto);
        atvitel(forras, c, q);
    });
}

} // namespace varkonda
