// Folder discovery: mail page texts to folder maps, the escape decoding, and the request itself.
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"

#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to stand in the
// namespace of the type it prints: the global one for QString, varkonda for Mappa below. Without
// them a failed comparison would not show readable text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace varkonda {
void PrintTo(const Mappa& m, std::ostream* os) { *os << '{' << m.id.toStdString() << " -> " << m.nev.toStdString() << '}'; }
} // namespace varkonda

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString sz(const char* s) { return QString::fromUtf8(s); }

// Keeps the pairs in the order given. The tests compare whole maps, so a wrong order fails just as
// a wrong name does.
MappaTerkep terkep(std::initializer_list<std::pair<const char*, const char*>> t)
{
    MappaTerkep m;
    for (const auto& [id, nev] : t)
        m.push_back({sz(id), sz(nev)});
    return m;
}

// The result expected when a page yields no folder id at all. The entries stand in the order of
// their ranks in rendezes: INBOX 0, Sent 1, Drafts 2, Archive 3, Promotions 4, Social 5, Junk 8,
// Trash 9.
const MappaTerkep ALAP = terkep({{"INBOX", "Erkezettek"},
                                 {"Sent", "Kuldottek"},
                                 {"Drafts", "Piszkozatok"},
                                 {"Archive", "Archivalas"},
                                 {"Promotions", "Promotions"},
                                 {"Social", "Social"},
                                 {"Junk", "Keretlen"},
                                 {"Trash", "Kuka"}});

// One page text and the complete map it must give, in order; leiras is printed with a failure to
// tell the rows apart.
struct OldalEset {
    const char* leiras;
    const char* oldal;
    MappaTerkep vart;
};

} // namespace

TEST(Mappak, PageTextToFolderMap)
{
    // In the first row the ranks are Trash 9, INBOX 0, Sajat 6, Drafts 2, Junk 8, Elozo 6. Sorted,
    // that is INBOX, Drafts, Sajat, Elozo, Junk, Trash, with Sajat before Elozo because equal
    // ranks keep the page's order. The id side keeps "/" and modified UTF-7 as the webmail wrote
    // them, while the name side is made fit for display and paths: "a/b" becomes "a_b" and ".."
    // becomes "__". Two ids may end up with the same name, so entries are told apart by id.
    const OldalEset esetek[] = {
        {"order of importance, stable among equals",
         R"(rcmail.set_env({"mailboxes_list":["Trash","INBOX","Sajat","Drafts","Junk","Elozo"]});)",
         terkep({{"INBOX", "Erkezettek"}, {"Drafts", "Piszkozatok"}, {"Sajat", "Sajat"}, {"Elozo", "Elozo"},
                 {"Junk", "Keretlen"}, {"Trash", "Kuka"}})},
        {"white space around the colon, line breaks in the list",
         "\"mailboxes_list\" :\n [\n\"INBOX\",\n\"Sajat\"\n]", terkep({{"INBOX", "Erkezettek"}, {"Sajat", "Sajat"}})},
        {"none of the patterns: default list", "<html><body>Üdv</body></html>", ALAP},
        {"empty list, nothing else: default list", R"("mailboxes_list":[])", ALAP},
        {"empty list leads to the fallbacks", R"("mailboxes_list":[] <a href="?_mbox=Sajat">)",
         terkep({{"Sajat", "Sajat"}})},
        {"list without its closing bracket gives no list text", R"("mailboxes_list":["INBOX","Sajat" <a href="?_mbox=X">)",
         terkep({{"X", "X"}})},
        {"primary source wins over the fallbacks",
         R"("mailboxes_list":["Sajat"] <a href="?_mbox=Masik"> <li data-id="Harmadik">)", terkep({{"Sajat", "Sajat"}})},
        {"empty quoted name", R"("mailboxes_list":["INBOX",""])", terkep({{"INBOX", "Erkezettek"}, {"", "nevtelen"}})},
        {"repeated name gives one entry", R"("mailboxes_list":["Sajat","INBOX","Sajat"])",
         terkep({{"INBOX", "Erkezettek"}, {"Sajat", "Sajat"}})},
        {"well-known ids match only exactly", R"("mailboxes_list":["Trash","Inbox","INBOX","trash"])",
         terkep({{"INBOX", "Erkezettek"}, {"Inbox", "Inbox"}, {"trash", "trash"}, {"Trash", "Kuka"}})},
        {"\\u escapes", R"("mailboxes_list":["\u00c9rtes\u00EDt\u00e9s"])", terkep({{"Értesítés", "Értesítés"}})},
        {"raw UTF-8 stays itself", R"("mailboxes_list":["Értesítés"])", terkep({{"Értesítés", "Értesítés"}})},
        {"backslash before slash is the slash", R"("mailboxes_list":["Munka\/2024"])",
         terkep({{"Munka/2024", "Munka_2024"}})},
        {"escaped quote inside a name", R"("mailboxes_list":["Mondd: \"szia\""])",
         terkep({{"Mondd: \"szia\"", "Mondd_ _szia_"}})},
        {"character name", R"("mailboxes_list":["caf\N{latin small letter e with acute}"])",
         terkep({{"café", "café"}})},
        {"a bracket inside a name ends nothing",
         R"("mailboxes_list":["INBOX","Lista [2024]","Zeta"],"other":["Nem"])",
         terkep({{"INBOX", "Erkezettek"}, {"Lista [2024]", "Lista [2024]"}, {"Zeta", "Zeta"}})},
        {"a/b and a_b both stay", R"("mailboxes_list":["a/b","a_b"])", terkep({{"a/b", "a_b"}, {"a_b", "a_b"}})},
        {"modified UTF-7 names are decoded for display only",
         R"("mailboxes_list":["Sz&AOE-ml&AOE-k","Sz&AOE-ml&AOE-k/2024","Tom & Jerry","R&AOk-gi &- &A"])",
         terkep({{"Sz&AOE-ml&AOE-k", "Számlák"},
                 {"Sz&AOE-ml&AOE-k/2024", "Számlák_2024"},
                 {"Tom & Jerry", "Tom & Jerry"},
                 {"R&AOk-gi &- &A", "R&AOk-gi &- &A"}})},
        {"a folder named \"..\" cannot climb out", R"("mailboxes_list":[".."])", terkep({{"..", "__"}})},
        {"_mbox fallback: repeats, plus, percent escapes",
         R"(<a href="./?_task=mail&_mbox=Sent+Items&_uid=1">x</a><a href="?_mbox=INBOX">)"
         R"(<a href="?_mbox=Sent+Items">x</a><a href="?_mbox=Sz%c3%A9p">)"
         R"(<a href="?_mbox=50%">x</a><a href="?_mbox=a%2Bb&x">x</a><a href="?_mbox=%zz">)"
         R"(<a href="?_mbox=Sent">)",
         terkep({{"INBOX", "Erkezettek"},
                 {"Sent", "Kuldottek"},
                 {"Sent Items", "Sent Items"},
                 {"Szép", "Szép"},
                 {"50%", "50%"},
                 {"a+b", "a+b"},
                 {"%zz", "%zz"}})},
        {"_mbox fallback: invalid UTF-8 becomes U+FFFD", R"(<a href="?_mbox=x%FFy">)", terkep({{"x\uFFFDy", "x\uFFFDy"}})},
        {"data-id fallback skips the webmail's own entries",
         R"(<li data-id="_settings"></li><li data-id="Munka"></li><li data-id="Munka"></li>)"
         R"(<li data-id="Trash"></li><li data-id="a&amp;b"></li>)",
         terkep({{"Munka", "Munka"}, {"a&amp;b", "a&amp;b"}, {"Trash", "Kuka"}})},
        {"data-id fallback with only skipped values: default list", R"(<li data-id="_x"></li>)", ALAP},
    };
    for (const OldalEset& e : esetek) {
        MappaTerkep kapott;
        // An exception is recorded against its own row and the loop goes on, so one bad row does
        // not hide the results of the later ones.
        try {
            kapott = mappa_terkep(mappa_azonositok(sz(e.oldal)));
        } catch (const std::exception& x) {
            ADD_FAILURE() << e.leiras << ": " << x.what();
            // kapott is still empty here; comparing it would add a second, misleading failure for
            // the same row.
            continue;
        }
        EXPECT_EQ(kapott, e.vart) << e.leiras;
    }
}

