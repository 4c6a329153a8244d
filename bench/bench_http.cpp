// The bound that the webmail itself sets: the same requests as a job made, in the same order,
// bodies counted and thrown away.
//
//   bench_http --env FILE --keresek FILE [--parhuzamos N]
//
// The request file holds "METHOD PATH" lines as the web server logged them for a job's run.
// This driver logs in on its own first; the request token of its session takes the place of
// the one in the logged paths, and list requests carry the same AJAX headers as the program's.
//
// Without --parhuzamos (or with 1) every request goes over one libcurl handle, one keep-alive
// connection, one after the other. With N > 1 the message downloads (view source) go N at a
// time over one multi handle with up to N connections to the host, with cookies, name lookups
// and TLS sessions shared, as the program's message source does it; any other request (the
// mapping of the account) waits until nothing is in flight and goes alone, as in the job.
#include "bench/kozos.h"
#include "halozat/http_munkamenet.h"

#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace varkonda;
using namespace varkonda::bench;

namespace {

struct Gyujto {
    std::string* szoveg = nullptr; // kept only for the login pages
    qint64 bajt = 0;
};

size_t ir(char* p, size_t meret, size_t db, void* cel)
{
    auto* g = static_cast<Gyujto*>(cel);
    g->bajt += qint64(meret * db);
    if (g->szoveg)
        g->szoveg->append(p, meret * db);
    return meret * db;
}

struct Fejlec {
    curl_slist* l = nullptr;
    ~Fejlec() { curl_slist_free_all(l); }
};

[[noreturn]] void hiba(const char* mi, CURLcode rc)
{
    std::fprintf(stderr, "bench_http: %s: %s\n", mi, curl_easy_strerror(rc));
    std::exit(1);
}

std::mutex zarak[CURL_LOCK_DATA_LAST];
void zar(CURL*, curl_lock_data mi, curl_lock_access, void*)
{
    zarak[mi].lock();
}
void nyit(CURL*, curl_lock_data mi, void*)
{
    zarak[mi].unlock();
}

// The options of the program's session that change what goes over the wire.
void beallit(CURL* h, const QByteArray& ca, CURLSH* megosztas)
{
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (megosztas)
        curl_easy_setopt(h, CURLOPT_SHARE, megosztas);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, UA);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ir);
}

// One exchange, alone: over the multi handle when there is one, so that its connection stays
// in the same pool as the later ones.
CURLcode egy(CURL* h, CURLM* multi)
{
    if (!multi)
        return curl_easy_perform(h);
    curl_multi_add_handle(multi, h);
    CURLcode eredmeny = CURLE_OK;
    for (bool kesz = false; !kesz;) {
        int fut = 0;
        curl_multi_perform(multi, &fut);
        int maradt = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &maradt)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == h) {
                eredmeny = m->data.result;
                kesz = true;
            }
        }
        if (!kesz)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi, h);
    return eredmeny;
}

} // namespace

