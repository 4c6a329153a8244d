#include "atvitel/level_forras.h"

#include "atvitel/futtato.h"

#include "atvitel/atvitel.h"
#include "level/belso_datum.h"
#include "level/fejlec.h"
#include "webmail/legujabb.h"
#include "webmail/ebrentarto.h"
#include "alap/proba.h"
#include "alap/tisztit.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace varkonda {

namespace {

using Ora = std::chrono::steady_clock;

bool lassito_status(long status)
{
    return status == 429 || status == 503;
}

// The header section of a whole message: everything before its first empty line.
QByteArray fejresz(const QByteArray& nyers)
{
    qsizetype p = nyers.indexOf("\n\n");
    const qsizetype crlf = nyers.indexOf("\n\r\n");
    if (crlf >= 0 && (p < 0 || crlf < p))
        p = crlf;
    return p < 0 ? nyers : nyers.left(p + 1);
}

} // namespace

struct LevelForras::Belso {
    CitromailKliens& k;
    UzenetSor& q;
    const Esemeny& leallit;
    ForrasBeallitas b;
    std::vector<ForrasMappa> mappak;
    qint64 ossz = 0;
    qsizetype kihagyott = 0;
    qint64 feldolgozott = 0;
    qint64 hibas = 0;
    QString utolso_hely; // the progress line's text for the last message done
    // One sign-in after the session ended; the next only once something has worked since.
    EgyUjra uj_belepes;

    // Between the fetching thread and the reader.
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Beerkezett> kiadhato; // fetched and waiting for the reader, in processing order
    bool vege = false;
    std::exception_ptr hiba;
    std::atomic<bool> allj{false};
    std::thread szal;
    Cel* cel = nullptr;
    HttpMunkamenet* aktiv = nullptr; // the session the fetching drives now, under mx
    bool helyet_kert = false;        // the reader made room since the fetching last looked, under mx
    int sorozat = 0;                 // server failures in a row, as the reader meets them
    int sorozat_status = 0;          // the last of them: its HTTP status, 0 for no answer
    qint64 kiadva = 0;               // messages handed to the reader

    Belso(CitromailKliens& k, UzenetSor& q, const Esemeny& l, ForrasBeallitas b) : k(k), q(q), leallit(l), b(b) {}

    void ujra_belep()
    {
        if (!uj_belepes.felhasznal() || !k.ujra_belepes())
            throw MunkamenetLejart();
        q.tesz(Uzenet::status(QStringLiteral("A citromailes munkamenet lejárt; a program újra bejelentkezett, és "
                                             "folytatja.")));
    }

    // The new session once the old one has ended and nothing is in flight on it, ready for
    // parh requests at a time.
    HttpMunkamenet* ujra_belepve(int parh)
    {
        ujra_belep();
        HttpMunkamenet* s = &k.munkamenet();
        s->kapcsolatok(parh);
        return s;
    }

    // Runs f; when the session has ended, signs in again once and runs it again.
    template <class F> auto belepve(F&& f)
    {
        for (;;) {
            try {
                auto r = f();
                uj_belepes.sikerult();
                return r;
            } catch (const MunkamenetLejart&) {
                ujra_belep();
            }
        }
    }

    // --- mapping ---------------------------------------------------------------------------

    // One folder's list on its way.
    struct Listazas {
        // One page of the reading in hand, asked for or come.
        struct Oldal {
            int szam = 1;
            Probak probak;
            QString miert;
            bool json_hiba = false;
            std::optional<HttpMunkamenet::KeresId> keres;
            Ora::time_point mehet{};
            std::optional<QJsonObject> jott; // waiting for the pages before it
        };
        ListaOlvaso o;
        std::vector<Oldal> oldalak; // from o.oldal() on, in page order
        bool indult = false;
        std::exception_ptr hiba;
        explicit Listazas(const QString& id) : o(id) {}

