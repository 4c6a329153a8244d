/*
 * Runs the job that copies webmail folders into Gmail labels over IMAP, against two scripted
 * servers: an HTTPS one inside Webmail and an IMAP one, ImapSzkript. futtat runs the job to its
 * end and then empties its message queue, so a test can compare the complete sequence of progress
 * messages, and after that the IMAP commands and page requests the servers recorded. Failures and
 * stops are injected from the servers' side, through the IMAP handler, Webmail::figyelo and the
 * sets of bad uids and folders. Both servers must be running before futtat is called, since their
 * addresses go into the settings of the client and the job.
 */
#include "support/segedek.h"
#include "jobs/futtato.h"
#include "jobs/imap_kapcsolat.h"
#include "jobs/munka_gmail.h"
#include "support/http_szkript.h"
#include "support/imap_szkript.h"
#include "support/teszt_ca.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <ctime>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// One entry to a line, so that the differing message can be found in a long list.
void PrintTo(const QStringList& l, std::ostream* os)
{
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
}

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// CTest sets the zone; this keeps the dates right when the binary is run by hand.
const bool zona = [] {
    setenv("TZ", "Europe/Budapest", 1);
    // Makes the C library take over the new TZ value for its local time conversions.
    tzset();
    return true;
}();

// Compared as a whole, so a change of wording in the job has to be made here too. It stands for a
// server that refuses or hangs up during the sign-in dialogue.
const QString ELUTASITVA = QStringLiteral(
    "A Gmail elutasította a belépést.\n\nEllenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó "
    "kell!). Az app-jelszóhoz kapcsold be a kétlépcsős azonosítást.");
// Just the beginning of the message; a description of the cause follows it, and CannotConnect
// looks for that part separately.
const QString NEM_CSATLAKOZOTT = QStringLiteral("Nem sikerült csatlakozni a Gmailhez:\n");

// id is the folder's raw id as the webmail knows it, for example Sz&AOE-ml&AOE-k, and not the
// display name that appears in the job's messages.
struct Postafiok {
    QString id;
    // uid and raw message; an empty message is one the webmail never gives out
    std::vector<std::pair<QString, QByteArray>> levelek;
};

// A logged-in webmail with its folders and messages, served by a scripted HTTPS server.
class Webmail {
public:
    explicit Webmail(std::vector<Postafiok> m)
        : mappak(std::move(m)), srv([this](const Keres& k) { return valaszol(k); })
    {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        // The client's pause hook does nothing here, so no test waits through it.
        b.szunet = [](int) {};
        kliens = std::make_unique<CitromailKliens>(b);
        // Session and token are set directly, so signing in causes no request and keresek() can be
        // compared with 0.
        kliens->s = std::make_unique<HttpMunkamenet>(teszt_ca().ca);
        kliens->token = QStringLiteral("tok");
    }

    // Set before the job runs; called on the server's thread for each request.
    std::function<void(const QString& action, const QString& mbox, const QString& uid)> figyelo;
    QSet<QString> lejart_uidok;  // answered with the login page
    QSet<QString> hibas_listak;  // folder ids whose list answers with an HTML page

    // The uids of the view-source requests, each once, in order.
    QStringList letoltott()
    {
        // removeDuplicates keeps the first occurrence, so a uid that is asked for again still
        // counts once. The folder is not part of the entry: equal uids in two folders would merge,
        // which is why the tests that use this number their messages across folders.
        QStringList ki;
        for (const Keres& k : srv.keresek()) {
            const QUrlQuery q(QString::fromLatin1(k.cel.mid(k.cel.indexOf('?') + 1)));
            if (q.queryItemValue(QStringLiteral("_action")) == QLatin1String("viewsource"))
                ki << q.queryItemValue(QStringLiteral("_uid"));
        }
        ki.removeDuplicates();
        return ki;
    }
    size_t keresek() { return srv.keresek().size(); }

