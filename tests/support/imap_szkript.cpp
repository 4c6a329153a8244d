/*
 * Plays the server side of an IMAP conversation, one call of kiszolgal per connection: greet, read
 * a command line, ask the handler for a step, take in the literal, record the command, answer. The
 * handler decides before the literal has arrived, so an answer that depends on those bytes comes
 * from the Utana callback instead. The command list and that callback are shared with the test and
 * guarded by one mutex.
 */
#include "imap_szkript.h"

#include <QSslSocket>

namespace varkonda::teszt {

ImapLepes ImapSzkript::alap(const ImapParancs& p)
{
    if (p.nev == "CAPABILITY")
        return ImapLepes::ok("* CAPABILITY IMAP4rev1 LITERAL+\r\n");
    if (p.nev == "LOGOUT")
        return {"* BYE viszlat\r\n{tag} OK kilepve\r\n", true, {}, true};
    return ImapLepes::ok();
}

ImapLepes ImapSzkript::szinkron(const ImapParancs& p)
{
    if (p.nev == "CAPABILITY")
        return ImapLepes::ok("* CAPABILITY IMAP4rev1\r\n");
    return alap(p);
}

ImapSzkript::ImapSzkript(Kezelo k, QByteArray u, QString cert, QString kulcs)
    : kezelo(std::move(k)), udvozles(std::move(u)), srv([this](QSslSocket& s) { kiszolgal(s); }, cert, kulcs)
{
}

std::vector<ImapParancs> ImapSzkript::parancsok()
{
    std::lock_guard l(m);
    return lista;
}

std::vector<QByteArray> ImapSzkript::nevek()
{
    std::vector<QByteArray> ki;
    // Walks the copy made by parancsok(), which takes the lock itself; holding m here as well
    // would deadlock.
    for (const auto& p : parancsok())
        ki.push_back(p.nev);
    return ki;
}

void ImapSzkript::kiszolgal(QSslSocket& s)
{
    const int sorszam = ++kapcsolat_db;
    if (udvozles.isEmpty())
        return;
    ir(s, udvozles);
    for (;;) {
        QByteArray sor = sort_olvas(s, 30000);
        if (!sor.endsWith('\n'))
            return;
        while (sor.endsWith('\n') || sor.endsWith('\r'))
            sor.chop(1);

        ImapParancs p;
        p.kapcsolat = sorszam;
        qint64 literal = -1;
        if (sor.endsWith('}')) {
            const qsizetype nyit = sor.lastIndexOf('{');
            QByteArray szam = sor.mid(nyit + 1, sor.size() - nyit - 2);
            p.nem_szinkron = szam.endsWith('+');
            if (p.nem_szinkron)
                szam.chop(1);
            bool ok = false;
            const qint64 n = szam.toLongLong(&ok);
            if (nyit >= 0 && ok) {
                literal = n;
                // Drops the plus so handlers see one form: with "A1 APPEND X {12+}" args becomes
                // "X {12}" and literal is 12.
                sor = sor.left(nyit + 1) + szam + '}';
            } else {
                p.nem_szinkron = false;
            }
        }
        p.sor = sor;
        const QList<QByteArray> reszek = sor.split(' ');
        p.tag = reszek.value(0);
        p.nev = reszek.value(1).toUpper();
        p.args = sor.mid(p.tag.size() + p.nev.size() + 2);

        const ImapLepes lepes = kezelo(p);
        if (literal >= 0 && (lepes.folytatas || p.nem_szinkron)) {
            if (!p.nem_szinkron)
                ir(s, lepes.folytatas_sor);
            // A refused synchronising literal is skipped, since the client was never told to send
            // it.
            p.literal = olvas(s, literal, 30000);
            p.literal_vege_crlf = olvas(s, 2, 30000) == "\r\n";
        }
        {
            // Recorded before the answer goes out, so a client that has its answer finds the
            // command already listed.
            std::lock_guard l(m);
            lista.push_back(p);
        }
        // Copied under the lock but called outside it, so the callback may itself call
        // parancsok().
        Utana utan;
        if (lepes.valasz == "{utana}") {
            std::lock_guard l(m);
            utan = literal_utan;
        }
        const QByteArray valasz = utan ? utan(p) : lepes.valasz;
        if (!valasz.isEmpty())
            ir(s, QByteArray(valasz).replace("{tag}", p.tag));
        if (lepes.bont) {
            // What the client sent on meanwhile (uploads in flight) is read and dropped before
            // the close: closing over unread bytes would reset the connection and lose the
            // last answer on its way, which a server that hangs up in good order does not.
            while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(200))
                s.readAll();
            return;
        }
    }
}

} // namespace varkonda::teszt
