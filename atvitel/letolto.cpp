#include "atvitel/letolto.h"

#include "atvitel/atvitel.h"
#include "atvitel/varakozas.h"
#include "level/fejlec.h"
#include "alap/proba.h"

#include <algorithm>
#include <atomic>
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

} // namespace

struct Letolto::Belso {
    CitromailKliens& k;
    UzenetSor& q;
    const Esemeny& leallit;
    ForrasBeallitas b;
    UjraBelepes& belepes;
    const std::vector<ForrasMappa>& mappak;
    qint64 ossz = 0;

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

    Belso(CitromailKliens& k, UzenetSor& q, const Esemeny& l, ForrasBeallitas b, UjraBelepes& belepes,
          const std::vector<ForrasMappa>& mappak)
        : k(k), q(q), leallit(l), b(std::move(b)), belepes(belepes), mappak(mappak), var(q, this->b)
    {
    }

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
    // Once the last answers since a success all were failures that pass by themselves and a
    // message has used up its attempts, the fetching waits instead of giving messages up: one
    // request at a time, when the wait's pause is over, until one is answered; every message
    // not got stays in the window with fresh attempts.
    Varakozas var;

    void siker()
    {
        utolso_siker = Ora::now();
        hibak_azota = 0;
        belepes.sikerult();
        var.siker();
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
        if (szerver && var.engedett() &&
            ((var.var() && !proba) ||
             ((var.var() || (hibak_azota >= 3 && h.probak.hany() + 1 >= Probak::HANY)) && var.hiba()))) {
            h.probak = Probak{};
            h.mehet = var.kovetkezo();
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
                s = belepes.uj_munkamenet(parh);
                munkamenet(s);
                utolso_siker = Ora::now();
            }
            const auto most = Ora::now();
            Ora::time_point legkorabbi = most + std::chrono::milliseconds(100);
            // "Újra most": the next attempt of a wait goes at once.
            if (var.ujra_most(most)) {
                for (Hely& h : ablak)
                    h.mehet = std::min(h.mehet, most);
            }
            for (Hely& h : ablak) {
                if (lejart)
                    break;
                if (h.eredmeny || h.keres)
                    continue;
                // While waiting, one request at a time, when the pause is over.
                if (var.var() && (fut >= 1 || var.kovetkezo() > most)) {
                    legkorabbi = std::min(legkorabbi, std::max(var.kovetkezo(), most + std::chrono::milliseconds(1)));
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
                h.proba = var.var();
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
            if (hibak_azota >= 3 && Ora::now() - utolso_siker >= std::chrono::seconds(b.halott_s) && !var.var() &&
                !var.engedett())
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

Letolto::Letolto(CitromailKliens& k, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b, UjraBelepes& belepes,
                 const std::vector<ForrasMappa>& mappak)
    : d(std::make_unique<Belso>(k, q, leallit, std::move(b), belepes, mappak))
{
}

Letolto::~Letolto()
{
    d->megall();
}

void Letolto::indit(Cel* cel)
{
    d->cel = cel;
    d->ossz = 0;
    for (const ForrasMappa& m : d->mappak)
        d->ossz += m.uidok.size();
    d->szal = std::thread([p = d.get()] { p->fut(); });
}

std::optional<Beerkezett> Letolto::kovetkezo()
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

void Letolto::megall()
{
    d->megall();
}

bool Letolto::megallitva() const
{
    return d->allj.load();
}

void Letolto::bevar()
{
    if (d->szal.joinable())
        d->szal.join();
}

} // namespace varkonda
