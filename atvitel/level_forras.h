// The source of messages that both jobs read: the mapping of the account, then every message
// in processing order, fetched several at a time on a thread of its own. The rules that keep
// a run honest live here once: attempts and pauses, the stop when the webmail is gone, one
// silent sign-in when its session ends, the abort, and what may be held in memory.
#pragma once

#include "beallitasok.h"
#include "alap/tisztit.h"
#include "atvitel/mappa_valaszto.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"
#include "alap/proba.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

struct ForrasMappa {
    QString id;  // the folder id as the webmail writes it
    QString nev; // the name in the result (directory or label): unique in the run
    UidLista uidok;
};

// A folder the target holds whole by its own record: when the webmail's newest message in it
// is still the one the run that completed it saw last, nothing came to it since, and its list
// is taken from the target instead of being read page by page again.
struct MeglevoMappa {
    QString legujabb;        // the uid that was the newest of the folder's list then
    std::uint64_t meret = 0; // that message's size
    UidLista uidok;          // the folder's messages the target holds, in processing order
};

// One message as the source hands it on.
struct Beerkezett {
    enum class Fajta { Level, Hibas, MarOtt, Kihagyott };
    qsizetype mappa = 0; // index into LevelForras::mappak()
    qsizetype i = 0;     // position in the folder's list, from 0
    Fajta fajta = Fajta::Level;
    QByteArray nyers;          // Level: the raw message
    bool pontos = true;        // false: only the plain view came, with line ends rewritten
    bool szerver_hiba = false; // Hibas: the network or a server error, not the message itself
    // Hibas: the HTTP status of the last attempt (0: no answer came, the connection failed) and
    // curl's words for a failed connection; the message's subject and date, when its header
    // view came after the failure (nev_ismert).
    int status = 0;
    QString halo_hiba;
    bool nev_ismert = false;
    QString targy;
    QDate datum;
};

// The webmail stopped answering: messages in a row failed at the network or with a server
// error, or nothing succeeded for a minute.
class WebmailHalott : public std::runtime_error {
public:
    explicit WebmailHalott(int sorozat, int status = 0, qint64 varva_s = 0)
        : std::runtime_error("A citromail nem válaszol."), db(sorozat), status_(status), varva(varva_s)
    {
    }
    // The failed messages in a row; 0 when it was the minute without success, or the wait.
    int sorozat() const { return db; }
    // The HTTP status of the last failure: the webmail answered with an error; 0: no answer
    // came at all (the connection), or the run waited for it.
    int status() const { return status_; }
    // How long the run waited for the webmail to come back before it gave up; 0: no wait.
    qint64 varva_s() const { return varva; }

private:
    int db;
    int status_;
    qint64 varva;
};

// Where the messages go (atvitel/atvitel.h): it says which of them it holds already.
class Cel;

struct ForrasBeallitas {
    int parhuzamos = PARHUZAMOS_LETOLTES;       // requests in flight
    int elore = -1;                             // messages fetched ahead of the reader; -1: one more than in flight
    int sorozat = 5;                            // failed messages in a row that end the run
    int halott_s = 60;                          // seconds without any success that end the run
    int szunet_ms = Probak::ALAP_MS;            // the pause after a failed attempt, growing with each attempt
    int lista_parhuzamos = PARHUZAMOS_LETOLTES; // list requests in flight while mapping
    // A webmail gone from the network or answering only with server errors (5xx, 429) is
    // waited for: the fetching stops, keeps every message it has not got, and asks again at
    // growing intervals (the first, doubling up to the longest) until it answers, for at most
    // varakozas_ms in all; then the run stops as when no wait is allowed (0).
    int varakozas_elso_ms = 2000;
    int varakozas_leghosszabb_ms = 60000;
    qint64 varakozas_ms = 30 * 60 * 1000;
    // Set from any thread while the run waits: the next attempt goes now ("Újra most").
    std::shared_ptr<Esemeny> ujra_most = std::make_shared<Esemeny>();
    // Every interval and bound above divided by f (tests and bench_munka: --varakozas-skala).
    void varakozas_skala(double f)
    {
        if (f <= 0)
            return;
        varakozas_elso_ms = std::max(1, int(varakozas_elso_ms / f));
        varakozas_leghosszabb_ms = std::max(1, int(varakozas_leghosszabb_ms / f));
        varakozas_ms = std::max<qint64>(1, qint64(double(varakozas_ms) / f));
    }
    // The user's choice of folders after the mapping; none: every folder.
    std::shared_ptr<MappaValaszto> valaszto{};
};

// Where a transfer's messages come from: the webmail (LevelForras) or an archive (ZipForras).
// The transfer and its targets see only this.
class AtvitelForras {
public:
    virtual ~AtvitelForras() = default;

