// The one channel from a job's thread to the window: Uzenet records on a FIFO queue, with a
// listener that tells the window when there is something to take, and the abort flag that a
// running job tests between its steps.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace varkonda {

struct Uzenet {
    // Every kind the window must answer; a switch over it without a default makes the compiler
    // name a kind that a reader forgot.
    enum class Fajta {
        Status,    // a line for the log
        Max,       // szam: the total
        Progress,  // szam: the processed count; szoveg: where the run is
        Mappak,    // the folders wait for the user's choice
        Nevjegyek, // szam: the contacts; adat: the vCard file, for the user to save
        Kesz,      // the final message of a complete run
        // The final message of a run that got to its end without all it should have brought:
        // some messages (szam of them, named in the log) or the address book are missing. Not
        // Kesz, so that nobody takes the run for a complete one.
        Hianyos,
        Hiba, // the final message of a failed run
    };
    Fajta fajta = Fajta::Status;
    qint64 szam = 0;
    QString szoveg;
    QByteArray adat{};
    // The archive an early end of the ZIP export left beside the chosen name, which the window
    // offers to continue right there; empty for every other ending.
    QString folytathato{};
    // Hiba: the target's server refused the name or the password at the sign-in, as against a
    // connection that failed or a refusal that says to wait: the window asks for the password
    // again and keeps the rest.
    bool elutasitva = false;

    static Uzenet status(const QString& t) { return {Fajta::Status, 0, t}; }
    static Uzenet max(qint64 n) { return {Fajta::Max, n, {}}; }
    static Uzenet progress(qint64 kesz, const QString& t) { return {Fajta::Progress, kesz, t}; }
    static Uzenet mappak() { return {Fajta::Mappak, 0, {}}; }
    static Uzenet nevjegyek(qint64 db, const QByteArray& vcf) { return {Fajta::Nevjegyek, db, {}, vcf}; }
    static Uzenet kesz(const QString& t) { return {Fajta::Kesz, 0, t}; }
    static Uzenet hianyos(qint64 hianyzo, const QString& t) { return {Fajta::Hianyos, hianyzo, t}; }
    static Uzenet hiba(const QString& t) { return {Fajta::Hiba, 0, t}; }

    // Whether the run ends with this message.
    bool vegso() const { return fajta == Fajta::Kesz || fajta == Fajta::Hianyos || fajta == Fajta::Hiba; }
    // The kind's name for logs and benchmark output: "status", "max", "progress", "mappak",
    // "nevjegyek", "kesz", "hianyos", "hiba".
    QString nev() const;
};

// Unbounded, thread-safe, first in first out. Posting never waits; taking never waits.
class UzenetSor {
public:
    void tesz(Uzenet u);
    std::optional<Uzenet> vesz();
    // Empties the queue and forgets the closing step.
    void urit();

    // The job's closing step that a window about to close must wait for, and why (the archive
    // being written and closed, the logout): set by the job when it begins, empty until then.
    // Not a message, so that it neither joins nor reorders what the job reports.
    void zaro_lepes(const QString& miert);
    QString zaro_lepes() const;

    // Told after every post and every change of the closing step, on the posting thread and
    // outside the lock: how the window learns, without asking again and again, that there is
    // something to take. Set it before the job starts.
    void figyelo(std::function<void()> f);

private:
    void jelez();
    mutable std::mutex m;
    std::deque<Uzenet> sor;
    QString zaras;
    std::function<void()> figyel;
};

// An event flag that any thread may set, clear and test.
class Esemeny {
public:
    void set() { f.store(true); }
    void clear() { f.store(false); }
    bool is_set() const { return f.load(); }

private:
    std::atomic<bool> f{false};
};

} // namespace varkonda
