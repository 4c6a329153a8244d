// Message lists and raw messages against a scripted webmail.
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"

#include <QUrlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds these by argument-dependent lookup, which for Qt's global types searches the
// global namespace. Inside the unnamed namespace below they would not be found, and a failed
// comparison would be printed as a list of elements instead of text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString sz(const char* s) { return QString::fromUtf8(s); }

// The exact text expected when page one cannot be fetched. Tests compare it as a whole, so a
// change of wording in the client has to be made here too.
QString mappa_szoveg(const QString& mbox)
{
    return QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni.\n\nValószínűleg megváltozott a "
                          "citromail webes felülete. Kérlek jelezd a készítőnek, hogy frissítse az alkalmazást.")
        .arg(mbox);
}

// Gives the value still percent-encoded, and an empty array when the key is missing. The "=" is
// part of the match, so a key does not match a longer one that starts with it. Without a "?"
// indexOf gives -1, and the whole target is searched.
QByteArray query_ertek(const Keres& r, const char* kulcs)
{
    const QByteArray q = r.cel.mid(r.cel.indexOf('?') + 1);
    for (const QByteArray& par : q.split('&')) {
        if (par.startsWith(QByteArray(kulcs) + '='))
            return par.mid(qsizetype(qstrlen(kulcs)) + 1);
    }
    return {};
}

// A missing or non-numeric _page gives 0, which is no page number the tests expect.
int oldal(const Keres& r) { return query_ertek(r, "_page").toInt(); }

// A list page as the webmail writes it: "env" (raw JSON, or nothing) and rows for the uids.
Valasz lista(const QByteArray& env, const QList<QByteArray>& uidok)
{
    // The JSON is put together by hand, so quotes inside exec need a backslash of their own in the
    // body; after parsing, the script holds plain quotes.
    QByteArray exec = "this.set_busy(false);";
    for (const QByteArray& u : uidok)
        exec += "this.add_message_row(" + u + ",{\\\"subject\\\":\\\"x\\\"},{},false);";
    QByteArray body = "{\"action\":\"list\",";
    // A null array, such as the one made by {}, leaves the member out, while the text "{}" sends
    // an empty object. The page count tests need both.
    if (!env.isNull())
        body += "\"env\":" + env + ",";
    body += "\"exec\":\"" + exec + "\"}";
    return Valasz::szoveg(body, "application/json; charset=UTF-8");
}

// Both are HTML where JSON or a message is expected, but they mean different things: the page with
// the login form is an ended session, the other one is just a wrong answer.
const QByteArray LOGIN_OLDAL = "<html><form><input name=\"_user\"><input name=\"_pass\" type=\"password\"></form></html>";
const QByteArray HIBA_OLDAL = "<html><body>Érvénytelen kérés</body></html>";

// A logged-in client against a scripted webmail; pauses are counted, not slept.
struct Webmail {
    // The order of the members matters. The server calls kezelo through this, and the settings of
    // k read srv.base() and count in szunetek, so those must exist before k is built. Destruction
    // runs the other way: the client goes first and the handler last. The captured this also ties
    // the object to its place in memory.
    std::function<Valasz(const Keres&)> kezelo;
    HttpSzkript srv{[this](const Keres& r) { return kezelo(r); }};
    std::atomic<int> szunetek{0};
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        // The requested length is ignored, so tests of repeated attempts finish without waiting
        // and can check the exact number of pauses.
        b.szunet = [this](int) { ++szunetek; };
        return b;
    }()};

    explicit Webmail(std::function<Valasz(const Keres&)> f, std::optional<QString> token = std::nullopt)
        : kezelo(std::move(f))
    {
        // Session and token are set directly, so no login request shows up among the recorded
        // ones. No token stands for a session that has none.
        k.s = std::make_unique<HttpMunkamenet>(teszt_ca().ca);
        k.token = std::move(token);
    }
    std::vector<QByteArray> celok()
    {
        std::vector<QByteArray> c;
        for (const Keres& r : srv.keresek())
            c.push_back(r.cel);
        return c;
    }
};

} // namespace

