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
    QString tipus;  // "belepes", "status", "max", "progress", "nevjegyek", "kesz", "hianyos", "hiba"
    // "max": the total; "progress": the processed count; "nevjegyek": the contacts; "hianyos":
    // the messages missing at the target
    qint64 szam = 0;
    QString szoveg;
    bool ok = false; // "belepes": the success flag
    QByteArray adat{}; // "nevjegyek": the vCard file, for the user to save

    static Uzenet belepes(bool ok, const QString& uz) { return {QStringLiteral("belepes"), 0, uz, ok, {}}; }
    static Uzenet status(const QString& t) { return {QStringLiteral("status"), 0, t, false, {}}; }
    static Uzenet max(qint64 n) { return {QStringLiteral("max"), n, {}, false, {}}; }
    static Uzenet progress(qint64 kesz, const QString& t) { return {QStringLiteral("progress"), kesz, t, false, {}}; }
    static Uzenet nevjegyek(qint64 db, const QByteArray& vcf) { return {QStringLiteral("nevjegyek"), db, {}, false, vcf}; }
    static Uzenet kesz(const QString& t) { return {QStringLiteral("kesz"), 0, t, false, {}}; }
    // The final message of a run that got to its end without all it should have brought: some
    // messages (hianyzo of them, named in the log) or the address book are missing. Not "kesz",
    // so that nobody takes the run for a complete one.
    static Uzenet hianyos(qint64 hianyzo, const QString& t) { return {QStringLiteral("hianyos"), hianyzo, t, false, {}}; }
    static Uzenet hiba(const QString& t) { return {QStringLiteral("hiba"), 0, t, false, {}}; }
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