        Oldal& oldal(int szam)
        {
            auto it = std::lower_bound(oldalak.begin(), oldalak.end(), szam,
                                       [](const Oldal& x, int n) { return x.szam < n; });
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

    // How many pages of one folder may be on their way at once. A list's page count is known
    // from its first page, so the pages after it need not wait for each other: a large folder
    // listed a page per round trip would make the whole mapping wait on it. A page count that
    // runs away costs only these few requests past the end.
    static constexpr int ELORE_OLDAL = 4;

    // A request of another kind that runs beside the lists, on the same connections and within
    // the same limit; listaz returns only once its answer has gone to jott (a sign-in after the
    // session ended waits for it too). kell may change in jott: the loop reads it afresh.
    // First pages asked before the lists began (elso_oldalak, by folder id) are taken up by
    // their folders as if listaz had asked for them; those of no folder it lists are dropped.
    struct Kulon {
        std::optional<HttpMunkamenet::KeresId> keres;
        std::function<void(const HttpMunkamenet::Befejezett&)> jott;
        std::vector<std::pair<QString, HttpMunkamenet::KeresId>> elso_oldalak;
    };

    // Drives the lists of the wanted folders, up to lista_parhuzamos requests in flight, until
    // each is complete (elso: until its first page has come). Folders are taken up in map
    // order, each once the abort flag has been tested for it; a failure is thrown once every
    // folder before it is done, as a listing one after the other would have met it. After each
    // round jottek sees the folders that have come; it may throw.
    void listaz(std::vector<Listazas>& l, const std::vector<bool>& kell, bool elso, const std::function<void()>& jottek,
                Kulon* kulon = nullptr)
    {
        const int parh = std::max(1, b.lista_parhuzamos);
        HttpMunkamenet* s = &k.munkamenet();
        s->kapcsolatok(parh);
        std::size_t hiba_hol = l.size(); // nothing after the first failure is begun
        const auto hatra = [&](std::size_t i) {
            const Listazas& x = l[i];
            return kell[i] && i < hiba_hol && !x.hiba && !x.o.vege() && !(elso && x.o.elso_oldal_megvan());
        };
        const auto elakad = [&](std::size_t i) {
            l[i].hiba = std::current_exception();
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
            const auto it =
                std::find_if(elore.begin(), elore.end(), [&](const auto& p) { return p.first == x.o.mbox(); });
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
                s = ujra_belepve(parh);
            }
            const auto most = Ora::now();
            Ora::time_point legkorabbi = most + std::chrono::milliseconds(100);
            // The webmail keeps one search per session, and a list request ends it: while the
            // search for the newest messages or one of its pages is out, no list goes out, or
            // the next page would answer with the inbox's plain list.
            const bool keres_kint = kulon && kulon->keres;
            for (std::size_t i = 0; i < l.size() && !lejart && !keres_kint && fut < parh; ++i) {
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
                        if (o.mehet > most) {
                            legkorabbi = std::min(legkorabbi, o.mehet);
                            continue;
                        }
                        o.keres = k.lista_oldal_indit(x.o.mbox(), p);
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
                    if (oldal) {
                        uj_belepes.sikerult();
                        o->jott = std::move(*oldal);
                        x.atad(s);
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
                } catch (const std::exception&) {
                    elakad(i);
                }
            }
        }
    }

    // --- fetching --------------------------------------------------------------------------

    struct Hely {
        qsizetype mappa = 0, i = 0;
        bool fejlec = false;          // the header view comes first
        bool teljes_osszevet = false; // compare the whole message once it is here
        bool sima = false;            // this attempt is on the plain view
        bool pontos_keres = true;     // the request in flight is the download form
        bool proba = false;           // the request in flight asks whether a webmail that was gone is back
        Probak probak;
        std::optional<HttpMunkamenet::KeresId> keres;
        Ora::time_point mehet{};
        std::optional<Beerkezett> eredmeny;
        int status = 0;    // the last attempt's HTTP status; 0: no answer
        QString halo_hiba; // curl's words when no answer came
        // The message failed, and its header view is asked for its subject and date: the
        // user's words for what is missing. fuggo waits for it.
        bool nevkeres = false;
        std::optional<Beerkezett> fuggo;
    };

    qsizetype kov_mappa = 0, kov_i = 0;
    int parh = 1;
    Ora::time_point utolso_siker;
    int hibak_azota = 0;
    int utolso_status = 0; // the last failure's HTTP status, 0: no answer

    bool van_kovetkezo()
    {
        while (kov_mappa < qsizetype(mappak.size()) && kov_i >= mappak[std::size_t(kov_mappa)].uidok.size()) {
            ++kov_mappa;
            kov_i = 0;
        }
        return kov_mappa < qsizetype(mappak.size());
    }

