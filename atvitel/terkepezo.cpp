#include "atvitel/terkepezo.h"

#include "atvitel/atvitel.h"
#include "alap/proba.h"
#include "webmail/ebrentarto.h"
#include "webmail/legujabb.h"

#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace varkonda {

namespace {

using Ora = std::chrono::steady_clock;

// How many pages of one folder may be on their way at once. A list's page count is known
// from its first page, so the pages after it need not wait for each other: a large folder
// listed a page per round trip would make the whole mapping wait on it. A page count that
// runs away costs only these few requests past the end.
constexpr int ELORE_OLDAL = 4;

} // namespace

Terkepezo::Terkepezo(CitromailKliens& k, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b, UjraBelepes& belepes)
    : k(k), q(q), leallit(leallit), b(std::move(b)), belepes(belepes), var(q, this->b)
{
}

// One folder's list on its way.
struct Terkepezo::Listazas {
    // One page of the reading in hand, asked for or come.
    struct Oldal {
        int szam = 1;
        Probak probak;
        QString miert;
        bool json_hiba = false;
        std::optional<HttpMunkamenet::KeresId> keres;
        Ora::time_point mehet{};
        bool proba = false;              // the request in flight asks whether a webmail that was gone is back
        std::optional<QJsonObject> jott; // waiting for the pages before it
    };
    ListaOlvaso o;
    std::vector<Oldal> oldalak; // from o.oldal() on, in page order
    bool indult = false;
    std::exception_ptr hiba;
    explicit Listazas(const QString& id) : o(id) {}

    Oldal& oldal(int szam)
    {
        auto it =
            std::lower_bound(oldalak.begin(), oldalak.end(), szam, [](const Oldal& x, int n) { return x.szam < n; });
        if (it == oldalak.end() || it->szam != szam) {
            it = oldalak.insert(it, Oldal{});
            it->szam = szam;
        }
        return *it;
    }
    // Hands the pages whose turn has come to the reader. A reading that ends or starts
    // again makes the pages asked for ahead worthless: they are dropped.
    void atad(HttpMunkamenet* s)
    {
        const int olvasas = o.olvasas();
        while (!oldalak.empty() && oldalak.front().szam == o.oldal() && oldalak.front().jott) {
            const QJsonObject j = std::move(*oldalak.front().jott);
            oldalak.erase(oldalak.begin());
            o.oldal_jott(j);
            if (o.vege() || o.olvasas() != olvasas) {
                elvet(s);
                return;
            }
        }
    }
    void elvet(HttpMunkamenet* s)
    {
        for (Oldal& x : oldalak)
            if (x.keres && s)
                s->elvet(*x.keres);
        oldalak.clear();
    }
};

// A request of another kind that runs beside the lists, on the same connections and within
// the same limit; listaz returns only once its answer has gone to jott (a sign-in after the
// session ended waits for it too). kell may change in jott: the loop reads it afresh.
// First pages asked before the lists began (elso_oldalak, by folder id) are taken up by
// their folders as if listaz had asked for them; those of no folder it lists are dropped.
struct Terkepezo::Kulon {
    std::optional<HttpMunkamenet::KeresId> keres;
    std::function<void(const HttpMunkamenet::Befejezett&)> jott;
    std::vector<std::pair<QString, HttpMunkamenet::KeresId>> elso_oldalak;
};

