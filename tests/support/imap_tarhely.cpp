/*
 * Answers IMAP commands from folders held in memory, so that a message stored by one connection
 * can be read back by another. operator() answers a command line; for APPEND it returns utana(),
 * and tarol stores the message once its literal has come. The folders and each connection's
 * selection are shared between connections and guarded by m, while soros guards just the tickets
 * and counts by which APPENDs wait for each other. Nothing removes a message, so its place in the
 * folder, counted from 1, serves as both its number and its uid.
 */
#include "imap_tarhely.h"

#include "level/belso_datum.h"
#include "level/fejlec.h"

#include <QDateTime>
#include <QRegularExpression>
#include <chrono>
#include <thread>

namespace varkonda::teszt {

namespace {

// One astring from the front of s: an atom, or a quoted string unescaped; s keeps the rest.
QByteArray szo(QByteArray& s)
{
    s = s.trimmed();
    QByteArray ki;
    qsizetype i = 0;
    if (s.startsWith('"')) {
        for (i = 1; i < s.size() && s[i] != '"'; ++i) {
            // The backslash is dropped and the byte after it kept, so an escaped quote does not
            // end the string: "a\"b" gives a"b.
            if (s[i] == '\\' && i + 1 < s.size())
                ++i;
            ki += s[i];
        }
        // Steps over the closing quote; a space after it stays in s until the next call trims it.
        s = s.mid(i + 1);
        return ki;
    }
    while (i < s.size() && s[i] != ' ')
        ki += s[i++];
    s = s.mid(i);
    return ki;
}

// The message numbers of a set such as "3:*" or "1,4,7" in a folder of n messages.
std::vector<qint64> sorszamok(const QByteArray& halmaz, qint64 n)
{
    std::vector<qint64> ki;
    for (const QByteArray& resz : halmaz.split(',')) {
        const qsizetype k = resz.indexOf(':');
        const qint64 tol = resz.left(k < 0 ? resz.size() : k).toLongLong();
        const QByteArray ig_s = k < 0 ? resz : resz.mid(k + 1);
        const qint64 ig = ig_s == "*" ? n : ig_s.toLongLong();
        // A lone number is a range of one. Capping at n drops what lies beyond the folder: with 5
        // messages "3:*" gives 3, 4, 5 and "1,4,7" gives 1 and 4.
        for (qint64 i = tol; i <= std::min(ig, n); ++i)
            ki.push_back(i);
    }
    return ki;
}

QByteArray literal(const QByteArray& b)
{
    return '{' + QByteArray::number(b.size()) + "}\r\n" + b;
}

// The named fields of a header section, as stored (folded lines kept), and the empty line.
QByteArray mezok(const QByteArray& fej, const QByteArrayList& nevek)
{
    QByteArray ki;
    bool kell = false;
    for (const QByteArray& sor : fej.split('\n')) {
        if (sor.isEmpty() || sor == "\r")
            continue;
        // A line that starts with a space or tab continues the field above it, so kell keeps its
        // value from there. The names in nevek must be in upper case to match.
        if (sor[0] != ' ' && sor[0] != '\t') {
            const QByteArray nev = sor.left(sor.indexOf(':')).trimmed().toUpper();
            kell = nevek.contains(nev);
        }
        if (kell)
            ki += sor + '\n';
    }
    return ki + "\r\n";
}

} // namespace

std::vector<ImapTarolt> ImapTarhely::levelek(const QByteArray& mappa)
{
    // The result is a copy made under the lock, so it stays as it is while connections go on
    // storing.
    std::lock_guard l(m);
    return mappak[mappa];
}

// Called with m already held by operator(); it must not lock m again, as a std::mutex cannot be
// taken twice by one thread.
QByteArray ImapTarhely::fetch(const QByteArray& mappa, const QByteArray& args, bool uid)
{
    const std::vector<ImapTarolt>& t = mappak[mappa];
    QByteArray a = args;
    const QByteArray halmaz = szo(a);
    const QByteArray mit = a.trimmed().toUpper();
    QByteArray ki;
    for (qint64 i : sorszamok(halmaz, qint64(t.size()))) {
        const ImapTarolt& u = t[std::size_t(i - 1)];
        const qsizetype vege = u.bajtok.indexOf("\r\n\r\n");
        // The 4 bytes added keep the empty line with the header. A message without one counts as
        // header as a whole.
        const QByteArray fej = vege < 0 ? u.bajtok : u.bajtok.left(vege + 4);
        QByteArrayList reszek;
        if (uid)
            reszek << "UID " + QByteArray::number(i);
        if (mit.contains("FLAGS"))
            reszek << "FLAGS (" + u.zaszlok.join(' ') + ')';
        if (mit.contains("INTERNALDATE"))
            reszek << "INTERNALDATE " + (u.datum.isEmpty() ? QByteArray("\"01-Jan-2000 00:00:00 +0000\"") : u.datum);
        if (mit.contains("RFC822.SIZE"))
            reszek << "RFC822.SIZE " + QByteArray::number(u.bajtok.size());
        if (mit.contains("HEADER.FIELDS (MESSAGE-ID DATE)"))
            reszek << "BODY[HEADER.FIELDS (MESSAGE-ID DATE)] " + literal(mezok(fej, {"MESSAGE-ID", "DATE"}));
        else if (mit.contains("BODY.PEEK[HEADER]"))
            reszek << "BODY[HEADER] " + literal(fej);
        ki += "* " + QByteArray::number(i) + " FETCH (" + reszek.join(' ') + ")\r\n";
    }
    return ki;
}

QByteArray ImapTarhely::tarol(const ImapParancs& p)
{
    if (sz.soros_ms > 0) {
        std::unique_lock egyenkent(soros);
        const quint64 jegy = soros_kovetkezo++;
        // The ticket is checked again at each waking, since notify_all wakes the waiters of later
        // tickets too.
        soros_cv.wait(egyenkent, [&] { return soros_soron == jegy; });
        // Another connection has an APPEND under way: the folder is contended.
        bool tolong = false;
        for (const auto& [k, db] : soros_aktiv)
            tolong = tolong || (k != p.kapcsolat && db > 0);
        // soros is let go for the pause so that operator() can still count new APPENDs; the ticket
        // keeps the other waiters back meanwhile.
        egyenkent.unlock();
        if (tolong)
            std::this_thread::sleep_for(std::chrono::milliseconds(sz.soros_ms));
        egyenkent.lock();
        // Takes back the count that operator() made when the command line came.
        --soros_aktiv[p.kapcsolat];
        ++soros_soron;
        soros_cv.notify_all();
    }
    // soros has been released by now. operator() takes soros while it holds m, so holding them
    // here in the opposite order could deadlock.
    std::lock_guard l(m);
    QByteArray a = p.args;
    const QByteArray nev = szo(a);
    ImapTarolt u;
    a = a.trimmed();
    if (a.startsWith('(')) {
        const QByteArray z = a.mid(1, a.indexOf(')') - 1);
        // An empty list "()" is left out, as splitting it would give one flag with an empty name.
        if (!z.isEmpty())
            u.zaszlok = z.split(' ');
        a = a.mid(a.indexOf(')') + 1).trimmed();
    }
    if (a.startsWith('"'))
        u.datum = a.left(a.indexOf('"', 1) + 1);
    if (!mappak.count(nev)) {
        ++elutasitott;
        return "{tag} NO [TRYCREATE] Mailbox does not exist.\r\n";
    }
    if (sz.datum_kell && u.datum.isEmpty()) {
        ++elutasitott;
        return "{tag} NO APPEND [TRYCREATE] failed\r\n";
    }
    if (sz.csak_olvashato_tilt) {
        // The refusal concerns this connection's own selection: an APPEND to another folder, or
        // from a connection that selected something else, goes through.
        const auto it = valasztott.find(p.kapcsolat);
        if (it != valasztott.end() && it->second == nev) {
            ++elutasitott;
            return "{tag} NO Current box is selected READ-ONLY.\r\n";
        }
    }
    u.bajtok = p.literal;
    // This comes after the check of datum_kell, so with both switched on a date is still demanded
    // and then replaced.
    if (sz.nem_orzi) {
        u.zaszlok.clear();
        u.datum = belso_datum(QDateTime::currentDateTime()).value_or(QByteArray());
    }
    if (sz.munge8bit) {
        const qsizetype vege = u.bajtok.indexOf("\r\n\r\n");
        // Each byte is replaced by one 'X', so the length stays the same: a two-byte UTF-8 letter
        // becomes XX. The body is left alone.
        for (qsizetype i = 0; i < (vege < 0 ? u.bajtok.size() : vege); ++i)
            if (static_cast<unsigned char>(u.bajtok[i]) >= 0x80)
                u.bajtok[i] = 'X';
    }
    mappak[nev].push_back(u);
    if (!sz.appenduid)
        return "{tag} OK Append completed.\r\n";
    // 1 is the UIDVALIDITY; the uid is the folder's size after storing, so the third message gets
    // 3, the number under which fetch finds it.
    return "{tag} OK [APPENDUID 1 " + QByteArray::number(mappak[nev].size()) + "] Append completed.\r\n";
}

ImapLepes ImapTarhely::operator()(const ImapParancs& p)
{
    std::lock_guard l(m);
    if (p.nev == "CAPABILITY")
        return ImapLepes::ok("* CAPABILITY " + sz.kepessegek + "\r\n");
    if (p.nev == "NAMESPACE")
        return ImapLepes::ok("* NAMESPACE " + sz.nevter + "\r\n");
    QByteArray a = p.args;
    if (p.nev == "CREATE") {
        const QByteArray nev = szo(a);
        if (mappak.count(nev))
            return ImapLepes::no("[ALREADYEXISTS] Mailbox already exists.");
        mappak[nev];
        return ImapLepes::ok();
    }
    if (p.nev == "EXAMINE" || p.nev == "SELECT") {
        const QByteArray nev = szo(a);
        // The old selection goes first, so a failed EXAMINE or SELECT leaves the connection with
        // no mailbox selected.
        valasztott.erase(p.kapcsolat);
        if (!mappak.count(nev))
            return ImapLepes::no("Mailbox does not exist.");
        valasztott[p.kapcsolat] = nev;
        return ImapLepes::ok("* " + QByteArray::number(mappak[nev].size()) + " EXISTS\r\n* 0 RECENT\r\n");
    }
    if (p.nev == "UNSELECT" || p.nev == "CLOSE") {
        if (!valasztott.count(p.kapcsolat))
            return {"{tag} BAD No mailbox selected.\r\n"};
        valasztott.erase(p.kapcsolat);
        return ImapLepes::ok();
    }
    if (p.nev == "FETCH" || (p.nev == "UID" && p.args.toUpper().startsWith("FETCH "))) {
        // A message's uid is its number: nothing is ever expunged here.
        const auto it = valasztott.find(p.kapcsolat);
        if (it == valasztott.end())
            return {"{tag} BAD No mailbox selected.\r\n"};
        // mid(6) cuts off "FETCH ": "FETCH 1:* (FLAGS)" becomes "1:* (FLAGS)", the form a plain
        // FETCH has.
        return ImapLepes::ok(fetch(it->second, p.nev == "UID" ? p.args.mid(6) : p.args, p.nev == "UID"));
    }
    if (p.nev == "APPEND") {
        if (sz.soros_ms > 0) {
            std::lock_guard egyenkent(soros);
            // Counted when the line comes, before the literal, so that an APPEND of another
            // connection already finds the folder contended.
            ++soros_aktiv[p.kapcsolat];
        }
        return ImapLepes::utana();
    }
    if (p.nev == "SEARCH") {
        // HEADER name value only: the messages whose field holds the value.
        const auto it = valasztott.find(p.kapcsolat);
        if (it == valasztott.end())
            return {"{tag} BAD No mailbox selected.\r\n"};
        QByteArray kulcs = a;
        // Each szo takes its word off the front of kulcs, so the order of these three matters.
        const QByteArray mit = szo(kulcs).toUpper(), mezo = szo(kulcs), ertek = szo(kulcs);
        if (mit != "HEADER")
            return {"{tag} BAD Only HEADER.\r\n"};
        QByteArray ki = "* SEARCH";
        const std::vector<ImapTarolt>& t = mappak[it->second];
        for (std::size_t i = 0; i < t.size(); ++i) {
            const QByteArray v = fejlec_ertek(t[i].bajtok, mezo).value_or(QByteArray());
            // A part of the field's value is enough for a match, and case counts. Without a match
            // the answer is a bare "* SEARCH".
            if (v.contains(ertek))
                ki += ' ' + QByteArray::number(qint64(i + 1));
        }
        return ImapLepes::ok(ki + "\r\n");
    }
    return ImapSzkript::alap(p);
}

} // namespace varkonda::teszt