    // mappak is declared before srv because the server's handler reads it. Destruction runs in
    // reverse, so the client goes first, then the server, and the folders last.
    std::vector<Postafiok> mappak;
    HttpSzkript srv;
    std::unique_ptr<CitromailKliens> kliens;

private:
    // Routes by the _action parameter: list, viewsource, and the mail page for anything else. It
    // runs on the server's thread while the job waits for the answer.
    Valasz valaszol(const Keres& k)
    {
        const QUrlQuery q(QString::fromLatin1(k.cel.mid(k.cel.indexOf('?') + 1)));
        const QString action = q.queryItemValue(QStringLiteral("_action"));
        const QString mbox = q.queryItemValue(QStringLiteral("_mbox"), QUrl::FullyDecoded);
        const QString uid = q.queryItemValue(QStringLiteral("_uid"));
        // Called before the answer is made. A stop event set here is therefore already set when
        // the job gets the reply, which makes the point of the stop the same in each run.
        if (figyelo)
            figyelo(action, mbox, uid);
        // Stays null when no folder has the requested id; list then answers with no rows and
        // viewsource with 404.
        const Postafiok* p = nullptr;
        for (const auto& m : mappak)
            if (m.id == mbox)
                p = &m;

        if (action == QLatin1String("list")) {
            if (hibas_listak.contains(mbox))
                return Valasz::szoveg("<html><body>Hiba</body></html>");
            QString exec;
            // Each message becomes one script call, for uid 7:
            // this.add_message_row(7,{"subject":"x"},'',false); An unknown folder falls back to an
            // empty vector. With pagecount 1 there is no further page to ask for.
            for (const auto& [u, nyers] : p ? p->levelek : decltype(p->levelek){})
                exec += QStringLiteral("this.add_message_row(%1,{\"subject\":\"x\"},'',false);").arg(u);
            const QJsonObject o{{"env", QJsonObject{{"pagecount", 1}}}, {"exec", exec}};
            return Valasz::szoveg(QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
        }
        if (action == QLatin1String("viewsource")) {
            if (lejart_uidok.contains(uid))
                return Valasz::szoveg("<html><form><input name=\"_user\"><input name=\"_pass\" type=\"password\">"
                                      "</form></html>");
            // A message with empty content is listed but matches nothing here, so it falls through
            // to the 404 below. That is how a test makes a message that cannot be fetched.
            if (p)
                for (const auto& [u, nyers] : p->levelek)
                    if (u == uid && !nyers.isEmpty())
                        return Valasz::szoveg(nyers, "text/plain; charset=UTF-8");
            return {404, {{"Content-Type", "text/plain"}}, "nincs ilyen"};
        }
        // Builds the quoted list, such as "INBOX","Sajat". The ids are not escaped, so a test id
        // must not contain a quote or a backslash.
        QByteArray lista;
        for (const auto& m : mappak)
            lista += (lista.isEmpty() ? "\"" : ",\"") + m.id.toUtf8() + '"';
        return Valasz::szoveg("<html><script>rcmail.set_env({\"request_token\":\"tok\",\"mailboxes_list\":[" + lista +
                              "]});</script></html>");
    }
};

struct Futas {
    std::vector<Uzenet> uzenetek;
    // Gives type:text, with the number in between for max and progress: "progress:1:Erkezettek:
    // 1/2", or "max:4:" where the text is empty. For the other types the number is left out and so
    // is not compared.
    QStringList szovegek() const
    {
        QStringList ki;
        for (const auto& u : uzenetek)
            ki << u.tipus + u':' + (u.tipus == QLatin1String("max") || u.tipus == QLatin1String("progress")
                                        ? QString::number(u.szam) + u':'
                                        : QString()) +
                      u.szoveg;
        return ki;
    }
};

// The host has to be localhost, the name the test certificate is checked against; "wrong host
// name" in CannotConnect shows the mismatch. Ten seconds is ample for a local server, and the
// time-out case passes 300 ms instead.
GmailBeallitas gmail(quint16 port, int ms = 10000)
{
    GmailBeallitas g;
    g.host = QStringLiteral("localhost");
    g.port = port;
    g.ca_fajl = teszt_ca().ca;
    g.idokorlat_ms = ms;
    return g;
}

// The job under the runner, as the progress screen starts it.
Futas futtat(Webmail& w, const GmailBeallitas& g, Esemeny& leallit,
             const QString& cim = QStringLiteral("felhasznalo@gmail.com"),
             const QString& jelszo = QStringLiteral("abcd efgh ijkl mnop"))
{
    UzenetSor q;
    // biztonsagos turns an exception from the job into a "hiba" message in q, so a failing job is
    // seen in the queue and does not end the test. The call returns when the job is over, and the
    // loop below can then read until the queue is empty.
    biztonsagos([&] { munka_gmail(*w.kliens, cim, jelszo, q, leallit, g); }, q);
    Futas f;
    while (auto u = q.vesz())
        f.uzenetek.push_back(*u);
    return f;
}

// For runs that are not stopped: the event is never set.
Futas futtat(Webmail& w, const GmailBeallitas& g)
{
    Esemeny leallit;
    return futtat(w, g, leallit);
}


// Mixes LF, CRLF and a lone CR at the end, to show that each becomes CRLF for IMAP. Six line ends
// grow by one byte, so the 98 bytes here go out as 104. The July date falls in summer time.
const QByteArray LEVEL1 = "From: a@citromail.hu\nDate: Fri, 3 Jul 2026 08:15:00 +0000\nSubject: Elso\n\nSor egy\nSor ketto\r\nharom\r";
// Already in CRLF form, 54 bytes, and without a Date header, so its APPEND carries no date.
const QByteArray LEVEL2 = "From: b@citromail.hu\r\nSubject: Datum nelkul\r\n\r\nTorzs\r\n";
// The January date falls in winter time. At 60 bytes it differs in size from LEVEL2, which lets a
// handler tell the two apart by the size in the command.
const QByteArray LEVEL3 = "Date: Tue, 13 Jan 2026 08:15:00 +0000\r\nSubject: Sajat\r\n\r\nx\r\n";

// The literal size in an APPEND line.
QByteArray meret(const QByteArray& uzenet)
{
    // Counts the bytes after line end conversion, not those of the raw message: {104} for LEVEL1,
    // {54} for LEVEL2. A server reads exactly as many bytes as are announced, so the unconverted
    // size would cut the message short.
    return '{' + QByteArray::number(crlf(uzenet).size()) + '}';
}

// Includes the refused attempts, so one message may have two entries: the sub-label first and then
// the top label.
std::vector<ImapParancs> appendek(ImapSzkript& s)
{
    std::vector<ImapParancs> ki;
    for (const auto& p : s.parancsok())
        if (p.nev == "APPEND")
            ki.push_back(p);
    return ki;
}

} // namespace

