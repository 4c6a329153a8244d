// A scripted IMAP server over TLS for the faults a real server won't make on demand: it greets,
// then hands every command line to a handler that says what to answer. Keeps every command
// (with its literal) for the test to inspect.
#pragma once

#include "tls_kiszolgalo.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace varkonda::teszt {

struct ImapParancs {
    QByteArray sor; // the command line without CR LF, literal size included
    QByteArray tag;
    QByteArray nev;                 // the command name, upper case
    QByteArray args;                // everything after the name; a non-synchronising literal's size as {n}
    bool nem_szinkron = false;      // the literal came as {n+}, without a continuation request
    int kapcsolat = 0;              // which connection it came on, from 1
    QByteArray literal;             // APPEND: the bytes that followed the continuation (without the final CR LF)
    bool literal_vege_crlf = false; // the literal was followed by CR LF
};

struct ImapLepes {
    // "{tag}" stands for the command's tag. Sent after the literal, when there is one.
    QByteArray valasz;
    // For a command with a literal: false answers at once without asking for it (a
    // non-synchronising literal is read all the same, as it follows the line unasked).
    bool folytatas = true;
    QByteArray folytatas_sor = "+ Ready for literal data\r\n";
    bool bont = false; // close the connection after valasz (or right away when it is empty)

    static ImapLepes ok(const QByteArray& elotte = {}) { return {elotte + "{tag} OK kesz\r\n"}; }
    static ImapLepes no(const QByteArray& szoveg, bool folytatas = true)
    {
        return {"{tag} NO " + szoveg + "\r\n", folytatas};
    }
    static ImapLepes bontas() { return {{}, false, {}, true}; }
    // For a command with a literal: the answer is made by the server's Utana once the literal
    // has come (a server that looks at what it stores).
    static ImapLepes utana() { return {"{utana}"}; }
};

class ImapSzkript {
public:
    using Kezelo = std::function<ImapLepes(const ImapParancs&)>;
    // The answers of a willing server: CAPABILITY lists IMAP4rev1 and LITERAL+, everything
    // else is OK, LOGOUT says BYE and closes.
    static ImapLepes alap(const ImapParancs& p);
    // The same without LITERAL+: every literal waits for its continuation request.
    static ImapLepes szinkron(const ImapParancs& p);

    explicit ImapSzkript(Kezelo kezelo = alap, QByteArray udvozles = "* OK [CAPABILITY IMAP4rev1] Szkript kesz\r\n",
                         QString cert = {}, QString kulcs = {});

    quint16 port() const { return srv.port(); }
    std::vector<ImapParancs> parancsok();
    // The command names in order ("LOGIN", "CREATE", ...).
    std::vector<QByteArray> nevek();
    int kapcsolatok() const { return srv.kapcsolatok(); }
    using Utana = std::function<QByteArray(const ImapParancs&)>;
    void utana(Utana u)
    {
        std::lock_guard l(m);
        literal_utan = std::move(u);
    }

private:
    void kiszolgal(QSslSocket& s);
    Kezelo kezelo;
    Utana literal_utan;
    QByteArray udvozles;
    std::atomic<int> kapcsolat_db{0};
    std::mutex m;
    std::vector<ImapParancs> lista;
    TlsKiszolgalo srv;
};

} // namespace varkonda::teszt