    // --- waiting for a webmail that is gone ---
    //
    // The webmail gone (no route, no name, refused, timed out) or answering only with server
    // errors passes by itself more often than not (a Wi-Fi hiccup, a router restarting, an
    // overloaded server). Once the last answers since a success all were such failures and a
    // message has used up its attempts, the fetching waits instead of giving messages up: one
    // request at a time, at growing intervals, until one is answered; every message not got
    // stays in the window with fresh attempts. A wait longer than the bound ends the run.
    std::optional<Ora::time_point> var_ota; // waiting since
    std::chrono::system_clock::time_point var_ota_fal;
    Ora::time_point kov_proba{};
    int var_kor = 0;

    static QString ora(std::chrono::system_clock::time_point t)
    {
        return QDateTime::fromMSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count())
            .toString(QStringLiteral("HH:mm:ss"));
    }

    int var_szunet_ms() const
    {
        qint64 ms = std::max(1, b.varakozas_elso_ms);
        for (int i = 0; i < var_kor && ms < b.varakozas_leghosszabb_ms; ++i)
            ms *= 2;
        return int(std::min<qint64>(ms, std::max(1, b.varakozas_leghosszabb_ms)));
    }

    // A failure while the webmail looks gone: the wait begins, or goes on with a longer pause.
    // False when no wait is allowed (any more): the failure counts as it always did.
    bool varakozik_hiba()
    {
        if (b.varakozas_ms <= 0)
            return false;
        const auto most = Ora::now();
        const auto fal = std::chrono::system_clock::now();
        if (!var_ota) {
            var_ota = most;
            var_ota_fal = fal;
            var_kor = 0;
        } else {
            ++var_kor;
        }
        const auto eltelt = std::chrono::duration_cast<std::chrono::milliseconds>(most - *var_ota);
        if (eltelt.count() >= b.varakozas_ms)
            throw WebmailHalott(0, 0, std::max<qint64>(1, (eltelt.count() + 999) / 1000));
        const int szunet = int(std::min<qint64>(var_szunet_ms(), b.varakozas_ms - eltelt.count()));
        kov_proba = most + std::chrono::milliseconds(szunet);
        q.tesz(Uzenet::status(
            QStringLiteral("Várakozás: a citromail nem érhető el (%1 óta). Újrapróbálás %2-kor; a program magától "
                           "folytatja, amint újra válaszol.")
                .arg(ora(var_ota_fal), ora(fal + std::chrono::milliseconds(szunet)))));
        return true;
    }