TEST(Mappak, MalformedEscapesAndTheLoginPageFail)
{
    // The failure text must quote the damaged escape with the name's start, as in a\x4, where \x
    // has one hex digit in place of two. \U0011ffff has all its digits but lies above 10FFFF, the
    // last code point. The last page has a sound folder list beside a login form, and there the
    // form must win.
    const struct {
        const char* oldal;
        const char* szoveg; // part of the failure text
    } esetek[] = {
        {R"("mailboxes_list":["INBOX","a\x4"])", "a\\x4"},
        {R"("mailboxes_list":["a\x4g"])", "a\\x4g"},
        {R"("mailboxes_list":["a\u12"])", "a\\u12"},
        {R"("mailboxes_list":["a\U0011ffff"])", "a\\U0011ffff"},
        {R"("mailboxes_list":["a\N{NO SUCH CHARACTER}"])", "NO SUCH CHARACTER"},
        {R"("mailboxes_list":["a\N{}"])", "a\\N{}"},
        {R"("mailboxes_list":["a\Nb"])", "a\\Nb"},
        {R"("mailboxes_list":["a\N{LATIN SMALL LETTER A"])", "a\\N{LATIN"},
        {R"(<form><input name="_user"><input name="_pass" type="password"></form>"mailboxes_list":["INBOX"])",
         LEJART_SZOVEG},
    };
    for (const auto& e : esetek) {
        try {
            mappa_azonositok(sz(e.oldal));
            // Reached only when nothing was thrown; without it a page that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no failure: " << e.oldal;
        } catch (const std::runtime_error& x) {
            EXPECT_TRUE(sz(x.what()).contains(sz(e.szoveg))) << e.oldal << " -> " << x.what();
        }
    }
}

TEST(Mappak, EscapeTable)
{
    // Octal escapes take at most three digits: \101 is 65, the letter A, \0 ends at the x, and
    // \7777 is octal 777, or U+01FF, followed by a plain 7. An unknown escape such as \q or \-
    // keeps its backslash, while \/ loses it. Names after \N match in either case.
    const struct {
        const char* be;
        QString ki;
    } esetek[] = {
        {R"(\\ \" \' \/)", sz("\\ \" ' /")},
        {R"(\a\b\f\n\r\t\v)", sz("\a\b\f\n\r\t\v")},
        {R"(\101\0x\7777)", QStringLiteral("A") + QChar(0) + sz("x\u01ff7")},
        {R"(\x41\x4a\x4A\xe9)", sz("AJJé")},
        {R"(\u0150\U0001F600)", sz("Ő\U0001F600")},
        {R"(\q\ \/\-)", sz("\\q\\ /\\-")},
        {R"(\N{LATIN CAPITAL LETTER GHA})", sz("\u01a2")}, // a corrected name alias
        {R"(\N{cjk unified ideograph-4e00})", sz("\u4e00")},
        {R"(\N{NO-BREAK SPACE}x)", sz("\u00a0x")},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(escape_dekodol(sz(e.be)), e.ki) << e.be;

    // A \u escape of a surrogate stays one lone UTF-16 unit, with no UTF-8 form for requests.
    const QString magany = escape_dekodol(sz(R"(x\ud800y)"));
    // Stops the test on a wrong length, since the next line reads the unit at index 1.
    ASSERT_EQ(magany.size(), 3);
    EXPECT_TRUE(magany[1].isHighSurrogate());
    EXPECT_THROW(mappa_url(magany), std::runtime_error);
    // Unlike an unknown escape, which stays as it is, a backslash with nothing after it is an
    // error.
    EXPECT_THROW(escape_dekodol(sz("a\\")), std::runtime_error);
}

TEST(Mappak, RankTable)
{
    // Ids that are not well known share rank 6, so they sort after Social and before Junk. "inbox"
    // is among them because the match is case-sensitive, and so is the empty id.
    const std::pair<const char*, int> rangok[] = {{"INBOX", 0}, {"Sent", 1}, {"Drafts", 2}, {"Archive", 3},
                                                  {"Promotions", 4}, {"Social", 5}, {"Sajat", 6}, {"inbox", 6},
                                                  {"", 6}, {"Junk", 8}, {"Trash", 9}};
    for (const auto& [id, rang] : rangok)
        EXPECT_EQ(rendezes(sz(id)), rang) << id;
}

namespace {

// A logged-in client against a scripted mail page.
struct Levelezo {
    // The order of these members matters. srv must exist before k is given srv.base(), and oldal
    // must outlive srv, whose handler reads it at each request; destruction runs in reverse, so
    // both hold.
    QByteArray oldal;
    HttpSzkript srv{[this](const Keres&) { return Valasz::szoveg(oldal, "text/html; charset=utf-8"); }};
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        return b;
    }()};
    explicit Levelezo(QByteArray o) : oldal(std::move(o))
    {
        // The session and the token are put in directly instead of signing in, so the server sees
        // no request but those the test itself causes.
        k.s = std::make_unique<HttpMunkamenet>(teszt_ca().ca);
        k.token = QStringLiteral("regi");
    }
};

} // namespace

