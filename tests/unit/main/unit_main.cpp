// The unit tests' entry: an application object first, as the program has one. Connections are
// set up in an event loop of the thread that makes them, and an event loop needs it.
#include "support/alkalmazas.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // CTest sets the zone; this keeps the dates right when a test binary is run by hand.
    // Windows reads its zone from the system, not from TZ (scripts/windows-test starts Wine in it).
#ifndef _WIN32
    setenv("TZ", "Europe/Budapest", 1);
    tzset();
#endif
    varkonda::teszt::qt_alkalmazas();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
