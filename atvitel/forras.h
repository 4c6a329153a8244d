// What every source of a transfer gives and keeps alike, the webmail's (LevelForras) and an
// archive's (ZipForras): the folders with their message lists, one message as it is handed
// on, and the count of the messages dealt with, which the progress bar shows.
#pragma once

#include "atvitel/uzenet.h"
#include "alap/tisztit.h"
#include "webmail/nevjegyek.h"
#include "webmail/uid_lista.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>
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
    qsizetype mappa = 0; // index into AtvitelForras::mappak()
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

// Where the messages go (atvitel/atvitel.h): it says which of them it holds already.
class Cel;

// Where a transfer's messages come from: the webmail (LevelForras) or an archive (ZipForras).
// The transfer and its targets see only this.
class AtvitelForras {
public:
    virtual ~AtvitelForras() = default;
    AtvitelForras(const AtvitelForras&) = delete;
    AtvitelForras& operator=(const AtvitelForras&) = delete;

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
    virtual Nevjegyek nevjegyek() = 0;

    // The messages that did not come, each counted by hianyzik.
    qint64 hibas() const { return hibas_db; }
    // The processed count, and posting "progress" with the next count.
    qint64 feldolgozott() const { return feldolgozott_db; }
    void jelent(const QString& szoveg);
    // One more processed that did not make it (named in the log by the caller): the count
    // moves, the progress line keeps naming the last message that did.
    void tovabb();
    // "{name}: {i}/{n}" for a message.
    QString helyzet(const Beerkezett& b) const;
    QString uid(const Beerkezett& b) const;
    // "{name}/{uid}": the message by its folder's name and uid.
    QString hol(const Beerkezett& b) const;
    // The message in the user's words: "{folder}: „{subject}” ({date})" when its header is
    // known (nev_ismert), else "{folder}: a(z) {i}. levél".
    QString megnevez(const Beerkezett& b) const;
    // "{folder id}/{uid}": the message for support.
    QString azonosito(const Beerkezett& b) const;

protected:
    // q takes the progress and the log lines of the messages that did not come.
    explicit AtvitelForras(UzenetSor& q) : q(q) {}

    // A message that did not come, named in the log by sor: every message the target was
    // handed before it is reported first (Cel::kiurit), then the line, and the count moves
    // (tovabb) and counts it missing.
    void hianyzik(Cel* cel, const QString& sor);

private:
    UzenetSor& q;
    qint64 feldolgozott_db = 0;
    qint64 hibas_db = 0;
    QString utolso_hely; // the progress line's text for the last message done
};

} // namespace varkonda