void Terkepezo::listaz(std::vector<Listazas>& l, const std::vector<bool>& kell, bool elso,
                       const std::function<void()>& jottek, Kulon* kulon)
{
    const int parh = std::max(1, b.lista_parhuzamos);
    HttpMunkamenet* s = &k.munkamenet();
    s->kapcsolatok(parh);
    std::size_t hiba_hol = l.size(); // nothing after the first failure is begun
    const auto hatra = [&](std::size_t i) {
        const Listazas& x = l[i];
        return kell[i] && i < hiba_hol && !x.hiba && !x.o.vege() && !(elso && x.o.elso_oldal_megvan());
    };
    const auto elakad = [&](std::size_t i, std::exception_ptr e = std::current_exception()) {
        l[i].hiba = std::move(e);
        l[i].elvet(s);
        hiba_hol = std::min(hiba_hol, i);
    };
    // Requests still out when a failure or the abort leaves here are dropped.
    struct Eldob {
        std::vector<Listazas>& l;
        HttpMunkamenet*& s;
        Kulon* kulon;
        ~Eldob()
        {
            for (Listazas& x : l)
                x.elvet(s);
            if (!kulon)
                return;
            if (kulon->keres && s)
                s->elvet(*kulon->keres);
            kulon->keres.reset();
            for (const auto& [id, keres] : kulon->elso_oldalak)
                if (s)
                    s->elvet(keres);
            kulon->elso_oldalak.clear();
        }
    } eldob{l, s, kulon};
    for (std::size_t i = 0; kulon && i < l.size(); ++i) {
        Listazas& x = l[i];
        auto& elore = kulon->elso_oldalak;
        const auto it = std::find_if(elore.begin(), elore.end(), [&](const auto& p) { return p.first == x.o.mbox(); });
        if (it == elore.end())
            continue;
        if (hatra(i) && !x.indult && x.oldalak.empty() && x.o.oldal() == 1) {
            x.oldal(1).keres = it->second;
            x.indult = true;
        } else {
            s->elvet(it->second);
        }
        elore.erase(it);
    }
    bool lejart = false;
    for (;;) {
        jottek();
        int fut = kulon && kulon->keres ? 1 : 0;
        bool van = false;
        for (std::size_t i = 0; i < l.size(); ++i) {
            for (const Listazas::Oldal& o : l[i].oldalak)
                fut += o.keres.has_value();
            van = van || hatra(i);
        }
        if (!van && fut == 0)
            return;
        // Once the session has ended nothing new goes out: the answers on their way come
        // in first, then the sign-in, then the pages that met the end are asked again.
        if (lejart && fut == 0) {
            lejart = false;
            s = nullptr;
            s = belepes.uj_munkamenet(parh);
        }
        const auto most = Ora::now();
        Ora::time_point legkorabbi = most + std::chrono::milliseconds(100);
        // The webmail keeps one search per session, and a list request ends it: while the
        // search for the newest messages or one of its pages is out, no list goes out, or the
        // next page would answer with the inbox's plain list.
        const bool keres_kint = kulon && kulon->keres;
        // "Újra most": the next attempt of a wait goes at once.
        if (var.ujra_most(most))
            for (Listazas& x : l)
                for (Listazas::Oldal& o : x.oldalak)
                    o.mehet = std::min(o.mehet, most);
        // While the webmail is waited for, one request at a time, once the pause is over.
        bool tart = false;
        for (std::size_t i = 0; i < l.size() && !lejart && !keres_kint && !tart && fut < parh; ++i) {
            Listazas& x = l[i];
            if (!hatra(i))
                continue;
            if (!x.indult) {
                if (leallit.is_set())
                    throw Megszakitva();
                x.indult = true;
            }
            const qint64 utolso = std::min<qint64>(x.o.ismert_oldalak(), qint64(x.o.oldal()) + ELORE_OLDAL - 1);
            try {
                for (int p = x.o.oldal(); p <= utolso && fut < parh; ++p) {
                    Listazas::Oldal& o = x.oldal(p);
                    if (o.keres || o.jott)
                        continue;
                    if (var.var() && (fut >= 1 || var.kovetkezo() > most)) {
                        legkorabbi =
                            std::min(legkorabbi, std::max(var.kovetkezo(), most + std::chrono::milliseconds(1)));
                        tart = true;
                        break;
                    }
                    if (o.mehet > most) {
                        legkorabbi = std::min(legkorabbi, o.mehet);
                        continue;
                    }
                    o.keres = k.lista_oldal_indit(x.o.mbox(), p);
                    o.proba = var.var();
                    ++fut;
                }
            } catch (const WebmailHiba&) {
                elakad(i);
            }
        }
        if (fut == 0) {
            while (Ora::now() < legkorabbi) {
                if (leallit.is_set())
                    throw Megszakitva();
                std::this_thread::sleep_for(
                    std::min<Ora::duration>(legkorabbi - Ora::now(), std::chrono::milliseconds(50)));
            }
            continue;
        }
        for (HttpMunkamenet::Befejezett& bef : s->halad(100)) {
            if (kulon && kulon->keres == bef.id) {
                kulon->keres.reset();
                kulon->jott(bef);
                continue;
            }
            std::size_t i = 0;
            Listazas::Oldal* o = nullptr;
            for (std::size_t j = 0; j < l.size() && !o; ++j)
                for (Listazas::Oldal& y : l[j].oldalak)
                    if (y.keres == bef.id) {
                        i = j;
                        o = &y;
                        break;
                    }
            if (!o)
                continue;
            Listazas& x = l[i];
            o->keres.reset();
            try {
                std::optional<QJsonObject> oldal;
                if (bef.valasz)
                    oldal = CitromailKliens::lista_ertekel(x.o.mbox(), *bef.valasz, o->miert, o->json_hiba);
                else
                    o->miert = bef.hiba;
                // No answer, or a server error: the webmail may be gone for a while. Only a
                // failed probe makes a wait longer, not an answer to a request sent before it.
                const bool mulo = !bef.valasz || szerver_hiba(bef.valasz->status);
                const bool proba = std::exchange(o->proba, false);
                if (!mulo)
                    var.siker(); // it answered: whatever the page says, the webmail is back
                if (oldal) {
                    belepes.sikerult();
                    o->jott = std::move(*oldal);
                    x.atad(s);
                } else if (mulo && var.engedett() &&
                           ((var.var() && !proba) ||
                            ((var.var() || o->probak.hany() + 1 >= Probak::HANY) && var.hiba()))) {
                    o->probak = Probak{};
                    o->mehet = var.kovetkezo();
                } else if (o->probak.elbukott()) {
                    throw CitromailKliens::lista_feladva(x.o.mbox(), o->szam, o->miert, o->json_hiba);
                } else if (k.beallitas().szunet) {
                    k.szunet(o->probak.szunet_ms());
                } else {
                    o->mehet = Ora::now() + std::chrono::milliseconds(o->probak.szunet_ms());
                }
            } catch (const MunkamenetLejart&) {
                lejart = true; // the same attempt again after the sign-in
            } catch (const Megszakitva&) {
                throw;
            } catch (const WebmailHalott& h) {
                // Nothing has reached the target yet: the text says how long the lists waited.
                elakad(i, std::make_exception_ptr(WebmailHiba(
                              (QStringLiteral("A citromail %1 nem válaszol (a program addig várt rá), ezért a(z) „%2” "
                                              "mappa levéllistáját nem sikerült lekérdezni.")
                                   .arg(Varakozas::mennyi_ideje(h.varva_s()), x.o.mbox()) +
                               QString::fromUtf8(MEG_NEM_KEZDODOTT))
                                  .toStdString())));
            } catch (const std::exception&) {
                elakad(i);
            }
        }
    }
}

