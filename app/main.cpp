#include "app/app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    int rc = 0;
    {
        varkonda::App w;
        w.show();
        rc = a.exec();
    }
    // A job's worker may still be running: the program ends here without waiting for it and
    // without running static destructors under its feet.
    std::fflush(nullptr);
    std::_Exit(rc);
}