TEST(MunkaGmail, CopiesEveryMessageUnderItsSubLabel)
{
    // The dates expected below are local to Budapest: 08:15 UTC is 10:15 +0200 in July and 09:15
    // +0100 in January.
    ASSERT_TRUE(zona);
    // The folders cover a translated name, a name with a space, one in modified UTF-7 and one
    // without messages.
    Webmail w({{"INBOX", {{"7", LEVEL1}, {"8", LEVEL2}}},
               {"Sajat mappa", {{"3", LEVEL3}}},
               {"Sz&AOE-ml&AOE-k", {{"11", LEVEL2}}},
               {"Ures", {}}});
    ImapSzkript imap;
    const Futas f = futtat(w, gmail(imap.port()));

    // All folders are mapped before the copy starts, because max needs the total, 2+1+1+0 = 4. The
    // number in progress runs over the whole copy, while the text counts within the folder: the
    // third message is progress 3, but "Sajat mappa: 1/1".
    EXPECT_EQ(f.szovegek(), (QStringList{
                                "status:Csatlakozás a Gmailhez...",
                                "status:Mappa feltérképezve: Erkezettek (2 levél)",
                                "status:Mappa feltérképezve: Sajat mappa (1 levél)",
                                "status:Mappa feltérképezve: Számlák (1 levél)",
                                "status:Mappa feltérképezve: Ures (0 levél)",
                                "max:4:",
                                "progress:1:Erkezettek: 1/2",
                                "progress:2:Erkezettek: 2/2",
                                "progress:3:Sajat mappa: 1/1",
                                "progress:4:Számlák: 1/1",
                                "kesz:Kész! 4 levél átmásolva a Gmail „Citromail” címkéje alá.",
                            }));

    QStringList sorok;
    for (const auto& p : imap.parancsok())
        sorok << QString::fromUtf8(p.nev + ' ' + p.args);
    // Each sub-label is created just before its folder is copied, and also for the empty folder.
    // The label keeps the modified UTF-7 form that IMAP uses, though the status shows Számlák.
    // Names are quoted only where they need it, here because of the space.
    EXPECT_EQ(sorok, (QStringList{
                         "CAPABILITY ",
                         "LOGIN felhasznalo@gmail.com \"abcdefghijklmnop\"",
                         "CREATE Citromail",
                         "CREATE Citromail/Erkezettek",
                         "APPEND Citromail/Erkezettek (\\Seen) \"03-Jul-2026 10:15:00 +0200\" " + meret(LEVEL1),
                         "APPEND Citromail/Erkezettek (\\Seen) " + meret(LEVEL2),
                         "CREATE \"Citromail/Sajat mappa\"",
                         "APPEND \"Citromail/Sajat mappa\" (\\Seen) \"13-Jan-2026 09:15:00 +0100\" " + meret(LEVEL3),
                         "CREATE Citromail/Sz&AOE-ml&AOE-k",
                         "APPEND Citromail/Sz&AOE-ml&AOE-k (\\Seen) " + meret(LEVEL2),
                         "CREATE Citromail/Ures",
                         "LOGOUT ",
                     }));
    const auto a = appendek(imap);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].literal, "From: a@citromail.hu\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: Elso\r\n\r\n"
                            "Sor egy\r\nSor ketto\r\nharom\r\n");
    // Ties meret, which the expected commands above rely on, to the number of bytes the server
    // really received.
    EXPECT_EQ(meret(LEVEL1), "{" + QByteArray::number(a[0].literal.size()) + "}");
    EXPECT_EQ(a[1].literal, LEVEL2);
    EXPECT_TRUE(a[0].literal_vege_crlf);
}

