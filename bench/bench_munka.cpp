// Runs one transfer job against the testbed without a window, as the program would: the job on
// a worker thread under the runner, the queue drained on the main thread by a 10 ms timer,
// every message printed as it comes. Ends with one "EREDMENY" line for scripts/bench.
//
//   bench_munka zip   --env FILE --cel ARCHIVE.zip [--progress]
//   bench_munka gmail --env FILE [--progress]
#include "bench/kozos.h"
#include "jobs/futtato.h"
#include "jobs/munka_gmail.h"
#include "jobs/munka_zip.h"
#include "webmail/citromail_kliens.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace varkonda;
using namespace varkonda::bench;

namespace {

[[noreturn]] void hasznalat()
{
    std::fprintf(stderr, "usage: bench_munka zip --env FILE --cel ARCHIVE.zip [--progress]\n"
                         "       bench_munka gmail --env FILE [--progress]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        hasznalat();
    const QString mod = args[1];
    QString env_fajl, cel;
    bool progress_is = false;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--env") && i + 1 < args.size())
            env_fajl = args[++i];
        else if (args[i] == QLatin1String("--cel") && i + 1 < args.size())
            cel = args[++i];
        else if (args[i] == QLatin1String("--progress"))
            progress_is = true;
        else
            hasznalat();
    }
    if (env_fajl.isEmpty() || (mod == QLatin1String("zip") && cel.isEmpty()) ||
        (mod != QLatin1String("zip") && mod != QLatin1String("gmail")))
        hasznalat();
    const auto env = env_olvas(env_fajl);

    KliensBeallitas kb;
    kb.base = env.value(QStringLiteral("TESTBED_BASE"));
    kb.email_domain = env.value(QStringLiteral("TESTBED_EMAIL_DOMAIN"));
    kb.ca_fajl = env.value(QStringLiteral("TESTBED_CA"));
    CitromailKliens kliens(kb);
    const auto [ok, szoveg] = kliens.belepes(env.value(QStringLiteral("TESTBED_USER")),
                                             env.value(QStringLiteral("TESTBED_PASS")));
    if (!ok) {
        std::fprintf(stderr, "bench: login failed: %s\n", qPrintable(szoveg));
        return 1;
    }

    GmailBeallitas gb;
    gb.host = env.value(QStringLiteral("GMAIL_HOST"));
    gb.port = quint16(env.value(QStringLiteral("GMAIL_PORT")).toUInt());
    gb.ca_fajl = env.value(QStringLiteral("GMAIL_CA"));
    const QString gmail_cim = env.value(QStringLiteral("GMAIL_USER"));
    const QString gmail_jelszo = env.value(QStringLiteral("GMAIL_PASS"));

    UzenetSor q;
    Esemeny leallit;
    std::atomic<bool> vege{false};
    double munka_cpu = 0, munka_vege = 0;
    const Folyamat elotte = folyamat();
    const double t0 = most();

    std::thread szal([&] {
        const double c0 = szal_cpu();
        biztonsagos(
            [&] {
                if (mod == QLatin1String("zip"))
                    munka_zip(kliens, cel, q, leallit);
                else
                    munka_gmail(kliens, gmail_cim, gmail_jelszo, q, leallit, gb);
            },
            q);
        munka_cpu = szal_cpu() - c0;
        munka_vege = most();
        vege.store(true, std::memory_order_release);
    });

    // The main thread plays the UI thread: it never waits on the queue, it polls it.
    qint64 ossz = 0, kesz = 0, hibas = 0;
    // Time between the starts of two ticks: 10 ms when nothing holds the loop up.
    double max_ido = 0, leghosszabb_szunet = 0, elozo = most();
    QString vegso = QStringLiteral("nincs");
    QTimer idozito;
    idozito.setTimerType(Qt::PreciseTimer);
    idozito.setInterval(10);
    QObject::connect(&idozito, &QTimer::timeout, [&] {
        const double t = most();
        leghosszabb_szunet = std::max(leghosszabb_szunet, t - elozo);
        const bool szal_vege = vege.load(std::memory_order_acquire);
        while (auto u = q.vesz()) {
            kiir(*u, most() - t0, progress_is);
            if (u->tipus == QLatin1String("max")) {
                ossz = u->szam;
                max_ido = most() - t0;
            } else if (u->tipus == QLatin1String("progress")) {
                kesz = u->szam;
                if (u->szoveg.startsWith(QLatin1String("HIBA:")) || u->szoveg.startsWith(QLatin1String("Feltöltési hiba")))
                    ++hibas;
            } else if (u->tipus == QLatin1String("kesz") || u->tipus == QLatin1String("hiba")) {
                vegso = u->tipus;
            }
        }
        std::fflush(stdout);
        if (szal_vege)
            app.quit();
        elozo = t;
    });
    idozito.start();
    app.exec();
    szal.join();

    const Folyamat utana = folyamat();
    const double ido = munka_vege - t0;
    std::printf("EREDMENY mod=%s vegso=%s uzenetek=%lld kesz=%lld hibas=%lld ido=%.4f terkep_ido=%.4f "
                "munka_cpu=%.4f proc_user=%.4f proc_sys=%.4f max_rss_kib=%ld fo_szal_max_szunet_ms=%.2f\n",
                qPrintable(mod), qPrintable(vegso), static_cast<long long>(ossz), static_cast<long long>(kesz),
                static_cast<long long>(hibas), ido, max_ido, munka_cpu, utana.user - elotte.user,
                utana.sys - elotte.sys, utana.max_rss_kib, leghosszabb_szunet * 1000);
    return vegso == QLatin1String("kesz") ? 0 : 1;
}
