// What the end-to-end tests of the real window share: one QApplication for the process, and a
// wait that keeps the event loop turning.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <functional>

namespace varkonda::teszt {

// The process's application, offscreen unless a platform is set; made once, kept to the end.
inline void ablakos_alkalmazas()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nev[] = "varkonda_e2e";
    static char* argv[] = {nev, nullptr};
    new QApplication(argc, argv);
}

// Runs the event loop until the condition holds; false after `ms` milliseconds without it.
inline bool varj(const std::function<bool()>& feltetel, qint64 ms)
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

// The folder choice that comes once the folders are mapped: the transfer starts with every
// folder checked. False when no choice came within `ms` milliseconds.
inline bool mappak_inditasa(QWidget* ablak, qint64 ms = 120000)
{
    QPushButton* b = nullptr;
    if (!varj([&] { return (b = ablak->findChild<QPushButton*>(QStringLiteral("b_inditas"))) != nullptr; }, ms))
        return false;
    b->click();
    return true;
}

} // namespace varkonda::teszt
