// Runs one transfer job against the testbed without a window, as the program would: the job on
// a worker thread under the runner, the queue drained on the main thread by a 10 ms timer,
// every message printed as it comes. Ends with one "EREDMENY" line for scripts/bench.
//
//   bench_munka zip   --env FILE --cel ARCHIVE.zip [--parhuzamos N] [--elore N] [--progress]
//   bench_munka zip   --env FILE --folytat ARCHIVE [--parhuzamos N] [--elore N] [--progress]
//   bench_munka gmail --env FILE [--parhuzamos N] [--elore N] [--progress]
//   bench_munka imap  --env FILE [--parhuzamos N] [--elore N] [--progress]
//   bench_munka gmail|imap --oauth ...
//   bench_munka gmail|imap --archivum ARCHIVE.zip [--env FILE] [--progress]
//
// --archivum copies an archive an earlier export made instead of the webmail's account: the
// webmail is not signed in to, and its keys may be missing from the env file.
//
// imap copies into another provider's mailbox, named by IMAP_HOST, IMAP_PORT, IMAP_TLS
// (implicit or starttls), IMAP_USER, IMAP_PASS and IMAP_CA in the env file besides the
// webmail's keys (the testbed's env file names its other provider so).
//
// --oauth signs in at the testbed's sign-in provider instead of with the password (the Google-like
// one for gmail, the Microsoft-like one for imap: OAUTH_BASE, OAUTH_GOOGLE_CLIENT,
// OAUTH_MS_CLIENT); a browser stand-in (tests/support/oauth_bongeszo) allows the consent page on
// a thread of its own, as the user would, while the job waits for it.
//
// --folytat continues the archive an earlier export left (closed or cut short) instead of
// starting a new one.
//
// SIGINT or SIGTERM stops the job as the window's Megszakítás does (it ends as after an abort).
//
// --olj HOL (zip only, for tests): the archive's output ends the process at once (abort(), no
// cleanup, as a kill or a power cut would) at HOL: elott (the first byte after what the archive
// held), bejegyzesben (inside the first new entry), utolso-utan (where the central directory
// begins), kozpontiban (inside it), kozponti-utan (the archive closed, before it takes its name).
//
// --parhuzamos: message downloads in flight; --elore: messages fetched ahead of the job (the
// message source's settings). Without them each job runs with the program's own settings.
// --varakozas-skala F divides every interval and bound of the waits for a webmail that is gone,
// and for a target's limit that passes by itself (a suggested backoff too),
// by F; each wait is a status line like every other message.
// Besides the job thread's CPU time the line gives the main thread's and what the rest of the
// process used, which is the message source's fetching thread, and how many requests were in
// flight while the messages came (after the mapping).
#include "bench/kozos.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_gmail.h"
#include "atvitel/munka_zip.h"
#include "imap/oauth.h"
#include "support/oauth_bongeszo.h"
#include "webmail/citromail_kliens.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <curl/curl.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif
#include <mutex>
#include <thread>
#include <unordered_set>

using namespace varkonda;
using namespace varkonda::bench;

namespace {

// Requests in flight over time. The webmail session adds a transfer to its multi handle when a
// request starts and removes it once it has seen its end; the link wraps both calls
// (bench/CMakeLists.txt), so the job itself runs unchanged.
class Repules {
public:
    static constexpr int SZINTEK = 9; // time with 0 … 7, and 8 or more, in flight

    void valt(CURL* h, bool be)
    {
        std::lock_guard l(mx);
        halad();
        if (be)
            futok.insert(h);
        else
            futok.erase(h);
    }

    // Seconds so far with each number in flight.
    std::array<double, SZINTEK> pillanat()
    {
        std::lock_guard l(mx);
        halad();
        return ido;
    }

private:
    void halad()
    {
        const double m = most();
        if (t > 0)
            ido[std::min<std::size_t>(futok.size(), SZINTEK - 1)] += m - t;
        t = m;
    }

