// Message lists, raw messages and header views against a scripted webmail.
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"
#include "webmail/legujabb.h"
#include "support/kiiras.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <ostream>

namespace varkonda {
// Runs lista_olvas and the message evaluators against answers built to look like the webmail's.
// The list helpers build on each other: sor_js writes one row, lista joins rows into a script and
// lista_js wraps that in JSON. The Webmail struct serves them to a client that starts out with a
// session, and its hooks record page attempts and pauses, so the tests can check retries and
// repeated readings without waiting. ListazottMappa stands for a folder that changes while it is
// read. The later tests mostly hand a ready answer straight to a static evaluator, with no request
// at all.
void PrintTo(const UidLista& u, std::ostream* os)
{
    *os << '{' << u.lista().join(", ").toStdString() << '}';
}
void PrintTo(CitromailKliens::LevelValasz v, std::ostream* os)
{
    // Indexed by the numeric value of the enumerator, so the names must stay in the order of the
    // enum.
    const char* nevek[] = {"Jo", "HibaOldal", "Lejart", "Hibas"};
    *os << nevek[int(v)];
}
} // namespace varkonda

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString sz(const char* s)
{
    return QString::fromUtf8(s);
}

// The text when page 1 answers, but not with JSON: the webmail changed.
QString mappa_szoveg(const QString& mbox)
{
    return QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni.\n\nValószínűleg megváltozott a "
                          "citromail webes felülete. Kérlek jelezd a készítőnek, hogy frissítse az alkalmazást.")
        .arg(mbox);
}

// Returns the value as sent, still percent-encoded, and an empty array if the key does not occur.
// The "=" is part of the match, so a key never matches a longer one that begins the same way.
QByteArray query_ertek(const Keres& r, const char* kulcs)
{
    const QByteArray q = r.cel.mid(r.cel.indexOf('?') + 1);
    for (const QByteArray& par : q.split('&')) {
        if (par.startsWith(QByteArray(kulcs) + '='))
            return par.mid(qsizetype(qstrlen(kulcs)) + 1);
    }
    return {};
}

// An address without _page gives 0, because an empty text does not convert.
int oldal(const Keres& r)
{
    return query_ertek(r, "_page").toInt();
}

// One row of a list page: the uid as the script writes it, and the columns.
struct Sor {
    // Bytes rather than a number, so that a test can write forms such as "007" and see them come
    // back unchanged.
    QByteArray uid;
    QString targy = QStringLiteral("x");
    QString meret; // null: no size column
};

// The columns go through QJsonDocument, so quotes and backslashes in a subject arrive escaped and
// cannot end the call early. The uid goes in bare, without quotes.
QString sor_js(const Sor& s)
{
    QJsonObject oszlopok{{"subject", s.targy}, {"fromto", "<span class=\"adr\">Farkas Tibor</span>"}};
    // Null and empty differ here: only a null size leaves the column out.
    if (!s.meret.isNull())
        oszlopok.insert("size", s.meret);
    // Both values go into one arg call, so a %1 or %2 inside a subject is not taken for a
    // placeholder.
    return QStringLiteral("this.add_message_row(%1,%2,{\"seen\":1,\"ctype\":\"text/plain\"},false);\n")
        .arg(QString::fromLatin1(s.uid), QString::fromUtf8(QJsonDocument(oszlopok).toJson(QJsonDocument::Compact)));
}

// A list answer as the webmail writes it: "env" (raw JSON, or nothing) and the script.
Valasz lista_js(const QByteArray& env, const QString& exec)
{
    QByteArray body = "{\"action\":\"list\",\"unlock\":\"loading1\",";
    // A null env leaves the member out altogether, which is a different case from an env of "null"
    // or "{}".
    if (!env.isNull())
        body += "\"env\":" + env + ",";
    // Puts the script in an array to have it escaped as a JSON string, then cuts off the two
    // brackets: ["a"] becomes "a".
    const QByteArray tomb = QJsonDocument(QJsonArray{exec}).toJson(QJsonDocument::Compact);
    body += "\"exec\":" + tomb.mid(1, tomb.size() - 2) + "}";
    return Valasz::szoveg(body, "application/json; charset=UTF-8");
}

// Puts other calls before and after the rows, so each list read in the tests also checks that
// calls which are not rows are passed over.
Valasz lista(const QByteArray& env, const QList<Sor>& sorok)
{
    QString exec = QStringLiteral("this.set_busy(false,null,1);\n");
    for (const Sor& s : sorok)
        exec += sor_js(s);
    exec += QStringLiteral("this.set_unread_count(\"INBOX\",0,true,\"\");\n");
    return lista_js(env, exec);
}

// For tests that care only about uids: the same subject in each row and no size column.
Valasz lista(const QByteArray& env, const QList<QByteArray>& uidok)
{
    QList<Sor> sorok;
    for (const QByteArray& u : uidok)
        sorok.append(Sor{u, QStringLiteral("x"), QString()});
    return lista(env, sorok);
}

// Both counts as the webmail gives them. The reading uses pagecount to know how far to go and
// messagecount to judge whether the list is complete.
QByteArray env(int uzenetek, int oldalak)
{
    return QStringLiteral(R"({"messagecount":%1,"pagecount":%2})").arg(uzenetek).arg(oldalak).toUtf8();
}

// The two fields _user and _pass make this the login page, which the client takes for an ended
// session. HIBA_OLDAL has neither and is just an error page.
const QByteArray LOGIN_OLDAL =
    "<html><form><input name=\"_user\"><input name=\"_pass\" type=\"password\"></form></html>";
const QByteArray HIBA_OLDAL = "<html><body>Érvénytelen kérés</body></html>";
const QByteArray SESSION_ERROR =
    R"({"action":"list","exec":"this.session_error('https:\/\/citromail.test\/?_task=login&_err=session');"})";

