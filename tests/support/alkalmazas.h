// The application of a test process: its object, as the program always has one, and the wait
// that keeps its event loop turning.
#pragma once

#include <QtGlobal>
#include <functional>

namespace varkonda::teszt {

// The program always has an application object while a job runs; tests that run a job without
// a window create one (once, for the whole process) with this. Connections are set up in an
// event loop of the thread that makes them, and an event loop needs it.
void qt_alkalmazas();

// Runs the event loop until the condition holds; false after `ms` milliseconds without it.
bool varj(const std::function<bool()>& feltetel, qint64 ms = 20000);

} // namespace varkonda::teszt
