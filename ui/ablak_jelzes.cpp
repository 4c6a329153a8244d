#include "ui/ablak_jelzes.h"

#include <QApplication>
#include <QWidget>

namespace varkonda {

#ifdef _WIN32
// ui/talca_win.cpp: ITaskbarList3 on the window's button.
std::shared_ptr<AblakJelzes> windows_talca(QWidget* ablak);
#endif

namespace {

// Linux and macOS desktops show no progress on a window's button that Qt could reach.
class AlertJelzes : public AblakJelzes {
public:
    explicit AlertJelzes(QWidget* a) : ablak(a) {}
    bool talca(TalcaAllapot, qint64, qint64) override { return false; }
    void figyelem() override { QApplication::alert(ablak); }

private:
    QWidget* ablak;
};

} // namespace

std::shared_ptr<AblakJelzes> rendszer_jelzes(QWidget* ablak)
{
#ifdef _WIN32
    return windows_talca(ablak);
#else
    return std::make_shared<AlertJelzes>(ablak);
#endif
}

} // namespace varkonda
