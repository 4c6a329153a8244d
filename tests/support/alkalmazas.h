// The application object of a test process, as the program always has one.
#pragma once

namespace varkonda::teszt {

// The program always has an application object while a job runs; tests that run a job without
// a window create one (once, for the whole process) with this. Connections are set up in an
// event loop of the thread that makes them, and an event loop needs it.
void qt_alkalmazas();

} // namespace varkonda::teszt