// A logged-in client against a scripted webmail; pauses are counted, not slept, and every
// list page attempt is recorded before it goes out.
struct Webmail {
    std::function<Valasz(const Keres&)> kezelo;
    // Calls kezelo through this, so a test's handler serves each request the client sends.
    HttpSzkript srv{[this](const Keres& r) { return kezelo(r); }};
    std::atomic<int> szunetek{0};
    std::vector<int> szunet_ms;
    std::vector<int> probak;             // the page of each list attempt, in order
    std::function<void(int page)> elott; // runs before each list attempt
    // Declared after srv and the recording members because its settings use the server's address
    // and its hooks write to those members; members are initialised in the order of declaration.
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        // Takes the place of the real wait and keeps its length, so tests can check the pauses of
        // 1000 and 2000 ms without sitting through them.
        b.szunet = [this](int ms) {
            ++szunetek;
            szunet_ms.push_back(ms);
        };
        // Runs before the request goes out. The page is noted first, then the test's own hook may
        // change the folder, so the server already answers with the changed state.
        b.lista_oldal_elott = [this](const QString&, int page) {
            probak.push_back(page);
            if (elott)
                elott(page);
        };
        return b;
    }()};

    // Gives the client a session directly, without a sign-in, so the first recorded request is the
    // first one the test causes. Without a token the client counts as signed in but has none to
    // send.
    explicit Webmail(std::function<Valasz(const Keres&)> f, std::optional<QString> token = std::nullopt)
        : kezelo(std::move(f))
    {
        KliensTeszt::munkamenet(k, std::move(token));
    }
    std::vector<QByteArray> celok()
    {
        std::vector<QByteArray> c;
        for (const Keres& r : srv.keresek())
            c.push_back(r.cel);
        return c;
    }
    // Each reading starts at page 1, so its attempts count the readings. This holds only while
    // page 1 succeeds at the first try, since a retry would be counted as well.
    int olvasasok() const { return int(std::count(probak.begin(), probak.end(), 1)); }
};

// A folder as the list shows it: newest first, `lap` rows a page, its count on every page.
// The test changes it between pages through the attempt hook.
struct ListazottMappa {
    // The request handler reads the uids while the test's hook adds to them.
    std::mutex m;
    std::vector<int> uidok; // newest first
    int lap = 20;

    // Uids run from db down to 1: three messages give 3, 2, 1.
    ListazottMappa(int db, int lap) : lap(lap)
    {
        for (int u = db; u >= 1; --u)
            uidok.push_back(u);
    }
    // A new message goes to the front and pushes every other row one place further, possibly onto
    // the next page.
    void erkezik(int uid)
    {
        std::lock_guard l(m);
        uidok.insert(uidok.begin(), uid);
    }
    Valasz oldal(int p)
    {
        std::lock_guard l(m);
        const int n = int(uidok.size());
        QList<QByteArray> sorok;
        // Page 2 with 20 rows a page covers the indexes 20 to 39. A page beyond the end never
        // enters the loop and comes back without rows.
        for (int i = (p - 1) * lap; i < std::min(n, p * lap); ++i)
            sorok << QByteArray::number(uidok[std::size_t(i)]);
        // Rounds up: 300 messages at 20 a page make 15 pages, 305 make 16. An empty folder still
        // has one page.
        return lista(env(n, std::max(1, (n + lap - 1) / lap)), sorok);
    }
    // The folder as it stands now, in list order; after a reading it is the list that reading
    // should have produced.
    QStringList mind()
    {
        std::lock_guard l(m);
        QStringList ki;
        for (int u : uidok)
            ki << QString::number(u);
        return ki;
    }
};

} // namespace

TEST(Lista, FolderIdEncoding)
{
    // The slash and the characters ~._- stay, the rest becomes its UTF-8 bytes in upper-case hex,
    // so á gives %C3%A1. An id may hold & itself, as in "Sz&AOE-ml", and would split the query if
    // it were not encoded.
    const std::pair<const char*, const char*> esetek[] = {
        {"INBOX", "INBOX"},
        {"Munka/2024 tavasz", "Munka/2024%20tavasz"},
        {"50%", "50%25"},
        {"a&b", "a%26b"},
        {"a+b", "a%2Bb"},
        {"~._-", "~._-"},
        {"Számlák", "Sz%C3%A1ml%C3%A1k"},
        {"Sz&AOE-ml&AOE-k", "Sz%26AOE-ml%26AOE-k"},
        {"\"?#=", "%22%3F%23%3D"},
    };
    for (const auto& [be, ki] : esetek)
        EXPECT_EQ(mappa_url(sz(be)), QByteArray(ki)) << be;
}

TEST(Lista, RequestUrlAndAjaxHeaders)
{
    for (const std::optional<QString>& token :
         {std::optional<QString>(QStringLiteral("Tok9")), std::optional<QString>()}) {
        // The page gives the folder's count and the list accounts for it: one reading does.
        Webmail w([](const Keres&) { return lista(env(1, 1), QList<QByteArray>{"4"}); }, token);
        // The folder name holds a slash, a space, &, + and %, so the address below checks the
        // encoding inside a real request.
        EXPECT_EQ(lista_olvas(w.k, sz("a/b c&d+e%")), QStringList{"4"});
        const auto r = w.srv.keresek();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].cel, "/?_task=mail&_action=list&_mbox=a/b%20c%26d%2Be%25&_page=1&_remote=1&_unlock=loading1");
        EXPECT_EQ(r[0].fejlec("x-requested-with"), "XMLHttpRequest");
        EXPECT_EQ(r[0].fejlec("accept"), "application/json, text/javascript, */*; q=0.01");
        EXPECT_EQ(r[0].fejlec("user-agent"), UA);
        // Without a token the header has to be absent, not sent empty.
        EXPECT_EQ(r[0].fejlecek.contains("x-roundcube-request"), token.has_value());
        if (token) {
            EXPECT_EQ(r[0].fejlec("x-roundcube-request"), "Tok9");
        }
    }
}

