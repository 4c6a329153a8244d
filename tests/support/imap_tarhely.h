// A scripted IMAP server that keeps what it is sent: folders with their messages, flags and
// internal dates, read back with EXAMINE and FETCH as a real one answers them, so that a
// second run of the job meets what the first one left. Each of the habits of servers other
// than Dovecot that the copy must survive can be switched on alone.
#pragma once

#include "imap_szkript.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace varkonda::teszt {

struct ImapSzokasok {
    QByteArray kepessegek = "IMAP4rev1 LITERAL+ NAMESPACE";
    QByteArray nevter = "((\"INBOX.\" \".\")) NIL NIL"; // NAMESPACE's answer
    // APPEND into the mailbox this connection has EXAMINEd is refused:
    // "NO Current box is selected READ-ONLY."
    bool csak_olvashato_tilt = false;
    // 8-bit bytes in the header section are stored as 'X' (as with munge8bit).
    bool munge8bit = false;
    // An APPEND without a date-time is refused: "NO APPEND [TRYCREATE] failed".
    bool datum_kell = false;
    // APPENDs are stored one at a time, in the order they came; while another connection has
    // an APPEND under way, each takes this long, else it is stored at once (0: always at once).
    int soros_ms = 0;
    // Keeps neither the flags nor the date given with APPEND: the message is unseen, dated
    // at its storing.
    bool nem_orzi = false;
    // APPEND's answer names the new message's uid ([APPENDUID]).
    bool appenduid = true;
};

struct ImapTarolt {
    QByteArray bajtok;
    QByteArrayList zaszlok;
    QByteArray datum; // the internal date as APPEND gave it; empty: none given
};

class ImapTarhely {
public:
    explicit ImapTarhely(ImapSzokasok sz = {}) : sz(std::move(sz)) {}
    ImapLepes operator()(const ImapParancs& p);
    // Serves s: every command, and what APPEND stores once its literal has come.
    void kiszolgal(ImapSzkript& s)
    {
        s.utana([this](const ImapParancs& p) { return tarol(p); });
    }
    ImapSzkript::Kezelo kezelo()
    {
        return [this](const ImapParancs& p) { return (*this)(p); };
    }

    std::vector<ImapTarolt> levelek(const QByteArray& mappa);
    // APPENDs refused in all, and those refused for a read-only selection.
    int elutasitva() const { return elutasitott; }

private:
    QByteArray tarol(const ImapParancs& p);
    QByteArray fetch(const QByteArray& mappa, const QByteArray& args, bool uid = false);
    ImapSzokasok sz;
    std::mutex m;
    // APPENDs stored one at a time (soros_ms) in the order they came: a ticket each.
    std::mutex soros;
    std::condition_variable soros_cv;
    quint64 soros_kovetkezo = 0, soros_soron = 0;
    std::map<int, int> soros_aktiv; // per connection: its APPENDs under way (line come, not answered)
    std::map<QByteArray, std::vector<ImapTarolt>> mappak;
    std::map<int, QByteArray> valasztott; // per connection: the mailbox EXAMINEd
    int elutasitott = 0;
};

} // namespace varkonda::teszt
