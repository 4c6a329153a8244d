/*
 * Acts as the browser in an OAuth sign-in, one HTTP exchange at a time. oauth_dontes() fetches the
 * consent page, copies its hidden request value into a form post and returns the address of the
 * redirect; oauth_bongeszo() then opens that address. Both go through bongeszo_keres(), which uses
 * a fresh curl handle per call, so nothing carries over between steps except what the caller
 * passes on.
 */
#include "support/oauth_bongeszo.h"

#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <memory>

namespace varkonda::teszt {

namespace {

size_t gyujt(char* p, size_t n, size_t m, void* cel)
{
    // libcurl delivers the body in pieces; returning any other count than it passed would make it
    // abort the transfer.
    static_cast<QByteArray*>(cel)->append(p, qsizetype(n * m));
    return n * m;
}

QString mezo(const QByteArray& oldal, const char* nev)
{
    // Matches only when value directly follows name, with one space between and double quotes
    // around both. The text is returned as it stands in the page, without decoding HTML entities.
    const QRegularExpression re(QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(nev)));
    const auto m = re.match(QString::fromUtf8(oldal));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

BongeszoValasz bongeszo_keres(const QString& url, const QString& ca, const QByteArray* urlap)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    const QByteArray u = url.toUtf8(), c = ca.toUtf8();
    BongeszoValasz v;
    char hiba[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.get(), CURLOPT_URL, u.constData());
    // Keeps libcurl from using signals for timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, hiba);
    if (!ca.isEmpty())
        curl_easy_setopt(h.get(), CURLOPT_CAINFO, c.constData());
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, gyujt);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &v.test);
    if (urlap) {
        // Setting the fields turns the request into a POST. libcurl does not copy them, so urlap
        // must live until the transfer is over.
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, urlap->constData());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, long(urlap->size()));
    }
    if (const CURLcode rc = curl_easy_perform(h.get()); rc != CURLE_OK)
        throw std::runtime_error(std::string("browser: ") + url.toStdString() + ": " + hiba);
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &v.status);
    char* hely = nullptr;
    // libcurl works out the absolute address it would have gone to, even from a relative Location.
    // The string belongs to the handle and is copied before that is freed.
    curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &hely);
    if (hely)
        v.hely = QString::fromUtf8(hely);
    return v;
}

QString oauth_dontes(const QString& url, const QString& ca, bool enged, const QString& fiok)
{
    const BongeszoValasz oldal = bongeszo_keres(url, ca);
    const QString keres = mezo(oldal.test, "request");
    if (oldal.status != 200 || keres.isEmpty())
        throw std::runtime_error("browser: no consent form (HTTP " + std::to_string(oldal.status) +
                                 "): " + oldal.test.left(300).toStdString());
    // Replaces the last path segment and drops the query: /oauth/auth?x=1 becomes /oauth/consent.
    const QUrl cel = QUrl(url).resolved(QUrl(QStringLiteral("consent")));
    // Values are percent-encoded because a plain & would split the form and a plain + would be
    // read as a space.
    const QByteArray urlap = "request=" + QUrl::toPercentEncoding(keres) +
                             "&user=" + QUrl::toPercentEncoding(fiok.isEmpty() ? mezo(oldal.test, "user") : fiok) +
                             (enged ? "&action=allow" : "&action=deny");
    const BongeszoValasz v = bongeszo_keres(cel.toString(), ca, &urlap);
    // Only a 302 counts as a decision, whether allowed or denied; an error page shown in place has
    // no address to return.
    if (v.status != 302 || v.hely.isEmpty())
        throw std::runtime_error("browser: the consent form gave no redirect (HTTP " + std::to_string(v.status) + ")");
    return v.hely;
}

BongeszoValasz oauth_bongeszo(const QString& url, const QString& ca, bool enged, const QString& fiok)
{
    return bongeszo_keres(oauth_dontes(url, ca, enged, fiok), ca);
}

} // namespace varkonda::teszt