    void siker()
    {
        utolso_siker = Ora::now();
        hibak_azota = 0;
        uj_belepes.sikerult();
        if (var_ota) {
            var_ota.reset();
            q.tesz(Uzenet::status(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")));
        }
    }

    void lassit()
    {
        if (parh <= 1)
            return;
        parh = 1;
        q.tesz(Uzenet::status(QStringLiteral("A citromail túlterheltnek látszik, ezért mostantól egyszerre csak egy "
                                             "levelet kér le a program.")));
    }

    void sikertelen(Hely& h, bool szerver)
    {
        if (szerver) {
            ++hibak_azota;
            utolso_status = h.status;
        } else {
            siker(); // the server answered: it is alive
        }
        h.sima = false;
        // While the webmail looks gone, a message is never given up: it waits with the others.
        // Only a failed probe makes the wait longer, not an answer to a request sent before.
        const bool proba = std::exchange(h.proba, false);
        if (szerver && b.varakozas_ms > 0 &&
            ((var_ota && !proba) ||
             ((var_ota || (hibak_azota >= 3 && h.probak.hany() + 1 >= Probak::HANY)) && varakozik_hiba()))) {
            h.probak = Probak{};
            h.mehet = kov_proba;
            return;
        }
        if (h.probak.elbukott()) {
            Beerkezett e;
            e.mappa = h.mappa;
            e.i = h.i;
            e.fajta = Beerkezett::Fajta::Hibas;
            e.szerver_hiba = szerver;
            e.status = h.status;
            e.halo_hiba = h.halo_hiba;
            // A webmail that answers may still show the message's header: one request for its
            // subject and date. Without a connection that would only wait once more.
            if (h.status != 0) {
                h.fuggo = std::move(e);
                h.nevkeres = true;
                h.mehet = {};
            } else {
                h.eredmeny = std::move(e);
            }
            return;
        }
        // The pause grows, so that a webmail that is briefly overloaded gets room.
        h.mehet = Ora::now() + std::chrono::milliseconds(h.probak.szunet_ms(b.szunet_ms));
    }

    void eredmeny_lett(Hely& h, Beerkezett::Fajta f, QByteArray nyers = {}, bool pontos = true)
    {
        Beerkezett e;
        e.mappa = h.mappa;
        e.i = h.i;
        e.fajta = f;
        e.nyers = std::move(nyers);
        e.pontos = pontos;
        h.eredmeny = std::move(e);
    }

    // The header view of a message that failed: whatever it brings, the failure goes on to
    // the reader, named as well as it can be.
    static void nev_jott(Hely& h, const HttpMunkamenet::Befejezett& bef)
    {
        Beerkezett e = std::move(*h.fuggo);
        h.fuggo.reset();
        h.nevkeres = false;
        try {
            std::optional<QByteArray> fej;
            if (bef.valasz && bef.valasz->status == 200)
                fej = CitromailKliens::fejlec_ertekel(*bef.valasz);
            if (fej)
                LevelForras::nev_fejlecbol(e, *fej);
        } catch (const std::exception&) {
            // An ended session or a page that is no header: the message goes by its place.
        }
        h.eredmeny = std::move(e);
    }

    // Returns false when the session ended.
    bool feldolgoz(Hely& h, HttpMunkamenet::Befejezett& bef)
    {
        h.keres.reset();
        if (h.nevkeres) {
            nev_jott(h, bef);
            return true;
        }
        h.status = bef.valasz ? bef.valasz->status : 0;
        h.halo_hiba = bef.valasz ? QString() : bef.hiba;
        if (!bef.valasz) {
            sikertelen(h, true);
            lassit();
            return true;
        }
        const HttpValasz& v = *bef.valasz;
        const ForrasMappa& m = mappak[std::size_t(h.mappa)];
        if (h.fejlec) {
            std::optional<QByteArray> fej;
            try {
                fej = CitromailKliens::fejlec_ertekel(v);
            } catch (const MunkamenetLejart&) {
                return false;
            }
            if (szerver_hiba(v.status)) {
                sikertelen(h, true);
                if (lassito_status(v.status))
                    lassit();
                return true;
            }
            siker();
            h.fejlec = false;
            if (!fej) {
                h.teljes_osszevet = true; // no header view: the whole message will tell
                return true;
            }
            if (cel->megvan(h.mappa, *fej, nullptr, m.uidok.meret(h.i)))
                eredmeny_lett(h, Beerkezett::Fajta::MarOtt);
            return true;
        }
        switch (CitromailKliens::level_ertekel(v)) {
        case CitromailKliens::LevelValasz::Lejart:
            return false;
        case CitromailKliens::LevelValasz::HibaOldal:
            siker();
            if (h.pontos_keres && k.letolto_urlap()) {
                h.sima = true; // the download refused: the plain view, in the same attempt
                return true;
            }
            sikertelen(h, false);
            return true;
        case CitromailKliens::LevelValasz::Hibas: {
            const bool szerver = szerver_hiba(v.status);
            sikertelen(h, szerver);
            if (lassito_status(v.status))
                lassit();
            return true;
        }
        case CitromailKliens::LevelValasz::Jo:
            siker();
            if (h.teljes_osszevet && cel->megvan(h.mappa, fejresz(v.body), &v.body, m.uidok.meret(h.i))) {
                eredmeny_lett(h, Beerkezett::Fajta::MarOtt);
                return true;
            }
            eredmeny_lett(h, Beerkezett::Fajta::Level, v.body, h.pontos_keres);
            return true;
        }
        return true;
    }

    void hurok()
    {
        std::deque<Hely> ablak;
        parh = std::max(1, b.parhuzamos);
        // One message more than in flight: an answer that comes early does not hold a slot
        // while the one before it is still on its way.
        const int elore = b.elore > 0 ? b.elore : parh + 1;
        utolso_siker = Ora::now();
        HttpMunkamenet* s = &k.munkamenet();
        s->kapcsolatok(parh);
        // However the fetching ends, nothing of it goes on downloading or stays in memory:
        // the requests in flight are dropped with whatever they had received.
        struct Elvet {
            HttpMunkamenet*& s;
            ~Elvet()
            {
                if (s)
                    s->elvet_mind();
            }
        } elvet{s};
        bool lejart = false;
        const auto munkamenet = [this](HttpMunkamenet* m) {
            std::lock_guard l(mx);
            aktiv = m;
        };
        munkamenet(s);

        for (;;) {
            if (allj)
                throw Megszakitva();
            int szabad;
            {
                std::lock_guard l(mx);
                while (!ablak.empty() && ablak.front().eredmeny) {
                    kiadhato.push_back(std::move(*ablak.front().eredmeny));
                    ablak.pop_front();
                    cv.notify_all();
                }
                szabad = elore - int(ablak.size() + kiadhato.size());
            }
            while (szabad > 0 && van_kovetkezo()) {
                Hely h;
                h.mappa = kov_mappa;
                h.i = kov_i++;
                h.fejlec = cel && cel->osszevet(h.mappa);
                if (cel && cel->kihagy(h.mappa))
                    eredmeny_lett(h, Beerkezett::Fajta::Kihagyott);
                else if (cel && cel->megvan_uid(h.mappa, mappak[std::size_t(h.mappa)].uidok[h.i],
                                                mappak[std::size_t(h.mappa)].uidok.meret(h.i)))
                    eredmeny_lett(h, Beerkezett::Fajta::MarOtt);
                // One known without a request takes no room of the downloads ahead: a long run of
                // them (a continued archive) goes to the reader at once.
                if (!h.eredmeny)
                    --szabad;
                ablak.push_back(h);
            }
            if (ablak.empty()) {
                if (!van_kovetkezo())
                    return;
                std::unique_lock l(mx); // the reader has to make room first
                cv.wait_for(l, std::chrono::milliseconds(100), [this] { return helyet_kert || allj.load(); });
                helyet_kert = false;
                continue;
            }

            // Requests for the messages whose turn it is, up to the number allowed in flight.
            // Once the session has ended nothing new goes out: the answers on their way come in
            // first, then the sign-in, then the requests that met the end are sent again.
            int fut = int(std::count_if(ablak.begin(), ablak.end(), [](const Hely& h) { return h.keres.has_value(); }));
            if (lejart && fut == 0) {
                lejart = false;
                munkamenet(nullptr); // the sign-in replaces the session
                s = nullptr;
                s = ujra_belepve(parh);
                munkamenet(s);
                utolso_siker = Ora::now();
            }
            const auto most = Ora::now();
            Ora::time_point legkorabbi = most + std::chrono::milliseconds(100);
            // "Újra most": the next attempt of a wait goes at once.
            if (var_ota && b.ujra_most && b.ujra_most->is_set()) {
                b.ujra_most->clear();
                kov_proba = most;
                for (Hely& h : ablak)
                    h.mehet = std::min(h.mehet, most);
            }
            for (Hely& h : ablak) {
                if (lejart)
                    break;
                if (h.eredmeny || h.keres)
                    continue;
                // While waiting, one request at a time, when the pause is over.
                if (var_ota && (fut >= 1 || kov_proba > most)) {
                    legkorabbi = std::min(legkorabbi, std::max(kov_proba, most + std::chrono::milliseconds(1)));
                    break;
                }
                if (h.mehet > most) {
                    legkorabbi = std::min(legkorabbi, h.mehet);
                    continue;
                }
                if (fut >= parh)
                    break;
                const ForrasMappa& m = mappak[std::size_t(h.mappa)];
                const QString uid = m.uidok[h.i];
                h.proba = var_ota.has_value();
                if (h.fejlec || h.nevkeres) {
                    h.keres = k.fejlec_indit(m.id, uid);
                } else {
                    h.pontos_keres = !h.sima && k.letolto_urlap();
                    h.keres = s->indit(k.level_url(m.id, uid, !h.sima), 60);
                }
                ++fut;
            }
            if (fut == 0) {
                if (ablak.front().eredmeny)
                    continue; // ready for the reader: no pause to wait for
                // Everything waits for its pause to end.
                while (Ora::now() < legkorabbi) {
                    if (allj || leallit.is_set())
                        throw Megszakitva();
                    std::this_thread::sleep_for(
                        std::min<Ora::duration>(legkorabbi - Ora::now(), std::chrono::milliseconds(50)));
                }
                continue;
            }

            std::vector<HttpMunkamenet::Befejezett> vegek = s->halad(100);
            for (HttpMunkamenet::Befejezett& bef : vegek) {
                for (Hely& h : ablak) {
                    if (h.keres == bef.id) {
                        if (!feldolgoz(h, bef))
                            lejart = true; // this message goes again after the sign-in
                        break;
                    }
                }
            }
            if (hibak_azota >= 3 && Ora::now() - utolso_siker >= std::chrono::seconds(b.halott_s) && !var_ota &&
                b.varakozas_ms <= 0)
                throw WebmailHalott(0, utolso_status);
        }
    }

    void fut()
    {
        try {
            hurok();
        } catch (...) {
            std::lock_guard l(mx);
            hiba = std::current_exception();
        }
        std::lock_guard l(mx);
        vege = true;
        cv.notify_all();
    }

    void megall()
    {
        allj = true;
        cv.notify_all();
        if (szal.joinable())
            szal.join();
    }
};

LevelForras::LevelForras(CitromailKliens& kliens, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b)
    : d(std::make_unique<Belso>(kliens, q, leallit, b))
{
    Belso* p = d.get();
    kliens.megszakito([p] { return p->leallit.is_set() || p->allj.load(); });
}

LevelForras::~LevelForras()
{
    d->megall();
    d->k.megszakito({});
}

void LevelForras::terkepez(NevMod mod, const Cel* cel)
{
    // Beside the folder settings page go the first pages of the first subscribed folders or,
    // when the target holds folders whole, the search for every folder's newest message alone:
    // their answers are in when the lists begin. They belong to the session they went out on,
    // which a sign-in meanwhile replaces.
    Belso::Kulon kulon;
    HttpMunkamenet* kulon_s = nullptr;
    struct KulonEldob {
        Belso::Kulon& kulon;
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
        kulon_s = &d->k.munkamenet();
        kulon.keres = d->k.legujabbak_indit();
    };
    const auto mellett = [&](const MappaTerkep& feliratkozott) {
        kulon_s = &d->k.munkamenet();
        if (cel && cel->van_meglevo()) {
            // The search alone: a list beside it would end it on the webmail (see listaz).
            kulon_indit();
            return;
        }
        // Within the requests allowed at once, the settings page among them.
        int hely = std::max(1, d->b.lista_parhuzamos) - 1;
        for (const Mappa& m : feliratkozott) {
            if (hely <= 0)
                break;
            try {
                kulon.elso_oldalak.emplace_back(m.id, d->k.lista_oldal_indit(m.id, 1));
                --hely;
            } catch (const WebmailHiba&) {
                // The lists meet it again, in their turn, with the text that names the folder.
            }
        }
    };

    bool teljes = true;
    int probak = 0;
    const MappaTerkep terkep = d->belepve([&] {
        if (probak++ > 0) {
            // Gone with the session that the sign-in replaced.
            kulon.keres.reset();
            kulon.elso_oldalak.clear();
            kulon_s = nullptr;
        }
        return d->k.mappak(&teljes, mellett);
    });
    if (!teljes)
        d->q.tesz(Uzenet::status(QStringLiteral("A citromail nem adta meg a teljes mappalistát, ezért csak a "
                                                "feliratkozott mappák kerülnek sorra; a többi mappa levelei "
                                                "hiányozhatnak.")));
    std::vector<Belso::Listazas> l;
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
                    kulon.keres = d->k.legujabbak_oldal_indit(gyujto.keres(), *kov);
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

    if (MappaValaszto* v = d->b.valaszto.get()) {
        // The first page of every list gives the counts and sizes the choice shows; the
        // folders left out are listed no further.
        std::vector<bool> mind(n, true);
        std::size_t jott = 0;
        d->listaz(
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
        d->q.tesz(Uzenet::mappak());
        // Nothing else talks to the webmail while the user chooses.
        CitromailKliens& k = d->k;
        valasztott = v->var(
            d->leallit, [&k] { k.ebren_tart(); }, ebrentartas_idokoz(k.elettartam_s()));
        for (std::size_t i = 0; i < n; ++i) {
            kell[i] = valasztott[i] && !atveve[i];
            if (!valasztott[i]) {
                ++d->kihagyott;
                d->q.tesz(Uzenet::status(QStringLiteral("Kimarad, mert nem jelölted ki: ") + terkep[i].nev));
            }
        }
    }

    QStringList foglalt;
    std::size_t jott = 0;
    d->listaz(
        l, kell, false,
        [&] {
            for (; jott < l.size(); ++jott) {
                Belso::Listazas& x = l[jott];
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
                d->ossz += f.uidok.size();
                // One-pass arg(): a folder name may hold "%1" itself.
                d->q.tesz(Uzenet::status(
                    QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(f.nev, QString::number(f.uidok.size()))));
                if (!atveve[jott] && !x.o.megjegyzes().isEmpty())
                    d->q.tesz(Uzenet::status(x.o.megjegyzes()));
                d->mappak.push_back(std::move(f));
            }
        },
        &kulon);
    if (d->ossz == 0 && d->kihagyott > 0)
        throw std::runtime_error("A kiválasztott mappákban nincs egyetlen levél sem, így nincs mit átvinni.");
}

qsizetype LevelForras::kihagyott() const
{
    return d->kihagyott;
}

QString LevelForras::kihagyott_szoveg() const
{
    if (d->kihagyott == 0)
        return {};
    return QStringLiteral("\n\n%1 mappa kimaradt, mert nem jelölted ki.").arg(d->kihagyott);
}

const std::vector<ForrasMappa>& LevelForras::mappak() const
{
    return d->mappak;
}

qint64 LevelForras::ossz() const
{
    return d->ossz;
}

void LevelForras::indit(Cel* cel)
{
    d->cel = cel;
    d->szal = std::thread([p = d.get()] { p->fut(); });
}

std::optional<Beerkezett> LevelForras::kovetkezo()
{
    std::unique_lock l(d->mx);
    for (;;) {
        // The stop rule looks only at the list: failures in a row stop the run when a message
        // is still to come, however far the fetching has got meanwhile, so that the same
        // answers always end the same way.
        if (d->sorozat >= d->b.sorozat && d->kiadva < d->ossz) {
            l.unlock();
            d->megall();
            throw WebmailHalott(d->sorozat, d->sorozat_status);
        }
        if (!d->kiadhato.empty()) {
            Beerkezett e = std::move(d->kiadhato.front());
            d->kiadhato.pop_front();
            ++d->kiadva;
            // Room for the next download: the fetching thread may wait for an answer meanwhile.
            d->helyet_kert = true;
            if (d->aktiv)
                d->aktiv->felebreszt();
            d->cv.notify_all();
            if (e.fajta == Beerkezett::Fajta::Hibas && e.szerver_hiba) {
                ++d->sorozat;
                d->sorozat_status = e.status;
            } else {
                d->sorozat = 0;
            }
            return e;
        }
        if (d->hiba) {
            const std::exception_ptr h = d->hiba;
            l.unlock();
            d->megall();
            std::rethrow_exception(h);
        }
        if (d->vege)
            return std::nullopt;
        if (d->leallit.is_set()) {
            l.unlock();
            d->megall();
            throw Megszakitva();
        }
        d->cv.wait_for(l, std::chrono::milliseconds(100),
                       [this] { return !d->kiadhato.empty() || d->hiba || d->vege; });
    }
}

void LevelForras::megall()
{
    d->megall();
}

void LevelForras::atvisz(const std::function<void(Beerkezett&)>& f)
{
    for (;;) {
        if (d->leallit.is_set())
            throw Megszakitva();
        std::optional<Beerkezett> b = kovetkezo();
        if (!b)
            return;
        if (b->fajta == Beerkezett::Fajta::Hibas) {
            if (d->cel)
                d->cel->kiurit();
            // The log keeps which messages are missing; the progress line goes on naming the
            // last message that came, so the count moves without an error as "where it is".
            d->q.tesz(Uzenet::status(hiba_sor(*b)));
            tovabb();
            ++d->hibas;
            continue;
        }
        if (b->fajta == Beerkezett::Fajta::Level && !b->pontos)
            d->q.tesz(Uzenet::status(QStringLiteral("Nem bájtra pontos: %1 csak a webmail egyszerű forrásnézetében "
                                                    "jött le, a sorvégeit a webmail átírta.")
                                         .arg(hol(*b))));
        f(*b);
    }
}

QString LevelForras::ures_szoveg() const
{
    return URES_UZENET(d->k.beallitas().base);
}

qint64 LevelForras::hibas() const
{
    return d->hibas;
}

Nevjegyek LevelForras::nevjegyek()
{
    if (d->leallit.is_set())
        throw Megszakitva();
    // The fetching thread has handed on its last message and ended; the session is free.
    if (d->szal.joinable())
        d->szal.join();
    d->q.tesz(Uzenet::status(QStringLiteral("Névjegyek letöltése...")));
    Nevjegyek n;
    try {
        n = d->belepve([&] { return d->k.nevjegyek(); });
    } catch (const MunkamenetLejart&) {
        n.hiba = QStringLiteral("a citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült");
    }
    if (!n.jo())
        d->q.tesz(Uzenet::status(QStringLiteral("A névjegyeket nem sikerült letölteni: %1.").arg(n.hiba)));
    else if (n.db == 0)
        d->q.tesz(Uzenet::status(QStringLiteral("A citromailes címjegyzékben nincs névjegy.")));
    else
        d->q.tesz(Uzenet::status(QStringLiteral("%1 névjegy letöltve.").arg(n.db)));
    return n;
}

qint64 LevelForras::feldolgozott() const
{
    return d->feldolgozott;
}

void LevelForras::jelent(const QString& szoveg)
{
    d->utolso_hely = szoveg;
    d->q.tesz(Uzenet::progress(++d->feldolgozott, szoveg));
}

void LevelForras::tovabb()
{
    d->q.tesz(Uzenet::progress(++d->feldolgozott, d->utolso_hely));
}

QString LevelForras::helyzet(const Beerkezett& b) const
{
    const ForrasMappa& m = d->mappak[std::size_t(b.mappa)];
    return QStringLiteral("%1: %2/%3").arg(m.nev, QString::number(b.i + 1), QString::number(m.uidok.size()));
}

QString LevelForras::uid(const Beerkezett& b) const
{
    return d->mappak[std::size_t(b.mappa)].uidok[b.i];
}

QString LevelForras::hol(const Beerkezett& b) const
{
    return d->mappak[std::size_t(b.mappa)].nev + u'/' + uid(b);
}

void LevelForras::nev_fejlecbol(Beerkezett& b, const QByteArray& fej)
{
    // Only words for the log: a header that does not decode leaves the message named by its
    // place, and nothing of the run is disturbed.
    try {
        QString targy = rfc2047_dekodol(fejlec_ertek(fej, "Subject").value_or(QByteArray())).simplified();
        QDate datum;
        if (const auto d = rfc5322_datum(fejlec_ertek(fej, "Date").value_or(QByteArray())))
            datum = d->date();
        b.targy = std::move(targy);
        b.datum = datum;
        b.nev_ismert = true;
    } catch (const std::exception&) {
        b.nev_ismert = false;
    }
}

QString AtvitelForras::megnevez(const Beerkezett& b) const
{
    const ForrasMappa& m = mappak()[std::size_t(b.mappa)];
    if (!b.nev_ismert)
        return QStringLiteral("%1: a(z) %2. levél").arg(m.nev).arg(b.i + 1);
    QString mi = QStringLiteral("„%1”").arg(b.targy.isEmpty() ? QStringLiteral("(nincs tárgy)") : b.targy.left(120));
    if (b.datum.isValid())
        mi += QStringLiteral(" (%1)").arg(b.datum.toString(QStringLiteral("yyyy. MM. dd.")));
    return m.nev + QStringLiteral(": ") + mi;
}

QString AtvitelForras::azonosito(const Beerkezett& b) const
{
    return mappak()[std::size_t(b.mappa)].id + u'/' + uid(b);
}

QString LevelForras::hiba_sor(const Beerkezett& b) const
{
    QString miert;
    QString tamogatas = azonosito(b);
    if (b.status == 0) {
        miert = QStringLiteral("nem jött le, mert nem sikerült kapcsolódni a citromailhez (nézd meg az "
                               "internetkapcsolatot)");
        if (!b.halo_hiba.isEmpty())
            tamogatas += QStringLiteral(", ") + b.halo_hiba;
    } else if (b.szerver_hiba || b.status != 200) {
        miert = QStringLiteral("nem jött le, a citromail hibát jelzett (%1)").arg(b.status);
    } else {
        miert = QStringLiteral("nem jött le, a citromail hibaoldalt adott helyette");
    }
    return QStringLiteral("%1 — %2  [%3]").arg(megnevez(b), miert, tamogatas);
}

} // namespace varkonda
