#include "alkalmazas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace varkonda::teszt {

void qt_alkalmazas()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char nev[] = "varkonda_e2e";
    static char* argv[] = {nev, nullptr};
    // Lives to the end of the process: jobs may still hold Qt objects when main returns.
    new QCoreApplication(argc, argv);
}

bool varj(const std::function<bool()>& feltetel, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!feltetel()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace varkonda::teszt
