// The uploads to an IMAP target in flight. Each message goes out as soon as it arrives, without
// waiting for the answers of those before it (non-synchronising literals where the server
// allows them), on the connections side by side (Savok), as many as the window allows
// (FeltoltesAblak). The window keeps every message handed on, in processing order, until it is
// reported; one in flight keeps its bytes, for a drop may make it go again: after a drop, one
// new connection, where every message whose answer did not come is looked for in its folder
// first. Reports leave the window only from its front, so they come in the order the messages
// came.
#pragma once

#include "alap/proba.h"
#include "atvitel/cel_leltar.h"
#include "atvitel/feltoltes_ablak.h"
#include "atvitel/imap_cel.h"
#include "atvitel/imap_savok.h"
#include "atvitel/imap_szoveg.h"
#include "atvitel/keret_varas.h"
#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "atvitel/visszaolvasas.h"
#include "imap/imap_kapcsolat.h"
#include "imap/imap_mappa.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace varkonda {

class Feltoltesek {
public:
    // What the uploads need of the rest of the target: the main connection signed in again
    // (a fresh token where tokens sign in), and the end of the run after a failure of the
    // connection.
    struct Kapcsolat {
        std::function<std::optional<BelepesHiba>()> friss_belep;
        std::function<ImapLeallas(const ImapHiba&)> leallas;
    };

    Feltoltesek(const ImapCelBeallitas& c, UzenetSor& q, const Esemeny& leallit, Savok& savok, CelLeltar& leltar,
                const ImapHierarchia& hier, Kapcsolat k);

    // One message as the source hands it on, sent or reported. hatar: the server's
    // APPENDLIMIT (0: none). Throws ImapLeallas at a limit, a drop that cannot be mended, or
    // the third refusal in a row.
    void atvesz(Beerkezett& b, AtvitelForras& forras, qint64 hatar);
    // Every message handed on reported, their answers waited for. Throws as atvesz.
    void kiurit();
    // The run ends with messages in the window: the answers on their way are waited for as
    // long as the connection and the abort allow, and every message is reported; one whose
    // answer never came is named as such. No stop is thrown from here.
    void ablakot_zar() noexcept;

    // A dropped connection: after a short pause, connect and sign in again. Once, and again
    // only after a good number of uploads went through: a server that keeps hanging up is
    // telling us to stop.
    bool ujrakapcsolodik();
    // What a folder holds, read on the main connection, which has it selected afterwards.
    std::optional<CimkeTartalom> olvas(const QByteArray& s, qint64 tol = 1);

    const Szamlalas& szamlalas() const { return n; }
    // The first message copied that can be found again, to read back once (visszaolvas).
    std::optional<Minta> minta_ki() { return std::exchange(minta, std::nullopt); }

private:
    enum class Eredmeny { Ok, Hibas, TulNagy, MarOtt, Kihagyott };

    struct Fuggo {
        Beerkezett b; // the message as handed on, its bytes moved out
        QString nev;  // the target folder
        QByteArray s, datum, uzenet;
        QByteArray tag;    // the APPEND in flight
        int sav = 0;       // on which connection (0: the main one)
        qint64 elotte = 0; // the messages known in its folder when it went: it lies beyond
        bool uton = false; // sent (at least in part), no answer yet
        std::optional<Eredmeny> eredmeny;
        QString hiba;
        bool korlat = false;                          // the refusal names a limit: the run stops
        std::optional<qint64> kivar;                  // a limit that passes: the pause it asks for
        bool sorozatba = false;                       // a refusal that counts towards three in a row
        bool csak_olvashato = false;                  // refused once for the connection's read-only selection
        std::chrono::steady_clock::time_point kuldve; // when its APPEND went
        int egyutt = -1;                              // uploads in flight beside it when it went (-1: not measured)
        void nyers_nelkul(const Beerkezett& be);
    };

    // At most this many messages waiting for their reports.
    static constexpr std::size_t ABLAK_MAX = 256;

    ImapKapcsolat& imap() { return *savok.fo(); }
    void elokeszit_level(Fuggo& f, QByteArray nyers, qint64 hatar);
    qsizetype uton_db() const;
    void helyet_csinal(qint64 meret);
    void nincs_uton(Fuggo& f);
    void kuld(Fuggo& f);
    void ujrakuld();
    int savot_valaszt(qint64 meret);
    void tobbit_zar();
    void megold(Fuggo& f, const ImapValasz& v, bool mert = false);
    void begyujt();
    void elsore_var();
    void ledobott(const ImapHiba& e);
    void kiad();
    void jelentes(const Fuggo& f, bool megallhat);
    bool kivar(qint64 ms, QString valasz);
    bool keret_szunet(qint64 ms, QString valasz);
    void szunetel(qint64 ms);
    void meres_felvesz(const Fuggo& f);

    const ImapCelBeallitas& c;
    const Szovegek& sz;
    UzenetSor& q;
    const Esemeny& leallit;
    Savok& savok;
    CelLeltar& leltar;
    const ImapHierarchia& hier;
    Kapcsolat kapcsolat;
    FeltoltesAblak szabaly;      // how many uploads may be in flight
    SavMeres meres;              // whether the connections side by side help
    bool ujra_kuldeni = false;   // an upload refused for a read-only selection waits to go again
    std::optional<Minta> minta;  // the message to read back
    int sorozat = 0;             // failed uploads in a row
    std::deque<Fuggo> ablak;     // messages handed on and not reported yet, in order
    qint64 uton_bajt = 0;        // the bytes of the messages in flight
    AtvitelForras* fo = nullptr; // the source that reports them
    bool korlat_megallt = false; // a limit stopped the run
    KeretOra keret_ora;          // the wait at a limit that passes by itself
    // One reconnect after a drop, the next only after a good number of uploads went through.
    EgyUjra ujrakapcsolas{20};
    Szamlalas n;
};

} // namespace varkonda
