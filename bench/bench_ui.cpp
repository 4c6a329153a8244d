// How long the UI thread's event loop is held up while the real progress screen follows an
// export: the program's own window (offscreen), logged in to the testbed, the ZIP card's start
// with the save dialog answered by the driver, and two probes on the UI thread:
//   - a 10 ms timer: the longest time between two of its ticks is what a user would feel,
//     the machine's scheduling included;
//   - the application's notify(): the UI thread's own CPU time for handling one event that the
//     loop delivers (a poll of the queue, a repaint), which is the program's share of any stall.
//
//   QT_QPA_PLATFORM=offscreen bench_ui --env FILE --cel ARCHIVE.zip
#include "app/app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include "bench/kozos.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace varkonda;
using namespace varkonda::bench;

namespace {

// Measures every event that the loop hands over, outermost delivery only.
class MeroApp : public QApplication {
public:
    using QApplication::QApplication;
    bool mer = false;
    double max_cpu = 0, max_fal = 0;
    int max_tipus = 0;

    bool notify(QObject* cel, QEvent* e) override
    {
        if (melyseg > 0 || !mer)
            return QApplication::notify(cel, e);
        const int tipus = int(e->type()); // the event may be gone once it has been handled
        ++melyseg;
        const double c0 = szal_cpu(), t0 = most();
        const bool r = QApplication::notify(cel, e);
        const double c = szal_cpu() - c0, t = most() - t0;
        --melyseg;
        if (c > max_cpu) {
            max_cpu = c;
            max_tipus = tipus;
        }
        max_fal = std::max(max_fal, t);
        return r;
    }

private:
    int melyseg = 0;
};

} // namespace

int main(int argc, char** argv)
{
    MeroApp qapp(argc, argv);
    QString env_fajl, cel;
    const QStringList args = qapp.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--env"))
            env_fajl = args[i + 1];
        else if (args[i] == QLatin1String("--cel"))
            cel = args[i + 1];
    }
    if (env_fajl.isEmpty() || cel.isEmpty()) {
        std::fprintf(stderr, "usage: bench_ui --env FILE --cel ARCHIVE.zip\n");
        return 2;
    }
    const auto env = env_olvas(env_fajl);

    bool vege = false;
    QString vegso;
    double t_vege = 0;
    AppBeallitas b;
    b.kliens.base = env.value(QStringLiteral("TESTBED_BASE"));
    b.kliens.email_domain = env.value(QStringLiteral("TESTBED_EMAIL_DOMAIN"));
    b.kliens.ca_fajl = env.value(QStringLiteral("TESTBED_CA"));
    b.mentes = [cel](QWidget*, const QString&) { return cel; };
    b.uzenet_doboz = [&](QWidget*, bool hiba, const QString&, const QString& szoveg) {
        vege = true;
        t_vege = most();
        vegso = hiba ? QStringLiteral("hiba") : QStringLiteral("kesz");
        std::printf("doboz %s: %s\n", qPrintable(vegso), qPrintable(QString(szoveg).replace(u'\n', u' ')));
    };

    App ablak(std::move(b));
    ablak.show();
    // Signed in through the login screen, as a user would.
    ablak.findChild<QLineEdit*>(QStringLiteral("e_user"))->setText(env.value(QStringLiteral("TESTBED_USER")));
    ablak.findChild<QLineEdit*>(QStringLiteral("e_pass"))->setText(env.value(QStringLiteral("TESTBED_PASS")));
    const QPointer<QPushButton> b_belep = ablak.findChild<QPushButton*>(QStringLiteral("b_belep"));
    b_belep->click();
    while (!ablak.findChild<QPushButton*>(QStringLiteral("b_zip"))) {
        if (b_belep && b_belep->isEnabled()) {
            std::fprintf(stderr, "bench_ui: login failed: %s\n",
                         qPrintable(ablak.findChild<QLabel*>(QStringLiteral("allapot"))->text()));
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // Probe 1: timer lateness.
    std::vector<double> hezagok;
    hezagok.reserve(1 << 16);
    bool mer = false;
    double elozo = 0;
    QTimer szonda;
    szonda.setTimerType(Qt::PreciseTimer);
    szonda.setInterval(10);
    QObject::connect(&szonda, &QTimer::timeout, [&] {
        const double t = most();
        if (mer && elozo > 0)
            hezagok.push_back(t - elozo);
        elozo = t;
        if (vege && mer) {
            mer = false;
            qapp.mer = false;
            QTimer::singleShot(50, &qapp, &QApplication::quit);
        }
    });

    double t0 = 0, c0 = 0;
    QTimer::singleShot(200, &ablak, [&] {
        mer = true;
        qapp.mer = true;
        t0 = most();
        c0 = szal_cpu();
        ablak.kepernyo_zip();
    });
    szonda.start();
    qapp.exec();
    const double ui_cpu = szal_cpu() - c0;

    std::sort(hezagok.begin(), hezagok.end());
    auto kvantilis = [&](double p) {
        return hezagok.empty() ? 0.0 : hezagok[std::min(hezagok.size() - 1, size_t(p * double(hezagok.size())))];
    };
    const auto nagy = std::count_if(hezagok.begin(), hezagok.end(), [](double h) { return h > 0.050; });
    std::printf("EREDMENY mod=ui vegso=%s ido=%.4f tickek=%zu max_hezag_ms=%.2f p99_hezag_ms=%.2f "
                "median_hezag_ms=%.2f hezag_50ms_felett=%lld max_esemeny_cpu_ms=%.3f max_esemeny_ms=%.3f "
                "max_esemeny_tipus=%d ui_cpu=%.4f max_rss_kib=%ld\n",
                qPrintable(vegso.isEmpty() ? QStringLiteral("nincs") : vegso), t_vege - t0, hezagok.size(),
                hezagok.empty() ? 0.0 : hezagok.back() * 1000, kvantilis(0.99) * 1000, kvantilis(0.5) * 1000,
                static_cast<long long>(nagy), qapp.max_cpu * 1000, qapp.max_fal * 1000, qapp.max_tipus, ui_cpu,
                folyamat().max_rss_kib);
    std::fflush(stdout);
    // The job's worker is detached, as in the program; end without waiting for static destructors.
    std::_Exit(vegso == QLatin1String("kesz") ? 0 : 1);
}