TEST(Lista, PageCount)
{
    // env of page 1 (null: no "env" member) -> pages read; 0: the reading fails naming the folder.
    // The later pages carry no env, and without a message count the folder is read twice.
    const std::pair<const char*, int> esetek[] = {
        {nullptr, 1},
        {"{}", 1},
        {R"({"pagecount":null})", 1},
        {R"({"pagecount":false})", 1},
        {R"({"pagecount":true})", 1},
        {R"({"pagecount":0})", 1},
        {R"({"pagecount":""})", 1},
        {R"({"pagecount":[]})", 1},
        {R"({"pagecount":{}})", 1},
        {R"({"pagecount":3})", 3},
        {R"({"pagecount":2.7})", 2},
        {R"({"pagecount":-4})", 1},
        {R"({"pagecount":"3"})", 3},
        {R"({"pagecount":" +2\n"})", 2},
        {R"({"pagecount":"-1"})", 1},
        // A message count that no qint64 holds is no count at all.
        {R"({"messagecount":1e300})", 1},
        {R"({"messagecount":-1e300,"pagecount":2})", 2},
        {R"({"pagecount":"abc"})", 0},
        {R"({"pagecount":"2.5"})", 0},
        {R"({"pagecount":[1]})", 0},
        {R"({"pagecount":{"n":1}})", 0},
        {"null", 0},
        {"[]", 0},
        {R"("x")", 0},
    };
    for (const auto& [env, oldalak] : esetek) {
        const QByteArray e = env ? QByteArray(env) : QByteArray();
        Webmail w([e](const Keres& r) {
            const int n = oldal(r);
            // Each page has one row with ten times the page number, so three pages should give 10,
            // 20, 30. Only page 1 carries the env under test.
            return lista(n == 1 ? e : QByteArray(), QList<QByteArray>{QByteArray::number(n * 10)});
        });
        const char* nev = env ? env : "(no env)";
        if (oldalak == 0) {
            try {
                lista_olvas(w.k, sz("INBOX"));
                ADD_FAILURE() << nev << ": no failure";
            } catch (const WebmailHiba& x) {
                // The failure must name the folder but must not be the text for an answer that is
                // not JSON, since this one was.
                EXPECT_NE(sz(x.what()), mappa_szoveg(sz("INBOX"))) << nev;
                EXPECT_TRUE(sz(x.what()).contains(sz("„INBOX”"))) << nev << ": " << x.what();
            }
            continue;
        }
        QStringList vart;
        std::vector<int> olvasas;
        for (int n = 1; n <= oldalak; ++n) {
            vart << QString::number(n * 10);
            olvasas.push_back(n);
        }
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX")), vart) << nev;
        // With a pagecount of 3 the attempts are 1, 2, 3, 1, 2, 3: nothing says how many messages
        // there should be, so a second reading has to confirm the first.
        std::vector<int> ketszer = olvasas;
        ketszer.insert(ketszer.end(), olvasas.begin(), olvasas.end());
        EXPECT_EQ(w.probak, ketszer) << nev;
    }
}

TEST(Lista, PagesThatCountMorePagesAreFollowedUntilTheFirstEmptyOne)
{
    struct Eset {
        const char* leiras;
        std::function<Valasz(int page)> oldal;
        std::vector<int> probak;
        QStringList vart;
    };
    // The page count may grow on the way: page 1 says two, page 2 says three, so page 3 is read as
    // well. It is never trusted beyond the first page without rows, or a count of 1000000 would
    // mean as many requests. In each case the messages listed match the count, so one reading is
    // enough.
    const Eset esetek[] = {
        {"a later page counts one page more",
         [](int p) { return lista(env(3, p == 1 ? 2 : 3), QList<QByteArray>{QByteArray::number(p)}); },
         {1, 2, 3},
         {"1", "2", "3"}},
        {"a runaway page count ends at the first page without rows",
         [](int p) {
             QList<QByteArray> sorok;
             // The test on p sits in the loop condition, so page 4 and later have no rows: three
             // pages of three rows give the nine messages counted.
             for (int i = 0; p <= 3 && i < 3; ++i)
                 sorok << QByteArray::number(p * 10 + i);
             return lista(env(9, 1000000), sorok);
         },
         {1, 2, 3, 4},
         {"10", "11", "12", "20", "21", "22", "30", "31", "32"}},
        {"rows that are no message rows count as none",
         [](int p) {
             // One row has a text for its uid and the other has nothing there. Neither is a
             // message row, so page 2 counts as empty.
             return p == 1 ? lista(env(1, 50), QList<QByteArray>{"7"})
                           : lista_js(env(1, 50), sz("this.add_message_row(\"x\",{});this.add_message_row(,{});"));
         },
         {1, 2},
         {"7"}},
    };
    for (const Eset& e : esetek) {
        Webmail w([&](const Keres& r) { return e.oldal(oldal(r)); });
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX")), e.vart) << e.leiras;
        EXPECT_EQ(w.probak, e.probak) << e.leiras;
    }
}

TEST(Lista, PageOneThatIsNoObjectOrHasBadExecFails)
{
    // All of these are valid JSON, but of the wrong shape: no object, or an exec that is not a
    // text. Taking them for a page without rows would make the folder look empty.
    const QByteArray bodyk[] = {"[1,2]", "\"szoveg\"", "42", R"({"exec":5})", R"({"exec":null})"};
    for (const QByteArray& body : bodyk) {
        Webmail w([body](const Keres&) { return Valasz::szoveg(body, "application/json"); });
        try {
            lista_olvas(w.k, sz("INBOX"));
            ADD_FAILURE() << body.toStdString() << ": no failure";
        } catch (const WebmailHiba& e) {
            EXPECT_TRUE(sz(e.what()).contains(sz("„INBOX”"))) << e.what();
        }
    }
}

TEST(Lista, UidsInOrderOnceEach)
{
    Webmail w([](const Keres& r) {
        switch (oldal(r)) {
        case 1:
            // The second 5 here and the 9 on page 2 are dropped as repeats. What remains is 5,
            // 007, 9, 11 and 12, which matches the message count of five, so one reading does.
            return lista(R"({"pagecount":"3","messagecount":5})", QList<QByteArray>{"5", "007", "9", "5"});
        case 2: // a space before the comma is still a call; a uid that is not a number is no row
            return lista_js(env(5, 3), sz("this.add_message_row(9,{});this.add_message_row(11,{});"
                                          "this.add_message_row(12 ,{});add_message_row(x1,{});"));
        default:
            return Valasz::szoveg(R"({"action":"list"})", "application/json"); // no "exec": no rows
        }
    });
    EXPECT_EQ(lista_olvas(w.k, sz("INBOX")), (QStringList{"5", "007", "9", "11", "12"}));
    EXPECT_EQ(w.probak, (std::vector<int>{1, 2, 3}));
}