    std::mutex mx;
    std::unordered_set<CURL*> futok;
    double t = 0;
    std::array<double, SZINTEK> ido{};
};

Repules repules;

[[noreturn]] void hasznalat()
{
    std::fprintf(stderr,
                 "usage: bench_munka zip --env FILE --cel ARCHIVE.zip [--parhuzamos N] [--elore N] [--progress]\n"
                 "       bench_munka zip --env FILE --folytat ARCHIVE [--parhuzamos N] [--elore N] [--progress]\n"
                 "       bench_munka gmail --env FILE [--parhuzamos N] [--elore N] [--progress]\n"
                 "       bench_munka imap  --env FILE [--parhuzamos N] [--elore N] [--progress]\n"
                 "       bench_munka gmail|imap --oauth ...\n"
                 "       bench_munka gmail|imap --archivum ARCHIVE.zip [--env FILE] [--progress]\n"
                 "       (each also --varakozas-skala F)\n");
    std::exit(2);
}

} // namespace

extern "C" {
CURLMcode __real_curl_multi_add_handle(CURLM* m, CURL* h);
CURLMcode __real_curl_multi_remove_handle(CURLM* m, CURL* h);

CURLMcode __wrap_curl_multi_add_handle(CURLM* m, CURL* h)
{
    const CURLMcode r = __real_curl_multi_add_handle(m, h);
    if (r == CURLM_OK)
        repules.valt(h, true);
    return r;
}

CURLMcode __wrap_curl_multi_remove_handle(CURLM* m, CURL* h)
{
    repules.valt(h, false);
    return __real_curl_multi_remove_handle(m, h);
}
}

namespace {

// The fault seam of --olj: passes everything on to the file, and ends the process where asked.
class OloKimenet final : public Kimenet {
public:
    OloKimenet(std::unique_ptr<Kimenet> ki, const QString& hol) : ki(std::move(ki)), hol(hol) {}
    void irj(const char* adat, size_t n) override
    {
        if (hol == QLatin1String("elott"))
            std::abort();
        if (hol == QLatin1String("bejegyzesben") && irt + n > 100) {
            ki->irj(adat, 100 - std::min<size_t>(irt, 100));
            std::abort();
        }
        // The central directory's first record; inside an entry's compressed data these four
        // bytes come once in four billion.
        const QByteArrayView v(adat, qsizetype(n));
        const qsizetype kk = irt > 0 ? v.indexOf(QByteArrayView("PK\x01\x02", 4)) : -1;
        if (kk >= 0 && hol == QLatin1String("utolso-utan")) {
            ki->irj(adat, size_t(kk));
            std::abort();
        }
        if (kk >= 0 && hol == QLatin1String("kozpontiban")) {
            ki->irj(adat, size_t(kk) + (n - size_t(kk)) / 2);
            std::abort();
        }
        ki->irj(adat, n);
        irt += n;
    }
    void irj_ide(std::uint64_t h, const char* adat, size_t n) override { ki->irj_ide(h, adat, n); }
    void csonkit(std::uint64_t h) override { ki->csonkit(h); }
    void zar() override
    {
        ki->zar();
        if (hol == QLatin1String("kozponti-utan"))
            std::abort();
    }
    bool visszaolvashato() const override { return ki->visszaolvashato(); }
    void visszaolvas(std::uint64_t h, char* ide, size_t n) override { ki->visszaolvas(h, ide, n); }

private:
    std::unique_ptr<Kimenet> ki;
    QString hol;
    size_t irt = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        hasznalat();
    const QString mod = args[1];
    QString env_fajl, cel, folytat, archivum, olj;
    bool progress_is = false, oauth = false;
    int parhuzamos = 0, elore = 0; // 0: the job's own setting
    double skala = 1;
    const auto szam = [&](int& i) {
        bool ok = false;
        const int n = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
        if (!ok || n < 1)
            hasznalat();
        return n;
    };
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--env") && i + 1 < args.size())
            env_fajl = args[++i];
        else if (args[i] == QLatin1String("--cel") && i + 1 < args.size())
            cel = args[++i];
        else if (args[i] == QLatin1String("--folytat") && i + 1 < args.size())
            folytat = args[++i];
        else if (args[i] == QLatin1String("--archivum") && i + 1 < args.size())
            archivum = args[++i];
        else if (args[i] == QLatin1String("--parhuzamos"))
            parhuzamos = szam(i);
        else if (args[i] == QLatin1String("--elore"))
            elore = szam(i);
        else if (args[i] == QLatin1String("--progress"))
            progress_is = true;
        else if (args[i] == QLatin1String("--varakozas-skala") && i + 1 < args.size()) {
            bool ok = false;
            skala = args[++i].toDouble(&ok);
            if (!ok || skala <= 0)
                hasznalat();
        } else if (args[i] == QLatin1String("--oauth"))
            oauth = true;
        else if (args[i] == QLatin1String("--olj") && i + 1 < args.size())
            olj = args[++i];
        else
            hasznalat();
    }
    // The testbed's env file names the targets; an archive needs nothing of the webmail.
    if (env_fajl.isEmpty() && !archivum.isEmpty())
        env_fajl = qEnvironmentVariable("VARKONDA_TESTBED");
    if (env_fajl.isEmpty() || (!archivum.isEmpty() && mod == QLatin1String("zip")) ||
        (mod == QLatin1String("zip") && cel.isEmpty() == folytat.isEmpty()) ||
        (mod != QLatin1String("zip") && mod != QLatin1String("gmail") && mod != QLatin1String("imap")) ||
        (oauth && mod == QLatin1String("zip")))
        hasznalat();
    const auto env = env_olvas(env_fajl);

