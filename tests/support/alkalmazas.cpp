#include "alkalmazas.h"

#include <QCoreApplication>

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

} // namespace varkonda::teszt
