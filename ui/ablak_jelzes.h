// What the window tells the desktop beyond its own area while a job runs: the job's progress on
// the taskbar button, and a request for the user's attention when the job ends or waits for
// them. Behind an interface, so that a test can record the calls on any platform.
#pragma once

#include <QtGlobal>
#include <memory>

class QWidget;

namespace varkonda {

// The taskbar button's look: nothing, busy (the total is not known yet), a bar (kesz of
// osszes), the bar paused (the job waits: for the user, the network, a cap), the bar in the
// colour of a failure.
enum class TalcaAllapot { Nincs, Foglalt, Halad, Var, Hiba };

class AblakJelzes {
public:
    virtual ~AblakJelzes() = default;
    // kesz and osszes matter with Halad; Var and Hiba keep the bar where it stood. False when
    // the desktop took no notice (no taskbar of that kind, or it refused).
    virtual bool talca(TalcaAllapot allapot, qint64 kesz = 0, qint64 osszes = 0) = 0;
    // The window asks to be looked at (a flashing taskbar button, a bouncing icon) unless it
    // is the active one.
    virtual void figyelem() = 0;
};

// The desktop's own: QApplication::alert for the attention on every platform; the taskbar
// button through ITaskbarList3 on Windows (Qt 6 has no class for it), nothing elsewhere.
// ablak: the top-level window whose button it is; it must outlive the result.
std::shared_ptr<AblakJelzes> rendszer_jelzes(QWidget* ablak);

#ifdef _WIN32
// The taskbar button of a native window given by its handle (an HWND): for the tests under
// Wine, whose Qt windows are offscreen ones without a handle of their own.
std::shared_ptr<AblakJelzes> windows_talca_hwnd(void* hwnd);
#endif

} // namespace varkonda