    KliensBeallitas kb;
    kb.base = env.value(QStringLiteral("TESTBED_BASE"));
    kb.email_domain = env.value(QStringLiteral("TESTBED_EMAIL_DOMAIN"));
    kb.ca_fajl = env.value(QStringLiteral("TESTBED_CA"));
    CitromailKliens kliens(kb);
    if (archivum.isEmpty()) {
        const auto [ok, szoveg] =
            kliens.belepes(env.value(QStringLiteral("TESTBED_USER")), env.value(QStringLiteral("TESTBED_PASS")));
        if (!ok) {
            std::fprintf(stderr, "bench: login failed: %s\n", qPrintable(szoveg));
            return 1;
        }
    }

    GmailBeallitas gb;
    gb.host = env.value(QStringLiteral("GMAIL_HOST"));
    gb.port = quint16(env.value(QStringLiteral("GMAIL_PORT")).toUInt());
    gb.ca_fajl = env.value(QStringLiteral("GMAIL_CA"));
    const QString gmail_cim = env.value(QStringLiteral("GMAIL_USER"));
    const QString gmail_jelszo = env.value(QStringLiteral("GMAIL_PASS"));
    ImapCelBeallitas ib;
    ib.profil = CelProfil::Masik;
    ib.host = env.value(QStringLiteral("IMAP_HOST"));
    ib.port = quint16(env.value(QStringLiteral("IMAP_PORT")).toUInt());
    ib.tls = env.value(QStringLiteral("IMAP_TLS")) == QLatin1String("starttls") ? ImapTls::Starttls : ImapTls::Implicit;
    ib.ca_fajl = env.value(QStringLiteral("IMAP_CA"));
    const QString imap_felh = env.value(QStringLiteral("IMAP_USER"));
    const QString imap_jelszo = env.value(QStringLiteral("IMAP_PASS"));
    if (mod == QLatin1String("imap") && (ib.host.isEmpty() || ib.port == 0 || imap_felh.isEmpty())) {
        std::fprintf(stderr, "bench: the env file names no IMAP_HOST, IMAP_PORT and IMAP_USER\n");
        return 2;
    }
    ForrasBeallitas zb;
    for (ForrasBeallitas* fb : {&zb, &gb.forras, &ib.forras}) {
        if (parhuzamos > 0)
            fb->parhuzamos = parhuzamos;
        if (elore > 0)
            fb->elore = elore;
        fb->varakozas_skala(skala);
    }
    gb.keret.varakozas_skala(skala);
    ib.keret.varakozas_skala(skala);
    const ForrasBeallitas& forras = mod == QLatin1String("zip")    ? zb
                                    : mod == QLatin1String("imap") ? ib.forras
                                                                   : gb.forras;
    const int parh = std::max(1, forras.parhuzamos);
    const int elo = forras.elore > 0 ? forras.elore : parh;