TEST(Lista, PageThatKeepsFailingStopsTheListingNamingThePage)
{
    struct Eset {
        const char* leiras;
        std::function<Valasz(int proba)> oldal2; // the answer to the n-th attempt at page 2
        int probak;
        const char* szoveg; // part of the failure text; null: the listing succeeds
    };
    // Dropped connections, error statuses and answers that are not JSON are tried three times. An
    // answer that parses but has the wrong shape stops the listing at once, which is why those two
    // cases have a single attempt.
    const Eset esetek[] = {
        {"connection closed without an answer",
         [](int) {
             return Valasz{200, {}, {}, true};
         },
         3, "2. oldal"},
        {"HTTP 500", [](int) { return Valasz::szoveg("", "application/json", 500); }, 3, "(HTTP 500)"},
        {"HTTP 429", [](int) { return Valasz::szoveg("", "text/plain", 429); }, 3, "(HTTP 429)"},
        {"an HTML error page with 404", [](int) { return Valasz::szoveg(HIBA_OLDAL, "text/html", 404); }, 3,
         "(HTTP 404)"},
        {"an HTML page with 200", [](int) { return Valasz::szoveg(HIBA_OLDAL); }, 3, "(a válasz nem JSON)"},
        {"cut-off JSON", [](int) { return Valasz::szoveg("{\"exec\":", "application/json"); }, 3,
         "(a válasz nem JSON)"},
        {"JSON that is no object", [](int) { return Valasz::szoveg("[1]", "application/json"); }, 1,
         "nem JSON-objektum"},
        {"an exec that is no text", [](int) { return Valasz::szoveg(R"({"exec":[]})", "application/json"); }, 1,
         "„exec”"},
        {"fails twice, then answers",
         [](int n) { return n < 3 ? Valasz::szoveg("", "text/html", 503) : lista(env(2, 2), QList<QByteArray>{"2"}); },
         3, nullptr},
    };
    for (const Eset& e : esetek) {
        std::atomic<int> n{0};
        Webmail w([&](const Keres& r) {
            if (oldal(r) == 1)
                return lista(env(2, 2), QList<QByteArray>{"1"});
            // Counts the attempts at page 2 alone, from 1, so the last case can fail twice and
            // answer the third time.
            return e.oldal2(++n);
        });
        std::vector<int> vart_probak{1};
        // Page 1 is asked for once and page 2 as often as the case says: three attempts give 1, 2,
        // 2, 2.
        vart_probak.insert(vart_probak.end(), std::size_t(e.probak), 2);
        std::vector<int> vart_szunetek{1000, 2000};
        // One pause fewer than attempts: three attempts keep both values, a single one leaves
        // none.
        vart_szunetek.resize(std::size_t(e.probak - 1));
        try {
            const UidLista u = lista_olvas(w.k, sz("Munka/Sz&AOE-ml&AOE-k"));
            // Reaching this line means the listing succeeded, which is right only for the case
            // without a failure text.
            EXPECT_FALSE(e.szoveg) << e.leiras << ": no failure";
            EXPECT_EQ(u, (QStringList{"1", "2"})) << e.leiras;
        } catch (const WebmailHiba& x) {
            ASSERT_TRUE(e.szoveg) << e.leiras << ": " << x.what();
            const QString t = sz(x.what());
            EXPECT_TRUE(t.contains(sz("„Munka/Sz&AOE-ml&AOE-k”"))) << e.leiras << ": " << x.what();
            EXPECT_TRUE(t.contains(sz(e.szoveg))) << e.leiras << ": " << x.what();
            if (e.probak == 3) {
                EXPECT_TRUE(t.contains(sz("2. oldal"))) << e.leiras << ": " << x.what();
            }
        }
        EXPECT_EQ(w.probak, vart_probak) << e.leiras;
        EXPECT_EQ(w.szunet_ms, vart_szunetek) << e.leiras;
    }
}

