// What the benchmark drivers share: the testbed's env file, clocks, CPU time and the result line
// that scripts/bench reads.
#pragma once

#include "atvitel/uzenet.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace varkonda::bench {

// KEY='value' lines of the testbed's env file; the values hold no single quote.
inline QMap<QString, QString> env_olvas(const QString& utvonal)
{
    QMap<QString, QString> ki;
    QFile f(utvonal);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench: cannot read %s\n", qPrintable(utvonal));
        std::exit(2);
    }
    for (const QByteArray& sor : f.readAll().split('\n')) {
        const qsizetype eq = sor.indexOf('=');
        if (sor.startsWith('#') || eq <= 0)
            continue;
        QByteArray ertek = sor.mid(eq + 1).trimmed();
        if (ertek.size() >= 2 && ertek.startsWith('\'') && ertek.endsWith('\''))
            ertek = ertek.mid(1, ertek.size() - 2);
        ki.insert(QString::fromUtf8(sor.left(eq).trimmed()), QString::fromUtf8(ertek));
    }
    return ki;
}

inline double most()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the calling thread (user + system).
inline double szal_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Folyamat {
    double user = 0, sys = 0;
    long max_rss_kib = 0;
};

inline Folyamat folyamat()
{
#ifdef _WIN32
    FILETIME letrejott, kilepett, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &letrejott, &kilepett, &kernel, &user);
    const auto mp = [](const FILETIME& f) {
        return double((std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    PROCESS_MEMORY_COUNTERS m{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return {mp(user), mp(kernel), long(m.PeakWorkingSetSize / 1024)};
#else
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {double(r.ru_utime.tv_sec) + double(r.ru_utime.tv_usec) * 1e-6,
            double(r.ru_stime.tv_sec) + double(r.ru_stime.tv_usec) * 1e-6, r.ru_maxrss};
#endif
}

// One line per queue message, with the time since the job started; "progress" lines only when
// asked for, since a 10,000-message run would print 10,000 of them.
inline void kiir(const Uzenet& u, double t, bool progress_is)
{
    if (u.fajta == Uzenet::Fajta::Progress && !progress_is)
        return;
    QString szoveg = u.szoveg;
    szoveg.replace(u'\n', QStringLiteral("\\n"));
    if (u.fajta == Uzenet::Fajta::Max || u.fajta == Uzenet::Fajta::Progress)
        std::printf("[%9.3f] %s %lld %s\n", t, qPrintable(u.nev()), static_cast<long long>(u.szam), qPrintable(szoveg));
    else
        std::printf("[%9.3f] %s %s\n", t, qPrintable(u.nev()), qPrintable(szoveg));
}

} // namespace varkonda::bench