    // The testbed's provider stands in for Google or Microsoft.
    OAuthSzolgaltato osz = mod == QLatin1String("gmail") ? google_szolgaltato() : microsoft_szolgaltato();
    const QString obase = env.value(QStringLiteral("OAUTH_BASE"));
    const QString oelotag = mod == QLatin1String("gmail") ? QStringLiteral("google/") : QStringLiteral("microsoft/");
    osz.auth_url = obase + oelotag + QStringLiteral("auth");
    osz.token_url = obase + oelotag + QStringLiteral("token");
    osz.kliens = env.value(mod == QLatin1String("gmail") ? QStringLiteral("OAUTH_GOOGLE_CLIENT")
                                                         : QStringLiteral("OAUTH_MS_CLIENT"));
    OAuthBeallitas ob;
    ob.ca_fajl = env.value(QStringLiteral("TESTBED_CA"));
    if (oauth && (obase.isEmpty() || osz.kliens.isEmpty())) {
        std::fprintf(stderr, "bench: the env file names no OAUTH_BASE and client ids\n");
        return 2;
    }
    std::thread bongeszo;

    UzenetSor q;
    Esemeny leallit;
    std::atomic<bool> vege{false};
    double munka_cpu = 0, munka_vege = 0;
    std::array<double, Repules::SZINTEK> repules_kezd{}, repules_vege{};
    const Folyamat elotte = folyamat();
    const double fo_c0 = szal_cpu();
    const double t0 = most();

    std::thread szal([&] {
        const double c0 = szal_cpu();
        biztonsagos(
            [&] {
                if (oauth) {
                    q.tesz(Uzenet::status(QStringLiteral("Bejelentkezés: %1...").arg(osz.nev)));
                    const QString fiok = mod == QLatin1String("gmail") ? gmail_cim : imap_felh;
                    try {
                        auto t = oauth_bejelentkezes(
                            osz, fiok,
                            [&](const QString& url) {
                                bongeszo = std::thread([url, ca = ob.ca_fajl] {
                                    try {
                                        teszt::oauth_bongeszo(url, ca, true);
                                    } catch (const std::exception& e) {
                                        std::fprintf(stderr, "bench: %s\n", e.what());
                                    }
                                });
                            },
                            [&] { return leallit.is_set(); }, ob);
                        gb.token = t;
                        ib.token = t;
                    } catch (const OAuthHiba& e) {
                        q.tesz(Uzenet::hiba(QString::fromUtf8(e.what())));
                        return;
                    }
                }
                const KimenetBurok burok = olj.isEmpty() ? KimenetBurok{} : [&](std::unique_ptr<Kimenet> ki) {
                    return std::unique_ptr<Kimenet>(std::make_unique<OloKimenet>(std::move(ki), olj));
                };
                if (mod == QLatin1String("zip") && !folytat.isEmpty())
                    munka_zip_folytat(kliens, folytat, q, leallit, zb, burok);
                else if (mod == QLatin1String("zip"))
                    munka_zip(kliens, cel, q, leallit, zb, burok);
                else if (!archivum.isEmpty() && mod == QLatin1String("imap"))
                    munka_imap_archivum(archivum, imap_felh, imap_jelszo, q, leallit, ib);
                else if (!archivum.isEmpty())
                    munka_gmail_archivum(archivum, gmail_cim, gmail_jelszo, q, leallit, gb);
                else if (mod == QLatin1String("imap"))
                    munka_imap(kliens, imap_felh, imap_jelszo, q, leallit, ib);
                else
                    munka_gmail(kliens, gmail_cim, gmail_jelszo, q, leallit, gb);
            },
            q);
        munka_cpu = szal_cpu() - c0;
        munka_vege = most();
        repules_vege = repules.pillanat();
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
            if (u->fajta == Uzenet::Fajta::Max) {
                ossz = u->szam;
                max_ido = most() - t0;
                repules_kezd = repules.pillanat();
            } else if (u->fajta == Uzenet::Fajta::Progress) {
                kesz = u->szam;
                if (u->szoveg.startsWith(QLatin1String("HIBA:")) ||
                    u->szoveg.startsWith(QLatin1String("Feltöltési hiba")))
                    ++hibas;
            } else if (u->fajta == Uzenet::Fajta::Kesz || u->fajta == Uzenet::Fajta::Hiba) {
                vegso = u->nev();
            }
        }
        std::fflush(stdout);
        if (szal_vege)
            app.quit();
        elozo = t;
    });
    idozito.start();

    // SIGINT and SIGTERM stop the job as the window's Megszakítás does: it ends as after an
    // abort, with its archive closed. The handler only writes a byte to a pipe; the main
    // thread's notifier sets the flag.
