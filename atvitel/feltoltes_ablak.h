// The two rules that shape the uploads at an IMAP target: how many APPENDs may be in flight
// (FeltoltesAblak), and whether the connections side by side help at all (SavMeres). Neither
// knows the other: the target asks each and joins the answers.
#pragma once

#include <QtGlobal>

namespace varkonda {

// APPENDs in flight: at first KEZDO; each answer that comes while the count alone held the next
// message back allows one more, up to LEGTOBB, so that a distant target gets as many as its
// round trip needs (the window doubles every round trip while it is the bound) and a near one,
// which answers before the window fills, no more than it uses. At most BAJT bytes in flight
// (one larger message goes alone).
class FeltoltesAblak {
public:
    static constexpr int KEZDO = 8;
    static constexpr int LEGTOBB = 128;
    static constexpr qint64 BAJT = 8 << 20;

    // The APPENDs allowed in flight now.
    int db() const { return n; }
    // Whether one more message of this size fits beside bajt bytes in flight.
    static bool bajt_elfer(qint64 bajt, qint64 meret) { return bajt + meret <= BAJT; }
    // Whether one more message of this size may go beside uton messages of bajt bytes in flight.
    bool elfer(qsizetype uton, qint64 bajt, qint64 meret) const
    {
        return uton == 0 || (uton < n && bajt_elfer(bajt, meret));
    }

    // An answer that took its message.
    void elfogadva() { ++jo; }
    // The answers that took their messages since the (re)connection.
    qint64 elfogadott() const { return jo; }
    // After an answer was waited for because the window held the next message back: elotte is
    // elfogadott() before the wait; bajt_elfert whether the bytes would have let it go. Only an
    // answer that took the message widens the window, once the connection has taken a first
    // window whole (a failing target gets no more in flight), and only where nohet (the caller
    // may hold it, e.g. while a measurement needs the next upload to wait).
    void varakozas_utan(qint64 elotte, bool bajt_elfert, bool nohet)
    {
        if (nohet && bajt_elfert && jo > elotte && jo >= KEZDO && n < LEGTOBB)
            ++n;
    }
    // A new connection starts with the first window again.
    void ujrakezd()
    {
        n = KEZDO;
        jo = 0;
    }

private:
    int n = KEZDO;
    qint64 jo = 0;
};

// Whether the connections side by side help. Some servers store the messages of one folder one
// at a time, and slower with every connection that waits for its turn: there each upload takes
// as long as all those in flight beside it together. An upload that went beside others, shared
// by their number, tells what one costs side by side; one sent alone on purpose, once a few
// went side by side, what it costs alone. Only answers that were waited for count, as they came
// just then. Where side by side is no clear gain, the uploads go on on one connection for the
// rest of the run.
class SavMeres {
public:
    // The uploads side by side measured before the one alone is sent.
    static constexpr int EGYUTT_KELL = 4;

    // Decided: the uploads go on one connection.
    bool egy_sav() const { return egy; }
    // Whether the next upload that waits for its continuation goes alone on purpose now, with
    // sav_db connections open.
    bool egyedul_kell(int sav_db) const { return !egy && egyedul_db == 0 && egyutt_db >= EGYUTT_KELL && sav_db > 1; }
    // Whether the measurement is under way: uploads went side by side, the one alone has not
    // been measured yet.
    bool folyik(int sav_db) const { return !egy && egyutt_db > 0 && egyedul_db == 0 && sav_db > 1; }
    // An upload whose answer was waited for: egyutt uploads were in flight beside it when it
    // went, ms its time from the APPEND to the answer. True when this decided one connection.
    bool felvesz(int egyutt, double ms)
    {
        if (egy || egyutt < 0)
            return false;
        if (egyutt == 0) {
            // Only the one sent alone on purpose: an earlier one may have waited for a
            // continuation that the server held back for others.
            if (egyedul_db == 0 && egyutt_db >= EGYUTT_KELL) {
                egyedul_ms = ms;
                egyedul_db = 1;
            }
        } else {
            egyutt_ms += ms / (egyutt + 1);
            ++egyutt_db;
        }
        if (egyedul_db == 0 || egyutt_db < EGYUTT_KELL || egyutt_ms / egyutt_db * 1.5 < egyedul_ms / egyedul_db)
            return false;
        egy = true;
        return true;
    }

private:
    double egyedul_ms = 0, egyutt_ms = 0;
    int egyedul_db = 0, egyutt_db = 0;
    bool egy = false;
};

} // namespace varkonda
