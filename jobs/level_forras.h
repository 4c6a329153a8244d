// The source of messages that both jobs read: the mapping of the account, then every message
// in processing order, fetched several at a time on a thread of its own. The rules that keep
// a run honest live here once: attempts and pauses, the stop when the webmail is gone, one
// silent sign-in when its session ends, the abort, and what may be held in memory.
#pragma once

#include "beallitasok.h"
#include "jobs/mappa_valaszto.h"
#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"
#include "webmail/proba.h"

#include <QByteArray>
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

// Folder names in the result are compared without regard to case, as Windows and macOS
// file systems and Gmail labels compare them.
enum class NevMod { Zip, Gmail };

// A later folder whose name equals an earlier one's gets " (2)", " (3)" and so on; for the
// ZIP the name is cut so that name and suffix stay within NEV_MAX_HOSSZ code points.
QString egyedi_nev(const QString& nev, QStringList& foglalt, NevMod mod);

// One message as the source hands it on.
struct Beerkezett {
    enum class Fajta { Level, Hibas, MarOtt, Kihagyott };
    qsizetype mappa = 0; // index into LevelForras::mappak()
    qsizetype i = 0;     // position in the folder's list, from 0
    Fajta fajta = Fajta::Level;
    QByteArray nyers;          // Level: the raw message
    bool pontos = true;        // false: only the plain view came, with line ends rewritten
    bool szerver_hiba = false; // Hibas: the network or a server error, not the message itself
};

// The webmail stopped answering: messages in a row failed at the network or with a server
// error, or nothing succeeded for a minute.
class WebmailHalott : public std::runtime_error {
public:
    explicit WebmailHalott(int sorozat, qint64 varva_s = 0)
        : std::runtime_error("A citromail nem válaszol."), db(sorozat), varva(varva_s)
    {
    }
    // The failed messages in a row; 0 when it was the minute without success, or the wait.
    int sorozat() const { return db; }
    // How long the run waited for the webmail to come back before it gave up; 0: no wait.
    qint64 varva_s() const { return varva; }

private:
    int db;
    qint64 varva;
};

// Where the messages go (jobs/atvitel.h): it says which of them it holds already.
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

class LevelForras {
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
    void terkepez(NevMod mod, const Cel* cel = nullptr);
    const std::vector<ForrasMappa>& mappak() const;
    qint64 ossz() const;
    // The folders the user left out, and the final text's line that says so (empty: none).
    qsizetype kihagyott() const;
    QString kihagyott_szoveg() const;

    // Starts fetching in processing order; cel, when given, is asked before each message
    // whether it holds it already.
    void indit(Cel* cel = nullptr);
    // The next message in processing order; no value after the last. Throws WebmailHalott,
    // MunkamenetLejart, Megszakitva; nothing more is fetched after any of them.
    std::optional<Beerkezett> kovetkezo();
    // Fetches nothing more (the target gave up).
    void megall();

    // The transfer loop of both jobs: every message in processing order until the last, the
    // abort flag tested before each. A message that could not be fetched is reported here
    // ("HIBA: {name}/{uid}" as progress and in the log) and counted; so is a note for one that
    // came only in the plain view. Every other message goes to f, which reports it. Throws as
    // kovetkezo() does.
    void atvisz(const std::function<void(Beerkezett&)>& f);
    qint64 hibas() const;

    // After the last message: the webmail's export of the address book, under the rules of the
    // messages (one silent sign-in when the session ended, the abort). Its outcome goes to the
    // log; a failure is returned, not thrown, for the messages are safe whatever becomes of
    // the contacts. Throws Megszakitva.
    Nevjegyek nevjegyek();

    // The processed count, and posting "progress" with the next count.
    qint64 feldolgozott() const;
    void jelent(const QString& szoveg);
    // "{name}: {i}/{n}" for a message.
    QString helyzet(const Beerkezett& b) const;
    QString uid(const Beerkezett& b) const;
    // "{name}/{uid}": the message as the log names it.
    QString hol(const Beerkezett& b) const;

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