void Terkepezo::terkepez(NevMod mod, const Cel* cel)
{
    // Beside the folder settings page go the first pages of the first subscribed folders or,
    // when the target holds folders whole, the search for every folder's newest message alone:
    // their answers are in when the lists begin. They belong to the session they went out on,
    // which a sign-in meanwhile replaces.
    Kulon kulon;
    HttpMunkamenet* kulon_s = nullptr;
    struct KulonEldob {
        Kulon& kulon;
        HttpMunkamenet*& s;
        void operator()()
        {
            if (kulon.keres && s)
                s->elvet(*kulon.keres);
            kulon.keres.reset();
        }
        ~KulonEldob()
        {
            (*this)();
            for (const auto& [id, keres] : kulon.elso_oldalak)
                if (s)
                    s->elvet(keres);
        }
    } kulon_eldob{kulon, kulon_s};
    const auto kulon_indit = [&] {
        if (kulon.keres)
            return;
        kulon_s = &k.munkamenet();
        kulon.keres = k.legujabbak_indit();
    };
    const auto mellett = [&](const MappaTerkep& feliratkozott) {
        kulon_s = &k.munkamenet();
        if (cel && cel->van_meglevo()) {
            // The search alone: a list beside it would end it on the webmail (see listaz).
            kulon_indit();
            return;
        }
        // Within the requests allowed at once, the settings page among them.
        int hely = std::max(1, b.lista_parhuzamos) - 1;
        for (const Mappa& m : feliratkozott) {
            if (hely <= 0)
                break;
            try {
                kulon.elso_oldalak.emplace_back(m.id, k.lista_oldal_indit(m.id, 1));
                --hely;
            } catch (const WebmailHiba&) {
                // The lists meet it again, in their turn, with the text that names the folder.
            }
        }
    };

    bool teljes = true;
    int probak = 0;
    const auto mappak = [&] {
        return belepes.belepve([&] {
            if (probak++ > 0) {
                // Gone with the session that the sign-in replaced.
                kulon.keres.reset();
                kulon.elso_oldalak.clear();
                kulon_s = nullptr;
            }
            return k.mappak(&teljes, mellett);
        });
    };
    // The folder page that did not come, or came without the folder settings: when the
    // webmail is gone (its mail page does not come either) it is waited for and the page asked
    // again, or the unsubscribed folders would be missing from the run; when it answers, the
    // page is taken as it came.
    const auto elment = [&] {
        try {
            const HttpValasz v = k.munkamenet().get(k.beallitas().base + QStringLiteral("?_task=mail"), 30);
            return szerver_hiba(v.status);
        } catch (const HttpHiba&) {
            return true;
        }
    };
    MappaTerkep terkep;
    for (;;) {
        std::exception_ptr hiba;
        try {
            terkep = mappak();
        } catch (const WebmailHiba&) {
            hiba = std::current_exception();
        }
        if (!hiba && teljes) {
            var.siker();
            break;
        }
        // What went beside the page goes again with it, or with the lists.
        kulon_eldob();
        for (const auto& [id, keres] : kulon.elso_oldalak)
            if (kulon_s)
                kulon_s->elvet(keres);
        kulon.elso_oldalak.clear();
        if (!var.engedett() || !elment()) {
            if (hiba)
                std::rethrow_exception(hiba);
            var.siker();
            break;
        }
        try {
            var.hiba();
        } catch (const WebmailHalott& h) {
            throw WebmailHiba((QStringLiteral("A citromail %1 nem válaszol (a program addig várt rá), ezért a mappák "
                                              "listája nem olvasható.")
                                   .arg(Varakozas::mennyi_ideje(h.varva_s())) +
                               QString::fromUtf8(MEG_NEM_KEZDODOTT))
                                  .toStdString());
        }
        while (Ora::now() < var.kovetkezo() && !var.ujra_most()) {
            if (leallit.is_set())
                throw Megszakitva();
            std::this_thread::sleep_for(
                std::min<Ora::duration>(var.kovetkezo() - Ora::now(), std::chrono::milliseconds(50)));
        }
        teljes = true;
    }
    if (!teljes)
        q.tesz(Uzenet::status(QStringLiteral("A citromail nem adta meg a teljes mappalistát, ezért csak a "
                                             "feliratkozott mappák kerülnek sorra; a többi mappa levelei "
                                             "hiányozhatnak.")));
    std::vector<Listazas> l;
    l.reserve(terkep.size());
    for (const Mappa& m : terkep)
        l.emplace_back(m.id);
    const std::size_t n = terkep.size();
    std::vector<bool> kell(n, true), valasztott(n, true);

    // The folders the target holds whole wait for the webmail's newest messages, asked beside
    // the lists: those whose newest message is the one the target saw last come from the
    // target; any other answer, or none, has them listed as every other folder.
    std::vector<const MeglevoMappa*> meglevo(n, nullptr);
    std::vector<bool> varjuk(n, false), atveve(n, false);
    LegujabbGyujto gyujto;
    for (std::size_t i = 0; cel && i < n; ++i)
        if ((meglevo[i] = cel->meglevo_mappa(terkep[i].id)))
            varjuk[i] = true;
    if (std::find(varjuk.begin(), varjuk.end(), true) == varjuk.end()) {
        kulon_eldob();
    } else {
        kulon_indit();
        kulon.jott = [&](const HttpMunkamenet::Befejezett& bef) {
            // Every page of the search (20 rows a page), each read as a list page is.
            gyujto.hozzaad(bef.valasz ? legujabb_oldal(*bef.valasz) : std::nullopt);
            if (const std::optional<int> kov = gyujto.kovetkezo()) {
                try {
                    kulon.keres = k.legujabbak_oldal_indit(gyujto.keres(), *kov);
                    return;
                } catch (const WebmailHiba&) {
                    // No further page: the folders are listed as any other.
                }
            }
            const std::optional<QHash<QString, Legujabb>> uj = gyujto.eredmeny();
            for (std::size_t i = 0; i < n; ++i) {
                if (!varjuk[i])
                    continue;
                varjuk[i] = false;
                const auto it = uj ? uj->constFind(terkep[i].id) : QHash<QString, Legujabb>::const_iterator();
                atveve[i] =
                    uj && it != uj->cend() && it->uid == meglevo[i]->legujabb && it->meret.tartalmaz(meglevo[i]->meret);
                if (!atveve[i])
                    kell[i] = valasztott[i];
            }
        };
        for (std::size_t i = 0; i < n; ++i)
            if (varjuk[i])
                kell[i] = false;
    }

    if (MappaValaszto* v = b.valaszto.get()) {
        // The first page of every list gives the counts and sizes the choice shows; the
        // folders left out are listed no further.
        std::vector<bool> mind(n, true);
        std::size_t jott = 0;
        listaz(
            l, mind, true,
            [&] {
                for (; jott < l.size() && (l[jott].o.elso_oldal_megvan() || l[jott].hiba); ++jott)
                    if (l[jott].hiba)
                        std::rethrow_exception(l[jott].hiba);
            },
            &kulon);
        std::vector<AjanlottMappa> ajanlat;
        for (std::size_t i = 0; i < n; ++i)
            ajanlat.push_back({terkep[i].id, terkep[i].nev, l[i].o.becsult_db(), l[i].o.becsult_meret()});
        v->ajanl(std::move(ajanlat));
        q.tesz(Uzenet::mappak());
        // Nothing else talks to the webmail while the user chooses.
        CitromailKliens& kl = k;
        valasztott = v->var(
            leallit, [&kl] { kl.ebren_tart(); }, ebrentartas_idokoz(kl.elettartam_s()));
        for (std::size_t i = 0; i < n; ++i) {
            kell[i] = valasztott[i] && !atveve[i];
            if (!valasztott[i]) {
                ++kihagyott_db;
                q.tesz(Uzenet::status(QStringLiteral("Kimarad, mert nem jelölted ki: ") + terkep[i].nev));
            }
        }
    }

    QStringList foglalt;
    std::size_t jott = 0;
    listaz(
        l, kell, false,
        [&] {
            for (; jott < l.size(); ++jott) {
                Listazas& x = l[jott];
                if (!valasztott[jott])
                    continue;
                if (varjuk[jott])
                    return;
                if (!atveve[jott]) {
                    if (x.hiba)
                        std::rethrow_exception(x.hiba);
                    if (!x.o.vege())
                        return;
                }
                // Archives are unpacked on Windows too; Gmail labels keep the webmail's own name.
                const QString nev = mod == NevMod::Zip ? windows_nev(terkep[jott].nev) : terkep[jott].nev;
                ForrasMappa f{terkep[jott].id, egyedi_nev(nev, foglalt, mod),
                              atveve[jott] ? meglevo[jott]->uidok : x.o.eredmeny()};
                ossz_db += f.uidok.size();
                // One-pass arg(): a folder name may hold "%1" itself.
                q.tesz(Uzenet::status(
                    QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(f.nev, QString::number(f.uidok.size()))));
                if (!atveve[jott] && !x.o.megjegyzes().isEmpty())
                    q.tesz(Uzenet::status(x.o.megjegyzes()));
                mappa_lista.push_back(std::move(f));
            }
        },
        &kulon);
    if (ossz_db == 0 && kihagyott_db > 0)
        throw std::runtime_error("A kiválasztott mappákban nincs egyetlen levél sem, így nincs mit átvinni.");
}

} // namespace varkonda