TEST(Lista, FolderIdEncoding)
{
    // The id is percent-encoded as UTF-8 with "/" left as it is, and a space becomes %20, not "+".
    // An id that is already in modified UTF-7 is not decoded first: in "Sz&AOE-ml&AOE-k" just the
    // "&" changes, to %26.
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
    // Runs once with a token and once without; the request must be the same except for the token
    // header.
    for (const std::optional<QString>& token : {std::optional<QString>(QStringLiteral("Tok9")), std::optional<QString>()}) {
        Webmail w([](const Keres&) { return lista({}, {"4"}); }, token);
        EXPECT_EQ(w.k.uidok(sz("a/b c&d+e%")), QStringList{"4"});
        const auto r = w.srv.keresek();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].cel, "/?_task=mail&_action=list&_mbox=a/b%20c%26d%2Be%25&_page=1&_remote=1&_unlock=loading1");
        EXPECT_EQ(r[0].fejlec("x-requested-with"), "XMLHttpRequest");
        EXPECT_EQ(r[0].fejlec("accept"), "application/json, text/javascript, */*; q=0.01");
        EXPECT_EQ(r[0].fejlec("user-agent"), UA);
        // Without a token the header has to be absent, not sent empty, hence the check for the key
        // and not for its value.
        EXPECT_EQ(r[0].fejlecek.contains("x-roundcube-request"), token.has_value());
        if (token) {
            EXPECT_EQ(r[0].fejlec("x-roundcube-request"), "Tok9");
        }
    }
}

// The count is read leniently. Values that are empty or false give one page, 2.7 is cut to 2, and
// anything below 1 is raised to 1. A string has to be a whole number, though white space and a
// sign may surround it, so " +2\n" is 2 while "2.5" fails. A non-empty list or object fails, and
// so does an env that is no object.
TEST(Lista, PageCount)
{
    // env of page 1 (null: no "env" member) -> pages fetched; 0: uidok fails with no text of its own.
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
        // Page n holds the single uid n * 10, so the result shows which pages were read and in
        // what order: a count of 3 must give 10, 20, 30. Later pages claim 99 pages, which must
        // change nothing, because the count of page one decides.
        Webmail w([e](const Keres& r) {
            const int n = oldal(r);
            return lista(n == 1 ? e : QByteArray(R"({"pagecount":99})"), {QByteArray::number(n * 10)});
        });
        const char* nev = env ? env : "(no env)";
        if (oldalak == 0) {
            try {
                w.k.uidok(sz("INBOX"));
                ADD_FAILURE() << nev << ": no failure";
            } catch (const std::runtime_error& x) {
                // A bad page count must not produce the general message about the folder list, but
                // the folder still has to be named. The text matters here, so EXPECT_THROW would
                // not be enough.
                EXPECT_NE(sz(x.what()), mappa_szoveg(sz("INBOX"))) << nev;
                EXPECT_TRUE(sz(x.what()).contains(sz("„INBOX”"))) << nev << ": " << x.what();
            }
            continue;
        }
        QStringList vart;
        for (int n = 1; n <= oldalak; ++n)
            vart << QString::number(n * 10);
        EXPECT_EQ(w.k.uidok(sz("INBOX")), vart) << nev;
        EXPECT_EQ(int(w.srv.keresek().size()), oldalak) << nev;
    }
}

TEST(Lista, PageOneThatIsNoObjectOrHasBadExecFails)
{
    // Valid JSON of the wrong shape: an answer that is no object, or an exec that is no string. On
    // page one this is an error, while on later pages the same faults cost only that page.
    const QByteArray bodyk[] = {"[1,2]", "\"szoveg\"", "42", R"({"exec":5})", R"({"exec":null})"};
    for (const QByteArray& body : bodyk) {
        Webmail w([body](const Keres&) { return Valasz::szoveg(body, "application/json"); });
        EXPECT_THROW(w.k.uidok(sz("INBOX")), std::runtime_error) << body.toStdString();
    }
}