TEST(MunkaGmail, LoginArguments)
{
    // Spaces are taken out of the password but not out of the address. The password is sent
    // quoted, with a backslash before each quote and backslash, so ab"c d\ef goes out as
    // "ab\"cd\\ef". The address is quoted only where its characters call for it; a plus sign does
    // not.
    const struct {
        QString cim, jelszo;
        QByteArray args;
    } esetek[] = {
        {"felhasznalo@gmail.com", "abcd efgh ijkl mnop", "felhasznalo@gmail.com \"abcdefghijklmnop\""},
        {"nev+x@gmail.com", "ab\"c d\\ef", "nev+x@gmail.com \"ab\\\"cd\\\\ef\""},
        {"\"a b\"@gmail.com", "abcdefghijklmnop", "\"\\\"a b\\\"@gmail.com\" \"abcdefghijklmnop\""},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap;
        Esemeny leallit;
        leallit.set(); // stop at the first test, right after the sign-in
        const Futas f = futtat(w, gmail(imap.port()), leallit, e.cim, e.jelszo);
        EXPECT_EQ(f.szovegek(), QStringList{"status:Csatlakozás a Gmailhez..."});
        const auto p = imap.parancsok();
        // Index 1 is LOGIN because CAPABILITY comes first; the check keeps a shorter list from
        // being read past its end.
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[1].nev, "LOGIN");
        EXPECT_EQ(p[1].args, e.args) << e.jelszo.toStdString();
        EXPECT_EQ(p.back().nev, "LOGOUT");
    }
}

