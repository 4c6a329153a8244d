// A small IMAP4rev1 dialogue over implicit TLS, in blocking mode on the calling thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

namespace varkonda {

// The connection failed (network, TLS, time-out, closed by the server).
class ImapHiba : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImapValasz {
    QByteArray allapot; // "OK", "NO", "BAD"
    QString szoveg;     // the response text after the status
    bool ok() const { return allapot == "OK"; }
};

class ImapKapcsolat {
public:
    // caFajl: trusted CA bundle in PEM; empty means the system's trust store.
    ImapKapcsolat(const QString& host, quint16 port, const QString& caFajl = {}, int idokorlatMs = 60000);
    ~ImapKapcsolat();

    // TLS handshake with certificate and host-name check; throws ImapHiba.
    void kapcsolodj();
    // The untagged greeting (throws ImapHiba when the connection closes first).
    ImapValasz udvozles();
    // One command; untagged responses are read and kept for the caller until the next command.
    ImapValasz parancs(const QByteArray& sor);
    QByteArrayList utolso_nem_cimkezett() const;
    // APPEND with a synchronising literal.
    ImapValasz append(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                      const QByteArray& uzenet);
    bool el() const;

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

// IMAP string: atom when possible, else quoted. Throws std::invalid_argument on CR, LF, NUL.
QByteArray imap_sztring(const QByteArray& s);

} // namespace varkonda