int main(int argc, char** argv)
{
    QString env_fajl, keres_fajl;
    int parhuzamos = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--env")
            env_fajl = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--keresek")
            keres_fajl = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--parhuzamos")
            parhuzamos = std::atoi(argv[i + 1]);
        else
            parhuzamos = 0;
    }
    if (env_fajl.isEmpty() || keres_fajl.isEmpty() || parhuzamos < 1) {
        std::fprintf(stderr, "usage: bench_http --env FILE --keresek FILE [--parhuzamos N]\n");
        return 2;
    }
    const auto env = env_olvas(env_fajl);
    const QString base = env.value(QStringLiteral("TESTBED_BASE"));
    const QUrl bu(base);
    const QByteArray origo = (bu.scheme() + QStringLiteral("://") + bu.authority()).toUtf8();
    const QByteArray ca = env.value(QStringLiteral("TESTBED_CA")).toLocal8Bit();

    std::vector<QByteArray> utak;
    {
        QFile f(keres_fajl);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_http: cannot read %s\n", qPrintable(keres_fajl));
            return 2;
        }
        for (const QByteArray& sor : f.readAll().split('\n')) {
            if (sor.startsWith("GET "))
                utak.push_back(sor.mid(4).trimmed());
            else if (!sor.trimmed().isEmpty()) {
                std::fprintf(stderr, "bench_http: only GET requests are replayed: %s\n", sor.constData());
                return 2;
            }
        }
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* megosztas = nullptr;
    CURLM* multi = nullptr;
    if (parhuzamos > 1) {
        megosztas = curl_share_init();
        curl_share_setopt(megosztas, CURLSHOPT_LOCKFUNC, zar);
        curl_share_setopt(megosztas, CURLSHOPT_UNLOCKFUNC, nyit);
        curl_share_setopt(megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(parhuzamos));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(std::max(2 * parhuzamos, 8)));
    }
    CURL* h = curl_easy_init();
    beallit(h, ca, megosztas);

    // Login, as the program does it.
    std::string oldal;
    Gyujto g{&oldal, 0};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &g);
    const QByteArray b = base.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, b.constData());
    if (CURLcode rc = egy(h, multi))
        hiba("login page", rc);
    static const QRegularExpression token_minta(QStringLiteral("name=\"_token\"\\s+value=\"([^\"]+)\""));
    const auto m = token_minta.match(QString::fromUtf8(oldal));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "bench_http: no token on the login page\n");
        return 1;
    }
    const QByteArray urlap = urlenc_form({{QStringLiteral("_token"), m.captured(1)},
                                          {QStringLiteral("_task"), QStringLiteral("login")},
                                          {QStringLiteral("_action"), QStringLiteral("login")},
                                          {QStringLiteral("_timezone"), QStringLiteral("Europe/Budapest")},
                                          {QStringLiteral("_url"), QString()},
                                          {QStringLiteral("_user"), env.value(QStringLiteral("TESTBED_USER"))},
                                          {QStringLiteral("_pass"), env.value(QStringLiteral("TESTBED_PASS"))}});
    const QByteArray login_url = b + "?_task=login&_action=login";
    curl_easy_setopt(h, CURLOPT_URL, login_url.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, urlap.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(urlap.size()));
    oldal.clear();
    if (CURLcode rc = egy(h, multi))
        hiba("login", rc);
    char* vegso = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &vegso);
    static const QRegularExpression url_token(QStringLiteral("_token=([^&#]+)"));
    const auto t = url_token.match(QString::fromUtf8(vegso ? vegso : ""));
    if (!t.hasMatch()) {
        std::fprintf(stderr, "bench_http: login failed (%s)\n", vegso ? vegso : "?");
        return 1;
    }
    const QByteArray token = t.captured(1).toUtf8();
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

    Fejlec ajax;
    ajax.l = curl_slist_append(ajax.l, "X-Requested-With: XMLHttpRequest");
    ajax.l = curl_slist_append(ajax.l, "Accept: application/json, text/javascript, */*; q=0.01");
    ajax.l = curl_slist_append(ajax.l, ("X-Roundcube-Request: " + token).constData());

    static const QRegularExpression tokenes(QStringLiteral("_token=[^&]*"));
    std::vector<QByteArray> urlek;
    urlek.reserve(utak.size());
    for (const QByteArray& ut : utak) {
        QByteArray url = origo + ut;
        if (url.contains("_token="))
            url =
                QString::fromUtf8(url).replace(tokenes, QStringLiteral("_token=") + QString::fromUtf8(token)).toUtf8();
        urlek.push_back(url);
    }
    const auto letoltes = [](const QByteArray& url) { return url.contains("_action=viewsource"); };

    // Handles of the replay: the login's one plus N - 1 more, each with its own counter.
    struct Hely {
        CURL* h = nullptr;
        Gyujto g;
        QByteArray url;
        double kezdet = 0;
    };
    std::vector<std::unique_ptr<Hely>> helyek;
    for (int i = 0; i < parhuzamos; ++i) {
        auto p = std::make_unique<Hely>();
        p->h = i == 0 ? h : curl_easy_init();
        if (i > 0)
            beallit(p->h, ca, megosztas);
        curl_easy_setopt(p->h, CURLOPT_WRITEDATA, &p->g);
        curl_easy_setopt(p->h, CURLOPT_PRIVATE, p.get());
        helyek.push_back(std::move(p));
    }
    const auto keszit = [&](Hely& p, const QByteArray& url) {
        p.url = url;
        curl_easy_setopt(p.h, CURLOPT_URL, url.constData());
        curl_easy_setopt(p.h, CURLOPT_HTTPHEADER, url.contains("_action=list") ? ajax.l : nullptr);
        p.kezdet = most();
    };

    qint64 nem200 = 0, letoltesek = 0;
    double valasz_ossz = 0;                // response times of the downloads, s
    double t_elso = -1;                    // the first download's start
    double futo_integral = 0, t_elozo = 0; // requests in flight over time, from the first download on
    const auto vegzett = [&](Hely& p, CURLcode rc) {
        const QByteArray& url = p.url;
        if (rc)
            hiba(url.constData(), rc);
        long status = 0;
        curl_easy_getinfo(p.h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            ++nem200;
        if (letoltes(url)) {
            ++letoltesek;
            valasz_ossz += most() - p.kezdet;
        }
    };

    const double t0 = most();
    const double c0 = szal_cpu();
    if (!multi) {
        Hely& p = *helyek[0];
        for (const QByteArray& url : urlek) {
            if (t_elso < 0 && letoltes(url))
                t_elso = most();
            keszit(p, url);
            vegzett(p, curl_easy_perform(p.h));
        }
        futo_integral = t_elso < 0 ? 0 : most() - t_elso;
    } else {
        std::vector<Hely*> szabad;
        for (auto& p : helyek)
            szabad.push_back(p.get());
        std::reverse(szabad.begin(), szabad.end());
        std::size_t kov = 0;
        int fut = 0;
        bool egyedul = false; // a request of the mapping runs, alone
        for (;;) {
            while (!egyedul && kov < urlek.size() && !szabad.empty()) {
                const bool par = letoltes(urlek[kov]);
                if (!par && fut > 0)
                    break;
                Hely* p = szabad.back();
                szabad.pop_back();
                if (par && t_elso < 0)
                    t_elso = t_elozo = most();
                if (t_elso >= 0) {
                    const double t = most();
                    futo_integral += fut * (t - t_elozo);
                    t_elozo = t;
                }
                keszit(*p, urlek[kov]);
                curl_multi_add_handle(multi, p->h);
                ++fut;
                egyedul = !par;
                ++kov;
            }
            if (fut == 0)
                break;
            int fut_most = 0;
            curl_multi_perform(multi, &fut_most);
            int maradt = 0, vege = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &maradt)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                Hely* p = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &p);
                const CURLcode rc = msg->data.result;
                curl_multi_remove_handle(multi, p->h);
                if (t_elso >= 0) {
                    const double t = most();
                    futo_integral += fut * (t - t_elozo);
                    t_elozo = t;
                }
                vegzett(*p, rc);
                szabad.push_back(p);
                --fut;
                ++vege;
            }
            if (fut == 0)
                egyedul = false;
            if (vege == 0)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    const double t1 = most();
    const double ido = t1 - t0;
    const double cpu = szal_cpu() - c0;
    qint64 bajt = 0;
    for (auto& p : helyek) {
        bajt += p->g.bajt;
        curl_easy_cleanup(p->h);
    }
    if (multi)
        curl_multi_cleanup(multi);
    if (megosztas)
        curl_share_cleanup(megosztas);
    const double letoltes_ido = t_elso < 0 ? 0 : t1 - t_elso;
    std::printf("EREDMENY mod=http parhuzamos=%d keresek=%zu letoltesek=%lld nem200=%lld bajt=%lld ido=%.4f "
                "terkep_ido=%.4f cpu=%.4f valasz_ms=%.2f atlag_futo=%.3f max_rss_kib=%ld\n",
                parhuzamos, urlek.size(), static_cast<long long>(letoltesek), static_cast<long long>(nem200),
                static_cast<long long>(bajt), ido, t_elso < 0 ? ido : t_elso - t0, cpu,
                letoltesek ? valasz_ossz / double(letoltesek) * 1000 : 0.0,
                letoltes_ido > 0 ? futo_integral / letoltes_ido : 0.0, folyamat().max_rss_kib);
    return nem200 == 0 ? 0 : 1;
}