// The server refused within the dialogue: the first text, and the webmail is never asked.
TEST(MunkaGmail, SignInRefused)
{
    // Makes a handler that closes the connection at the named command and answers the others
    // normally.
    const auto bont_ha = [](const char* nev) {
        return [nev](const ImapParancs& p) { return p.nev == nev ? ImapLepes::bontas() : ImapSzkript::alap(p); };
    };
    // An empty greeting stands for a server that closes without a word. The IMAP4rev2 row shows
    // that the capability has to match as a whole word: beginning with IMAP4 is not enough.
    const struct {
        const char* nev;
        QByteArray udvozles;
        ImapSzkript::Kezelo kezelo;
    } esetek[] = {
        {"greeting BYE", "* BYE Too many connections\r\n", ImapSzkript::alap},
        {"greeting NO", "* NO go away\r\n", ImapSzkript::alap},
        {"closed before greeting", {}, ImapSzkript::alap},
        {"no IMAP4rev1",
         "* OK hi\r\n",
         [](const ImapParancs& p) {
             return p.nev == "CAPABILITY" ? ImapLepes::ok("* CAPABILITY IMAP2 IMAP4rev2\r\n") : ImapSzkript::alap(p);
         }},
        {"LOGIN NO",
         "* OK hi\r\n",
         [](const ImapParancs& p) {
             return p.nev == "LOGIN" ? ImapLepes::no("[AUTHENTICATIONFAILED] Invalid credentials (Failure)")
                                     : ImapSzkript::alap(p);
         }},
        {"LOGIN BAD", "* OK hi\r\n",
         [](const ImapParancs& p) { return p.nev == "LOGIN" ? ImapLepes{"{tag} BAD nope\r\n"} : ImapSzkript::alap(p); }},
        {"closed at CAPABILITY", "* OK hi\r\n", bont_ha("CAPABILITY")},
        {"closed at LOGIN", "* OK hi\r\n", bont_ha("LOGIN")},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap(e.kezelo, e.udvozles);
        const Futas f = futtat(w, gmail(imap.port()));
        EXPECT_EQ(f.szovegek(), (QStringList{"status:Csatlakozás a Gmailhez...", "hiba:" + ELUTASITVA})) << e.nev;
        // The sign-in comes before any request to the webmail, so a refusal must leave it
        // untouched.
        EXPECT_EQ(w.keresek(), 0u) << e.nev;
        for (const auto& n : imap.nevek())
            EXPECT_NE(n, "LOGOUT") << e.nev;
    }
    // IMAP4 alone is enough.
    Webmail w({});
    ImapSzkript imap4([](const ImapParancs& p) {
        return p.nev == "CAPABILITY" ? ImapLepes::ok("* CAPABILITY IMAP4\r\n") : ImapSzkript::alap(p);
    });
    // With the event already set the job ends right after the sign-in. The lack of a refusal
    // message is the proof that the server was accepted.
    Esemeny leallit;
    leallit.set();
    EXPECT_EQ(futtat(w, gmail(imap4.port()), leallit).szovegek(), QStringList{"status:Csatlakozás a Gmailhez..."});
}

// Every other failure of the sign-in: the second text with a description.
TEST(MunkaGmail, CannotConnect)
{
    ImapSzkript jo;
    // Speaks the same dialogue as jo but with a certificate from outside the test CA; rossz_host
    // below has one made out for another host.
    ImapSzkript idegen(ImapSzkript::alap, "* OK\r\n", teszt_ca().idegen_cert, teszt_ca().idegen_kulcs);
    ImapSzkript rossz_host(ImapSzkript::alap, "* OK\r\n", teszt_ca().rossz_host_cert, teszt_ca().rossz_host_kulcs);
    // Greets and then never answers a command, so the job has to run into its time limit.
    ImapSzkript hallgat([](const ImapParancs&) { return ImapLepes{}; });
    // leiras_resz is a piece of the description that names the cause. The last four rows use the
    // working server: there the address or password itself cannot be sent. The NUL row gives the
    // length, 4+1+4 = 9, because the conversion would otherwise end at the NUL.
    const struct {
        const char* nev;
        GmailBeallitas g;
        QString cim, jelszo;
        const char* leiras_resz;
    } esetek[] = {
        {"closed port", gmail(zart_port()), "a@gmail.com", "abcdefghijklmnop", "nem fogadja a kapcsolatot"},
        {"untrusted certificate", gmail(idegen.port()), "a@gmail.com", "abcdefghijklmnop", "megbízható"},
        {"wrong host name", gmail(rossz_host.port()), "a@gmail.com", "abcdefghijklmnop", "localhost"},
        {"time-out", gmail(hallgat.port(), 300), "a@gmail.com", "abcdefghijklmnop", "nem válaszolt"},
        {"accented address", gmail(jo.port()), "árvíz@gmail.com", "abcdefghijklmnop", "Gmail-cím"},
        {"accented password", gmail(jo.port()), "a@gmail.com", "abcd efgh ijkl mnoő", "app-jelszó"},
        {"line break in address", gmail(jo.port()), "a@gmail.com\r\nX", "abcdefghijklmnop", "sortörést"},
        {"NUL in password", gmail(jo.port()), "a@gmail.com", QString::fromUtf8("abcd\0efgh", 9), "NUL"},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        Esemeny leallit;
        const Futas f = futtat(w, e.g, leallit, e.cim, e.jelszo);
        // Index 0 is the connecting status and index 1 the error; nothing else may be reported.
        ASSERT_EQ(f.uzenetek.size(), 2u) << e.nev;
        EXPECT_EQ(f.uzenetek[1].tipus, "hiba");
        const QString h = f.uzenetek[1].szoveg;
        EXPECT_TRUE(h.startsWith(NEM_CSATLAKOZOTT)) << e.nev << ": " << h.toStdString();
        // The common beginning is cut off first, so its words cannot satisfy the search.
        EXPECT_TRUE(h.mid(NEM_CSATLAKOZOTT.size()).contains(QString::fromUtf8(e.leiras_resz)))
            << e.nev << ": " << h.toStdString();
        EXPECT_EQ(w.keresek(), 0u) << e.nev;
    }
    // jo serves several rows, so its commands are checked once, after all of them have run.
    for (const auto& n : jo.nevek())
        EXPECT_NE(n, "LOGIN") << "an unsendable address or password must not reach the server";
}

