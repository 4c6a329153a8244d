// One HTTP session with the webmail: a libcurl easy handle with its cookie store.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <stdexcept>

namespace varkonda {

// The browser identity sent on every request.
inline constexpr char UA[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0";

// A request that did not complete: name resolution, connection, TLS, time-out, too many redirects.
// what() is the HTTP client's description of the failure.
class HttpHiba : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpValasz {
    long status = 0;
    QByteArray body;        // content coding already removed
    QByteArray contentType; // the Content-Type header of the last response, as sent
    QString finalUrl;       // URL of the last request of the redirect chain

    // The body as page text (charset of Content-Type, else by media type, else detected).
    QString szoveg() const;
    // Media type without parameters, lower case ("text/html").
    QByteArray mediaType() const;
};

using Fejlecek = QList<QPair<QByteArray, QByteArray>>;

class HttpMunkamenet {
public:
    // caFajl: trusted CA bundle in PEM; empty means the system's trust store.
    explicit HttpMunkamenet(const QString& caFajl = {});
    ~HttpMunkamenet();
    HttpMunkamenet(const HttpMunkamenet&) = delete;
    HttpMunkamenet& operator=(const HttpMunkamenet&) = delete;

    // Both throw HttpHiba when the request fails; no status is a failure by itself.
    // timeoutSec bounds the connection set-up and each wait for data, not the whole exchange.
    HttpValasz get(const QString& url, int timeoutSec, const Fejlecek& fejlecek = {});
    HttpValasz post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                    int timeoutSec);

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

// Decodes a body to text following the page-text rules: charset of the Content-Type, else
// ISO-8859-1 for text/*, UTF-8 for JSON, else detection. Undecodable bytes become U+FFFD.
QString oldal_szoveg(const QByteArray& body, const QByteArray& contentType);

// application/x-www-form-urlencoded: letters, digits, "_.-~" as themselves, space as "+",
// every other UTF-8 byte as %XX with upper-case hex.
QByteArray urlenc(const QString& s);
QByteArray urlenc_form(const QList<QPair<QString, QString>>& mezok);

} // namespace varkonda
