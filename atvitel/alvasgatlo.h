// Keeping the computer awake while a job runs or waits: a laptop that goes to sleep an hour
// into a move drops every connection. The system's part sits behind a seam, so that tests can
// put a stand-in in its place.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace varkonda {

// The system's way to hold off sleep: logind's Inhibit over D-Bus on Linux, the thread's
// execution state on Windows.
class AlvasGatlo {
public:
    virtual ~AlvasGatlo() = default;
    // Holds off sleep until felold(); false when the system would not (no logind, no bus).
    virtual bool tilt(const QString& miert) = 0;
    virtual void felold() = 0;
};

// The system's own; nullptr where there is none (a build without D-Bus).
std::unique_ptr<AlvasGatlo> rendszer_alvasgatlo();

#ifdef VARKONDA_DBUS
// logind's Inhibit("sleep:idle", "Varkonda", miert, "block") on the bus at this address (empty:
// the system bus): its answer is a file descriptor that holds the lock while it is open.
std::unique_ptr<AlvasGatlo> logind_alvasgatlo(const QString& busz_cim = {});
#endif

// Where a job takes its AlvasGatlo from; tests put theirs in. Empty: rendszer_alvasgatlo().
void alvasgatlo_gyar(std::function<std::unique_ptr<AlvasGatlo>()> gyar);

// While it lives, the computer stays awake (as far as the system lets it): taken as a job
// starts, let go at every ending, however the job ends.
class EbrenMarad {
public:
    explicit EbrenMarad(const QString& miert);
    ~EbrenMarad();
    EbrenMarad(const EbrenMarad&) = delete;
    EbrenMarad& operator=(const EbrenMarad&) = delete;
    bool tartja() const { return tart; }

private:
    std::unique_ptr<AlvasGatlo> g;
    bool tart = false;
};

} // namespace varkonda