TEST(Mappak, RequestsTheMailPageAndRefreshesTheToken)
{
    // The spaces around the token's colon are deliberate input: the token must be found with them,
    // as the folder list is.
    Levelezo w(R"(rcmail.set_env({"request_token" : "UjToken9","mailboxes_list":["Sajat","INBOX"]});)");
    EXPECT_EQ(w.k.mappak(), terkep({{"INBOX", "Erkezettek"}, {"Sajat", "Sajat"}}));
    EXPECT_EQ(w.k.token, QStringLiteral("UjToken9"));
    const auto keresek = w.srv.keresek();
    // One request has to be enough: the token and the folder list are both read from the same
    // page.
    ASSERT_EQ(keresek.size(), 1u);
    EXPECT_EQ(keresek[0].modszer, "GET");
    EXPECT_EQ(keresek[0].cel, "/?_task=mail");
}

TEST(Mappak, PageWithoutTokenKeepsTheOldOne)
{
    // The page has neither a token nor a folder list nor a login form, so it counts as a valid
    // page: the default list comes back and the token is left alone.
    Levelezo w("<html>nothing here</html>");
    EXPECT_EQ(w.k.mappak(), ALAP);
    EXPECT_EQ(w.k.token, QStringLiteral("regi"));
}

TEST(Mappak, LoginPageIsSessionExpiryAndKeepsTheToken)
{
    // The login page carries a request token of its own; it must not replace the session's.
    Levelezo w(R"(<script>rcmail.set_env({"request_token":"LoginTok"});</script>)"
               R"(<form><input name="_user"><input name="_pass" type="password"></form>)");
    // A try block rather than EXPECT_THROW, because the text itself is compared and not just the
    // exception type.
    try {
        w.k.mappak();
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), LEJART_SZOVEG);
    }
    EXPECT_EQ(w.k.token, QStringLiteral("regi"));
}
