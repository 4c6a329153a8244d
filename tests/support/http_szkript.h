// A scripted HTTPS server: each request goes to a handler that answers with status,
// headers and body. Keeps every request for the test to inspect.
#pragma once

#include "tls_kiszolgalo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace varkonda::teszt {

struct Keres {
    QByteArray modszer;                    // GET, POST
    QByteArray cel;                        // request target: path and query
    QMap<QByteArray, QByteArray> fejlecek; // names in lower case
    QByteArray body;
    QByteArray fejlec(const QByteArray& nev) const { return fejlecek.value(nev.toLower()); }
};

struct Valasz {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> fejlecek;
    QByteArray body;
    bool bont = false; // close the connection without answering
    int tart_ms = 0;   // after the answer, hold the connection this long without a word (a stalled answer)

    static Valasz szoveg(const QByteArray& body, const QByteArray& tipus = "text/html; charset=UTF-8", int status = 200)
    {
        return {status, {{"Content-Type", tipus}}, body, false, 0};
    }
    static Valasz atiranyit(int status, const QByteArray& hova)
    {
        return {status, {{"Location", hova}, {"Content-Length", "0"}}, {}, false, 0};
    }
};

class HttpSzkript {
public:
    using Kezelo = std::function<Valasz(const Keres&)>;
    explicit HttpSzkript(Kezelo kezelo, QString cert = {}, QString kulcs = {});

    QString base() const;    // "https://localhost:PORT/"
    QString base_ip() const; // "https://127.0.0.1:PORT/"
    quint16 port() const { return srv.port(); }
    std::vector<Keres> keresek();
    // Connections held open after their answer (tart_ms) that the client has not closed yet.
    int tartott() const { return tartva.load(); }

private:
    std::atomic<int> tartva{0};
    Kezelo kezelo;
    std::mutex m;
    std::vector<Keres> lista;
    TlsKiszolgalo srv;
};

} // namespace varkonda::teszt
