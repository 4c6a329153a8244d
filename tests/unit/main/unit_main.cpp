// The unit tests' entry: an application object first, as the program has one. Connections are
// set up in an event loop of the thread that makes them, and an event loop needs it.
#include "support/alkalmazas.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    varkonda::teszt::qt_alkalmazas();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
