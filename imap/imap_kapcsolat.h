// A small IMAP4rev1 dialogue over TLS (from the first byte, or after STARTTLS), in blocking mode
// on the calling thread.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include "alap/megszakitas.h"
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

// The connection failed: name resolution, refusal, TLS or certificate check, time-out, a reply
// that breaks the protocol, or the server closing the connection (szerver_zarta).
// what() is a Hungarian description for the user.
class ImapHiba : public std::runtime_error {
public:
    explicit ImapHiba(const QString& leiras, bool szerver_zarta = false, bool halozati = false);
    bool szerver_zarta() const { return zarta; }
    // The connection could not be made for a reason of the network (no name, refused, no
    // answer), which passes by itself more often than not; not a certificate or a protocol fault.
    bool halozati() const { return halozat; }

private:
    bool zarta;
    bool halozat;
};

struct ImapValasz {
    QByteArray allapot; // "OK", "NO", "BAD"; for the greeting also "BYE", "PREAUTH"
    QString szoveg;     // the response text after the status, response code included
    bool ok() const { return allapot == "OK"; }
};

// How a literal may be sent, as the server announced: only after its continuation request
// (Szinkron), without waiting up to 4096 bytes (LITERAL-), or always without waiting (LITERAL+).
enum class ImapLiteral { Szinkron, Minusz, Plusz };
// From the capability names: LITERAL+ over LITERAL-, else none.
ImapLiteral literal_mod(const QByteArrayList& kepessegek);

// How the connection is encrypted: TLS from the first byte (port 993), or a plain connection
// that STARTTLS turns into TLS before anything else is said (port 143). Never unencrypted.
enum class ImapTls { Implicit, Starttls };

class ImapKapcsolat {
public:
    // caFajl: a PEM file with the only authority to trust; empty means the system's trust store.
    // idokorlatMs bounds every single wait for the server.
    ImapKapcsolat(const QString& host, quint16 port, const QString& caFajl = {}, int idokorlatMs = 60000,
                  ImapTls tls = ImapTls::Implicit);
    ~ImapKapcsolat();
    ImapKapcsolat(const ImapKapcsolat&) = delete;
    ImapKapcsolat& operator=(const ImapKapcsolat&) = delete;