TEST(Lista, PageOneFailureNamesTheFolderId)
{
    const QString mbox = sz("Munka/Sz&AOE-ml&AOE-k");
    const QString ujra =
        sz("\n\nA mentés még el sem kezdődött, így semmi sem veszett el. Próbáld újra egy kicsit később.");
    auto oldal_szoveg = [&](const char* ok) {
        return sz("A(z) „Munka/Sz&AOE-ml&AOE-k” mappa levéllistáját nem sikerült lekérdezni: a(z) 1. oldal "
                  "háromszori próbálkozásra sem jött le (") +
               sz(ok) + sz(").") + ujra;
    };
    // Two texts for the user: a page that came back but was not JSON says that the webmail
    // changed, even with a 404, while a 500, 429 or 403 says that the page did not come down and
    // gives the status.
    const std::pair<std::function<Valasz(const Keres&)>, QString> esetek[] = {
        // Answered, but never with JSON: the webmail changed.
        {[](const Keres&) { return Valasz::szoveg(HIBA_OLDAL); }, mappa_szoveg(mbox)},
        {[](const Keres&) { return Valasz::szoveg("nem json", "text/plain", 404); }, mappa_szoveg(mbox)},
        // Not answered: worth another try later.
        {[](const Keres&) { return Valasz::szoveg("", "application/json", 500); }, oldal_szoveg("HTTP 500")},
        {[](const Keres&) { return Valasz::szoveg("", "text/html", 429); }, oldal_szoveg("HTTP 429")},
        {[](const Keres&) { return Valasz::szoveg(HIBA_OLDAL, "text/html", 403); }, oldal_szoveg("HTTP 403")},
    };
    for (const auto& [v, szoveg] : esetek) {
        Webmail w(v);
        try {
            lista_olvas(w.k, mbox);
            ADD_FAILURE() << "no failure";
        } catch (const WebmailHiba& e) {
            EXPECT_EQ(sz(e.what()), szoveg);
        }
        EXPECT_EQ(w.probak, (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(w.szunet_ms, (std::vector<int>{1000, 2000}));
    }
    // A request that fails names what failed.
    Webmail w([](const Keres&) { return Valasz{200, {}, {}, true}; });
    try {
        lista_olvas(w.k, mbox);
        ADD_FAILURE() << "no failure";
    } catch (const WebmailHiba& e) {
        const QString t = sz(e.what());
        // Cuts the closing bracket, the full stop and the advice from the text with an empty
        // reason, leaving everything up to the opening bracket. The real reason comes from the
        // connection, so its wording is not fixed here.
        EXPECT_TRUE(t.startsWith(oldal_szoveg("").chopped(ujra.size() + 2))) << e.what();
        EXPECT_TRUE(t.endsWith(ujra)) << e.what();
        // Longer than the text with an empty reason, so something must stand between the brackets.
        EXPECT_GT(t.size(), oldal_szoveg("").size()) << e.what();
    }
}

TEST(Lista, IdWithoutUtf8FormSendsNothing)
{
    Webmail w([](const Keres&) { return lista(env(1, 1), QList<QByteArray>{"1"}); });
    // 0xD800 is half of a surrogate pair and has no UTF-8 form on its own. The id has to be
    // refused before a request is made, or another folder's name might go out.
    EXPECT_THROW(lista_olvas(w.k, QStringLiteral("x") + QChar(0xD800)), std::runtime_error);
    EXPECT_TRUE(w.srv.keresek().empty());
}

TEST(Lista, IdWithoutUtf8FormFailsAsAListingOfThatFolder)
{
    Webmail w([](const Keres&) { return lista(env(1, 1), QList<QByteArray>{"1"}); });
    try {
        lista_olvas(w.k, sz("Munka/x") + QChar(0xD800));
        ADD_FAILURE() << "no failure";
    } catch (const WebmailHiba& e) {
        // The closing quotation mark is left out of the expected text, because the character
        // without a UTF-8 form stands before it.
        EXPECT_TRUE(sz(e.what()).contains(sz("„Munka/x"))) << e.what();
    } catch (const std::exception& e) {
        // The handler for WebmailHiba comes first, so only an exception of another type ends up
        // here.
        ADD_FAILURE() << "not a WebmailHiba: " << e.what();
    }
}

TEST(Lista, EndedSessionIsReportedNotTakenForAnEmptyFolder)
{
    // The end of the session may show on any page, as a call in the script or as the login page in
    // place of JSON. It outranks both the error message before it and the status 401, which alone
    // would count as a failed attempt.
    const std::pair<const char*, std::function<Valasz(const Keres&)>> esetek[] = {
        {"session_error on page 1", [](const Keres&) { return Valasz::szoveg(SESSION_ERROR, "application/json"); }},
        {"session_error on page 2",
         [](const Keres& r) {
             return oldal(r) == 1 ? lista(env(3, 3), QList<QByteArray>{"1"})
                                  : Valasz::szoveg(SESSION_ERROR, "application/json");
         }},
        // What the webmail really sends: its error message first, the end of the session after it.
        {"error message before session_error",
         [](const Keres&) {
             return Valasz::szoveg(
                 R"({"action":"list","exec":"this.display_message(\"Érvénytelen vagy lejárt munkamenet\",)"
                 R"(\"error\",-1000);\nthis.session_error(\"/?_task=login&_err=session\");\n"})",
                 "application/json");
         }},
        {"the login page", [](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL); }},
        {"the login page with 401", [](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL, "text/html", 401); }},
    };
    for (const auto& [leiras, v] : esetek) {
        Webmail w(v);
        EXPECT_THROW(lista_olvas(w.k, sz("INBOX")), MunkamenetLejart) << leiras;
        EXPECT_EQ(w.szunetek, 0) << leiras << ": an ended session is not tried again";
    }
}

TEST(Lista, TheScriptIsReadAsCalls)
{
    // What a subject holds is text, whatever calls it names.
    const QString csapda = sz(R"(this.session_error("x"); this.display_message("y","error"); )"
                              R"(add_message_row(999999, {"subject":"z"}); ' \" \\ </script> // /* é)");
    {
        // Two rows and a count of two: if a call named in a subject were run or counted, the list
        // would end early, gain a uid or stop with an error.
        Webmail w([&](const Keres&) {
            return lista(env(2, 1), QList<Sor>{{"5", csapda, {}}, {"6", sz("add_message_row(7,{"), {}}});
        });
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX")), (QStringList{"5", "6"}));
    }
    // A real error message of the webmail stops the listing and is quoted.
    {
        // An error message stops the listing even though a readable row follows it. The entity
        // &#039; has to be decoded, so the user sees an apostrophe in the quoted text.
        Webmail w([](const Keres&) {
            return lista_js(env(1, 1), sz("this.display_message(\"Szerverhiba! (IMAP: 'Mailbox doesn&#039;t exist')\","
                                          "\"error\",0);this.add_message_row(1,{});"));
        });
        try {
            lista_olvas(w.k, sz("Régi"));
            ADD_FAILURE() << "no failure";
        } catch (const WebmailHiba& e) {
            const QString t = sz(e.what());
            EXPECT_TRUE(t.contains(sz("„Régi”"))) << e.what();
            EXPECT_TRUE(t.contains(sz("„Szerverhiba! (IMAP: 'Mailbox doesn't exist')”"))) << e.what();
        }
    }
    // Other messages are no failure.
    {
        // The second argument decides: "notice" is not an error, so the row after it still counts.
        Webmail w([](const Keres&) {
            return lista_js(env(1, 1),
                            sz("this.display_message('Nincs új levél','notice',0);this.add_message_row(1,{});"));
        });
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX")), QStringList{"1"});
    }
}

TEST(Lista, MessagesArrivingWhilePagesAreReadAreNotLost)
{
    // 300 messages, 20 a page; before page 2 goes out five new ones arrive, pushing every later
    // page down by five: read once, the oldest five would drop off the end unseen.
    ListazottMappa m(300, 20);
    bool erkezett = false;
    Webmail w([&](const Keres& r) { return m.oldal(oldal(r)); });
    // The flag makes the arrival happen once; without it the second reading would be disturbed as
    // well. In the first reading page 1 gives 300 to 281 and page 2, now shifted, 285 to 266. All
    // 300 old messages are found but the count has become 305, so the folder is read again.
    w.elott = [&](int page) {
        if (page == 2 && !erkezett) {
            for (int u = 301; u <= 305; ++u)
                m.erkezik(u);
            erkezett = true;
        }
    };
    QString megjegyzes;
    const UidLista u = lista_olvas(w.k, sz("INBOX"), &megjegyzes);
    EXPECT_EQ(u, m.mind());
    EXPECT_EQ(u.size(), 305);
    EXPECT_EQ(w.olvasasok(), 2);
    EXPECT_TRUE(megjegyzes.isEmpty()) << megjegyzes.toStdString();
}