TEST(Lista, UidsInOrderOnceEach)
{
    // Uids are kept as text, so "007" keeps its zeros. The second "5" repeats within a page and
    // the second "9" across pages; the first place of each counts. The count arrives as the string
    // "4".
    Webmail w([](const Keres& r) {
        switch (oldal(r)) {
        case 1: return lista(R"({"pagecount":"4"})", {"5", "007", "9", "5"});
        case 2: return Valasz::szoveg(HIBA_OLDAL); // skipped silently
        case 3: return lista({}, {"9", "11"});
        default: // a row with a space before its comma is no row; no "exec" is no rows
            return Valasz::szoveg(R"({"exec":"this.add_message_row(12 ,{});add_message_row(x1,{});"})",
                                  "application/json");
        }
    });
    EXPECT_EQ(w.k.uidok(sz("INBOX")), (QStringList{"5", "007", "9", "11"}));
    // All four pages are requested, so the HTML answer to page 2 does not end the loop.
    EXPECT_EQ(w.srv.keresek().size(), 4u);
}

TEST(Lista, LaterPagesThatFailAreSkipped)
{
    // Pages 2 to 5 each fail in a different way: no answer, a list instead of an object, an exec
    // of the wrong type, and JSON that is cut off. Page 6 is good and must still be read.
    Webmail w([](const Keres& r) {
        switch (oldal(r)) {
        case 1: return lista(R"({"pagecount":6})", {"1"});
        case 2: return Valasz{200, {}, {}, true}; // connection closed without an answer
        case 3: return Valasz::szoveg("[1]", "application/json");
        case 4: return Valasz::szoveg(R"({"exec":[]})", "application/json");
        case 5: return Valasz::szoveg("{\"exec\":", "application/json");
        default: return lista({}, {"6"});
        }
    });
    EXPECT_EQ(w.k.uidok(sz("INBOX")), (QStringList{"1", "6"}));
    // Every page once, in order; the HTTP client may itself resend a request whose
    // connection closed unanswered.
    std::vector<int> oldalak;
    for (const Keres& r : w.srv.keresek()) {
        // Merges only neighbouring repeats, so a resent request is forgiven but a return to an
        // earlier page would still show up.
        if (oldalak.empty() || oldalak.back() != oldal(r))
            oldalak.push_back(oldal(r));
    }
    EXPECT_EQ(oldalak, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Lista, PageOneFailureNamesTheFolderId)
{
    // An HTML page, a server error and a closed connection must all end in the same text, with the
    // folder id as it was passed in, still in modified UTF-7.
    const std::function<Valasz(const Keres&)> valaszok[] = {
        [](const Keres&) { return Valasz::szoveg(HIBA_OLDAL); },
        [](const Keres&) { return Valasz::szoveg("", "application/json", 500); },
        [](const Keres&) { return Valasz{200, {}, {}, true}; },
    };
    for (const auto& v : valaszok) {
        Webmail w(v);
        try {
            w.k.uidok(sz("Munka/Sz&AOE-ml&AOE-k"));
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(sz(e.what()), mappa_szoveg(sz("Munka/Sz&AOE-ml&AOE-k")));
        }
    }
    // An id without a UTF-8 form fails before anything is sent.
    Webmail w([](const Keres&) { return lista({}, {"1"}); });
    // A high surrogate without its partner is no character, so it cannot be written as UTF-8.
    const QString magany = QStringLiteral("x") + QChar(0xD800);
    try {
        w.k.uidok(magany);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        // Compared as std::string, since both sides then go through the same conversion. Turned
        // back into a QString, the text could not contain the lone surrogate again.
        EXPECT_EQ(std::string(e.what()), mappa_szoveg(magany).toStdString());
    }
    EXPECT_TRUE(w.srv.keresek().empty());
}

TEST(Lista, EndedSessionIsReportedNotTakenForAnEmptyFolder)
{
    const QByteArray session_error =
        R"({"action":"list","exec":"this.session_error('https:\/\/citromail.test\/?_task=login&_err=session');"})";
    // The session ends on page one, on page two after a good first page, or with a login form
    // instead of JSON. The second case is the exception to the skipping of bad later pages: going
    // on would return a list that is too short.
    const std::function<Valasz(const Keres&)> valaszok[] = {
        [&](const Keres&) { return Valasz::szoveg(session_error, "application/json"); },
        [&](const Keres& r) {
            return oldal(r) == 1 ? lista(R"({"pagecount":3})", {"1"}) : Valasz::szoveg(session_error, "application/json");
        },
        [](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL); },
    };
    for (const auto& v : valaszok) {
        Webmail w(v);
        try {
            w.k.uidok(sz("INBOX"));
            ADD_FAILURE() << "no failure";
        } catch (const MunkamenetLejart&) {
            ADD_FAILURE() << "uidok reports the ended session as an ordinary failure";
        } catch (const std::runtime_error& e) {
            // For the caller of uidok the text alone identifies an ended session; level, in
            // contrast, throws MunkamenetLejart.
            EXPECT_STREQ(e.what(), LEJART_SZOVEG);
        }
    }
}