TEST(MunkaGmail, FailedFetchesAndUploads)
{
    // Uid 9 has no content and answers 404, so it fails at the fetch, while 7 and 8 fail at the
    // upload.
    Webmail w({{"INBOX", {{"7", LEVEL1}, {"8", LEVEL2}, {"9", {}}, {"10", LEVEL3}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        // 7: refused under the sub-label at once, taken by the top label.
        // 8: refused under both, after the literal. 10 goes through.
        if (p.nev == "APPEND" && p.args.startsWith("Citromail/") && !p.args.contains(meret(LEVEL3)))
            return ImapLepes::no("[TRYCREATE] Mailbox doesn't exist", false);
        // Reached only for the top label, since the branch above has already refused this message
        // under the sub-label.
        if (p.nev == "APPEND" && p.args.contains(meret(LEVEL2)))
            return ImapLepes::no("[OVERQUOTA] Tele van");
        return ImapSzkript::alap(p);
    });
    const Futas f = futtat(w, gmail(imap.port()));
    // Message 7 shows no error because the top label took it. For message 8 the reported reason is
    // that of the last attempt, OVERQUOTA, not the TRYCREATE before it. The progress number moves
    // on after failures too, and the two totals add up: 2 copied and 2 failed of 4.
    EXPECT_EQ(f.szovegek(),
              (QStringList{
                  "status:Csatlakozás a Gmailhez...",
                  "status:Mappa feltérképezve: Erkezettek (4 levél)",
                  "max:4:",
                  "progress:1:Erkezettek: 1/4",
                  "progress:2:Feltöltési hiba: [OVERQUOTA] Tele van",
                  "status:Feltöltési hiba: Erkezettek/8: [OVERQUOTA] Tele van",
                  "progress:3:HIBA: Erkezettek/9",
                  "status:HIBA: Erkezettek/9",
                  "progress:4:Erkezettek: 4/4",
                  "kesz:Kész! 2 levél átmásolva a Gmail „Citromail” címkéje alá.\n\n2 levelet nem sikerült átmásolni. "
                  "A listájuk a naplóban található.",
              }));
    const auto a = appendek(imap);
    // Two attempts each for 7 and 8, none for 9, which was never fetched, and one for 10.
    ASSERT_EQ(a.size(), 5u);
    // "Citromail/Erkezettek" is 20 characters long, so mid(20) in the comparison below leaves the
    // flags, date and size without the label.
    EXPECT_TRUE(a[0].args.startsWith("Citromail/Erkezettek (\\Seen) \"03-Jul-2026 10:15:00 +0200\" {"));
    // This refusal came in place of the go-ahead for the literal, so the message itself was never
    // sent.
    EXPECT_TRUE(a[0].literal.isEmpty());
    // The fallback carries the same flags, date and message.
    EXPECT_EQ(a[1].args, "Citromail" + a[0].args.mid(20));
    EXPECT_EQ(a[1].literal, crlf(LEVEL1));
    EXPECT_EQ(a[3].args, "Citromail (\\Seen) " + meret(LEVEL2));
    EXPECT_EQ(a[4].literal, LEVEL3);
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
}

TEST(MunkaGmail, ConnectionLostMidTransfer)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}, {"3", LEVEL2}}}, {"Sajat", {{"4", LEVEL3}}}});
    // Declared before the server, because its handler counts in it by reference. The second APPEND
    // of the run closes the connection.
    int append = 0;
    ImapSzkript imap([&append](const ImapParancs& p) {
        if (p.nev == "APPEND" && ++append == 2)
            return ImapLepes::bontas();
        return ImapSzkript::alap(p);
    });
    const Futas f = futtat(w, gmail(imap.port()));
    const QStringList s = f.szovegek();
    // The connecting status, two mapped folders and max take indexes 0 to 3, the one success is 4,
    // three failures take two messages each, 5 to 10, and the summary is 11.
    ASSERT_EQ(s.size(), 12) << s.join('\n').toStdString();
    EXPECT_EQ(s[4], "progress:1:Erkezettek: 1/3");
    // Index i holds the progress line of a failure and i+1 its status line. (i-1)/2 gives the
    // message's number: 5 is message 2, 7 is 3 and 9 is 4.
    for (int i : {5, 7, 9}) {
        EXPECT_TRUE(s[i].startsWith("progress:" + QString::number((i - 1) / 2) + ":Feltöltési hiba: ")) << s[i].toStdString();
        EXPECT_EQ(s[i + 1].left(7), "status:");
    }
    EXPECT_TRUE(s[10].startsWith("status:Feltöltési hiba: Sajat/4: ")) << s[10].toStdString();
    EXPECT_EQ(s[11], "kesz:Kész! 1 levél átmásolva a Gmail „Citromail” címkéje alá.\n\n3 levelet nem sikerült átmásolni. "
                     "A listájuk a naplóban található.");
    // The webmail is still read to the end; nothing more reaches the lost connection.
    EXPECT_EQ(w.letoltott(), (QStringList{"1", "2", "3", "4"}));
    // Neither a retry under the top label nor a LOGOUT arrives after the break, and the job does
    // not connect again.
    EXPECT_EQ(imap.nevek().back(), "APPEND");
    EXPECT_EQ(imap.kapcsolatok(), 1);
}