TEST(Lista, ACountThatDisagreesForGoodIsAcceptedOnceTwoReadingsAgree)
{
    struct Eset {
        const char* leiras;
        QByteArray env1, env2; // the env of page 1 and page 2
        int olvasasok;
        QString megjegyzes;
    };
    const QByteArray nincs; // no env at all
    // Any disagreement, or no count at all, costs a second reading, and two equal lists settle it.
    // The note comes only when more messages are counted than can be listed, 10 against 8, as the
    // user might miss those two. Where the pages say 8 and 9, the note gives 9.
    const Eset esetek[] = {
        {"the count matches", env(8, 2), env(8, 2), 1, {}},
        {"more messages counted than listed", env(10, 2), env(10, 2), 2,
         sz("A(z) „INBOX” mappában a citromail 10 levelet jelez, de csak 8 listázható.")},
        {"fewer messages counted than listed", env(5, 2), env(5, 2), 2, {}},
        {"no count", R"({"pagecount":2})", nincs, 2, {}},
        {"the pages disagree on the count", env(8, 2), env(9, 2), 2,
         sz("A(z) „INBOX” mappában a citromail 9 levelet jelez, de csak 8 listázható.")},
    };
    for (const Eset& e : esetek) {
        Webmail w([&](const Keres& r) {
            const int p = oldal(r);
            QList<QByteArray> sorok;
            // Four rows a page, 10 to 13 and 20 to 23, so there are eight messages whatever the
            // env claims.
            for (int i = 0; i < 4; ++i)
                sorok << QByteArray::number(p * 10 + i);
            return lista(p == 1 ? e.env1 : e.env2, sorok);
        });
        QString megjegyzes;
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX"), &megjegyzes),
                  (QStringList{"10", "11", "12", "13", "20", "21", "22", "23"}))
            << e.leiras;
        EXPECT_EQ(w.olvasasok(), e.olvasasok) << e.leiras;
        EXPECT_EQ(megjegyzes, e.megjegyzes) << e.leiras;
        // Nobody asked for the note: the same list.
        EXPECT_EQ(lista_olvas(w.k, sz("INBOX")).size(), 8) << e.leiras;
    }
}

TEST(Lista, AFolderThatChangesOnEveryReadingFailsAfterFiveReadings)
{
    ListazottMappa m(30, 20);
    int kovetkezo = 31;
    Webmail w([&](const Keres& r) { return m.oldal(oldal(r)); });
    // A message arrives before page 2 of every reading. The first one lists 30 while the count has
    // risen to 31, the next lists 31 against 32, and so on: the count never matches and no two
    // lists are equal, so only the limit of five readings ends it.
    w.elott = [&](int page) {
        if (page == 2)
            m.erkezik(kovetkezo++);
    };
    try {
        lista_olvas(w.k, sz("INBOX"));
        ADD_FAILURE() << "no failure";
    } catch (const WebmailHiba& e) {
        const QString t = sz(e.what());
        EXPECT_TRUE(t.contains(sz("„INBOX”"))) << e.what();
        EXPECT_TRUE(t.contains(sz("újra és újra megváltozott"))) << e.what();
    }
    EXPECT_EQ(w.olvasasok(), 5);
}

TEST(Lista, SizeColumnBecomesARangePerUid)
{
    Webmail w([](const Keres&) {
        return lista(
            env(5, 1),
            QList<Sor>{
                {"1", "a", "640 B"}, {"2", "b", "4 KB"}, {"3", "c", sz("1,2 MB")}, {"4", "d", {}}, {"5", "e", "?"}});
    });
    const UidLista u = lista_olvas(w.k, sz("INBOX"));
    ASSERT_EQ(u, (QStringList{"1", "2", "3", "4", "5"}));
    // The ranges of the first three rows. "4 KB" reaches from one unit below to one above plus 64
    // bytes, 3072 to 5184; "640 B" is exact at the bottom and has only the 64 bytes on top. The
    // last two rows, without a size or with "?", stay unknown.
    const std::pair<std::uint32_t, std::uint32_t> vart[] = {{640, 704}, {3 * 1024, 5 * 1024 + 64}, {1153433, 1363212}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(u.meret(i).ismert()) << i;
        EXPECT_EQ(u.meret(i).min, vart[i].first) << i;
        EXPECT_EQ(u.meret(i).max, vart[i].second) << i;
    }
    EXPECT_FALSE(u.meret(3).ismert());
    EXPECT_FALSE(u.meret(4).ismert());
}

TEST(Lista, SizeTextToRange)
{
    // The list rounds: bytes exactly, KB to whole units, MB and GB to one decimal below ten
    // and cut to whole units above. Each range must hold every size that shows as its text.
    struct Eset {
        const char* szoveg;
        std::uint32_t min, max;
        std::vector<std::uint64_t> bent; // true sizes that show as this text
    };
    // The range is one step of the last shown digit either way, plus 64 bytes at the top. For "1,2
    // MB" that is 1.1 to 1.3 times 1048576, cut to whole bytes: 1153433 and 1363148 + 64 =
    // 1363212. "1 KB" starts at 0. Comma and point both work, and the case of the unit does not
    // matter.
    const Eset esetek[] = {
        {"640 B", 640, 704, {640}},
        {"0 B", 0, 64, {0}},
        {"1 KB", 0, 2112, {1024, 1535}},
        {"4 KB", 3072, 5184, {3584, 4607}},
        {"4kb", 3072, 5184, {}},
        {"12 KiB", 11264, 13376, {}},
        {"1,2 MB", 1153433, 1363212, {1205862, 1310719}},
        {"1.2 MB", 1153433, 1363212, {}},
        {"10 MB", 9437184, 11534400, {10485760, 11534335}},
        {"2,5 GB", 2576980377u, 2791728806u, {2684354560u}},
        // Figures past what the range holds stop at its top instead of wrapping around.
        {"4294967295 B", 4294967295u, 4294967295u, {4294967295u}},
        {"4294967290 B", 4294967290u, 4294967295u, {4294967290u}},
        {"51555555555555555555555555555552 B", 4294967295u, 4294967295u, {}},
        {"99999999999 GB", 4294967295u, 4294967295u, {}},
    };
    for (const Eset& e : esetek) {
        const MeretBecsles m = meret_becsles(sz(e.szoveg));
        EXPECT_TRUE(m.ismert()) << e.szoveg;
        EXPECT_EQ(m.min, e.min) << e.szoveg;
        EXPECT_EQ(m.max, e.max) << e.szoveg;
        for (const std::uint64_t b : e.bent)
            EXPECT_TRUE(m.tartalmaz(b)) << e.szoveg << " should hold " << b;
    }
    // A text that cannot be read, a negative figure or a unit such as TB gives an unknown size.
    // Such a range holds every value, so it can never rule a message out.
    for (const char* ismeretlen : {"", "?", "12 TB", "KB", "1 2 KB", "-4 KB"}) {
        const MeretBecsles m = meret_becsles(sz(ismeretlen));
        EXPECT_FALSE(m.ismert()) << ismeretlen;
        EXPECT_TRUE(m.tartalmaz(0) && m.tartalmaz(std::numeric_limits<std::uint32_t>::max())) << ismeretlen;
    }
}

