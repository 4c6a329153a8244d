// One HTTP session with the webmail: a shared cookie store and a pool of keep-alive
// connections, driven by one libcurl multi handle. Requests run one at a time (get, post) or
// several at once (indit, halad).
#pragma once

#include "alap/megszakitas.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

// The browser identity sent on every request.
inline constexpr char UA[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0";

// A request that did not complete: name resolution, connection, TLS, time-out, too many
// redirects, a refused redirect, an answer beyond the bounds. what() is the description.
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

// What one answer may cost. A body past meret_max (after decoding), or an exchange that lasts
// longer than ido_alap_s plus one second for every ido_bajt_per_s bytes received, fails as that
// request. The defaults allow any real message on a slow line and stop an endless answer.
struct HttpHatarok {
    std::uint64_t meret_max = std::uint64_t(1) << 30;
    int ido_alap_s = 600;
    std::uint64_t ido_bajt_per_s = 16 * 1024;
};

class HttpMunkamenet {
public:
    // caFajl: trusted CA bundle in PEM; empty means the system's trust store.
    explicit HttpMunkamenet(const QString& caFajl = {}, HttpHatarok hatarok = {});
    ~HttpMunkamenet();
    HttpMunkamenet(const HttpMunkamenet&) = delete;
    HttpMunkamenet& operator=(const HttpMunkamenet&) = delete;

    // Both throw HttpHiba when the request fails and Megszakitva when the abort check says so;
    // no status is a failure by itself. timeoutSec bounds the connection set-up and each wait
    // for data; the bounds above limit the whole exchange.
    HttpValasz get(const QString& url, int timeoutSec, const Fejlecek& fejlecek = {});
    HttpValasz post(const QString& url, const QByteArray& body, const QByteArray& contentType, int timeoutSec);

    // Asked while any request of this session waits; empty: never.
    void megszakito(Megszakito m);

    // Several requests at once. Each gets a connection of its own, up to `kapcsolatok`
    // connections to one host; the cookies are shared by all.
    using KeresId = std::uint64_t;
    struct Befejezett {
        KeresId id = 0;
        std::optional<HttpValasz> valasz; // set when the exchange completed
        QString hiba;                     // the description otherwise
    };
    void kapcsolatok(int n);
    KeresId indit(const QString& url, int timeoutSec, const Fejlecek& fejlecek = {});
    // The same as a POST of body.
    KeresId indit_post(const QString& url, const QByteArray& body, const QByteArray& contentType, int timeoutSec,
                       const Fejlecek& fejlecek = {});
    // Drives the running requests for at most ms milliseconds, returning as soon as at least
    // one has ended; returns the ended ones. Throws Megszakitva when the abort check says so
    // (the requests then keep running until dropped).
    std::vector<Befejezett> halad(int ms);
    // Drives the running requests until this one has ended, and returns its answer as get does;
    // the others that end meanwhile wait for a later halad().
    HttpValasz var(KeresId id);
    void elvet(KeresId id);
    // Drops every request started with indit(), running or ended but not yet taken, with what
    // it had received.
    void elvet_mind();
    std::size_t futo() const;
    // From any thread: a halad() that waits returns at once, so that its caller can start
    // more requests.
    void felebreszt();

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