#ifndef _WIN32
    static int jel_cso[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> jel;
    if (::pipe(jel_cso) == 0) {
        for (const int fd : jel_cso)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(jel_cso[1], F_SETFL, O_NONBLOCK);
        jel = std::make_unique<QSocketNotifier>(jel_cso[0], QSocketNotifier::Read);
        QObject::connect(jel.get(), &QSocketNotifier::activated, [&] {
            char b[16];
            [[maybe_unused]] const ssize_t n = ::read(jel_cso[0], b, sizeof b);
            if (!leallit.is_set())
                std::fprintf(stderr, "bench: a signal came: the job stops as after Megszakítás\n");
            leallit.set();
        });
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            const char c = 1;
            [[maybe_unused]] const ssize_t n = ::write(jel_cso[1], &c, 1);
        };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
#else
    static std::atomic<bool> jel_jott{false};
    std::signal(SIGINT, [](int) { jel_jott.store(true); });
    std::signal(SIGTERM, [](int) { jel_jott.store(true); });
    QTimer jel_figyelo;
    QObject::connect(&jel_figyelo, &QTimer::timeout, [&] {
        if (jel_jott.load())
            leallit.set();
    });
    jel_figyelo.start(50);
#endif
    app.exec();
    szal.join();
    if (bongeszo.joinable())
        bongeszo.join();

    const double fo_cpu = szal_cpu() - fo_c0;
    const Folyamat utana = folyamat();
    const double ido = munka_vege - t0;
    const double proc = utana.user - elotte.user + utana.sys - elotte.sys;
    // Requests in flight from the end of the mapping to the end of the job.
    std::array<double, Repules::SZINTEK> eloszlas{};
    double repules_ossz = 0, repules_integral = 0;
    for (std::size_t i = 0; i < eloszlas.size(); ++i) {
        eloszlas[i] = repules_vege[i] - repules_kezd[i];
        repules_ossz += eloszlas[i];
        repules_integral += double(i) * eloszlas[i];
    }
    QStringList hanyadok;
    for (const double d : eloszlas)
        hanyadok << QString::number(repules_ossz > 0 ? d / repules_ossz : 0.0, 'f', 3);
    std::printf("EREDMENY mod=%s parhuzamos=%d elore=%d vegso=%s uzenetek=%lld kesz=%lld hibas=%lld ido=%.4f "
                "terkep_ido=%.4f munka_cpu=%.4f fo_cpu=%.4f egyeb_cpu=%.4f proc_user=%.4f proc_sys=%.4f "
                "max_rss_kib=%ld fo_szal_max_szunet_ms=%.2f atlag_futo=%.3f futo_hanyad=%s\n",
                qPrintable(mod), parh, elo, qPrintable(vegso), static_cast<long long>(ossz),
                static_cast<long long>(kesz), static_cast<long long>(hibas), ido, max_ido, munka_cpu, fo_cpu,
                std::max(0.0, proc - munka_cpu - fo_cpu), utana.user - elotte.user, utana.sys - elotte.sys,
                utana.max_rss_kib, leghosszabb_szunet * 1000, repules_ossz > 0 ? repules_integral / repules_ossz : 0.0,
                qPrintable(hanyadok.join(u',')));
    return vegso == QLatin1String("kesz") ? 0 : 1;
}