TEST(Level, AnswerKinds)
{
    using L = CitromailKliens::LevelValasz;
    struct Eset {
        long status;
        QByteArray tipus, body;
        L vart;
    };
    // The order of the checks shows in the mixed cases. A 429 or 5xx is Hibas whatever the body,
    // even the login page. Then HTML is either the login page, Lejart, or another page, HibaOldal,
    // also with a 401 or 403. For other types a 200 with a body is Jo, and an empty body is Hibas.
    const Eset esetek[] = {
        {200, "text/plain", "uzenet", L::Jo},
        {200, "message/rfc822", "uzenet", L::Jo},
        {200, "", "uzenet", L::Jo},
        {200, "text/plain", "", L::Hibas},
        {404, "text/plain", "uzenet", L::Hibas},
        {500, "text/plain", "uzenet", L::Hibas},
        {429, "text/html", HIBA_OLDAL, L::Hibas},
        {503, "text/html", LOGIN_OLDAL, L::Hibas}, // a server error first: worth another try
        {200, "text/html; charset=UTF-8", HIBA_OLDAL, L::HibaOldal},
        {403, "text/html", HIBA_OLDAL, L::HibaOldal},
        {200, "text/html", LOGIN_OLDAL, L::Lejart},
        {401, "TEXT/HTML", LOGIN_OLDAL, L::Lejart},
    };
    for (const Eset& e : esetek) {
        HttpValasz v;
        v.status = e.status;
        v.contentType = e.tipus;
        v.body = e.body;
        EXPECT_EQ(CitromailKliens::level_ertekel(v), e.vart)
            << e.status << " " << e.tipus.toStdString() << " " << e.body.left(20).toStdString();
    }
}

TEST(Level, MessageAndHeaderViewUrls)
{
    Webmail w([](const Keres&) { return Valasz::szoveg("", "text/plain"); });
    const QString b = w.srv.base();
    // Saving is asked for, but without a token neither _save nor _token is added. With a token
    // both appear, and only if saving is asked for, as the calls below show.
    EXPECT_EQ(w.k.level_url(sz("Munka/a b+c"), sz("42"), true),
              b + "?_task=mail&_action=viewsource&_uid=42&_mbox=Munka/a%20b%2Bc");
    // The header view is a POST of the uid and the folder, which every webmail version reads.
    EXPECT_EQ(w.k.fejlec_url(), b + "?_task=mail&_action=headers&_remote=1");
    // A form body is encoded differently from the address above: the slash becomes %2F and the
    // space a plus, where the address keeps the slash and writes %20.
    EXPECT_EQ(w.k.fejlec_urlap(sz("Munka/a b+c"), sz("42")), "_uid=42&_mbox=Munka%2Fa+b%2Bc");
    KliensTeszt::token(w.k, QStringLiteral("Tok9"));
    EXPECT_EQ(w.k.level_url(sz("INBOX"), sz("42"), true),
              b + "?_task=mail&_action=viewsource&_uid=42&_mbox=INBOX&_save=1&_token=Tok9");
    EXPECT_EQ(w.k.level_url(sz("INBOX"), sz("42"), false), b + "?_task=mail&_action=viewsource&_uid=42&_mbox=INBOX");
    // The token goes into this URL as it goes into the address book's: encoded.
    KliensTeszt::token(w.k, QStringLiteral("t/k+n"));
    EXPECT_EQ(w.k.level_url(sz("INBOX"), sz("42"), true),
              b + "?_task=mail&_action=viewsource&_uid=42&_mbox=INBOX&_save=1&_token=t%2Fk%2Bn");
}

