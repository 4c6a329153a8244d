// The webmail account as the source of a run: the mapping of the account (atvitel/terkepezo.h),
// then every message in processing order, fetched several at a time on a thread of its own
// (atvitel/letolto.h), and the address book. The rules that keep a run honest live in those
// once: attempts and pauses, the wait for a webmail that is gone (atvitel/varakozas.h) and the
// stop after it, one silent sign-in when its session ends (atvitel/ujra_belepes.h), the abort,
// and what may be held in memory.
#pragma once

#include "beallitasok.h"
#include "alap/tisztit.h"
#include "atvitel/forras.h"
#include "atvitel/mappa_valaszto.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"
#include "alap/proba.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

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

struct ForrasBeallitas {
    int parhuzamos = PARHUZAMOS_LETOLTES;       // requests in flight
    int elore = -1;                             // messages fetched ahead of the reader; -1: one more than in flight
    int sorozat = 5;                            // failed messages in a row that end the run
    int halott_s = 60;                          // seconds without any success that end the run
    int szunet_ms = Probak::ALAP_MS;            // the pause after a failed attempt, growing with each attempt
    int lista_parhuzamos = PARHUZAMOS_LETOLTES; // list requests in flight while mapping
    // A webmail gone from the network or answering only with server errors (5xx, 429) is
    // waited for (atvitel/varakozas.h), while the lists are read as while the messages are
    // fetched: the run keeps everything it has not got, and asks again at growing intervals
    // (the first, doubling up to the longest) until it answers, for at most varakozas_ms in
    // all; then the run stops as when no wait is allowed (0).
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

    // After the last message: the webmail's export of the address book, under the rules of the
    // messages (one silent sign-in when the session ended, the abort). Its outcome goes to the
    // log; a failure is returned, not thrown, for the messages are safe whatever becomes of
    // the contacts. Throws Megszakitva.
    Nevjegyek nevjegyek() override;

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