TEST(Level, DownloadFormReturnsTheBytesUnchanged)
{
    // The tab and space before a line end and the final blank lines would be lost to any trimming,
    // and the declared charset must not lead to a conversion.
    const QByteArray nyers = "From: a@b\r\nSubject: x\r\n\r\nsor\t \r\n\r\n";
    Webmail w([&](const Keres&) { return Valasz::szoveg(nyers, "text/plain; charset=ISO-8859-1"); },
              QStringLiteral("Tok9"));
    EXPECT_EQ(w.k.level(sz("Munka/a b+c"), sz("0042")), nyers);
    EXPECT_EQ(w.celok(), std::vector<QByteArray>{
                             "/?_task=mail&_action=viewsource&_uid=0042&_mbox=Munka/a%20b%2Bc&_save=1&_token=Tok9"});
    const Keres r = w.srv.keresek()[0];
    // The download is requested as a plain page load: the token goes into the URL, and the headers
    // used for list requests stay away.
    EXPECT_FALSE(r.fejlecek.contains("x-requested-with") || r.fejlecek.contains("x-roundcube-request"));
    EXPECT_EQ(w.szunetek, 0);
}

TEST(Level, WithoutTokenOnlyThePlainForm)
{
    // The download form needs the token, so without one the first request is already the plain
    // form.
    Webmail w([](const Keres&) { return Valasz::szoveg("uzenet", "application/octet-stream"); });
    EXPECT_EQ(w.k.level(sz("INBOX"), sz("7")), QByteArray("uzenet"));
    EXPECT_EQ(w.celok(), std::vector<QByteArray>{"/?_task=mail&_action=viewsource&_uid=7&_mbox=INBOX"});
}

TEST(Level, RefusedDownloadFormFallsBackAtOnce)
{
    // A refused download form is followed by the plain form within the same attempt, hence two
    // requests in this order and no pause.
    Webmail w(
        [](const Keres& r) {
            if (r.cel.contains("_save=1"))
                return Valasz::szoveg(HIBA_OLDAL, "text/html; charset=UTF-8", 403);
            return Valasz::szoveg("uzenet", "text/plain");
        },
        QStringLiteral("Tok9"));
    EXPECT_EQ(w.k.level(sz("INBOX"), sz("7")), QByteArray("uzenet"));
    EXPECT_EQ(w.celok(), (std::vector<QByteArray>{"/?_task=mail&_action=viewsource&_uid=7&_mbox=INBOX&_save=1&_token=Tok9",
                                                  "/?_task=mail&_action=viewsource&_uid=7&_mbox=INBOX"}));
    EXPECT_EQ(w.szunetek, 0);
}