    // The folder map and every folder's message list, the user's choice among them included.
    // Throws Megszakitva on abort, and the source's failures with their texts.
    virtual void terkepez(NevMod mod, const Cel* cel = nullptr) = 0;
    virtual const std::vector<ForrasMappa>& mappak() const = 0;
    virtual qint64 ossz() const = 0;
    virtual qsizetype kihagyott() const = 0;
    virtual QString kihagyott_szoveg() const = 0;
    // The final text of a run whose chosen folders hold no message.
    virtual QString ures_szoveg() const = 0;

    virtual void indit(Cel* cel = nullptr) = 0;
    virtual void megall() = 0;
    virtual void atvisz(const std::function<void(Beerkezett&)>& f) = 0;
    virtual qint64 hibas() const = 0;
    virtual Nevjegyek nevjegyek() = 0;

    virtual qint64 feldolgozott() const = 0;
    virtual void jelent(const QString& szoveg) = 0;
    // One more processed that did not make it (named in the log by the caller): the count
    // moves, the progress line keeps naming the last message that did.
    virtual void tovabb() = 0;
    virtual QString helyzet(const Beerkezett& b) const = 0;
    virtual QString uid(const Beerkezett& b) const = 0;
    virtual QString hol(const Beerkezett& b) const = 0;
    // The message in the user's words: "{folder}: „{subject}” ({date})" when its header is
    // known (nev_ismert), else "{folder}: a(z) {i}. levél".
    QString megnevez(const Beerkezett& b) const;
    // "{folder id}/{uid}": the message for support.
    QString azonosito(const Beerkezett& b) const;
};

class LevelForras final : public AtvitelForras {
public:
    LevelForras(CitromailKliens& kliens, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b = {});
    ~LevelForras();
    LevelForras(const LevelForras&) = delete;
    LevelForras& operator=(const LevelForras&) = delete;

    // Lists the folder map and every folder's uids, several folders at a time, posting one
    // line per folder in map order. With a chooser, the first page of every folder comes
    // first, the user chooses, and only the chosen folders are listed further. Throws
    // Megszakitva on abort, MunkamenetLejart when the session ended and signing in again
    // failed, and the webmail's failures with their texts. A folder cel holds whole
    // (Cel::meglevo_mappa) is listed only when the webmail's search for the newest message of
    // every folder says it changed, or does not answer.
    void terkepez(NevMod mod, const Cel* cel = nullptr) override;
    const std::vector<ForrasMappa>& mappak() const override;
    qint64 ossz() const override;
    // The folders the user left out, and the final text's line that says so (empty: none).
    qsizetype kihagyott() const override;
    QString kihagyott_szoveg() const override;
    QString ures_szoveg() const override;

    // Starts fetching in processing order; cel, when given, is asked before each message
    // whether it holds it already.
    void indit(Cel* cel = nullptr) override;
    // The next message in processing order; no value after the last. Throws WebmailHalott,
    // MunkamenetLejart, Megszakitva; nothing more is fetched after any of them.
    std::optional<Beerkezett> kovetkezo();
    // Fetches nothing more (the target gave up).
    void megall() override;

    // The transfer loop of both jobs: every message in processing order until the last, the
    // abort flag tested before each. A message that could not be fetched is reported here
    // ("HIBA: {name}/{uid}" as progress and in the log) and counted; so is a note for one that
    // came only in the plain view. Every other message goes to f, which reports it. Throws as
    // kovetkezo() does.
    void atvisz(const std::function<void(Beerkezett&)>& f) override;
    qint64 hibas() const override;

    // After the last message: the webmail's export of the address book, under the rules of the
    // messages (one silent sign-in when the session ended, the abort). Its outcome goes to the
    // log; a failure is returned, not thrown, for the messages are safe whatever becomes of
    // the contacts. Throws Megszakitva.
    Nevjegyek nevjegyek() override;

    // The processed count, and posting "progress" with the next count.
    qint64 feldolgozott() const override;
    void jelent(const QString& szoveg) override;
    void tovabb() override;
    // "{name}: {i}/{n}" for a message.
    QString helyzet(const Beerkezett& b) const override;
    QString uid(const Beerkezett& b) const override;
    // "{name}/{uid}": the message by its folder's name and uid.
    QString hol(const Beerkezett& b) const override;
    // A message that did not come, in the user's words: the folder's name, the subject and the
    // date where known (else its place in the folder), why, and then the folder id and uid.
    QString hiba_sor(const Beerkezett& b) const;
    // Fills the subject and the date of b from a message's header section.
    static void nev_fejlecbol(Beerkezett& b, const QByteArray& fej);

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