TEST(MunkaGmail, AbortInMapping)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Sajat", {{"2", LEVEL2}}}});
    ImapSzkript imap;
    Esemeny leallit;
    // The event is set while INBOX is being listed. That listing is still finished and reported,
    // and the job stops before the next folder.
    w.figyelo = [&leallit](const QString& action, const QString&, const QString&) {
        if (action == QLatin1String("list"))
            leallit.set();
    };
    const Futas f = futtat(w, gmail(imap.port()), leallit);
    EXPECT_EQ(f.szovegek(),
              (QStringList{"status:Csatlakozás a Gmailhez...", "status:Mappa feltérképezve: Erkezettek (1 levél)"}));
    // The one CREATE is the top label, made before the mapping. A stop in this phase signs out
    // without a closing status, unlike a stop during the copy.
    EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "CREATE", "LOGOUT"}));
    EXPECT_EQ(w.letoltott(), QStringList{});
}

TEST(MunkaGmail, AbortInTransfer)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}}}, {"Sajat", {{"3", LEVEL2}}}});
    ImapSzkript imap;
    Esemeny leallit;
    // Set while message 1 is being fetched. The message is still uploaded and counted, and the
    // stop takes effect before message 2.
    w.figyelo = [&leallit](const QString&, const QString&, const QString& uid) {
        if (uid == QLatin1String("1"))
            leallit.set();
    };
    const Futas f = futtat(w, gmail(imap.port()), leallit);
    const QStringList s = f.szovegek();
    ASSERT_GE(s.size(), 2);
    EXPECT_EQ(s.mid(s.size() - 2), (QStringList{"progress:1:Erkezettek: 1/2", "status:Megszakítva."}));
    // The two CREATEs are the top label and that of INBOX; the folder Sajat is never reached.
    EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "CREATE", "CREATE", "APPEND", "LOGOUT"}));
    EXPECT_EQ(w.letoltott(), QStringList{"1"});
}

TEST(MunkaGmail, EmptyAccount)
{
    Webmail w({{"INBOX", {}}, {"Sajat", {}}});
    ImapSzkript imap;
    const Futas f = futtat(w, gmail(imap.port()));
    // No max and no "kesz": with nothing to copy the run ends as an error whose text contains the
    // webmail's address. The top label has been created by then, and the sign-out still takes
    // place.
    EXPECT_EQ(f.szovegek(), (QStringList{
                                "status:Csatlakozás a Gmailhez...",
                                "status:Mappa feltérképezve: Erkezettek (0 levél)",
                                "status:Mappa feltérképezve: Sajat (0 levél)",
                                "hiba:" + URES_UZENET(w.srv.base()),
                            }));
    EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "CREATE", "LOGOUT"}));
}