TEST(Level, AttemptsAndPauses)
{
    struct Eset {
        const char* leiras;
        std::vector<Valasz> valaszok; // one per request, the last one repeated
        std::optional<QByteArray> vart;
        // Pauses and requests are counted apart, because a pause follows each failed attempt, the
        // last one included.
        int szunetek;
        size_t keresek;
    };
    // There are at most three attempts. Two server errors and then the message make 2 pauses and 3
    // requests; three failures make 3 and 3. An empty body counts as a failure even with status
    // 200. No token is set, so an attempt needs just one form.
    const Eset esetek[] = {
        {"500, 500, 200", {Valasz::szoveg("x", "text/plain", 500), Valasz::szoveg("x", "text/plain", 500),
                           Valasz::szoveg("uzenet", "text/plain")}, QByteArray("uzenet"), 2, 3},
        {"three empty bodies", {Valasz::szoveg("", "text/plain")}, std::nullopt, 3, 3},
        {"an HTML page is no message", {Valasz::szoveg(HIBA_OLDAL)}, std::nullopt, 3, 3},
        {"a failed request, then the message", {Valasz{200, {}, {}, true}, Valasz::szoveg("uzenet", "message/rfc822")},
         QByteArray("uzenet"), 1, 2},
        {"no Content-Type at all is still a message", {Valasz{200, {}, "uzenet"}}, QByteArray("uzenet"), 0, 1},
    };
    for (const Eset& e : esetek) {
        std::atomic<size_t> n{0};
        // The index stops at the last answer: with a single one in the list, each request gets
        // answer 0.
        Webmail w([&](const Keres&) { return e.valaszok[std::min(n++, e.valaszok.size() - 1)]; });
        EXPECT_EQ(w.k.level(sz("INBOX"), sz("7")), e.vart) << e.leiras;
        EXPECT_EQ(w.szunetek, e.szunetek) << e.leiras;
        EXPECT_EQ(w.srv.keresek().size(), e.keresek) << e.leiras;
    }
}

TEST(Level, BothFormsRefusedIsOneFailedAttempt)
{
    Webmail w([](const Keres&) { return Valasz::szoveg(HIBA_OLDAL); }, QStringLiteral("Tok9"));
    EXPECT_EQ(w.k.level(sz("INBOX"), sz("7")), std::nullopt);
    EXPECT_EQ(w.szunetek, 3);
    // Three attempts with two forms each make six requests, but the pauses go by attempt, so there
    // are three.
    EXPECT_EQ(w.srv.keresek().size(), 6u);
}

TEST(Level, LoginPageIsSessionExpiryWithoutRetry)
{
    // A login page ends the download at the first request, with no second form and no further
    // attempt. The exception keeps an ended session apart from a message that could not be
    // fetched, which gives no value.
    for (const std::optional<QString>& token : {std::optional<QString>(QStringLiteral("Tok9")), std::optional<QString>()}) {
        Webmail w([](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL); }, token);
        EXPECT_THROW(w.k.level(sz("INBOX"), sz("7")), MunkamenetLejart);
        EXPECT_EQ(w.srv.keresek().size(), 1u);
        EXPECT_EQ(w.szunetek, 0);
    }
}

TEST(Level, IdWithoutUtf8FormSendsNothing)
{
    Webmail w([](const Keres&) { return Valasz::szoveg("uzenet", "text/plain"); });
    // A lone low surrogate has no UTF-8 form either. Where uidok throws, level gives no value, and
    // it still goes through its three attempts and pauses although nothing can be sent.
    EXPECT_EQ(w.k.level(QStringLiteral("x") + QChar(0xDC00), sz("7")), std::nullopt);
    EXPECT_EQ(w.szunetek, 3);
    EXPECT_TRUE(w.srv.keresek().empty());
}