namespace {

// The header view's answer around the HTML of the header section, escaped as the webmail does.
QByteArray fejlec_valasz(const QString& html)
{
    // The HTML is escaped twice, as in a real answer: here into a string inside the script,
    // through an array whose brackets are cut off, and then again when the script becomes a member
    // of the JSON object.
    const QString exec =
        QStringLiteral("this.set_headers(%1);\n")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    QJsonObject o{{"action", "headers"}, {"exec", exec}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(Level, HeaderViewAnswerToHeaderSection)
{
    // As the testbed's webmail answers.
    const QByteArray VALOS =
        R"~({"action":"headers","exec":"this.set_headers(\"<font class=\\\"bold\\\">Return-Path:</font> &lt;tibor.farkas@pelda.test&gt;<br /><font class=\\\"bold\\\">From:</font> &quot;Farkas Tibor&quot; &lt;tibor.farkas@pelda.test&gt;<br /><font class=\\\"bold\\\">Subject:</font> =?ISO-8859-2?Q?=DCnnepi?=<br /><font class=\\\"bold\\\">Date:</font> Mon, 25 Aug 2025 19:11:43 +0200<br /><font class=\\\"bold\\\">Message-ID:</font> &lt;000003.397646133@citromail.test&gt;\");\n"})~";
    const char* JSON = "application/json; charset=UTF-8";
    // Tags go, each break starts a new line, and entities are decoded once only: &amp;lt; gives
    // &lt; and not a bare bracket. A folded line comes back with a tab. An empty optional means
    // that no header could be had, as with a 500 even when the body is good.
    const std::pair<HttpValasz, std::optional<QByteArray>> esetek[] = {
        {http_valasz(200, JSON, VALOS), QByteArray("Return-Path: <tibor.farkas@pelda.test>\n"
                                                   "From: \"Farkas Tibor\" <tibor.farkas@pelda.test>\n"
                                                   "Subject: =?ISO-8859-2?Q?=DCnnepi?=\n"
                                                   "Date: Mon, 25 Aug 2025 19:11:43 +0200\n"
                                                   "Message-ID: <000003.397646133@citromail.test>")},
        // Folded lines come indented with non-breaking spaces; they are folds again.
        {http_valasz(200, JSON,
                     fejlec_valasz(sz("<font class=\"bold\">Subject:</font> Hosszú<br />&nbsp;&nbsp;&nbsp;&nbsp;tárgy"
                                      "<br /><font class=\"bold\">To:</font> a@b"))),
         sz("Subject: Hosszú\n\ttárgy\nTo: a@b").toUtf8()},
        // A header that reads like calls is text; so are escaped tags.
        {http_valasz(
             200, JSON,
             fejlec_valasz(sz("<font class=\"bold\">Subject:</font> this.session_error(&quot;x&quot;); &lt;br&gt; "
                              "&amp;lt;"))),
         QByteArray("Subject: this.session_error(\"x\"); <br> &lt;")},
        {http_valasz(500, JSON, VALOS), std::nullopt},
        {http_valasz(200, "text/html", HIBA_OLDAL), std::nullopt},
        {http_valasz(200, JSON, R"({"action":"headers","exec":"this.display_message(\"Hiba\",\"error\",0);"})"),
         std::nullopt},
        {http_valasz(200, JSON, R"({"action":"headers"})"), std::nullopt},
    };
    for (const auto& [v, vart] : esetek)
        EXPECT_EQ(CitromailKliens::fejlec_ertekel(v), vart) << v.body.left(120).toStdString();

    // An ended session is no missing header.
    const HttpValasz lejart[] = {
        http_valasz(
            200, JSON,
            R"({"action":"headers","exec":"this.session_error(\"https:\\/\\/citromail.test\\/?_task=login&_err=session\");\n"})"),
        http_valasz(200, "text/html", LOGIN_OLDAL),
    };
    // These have to throw instead of giving an empty optional, which would read as a message
    // without a header.
    for (const HttpValasz& v : lejart)
        EXPECT_THROW(CitromailKliens::fejlec_ertekel(v), MunkamenetLejart) << v.body.toStdString();
}

// The newest message of every folder, from the search over all folders: only an answer whose
// rows are one per folder and add up to its count is taken.
TEST(Lista, NewestMessageOfEachFolder)
{
    // Builds the already parsed answer of a search. A null env leaves the member out, which one of
    // the refused cases needs.
    const auto valasz = [](const char* exec, const char* env) {
        QJsonObject o{{QStringLiteral("action"), QStringLiteral("search")}, {QStringLiteral("exec"), sz(exec)}};
        if (env)
            o.insert(QStringLiteral("env"), QJsonDocument::fromJson(env).object());
        return o;
    };
    // In a search over all folders the row's id is a text made of uid, hyphen and folder.
    const char* SOROK = R"(this.add_message_row("20-Trash",{"size":"2 KB"},{});)"
                        R"(this.add_message_row("7-Sz&AOE-ml-2",{"size":"640 B"},{});)";
    const std::optional<QHash<QString, Legujabb>> jo = legujabbak(valasz(SOROK, R"({"messagecount":2})"));
    ASSERT_TRUE(jo);
    EXPECT_EQ(jo->size(), 2);
    EXPECT_EQ(jo->value(QStringLiteral("Trash")).uid, QStringLiteral("20"));
    // "2 KB" covers 1024 to 3136 bytes, so 2000 lies inside and 4000 outside.
    EXPECT_TRUE(jo->value(QStringLiteral("Trash")).meret.tartalmaz(2000));
    EXPECT_FALSE(jo->value(QStringLiteral("Trash")).meret.tartalmaz(4000));
    EXPECT_EQ(jo->value(QStringLiteral("Sz&AOE-ml-2")).uid, QStringLiteral("7")) << "split at the first hyphen";
    // An empty result that was accepted differs from no result: the count of 0 matches the rows,
    // so the answer is taken.
    EXPECT_TRUE(legujabbak(valasz("", R"({"messagecount":0})"))) << "no folder has a message";

    // Answers that must be refused as a whole. A partial result would be worse than none: with
    // three messages counted and two rows read, some folder's newest message would be unknown
    // without anyone noticing.
    struct Eset {
        const char* mi;
        const char* exec;
        const char* env;
    } rosszak[] = {
        {"rows on further pages", SOROK, R"({"messagecount":3})"},
        {"no count", SOROK, R"({})"},
        {"no env", SOROK, nullptr},
        {"a folder twice: the criterion was not applied",
         R"(this.add_message_row("20-Trash",{},{});this.add_message_row("19-Trash",{},{});)", R"({"messagecount":2})"},
        {"a row of one folder's list", R"(this.add_message_row(20,{},{});)", R"({"messagecount":1})"},
        {"a uid that is no number", R"(this.add_message_row("x-Trash",{},{});)", R"({"messagecount":1})"},
        {"a search left unfinished", R"(this.continue_search("abc");)", R"({"messagecount":0})"},
        {"an error message", R"(this.display_message("Keresési hiba","error",0);)", R"({"messagecount":0})"},
        {"the session ended", R"(this.session_error("./?_task=login");)", R"({"messagecount":0})"},
    };
    for (const Eset& e : rosszak)
        EXPECT_FALSE(legujabbak(valasz(e.exec, e.env))) << e.mi;

    HttpValasz v;
    v.status = 200;
    v.body = R"(<form><input name="_user"><input name="_pass" type="password"></form>)";
    // Unlike the listing, this does not throw on the login page; it gives no result, just as for
    // an answer that is not JSON.
    EXPECT_FALSE(legujabbak(v)) << "the login page";
    v.body = "nem JSON";
    EXPECT_FALSE(legujabbak(v));
}
