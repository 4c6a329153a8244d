/*
 * Accepts loopback connections on one thread and serves each on another, where the caller's
 * handler talks through a blocking socket. The accept thread passes on only raw descriptors, so
 * each connection's socket is created on the thread that uses it. The read helpers wait in short
 * slices and watch the server's stop flag, so the destructor can join the threads without sitting
 * out their time-outs.
 */
#include "tls_kiszolgalo.h"

#include "teszt_ca.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <condition_variable>

namespace varkonda::teszt {

namespace {

// The stop flag of the server whose connection this thread serves: waits end early once the
// server is being destroyed, so a client that keeps its connection open costs no time-out.
thread_local const std::atomic<bool>* g_allj = nullptr;

// Waits in slices of at most 100 ms (ms = 250 gives 100, 100 and 50) and checks the connection and
// the stop flag after each. On a thread that serves no connection g_allj is null and is skipped.
bool varj_olvasasra(QSslSocket& s, int ms)
{
    for (int eltelt = 0; eltelt < ms; eltelt += 100) {
        if (s.waitForReadyRead(std::min(100, ms - eltelt)))
            return true;
        if (s.state() != QAbstractSocket::ConnectedState || (g_allj && g_allj->load()))
            return false;
    }
    return false;
}

// Under Wine, Schannel fails as a TLS server: a relay on the host (VARKONDA_TLS_KOZVETITO, the
// port of scripts/windows.d/tls_kozvetito.py) then speaks TLS with our certificate and hands each
// connection on in plain TCP. Returns the port the clients use, 0 without a relay; the relay
// serves while `keres` stays open.
quint16 kozvetito(QTcpSocket& keres, const QString& cert, const QString& kulcs, quint16 sima)
{
    const QByteArray port = qgetenv("VARKONDA_TLS_KOZVETITO");
    if (port.isEmpty())
        return 0;
    QFile cf(cert), kf(kulcs);
    cf.open(QIODevice::ReadOnly);
    kf.open(QIODevice::ReadOnly);
    const QByteArray c = cf.readAll(), k = kf.readAll();
    keres.connectToHost(QHostAddress::LocalHost, port.toUShort());
    if (!keres.waitForConnected(10000))
        qFatal("the TLS relay does not answer on port %s", port.constData());
    // The lengths mark where the certificate ends and the key begins: sizes 600 and 240 with port
    // 40001 give "TLS 600 240 40001", a line feed and 840 bytes.
    keres.write("TLS " + QByteArray::number(c.size()) + ' ' + QByteArray::number(k.size()) + ' ' +
                QByteArray::number(sima) + '\n' + c + k);
    while (!keres.canReadLine())
        if (!keres.waitForReadyRead(10000))
            qFatal("the TLS relay did not give a port");
    return quint16(keres.readLine().trimmed().toUShort());
}

void tls_beallit(QSslSocket& s, const QString& cert, const QString& kulcs)
{
    QFile cf(cert), kf(kulcs);
    cf.open(QIODevice::ReadOnly);
    kf.open(QIODevice::ReadOnly);
    s.setLocalCertificate(QSslCertificate(cf.readAll()));
    // The algorithm is stated, not detected, so a caller's own key file has to be EC too.
    s.setPrivateKey(QSslKey(kf.readAll(), QSsl::Ec));
    s.setPeerVerifyMode(QSslSocket::VerifyNone);
}

class Figyelo : public QTcpServer {
public:
    // Descriptors accepted since the accept loop last cleared the list.
    std::vector<qintptr> uj;

protected:
    void incomingConnection(qintptr fd) override { uj.push_back(fd); }
};

} // namespace

// cert and kulcs fall back separately, so give both or neither to keep them a pair. Returns only
// once port_ is set.
TlsKiszolgalo::TlsKiszolgalo(Kezelo kezelo, QString cert, QString kulcs, bool titkositva)
    : kezelo_(std::move(kezelo)), cert_(cert.isEmpty() ? teszt_ca().cert : cert),
      kulcs_(kulcs.isEmpty() ? teszt_ca().kulcs : kulcs), titkositva_(titkositva)
{
    std::mutex m;
    std::condition_variable cv;
    szal_ = std::thread([this, &m, &cv] {
        Figyelo f;
        f.listen(QHostAddress::LocalHost, 0);
        QTcpSocket keres;
        const quint16 tls_port = titkositva_ ? kozvetito(keres, cert_, kulcs_, f.serverPort()) : 0;
        const bool kozvetitve = tls_port != 0;
        {
            std::lock_guard l(m);
            port_ = kozvetitve ? tls_port : f.serverPort();
            kesz_ = true;
        }
        cv.notify_one();
        while (!allj_) {
            f.waitForNewConnection(50);
            for (qintptr fd : f.uj) {
                // Counted before the handshake, so connections that fail it are included.
                ++kapcsolatok_;
                std::lock_guard l(m_);
                kapcsolat_szalak_.emplace_back([this, fd, kozvetitve] {
                    g_allj = &allj_;
                    QSslSocket s;
                    if (!s.setSocketDescriptor(fd))
                        return;
                    if (!kozvetitve && titkositva_) {
                        tls_beallit(s, cert_, kulcs_);
                        s.startServerEncryption();
                        if (!s.waitForEncrypted(10000))
                            return;
                    }
                    kezelo_(s);
                    s.flush();
                    // Sends what the handler left buffered before closing, and gives up when a
                    // wait fails.
                    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(2000)) {
                    }
                    s.disconnectFromHost();
                    if (s.state() != QAbstractSocket::UnconnectedState)
                        s.waitForDisconnected(1000);
                });
            }
            f.uj.clear();
        }
    });
    std::unique_lock l(m);
    cv.wait(l, [this] { return kesz_.load(); });
}

// The flag comes first, or the accept loop would not end. After that thread is joined no
// connection thread can be added, so the loop below reaches all of them. A handler blocked outside
// the read helpers delays this until it returns.
TlsKiszolgalo::~TlsKiszolgalo()
{
    allj_ = true;
    szal_.join();
    std::lock_guard l(m_);
    for (auto& t : kapcsolat_szalak_)
        t.join();
}

// ms limits each wait, not the whole line. A line cut short by a time-out, a stop or a close comes
// back without its LF.
QByteArray sort_olvas(QSslSocket& s, int ms)
{
    while (!s.canReadLine()) {
        if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0)
            return {};
        if (!varj_olvasasra(s, ms))
            return s.readAll();
    }
    return s.readLine();
}

QByteArray olvas(QSslSocket& s, qint64 n, int ms)
{
    QByteArray b;
    while (b.size() < n) {
        if (s.bytesAvailable() == 0 && !varj_olvasasra(s, ms))
            break;
        // Asks only for what is missing: with n = 10 and 6 read, 4 more. Later bytes stay buffered
        // for the next call.
        b += s.read(n - b.size());
    }
    return b;
}

// Blocks until the buffer is empty; a failed wait ends it without telling the caller.
void ir(QSslSocket& s, const QByteArray& adat)
{
    s.write(adat);
    s.flush();
    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(5000)) {
    }
}

// Uses the test CA's certificate even if the server was constructed with another.
bool titkosit(QSslSocket& s)
{
    tls_beallit(s, teszt_ca().cert, teszt_ca().kulcs);
    s.startServerEncryption();
    return s.waitForEncrypted(10000);
}

} // namespace varkonda::teszt
