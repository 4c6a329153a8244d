// The bound that the webmail itself sets: the same requests as a job made, in the same order,
// over one libcurl handle (one keep-alive connection), bodies counted and thrown away.
//
//   bench_http --env FILE --keresek FILE
//
// The request file holds "METHOD PATH" lines as the web server logged them for a job's run.
// This driver logs in on its own first; the request token of its session takes the place of
// the one in the logged paths, and list requests carry the same AJAX headers as the program's.
#include "bench/kozos.h"
#include "webmail/http_munkamenet.h"

#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    QString env_fajl, keres_fajl;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--env")
            env_fajl = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--keresek")
            keres_fajl = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (env_fajl.isEmpty() || keres_fajl.isEmpty()) {
        std::fprintf(stderr, "usage: bench_http --env FILE --keresek FILE\n");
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
    CURL* h = curl_easy_init();
    // The options of the program's session that change what goes over the wire.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, UA);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ir);

    // Login, as the program does it.
    std::string oldal;
    Gyujto g{&oldal, 0};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &g);
    const QByteArray b = base.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, b.constData());
    if (CURLcode rc = curl_easy_perform(h))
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
    if (CURLcode rc = curl_easy_perform(h))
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
    Gyujto szamlalo{nullptr, 0};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &szamlalo);
    qint64 nem200 = 0;
    const double t0 = most();
    const double c0 = szal_cpu();
    for (const QByteArray& ut : utak) {
        QByteArray url = origo + ut;
        if (url.contains("_token="))
            url = QString::fromUtf8(url).replace(tokenes, QStringLiteral("_token=") + QString::fromUtf8(token)).toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, url.contains("_action=list") ? ajax.l : nullptr);
        if (CURLcode rc = curl_easy_perform(h))
            hiba(url.constData(), rc);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            ++nem200;
    }
    const double ido = most() - t0;
    const double cpu = szal_cpu() - c0;
    curl_easy_cleanup(h);
    std::printf("EREDMENY mod=http keresek=%zu nem200=%lld bajt=%lld ido=%.4f cpu=%.4f max_rss_kib=%ld\n", utak.size(),
                static_cast<long long>(nem200), static_cast<long long>(szamlalo.bajt), ido, cpu,
                folyamat().max_rss_kib);
    return nem200 == 0 ? 0 : 1;
}
