#include "app/app.h"
#include "ui/forditas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <windows.h>
#endif

#ifndef VARKONDA_PROJEKT_VERZIO
#error "VARKONDA_PROJEKT_VERZIO comes from project(... VERSION ...) in CMakeLists.txt"
#endif

// The window shows app.h's version, the package and --version show the build's: one number.
static_assert(std::string_view(VARKONDA_PROJEKT_VERZIO) == std::string_view(varkonda::VERZIO),
              "project(varkonda VERSION ...) in CMakeLists.txt and VERZIO in app/app.h differ");

namespace {

constexpr const char* SUGO_NEVEK[] = {"-h", "--help", "-?", "--help-all"};
constexpr const char* VERZIO_NEVEK[] = {"-v", "--version"};

bool kerdez(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char* n : SUGO_NEVEK)
            if (std::strcmp(argv[i], n) == 0)
                return true;
        for (const char* n : VERZIO_NEVEK)
            if (std::strcmp(argv[i], n) == 0)
                return true;
    }
    return false;
}

void kiir(const QString& s)
{
#ifdef _WIN32
    // A window program has no console of its own: without a redirected output it writes into
    // the console it was started from, in UTF-16 there (the console's code page is seldom UTF-8).
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    DWORD mod = 0, irva = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mod)) {
        const std::wstring w = s.toStdWString();
        WriteConsoleW(h, w.c_str(), DWORD(w.size()), &irva, nullptr);
        return;
    }
#endif
    std::fputs(s.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Answers --help and --version without a display and without the GUI application, so that a
// terminal, a package check or a headless test can ask. Returns false when neither was asked.
// Any other argument keeps its old meaning (Qt's own, or none), so only these are parsed here.
bool parancssor(int argc, char** argv)
{
    if (!kerdez(argc, argv))
        return false;
    QStringList argumentumok;
    for (int i = 0; i < argc; ++i)
        argumentumok << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption sugo(QStringList{"h", "help", "?", "help-all"}, QStringLiteral("Ez a súgó."));
    const QCommandLineOption verzio(QStringList{"v", "version"}, QStringLiteral("A program verziója."));
    p.addOption(sugo);
    p.addOption(verzio);
    // Qt's own options (-platform offscreen …) may stand beside them: unknown ones are no error.
    (void)p.parse(argumentumok);

    if (p.isSet(sugo)) {
        kiir(QStringLiteral("Használat: varkonda [kapcsolók]\n"
                            "A citromailes levelek mentése ZIP-be vagy átköltöztetése Gmailbe.\n"
                            "Kapcsolók nélkül a program ablakát nyitja meg.\n"
                            "\n"
                            "Kapcsolók:\n"
                            "  -h, --help     %1\n"
                            "  -v, --version  %2\n")
                 .arg(sugo.description(), verzio.description()));
        return true;
    }
    if (p.isSet(verzio)) {
        kiir(
            QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Varkonda"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARKONDA_PROJEKT_VERZIO));
    if (parancssor(argc, argv))
        return 0;

    // The desktop file's name ties the window to its menu entry (and its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("varkonda"));
    QApplication a(argc, argv);
    varkonda::magyar_qt_forditas();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/varkonda.png")));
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
