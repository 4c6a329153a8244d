// A scripted TLS server on a loopback port for tests: every connection runs the handler on a
// thread of its own with a blocking QSslSocket. Also serves faults a real server won't make.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSslSocket;

namespace varkonda::teszt {

class TlsKiszolgalo {
public:
    using Kezelo = std::function<void(QSslSocket&)>;
    // cert/kulcs: PEM files; empty means the test CA's localhost certificate. With
    // titkositva false the handler gets the connection in the clear (a STARTTLS server), and
    // starts the encryption itself when it wants to.
    explicit TlsKiszolgalo(Kezelo kezelo, QString cert = {}, QString kulcs = {}, bool titkositva = true);
    ~TlsKiszolgalo();

    quint16 port() const { return port_; }
    int kapcsolatok() const { return kapcsolatok_.load(); }

private:
    void fut();
    Kezelo kezelo_;
    QString cert_, kulcs_;
    bool titkositva_;
    quint16 port_ = 0;
    std::atomic<bool> allj_{false};
    std::atomic<int> kapcsolatok_{0};
    std::thread szal_;
    std::mutex m_;
    std::vector<std::thread> kapcsolat_szalak_;
    std::atomic<bool> kesz_{false};
};

// Reads one line up to LF (LF included) with a time-out; empty when the peer closed.
QByteArray sort_olvas(QSslSocket& s, int ms = 10000);
// Reads exactly n bytes; fewer when the peer closed.
QByteArray olvas(QSslSocket& s, qint64 n, int ms = 10000);
void ir(QSslSocket& s, const QByteArray& adat);
// Turns a connection served in the clear into TLS with the test CA's localhost certificate;
// false when the handshake failed.
bool titkosit(QSslSocket& s);

} // namespace varkonda::teszt