// The LOGOUTs that are not guarded, and the failures of the webmail: the runner's one "hiba".
TEST(MunkaGmail, FailuresLeftToTheRunner)
{
    // Breaks the connection at the first CREATE, right after the sign-in. That failure is not
    // reported by itself; the job goes on, and the loss shows when LOGOUT is tried.
    const auto create_bont = [](const ImapParancs& p) {
        return p.nev == "CREATE" ? ImapLepes::bontas() : ImapSzkript::alap(p);
    };
    {   // abort in mapping on a lost connection
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap(create_bont);
        Esemeny leallit;
        leallit.set();
        const Futas f = futtat(w, gmail(imap.port()), leallit);
        ASSERT_EQ(f.uzenetek.size(), 2u);
        EXPECT_EQ(f.uzenetek[1].tipus, "hiba");
        // This text says that the connection had been lost earlier, since LOGOUT found it already
        // closed. When the server hangs up at LOGOUT itself, the text is the other one, as in the
        // third block.
        EXPECT_EQ(f.uzenetek[1].szoveg, "A kapcsolat a kiszolgálóval korábban megszakadt.");
    }
    {   // empty account on a lost connection
        Webmail w(std::vector<Postafiok>{{"INBOX", {}}});
        ImapSzkript imap(create_bont);
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        // The lost connection takes the place of the message for an empty account, because LOGOUT
        // fails before that is sent.
        ASSERT_EQ(s.size(), 3);
        EXPECT_EQ(s[2], "hiba:A kapcsolat a kiszolgálóval korábban megszakadt.");
    }
    {   // abort in transfer, LOGOUT refused by a closing server
        Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}}}});
        ImapSzkript imap([](const ImapParancs& p) {
            return p.nev == "LOGOUT" ? ImapLepes::bontas() : ImapSzkript::alap(p);
        });
        Esemeny leallit;
        // Sets the event at the first request that carries a uid, which is the fetch of message 1.
        w.figyelo = [&leallit](const QString&, const QString&, const QString& uid) {
            if (!uid.isEmpty())
                leallit.set();
        };
        const QStringList s = futtat(w, gmail(imap.port()), leallit).szovegek();
        // Connecting, one mapped folder, max, one progress line, the stop and then the error. The
        // stop is reported before LOGOUT is tried, so both messages arrive.
        ASSERT_EQ(s.size(), 6);
        EXPECT_EQ(s[4], "status:Megszakítva.");
        EXPECT_EQ(s[5], "hiba:A kiszolgáló bontotta a kapcsolatot.");
    }
    {   // a folder that cannot be listed: no LOGOUT
        Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Sajat", {{"2", LEVEL2}}}});
        w.hibas_listak.insert(QStringLiteral("Sajat"));
        ImapSzkript imap;
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_EQ(s.size(), 3);
        EXPECT_TRUE(s[2].startsWith("hiba:A(z) „Sajat” mappa levéllistáját nem sikerült lekérdezni.")) << s[2].toStdString();
        // INBOX was mapped and has a message, yet there is no APPEND: copying waits until all
        // folders have been listed, so one bad folder stops the job before anything is uploaded.
        EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "CREATE"}));
    }
}

// The webmail shows its login page in place of a message: stop, LOGOUT, and never upload it.
TEST(MunkaGmail, SessionExpiryStopsTheCopy)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}, {"3", LEVEL2}}}});
    w.lejart_uidok.insert(QStringLiteral("2"));
    ImapSzkript imap;
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    // The first three messages, connecting, mapping and max, are skipped. An expired session ends
    // the run with an error and no summary, unlike a message that just cannot be fetched, which is
    // counted and passed over.
    EXPECT_EQ(s.mid(3), (QStringList{
                            "progress:1:Erkezettek: 1/3",
                            "hiba:A citromailes bejelentkezés lejárt, ezért az átmásolás megállt. Az eddig átmásolt "
                            "levelek a Gmailben vannak.\n\nLépj vissza, jelentkezz be újra, és indítsd újra az "
                            "átmásolást.",
                        }));
    EXPECT_EQ(appendek(imap).size(), 1u);
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
    // Message 3 is never asked for: with the session gone the remaining fetches could only bring
    // the login page again.
    EXPECT_EQ(w.letoltott(), (QStringList{"1", "2"}));
}