    // TCP connection and TLS handshake with SNI, certificate and host-name check. With STARTTLS
    // the greeting is read first; a greeting other than OK is kept for udvozles() and the
    // connection stays unencrypted, to be closed: nothing more is sent on it.
    void kapcsolodj();
    // The server's untagged greeting.
    ImapValasz udvozles();
    // Mailbox names and quoted strings may carry UTF-8 (after ENABLE UTF8=ACCEPT).
    void utf8_engedve(bool be);
    // Whether the literal of the last APPEND went out whole: a connection lost after that may
    // have stored the message.
    bool literal_elment() const;
    // One command without tag and line end, e.g. "CREATE Citromail"; reads up to its tagged
    // answer. The untagged responses on the way stay readable until the next command.
    // With literalokkal the literals of its untagged responses are kept (FETCH of headers).
    ImapValasz parancs(const QByteArray& sor, bool literalokkal = false);
    // Several commands at once, their answers read in order: one round trip for them all. Each
    // answer comes with the untagged responses between it and the answer before. For commands
    // that a server answers in the order sent and that carry no literal (CREATE, SUBSCRIBE,
    // EXAMINE). The untagged responses of them all stay readable in nem_cimkezett().
    struct Kotegben {
        ImapValasz valasz;
        QByteArrayList nem_cimkezett;
    };
    std::vector<Kotegben> parancsok(const QByteArrayList& sorok);
    // The untagged responses of the last command, without "* " and line end, literals left out.
    const QByteArrayList& nem_cimkezett() const;
    // The literals of each untagged response, in step with nem_cimkezett(), when asked for.
    const std::vector<QByteArrayList>& literalok() const;
    // Whether the last command, or a command still in flight, met an untagged BYE: the server
    // is about to hang up.
    bool bucsuzott() const;
    // The text of that BYE (response code included), when there was one.
    std::optional<QString> bucsu() const;
    // How APPEND sends its literal; Szinkron until told otherwise.
    void literal(ImapLiteral mod);
    // APPEND of a message, waiting for its answer. cimke is an IMAP string (imap_sztring),
    // zaszlok a flag list, datum a quoted date-time or empty; uzenet is sent as it is.
    ImapValasz append(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                      const QByteArray& uzenet);
    // APPEND without waiting for its answer, so that several are in flight: returns its tag.
    // A literal that must wait for the continuation request waits for it (reading the answers
    // of earlier commands on the way); a non-synchronising one goes out with the line. A
    // server that refuses before the literal has answered by the time this returns.
    QByteArray append_kuld(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                           const QByteArray& uzenet);
    // The same without waiting for the continuation request either: a literal that needs one
    // goes when it comes, in whichever later call reads from the connection. Until then
    // folytatasra_var() is true, and the next command waits for it first.
    QByteArray append_kezd(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                           const QByteArray& uzenet);
    // Whether a literal of this many bytes must wait for a continuation request here.
    bool folytatasra_kell(qint64 meret) const;
    // A literal waits for its continuation request.
    bool folytatasra_var() const;
    // Reads until the waiting literal has gone, or its command was refused without it.
    void folytatasig();
    // Reads what has arrived without waiting: answers kept, a waiting literal sent when asked for.
    void beolvas();
    // The tagged answer of a command sent with append_kuld, waited for; the answers of others
    // that come first are kept for them.
    ImapValasz valaszra_var(const QByteArray& tag);
    // The same for at most ms: no value when it has not come by then. A connection that ends
    // meanwhile throws as above, the answers read before its end kept.
    std::optional<ImapValasz> valaszra_var(const QByteArray& tag, int ms);
    // The same without waiting: reads what has arrived, and gives the answer if it is there.
    std::optional<ImapValasz> valasz_ha_van(const QByteArray& tag);
    // AUTHENTICATE with one initial response (kezdo, unencoded): on the command line where the
    // server takes it there (saslIr), else after its first continuation request. A challenge
    // after that is the server's account of a failure; it is answered with hibara (XOAUTH2
    // wants an empty response, OAUTHBEARER a ^A) and kept, decoded, for sasl_hiba(). Returns
    // the tagged answer. Nothing of kezdo ever appears in an error.
    ImapValasz hitelesit(const QByteArray& mechanizmus, const QByteArray& kezdo, bool saslIr, const QByteArray& hibara);
    // The failure challenge of the last hitelesit(), decoded (often JSON); empty when none came.
    QByteArray sasl_hiba() const;
    // LOGOUT; any answer is fine, and so is the server closing the connection after its BYE.
    void kijelentkezes();
    // Closes the connection without LOGOUT.
    void bont();
    // Milliseconds since anything was last sent or read.
    qint64 tetlen_ms() const;
    // False once the connection is lost or closed; it is never opened again.
    bool el() const;
    // Asked while any wait for the server lasts; true ends the wait with Megszakitva, and the
    // connection with it.
    void megszakito(Megszakito m);

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

// Where IMAP responses are read from: the TLS connection, or bytes in memory. Reading the
// responses apart from the socket lets them be tested on any bytes a server might send.
class ImapBemenet {
public:
    virtual ~ImapBemenet() = default;
    virtual bool van_sor() = 0;               // a whole line, line end included, is waiting
    virtual qint64 varakozo() = 0;            // bytes waiting
    virtual QByteArray sort_olvas() = 0;      // one waiting line with its line end
    virtual QByteArray olvas(qint64 max) = 0; // at most max waiting bytes
    virtual qint64 atugor(qint64 max) = 0;    // drops at most max waiting bytes, says how many
    // Waits until more bytes are waiting; throws ImapHiba when none will come.
    virtual void tobbre_var() = 0;
};

// One response: a line without its line end and, when it ends in a literal {n}, the literal's
// bytes (kept in `tartalom` when given and not too large, else dropped) and the rest of the
// response after it. Throws ImapHiba on a line or response too long to be IMAP.
QByteArray imap_valasz(ImapBemenet& be, QByteArrayList* tartalom = nullptr);

// The tagged answer of the command sent with tag, from a response that is neither untagged nor
// a continuation request; no value when it is not one (another tag, an unknown status).
std::optional<ImapValasz> imap_cimkezett(const QByteArray& valasz, const QByteArray& tag);

// An IMAP astring: the text itself when it is a valid atom, else a quoted string.
// Throws std::invalid_argument on CR, LF, NUL and bytes outside ASCII: such a text is never sent.
QByteArray imap_sztring(const QByteArray& s);
// Always a quoted string, with a backslash before each backslash and double quote; same refusals.
QByteArray imap_idezett(const QByteArray& s);
// A quoted string that may hold UTF-8 (a server that accepted UTF8=ACCEPT); CR, LF and NUL refused.
QByteArray imap_idezett_utf8(const QByteArray& s);
// Every line ending (CR LF, lone CR, lone LF) as CR LF, nothing else changed.
QByteArray crlf(const QByteArray& nyers);
// The capability names of a CAPABILITY answer: the untagged CAPABILITY responses and a
// [CAPABILITY ...] response code in the tagged answer, upper-cased.
QByteArrayList kepessegek(const QByteArrayList& nem_cimkezett, const ImapValasz& valasz);

} // namespace varkonda
