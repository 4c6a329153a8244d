// Folder discovery: mail page texts to folder maps, the escape decoding, the folder settings
// page, and the requests themselves.
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"
#include "support/kiiras.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace varkonda {
// Checks how folder lists are read from webmail pages, first as plain text functions and then
// through the client that fetches those pages. The early tests are tables: page or escape text
// goes in, and the ids, folder map, rank or error that comes out is compared. The later tests
// build a Levelezo, which joins a scripted server to a client that already has a session token,
// and look at the result of mappak(), the token, the requests seen and the pauses recorded.
// Expected maps are written in display order, because the comparison covers order as well as
// content. The printer here must stay in the namespace of Mappa, since GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(const Mappa& m, std::ostream* os)
{
    *os << '{' << m.id.toStdString() << " -> " << m.nev.toStdString() << '}';
}
} // namespace varkonda

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Reads up to the first zero byte, so a text with an embedded NUL cannot go through here in one
// piece; the escape table joins such a text from parts.
QString sz(const char* s)
{
    return QString::fromUtf8(s);
}

// Keeps the entries in the order given and neither sorts nor merges them, so each expectation has
// to spell out the final order itself.
MappaTerkep terkep(std::initializer_list<std::pair<const char*, const char*>> t)
{
    MappaTerkep m;
    for (const auto& [id, nev] : t)
        m.push_back({sz(id), sz(nev)});
    return m;
}

// What a page gives when no folder can be found in it. The order follows the ranks of the rank
// table, with Junk and Trash last, so a change of rank has to be made here too.
const MappaTerkep ALAP = terkep({{"INBOX", "Erkezettek"},
                                 {"Sent", "Kuldottek"},
                                 {"Drafts", "Piszkozatok"},
                                 {"Archive", "Archivalas"},
                                 {"Promotions", "Promotions"},
                                 {"Social", "Social"},
                                 {"Junk", "Keretlen"},
                                 {"Trash", "Kuka"}});

// One page text and the map expected from it; leiras goes into the failure message, since the loop
// gives no other hint of which row failed.
struct OldalEset {
    const char* leiras;
    const char* oldal;
    MappaTerkep vart;
};

} // namespace

TEST(Mappak, PageTextToFolderMap)
{
    // In the first row the ranks are Trash 9, INBOX 0, Sajat 6, Drafts 2, Junk 8 and Elozo 6.
    // Sorting gives INBOX, Drafts, Sajat, Elozo, Junk, Trash, with Sajat before Elozo because
    // equal ranks keep page order. The id stays as the server wrote it, while the display name is
    // decoded and has characters such as slash, colon and quote replaced by an underscore. Two ids
    // may therefore share a display name, as a/b and a_b do, so only the id tells folders apart.
    const OldalEset esetek[] = {
        {"order of importance, stable among equals",
         R"(rcmail.set_env({"mailboxes_list":["Trash","INBOX","Sajat","Drafts","Junk","Elozo"]});)",
         terkep({{"INBOX", "Erkezettek"},
                 {"Drafts", "Piszkozatok"},
                 {"Sajat", "Sajat"},
                 {"Elozo", "Elozo"},
                 {"Junk", "Keretlen"},
                 {"Trash", "Kuka"}})},
        {"white space around the colon, line breaks in the list", "\"mailboxes_list\" :\n [\n\"INBOX\",\n\"Sajat\"\n]",
         terkep({{"INBOX", "Erkezettek"}, {"Sajat", "Sajat"}})},
        {"none of the patterns: default list", "<html><body>Üdv</body></html>", ALAP},
        {"empty list, nothing else: default list", R"("mailboxes_list":[])", ALAP},
        {"empty list leads to the fallbacks", R"("mailboxes_list":[] <a href="?_mbox=Sajat">)",
         terkep({{"Sajat", "Sajat"}})},
        {"list without its closing bracket gives no list text",
         R"("mailboxes_list":["INBOX","Sajat" <a href="?_mbox=X">)", terkep({{"X", "X"}})},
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
        {"a bracket inside a name ends nothing", R"("mailboxes_list":["INBOX","Lista [2024]","Zeta"],"other":["Nem"])",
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
        {"_mbox fallback: invalid UTF-8 becomes U+FFFD", R"(<a href="?_mbox=x%FFy">)",
         terkep({{"x\uFFFDy", "x\uFFFDy"}})},
        {"data-id fallback skips the webmail's own entries",
         R"(<li data-id="_settings"></li><li data-id="Munka"></li><li data-id="Munka"></li>)"
         R"(<li data-id="Trash"></li><li data-id="a&amp;b"></li>)",
         terkep({{"Munka", "Munka"}, {"a&amp;b", "a&amp;b"}, {"Trash", "Kuka"}})},
        {"data-id fallback with only skipped values: default list", R"(<li data-id="_x"></li>)", ALAP},
    };
    for (const OldalEset& e : esetek) {
        // Declared outside the try block because the comparison follows it; an exception is
        // reported with the row's description and the remaining rows still run.
        MappaTerkep kapott;
        try {
            // The path the client's result takes: page text to decoded ids, then ids to ordered
            // entries with display names.
            kapott = mappa_terkep(mappa_azonositok(sz(e.oldal)));
        } catch (const std::exception& x) {
            ADD_FAILURE() << e.leiras << ": " << x.what();
            continue;
        }
        EXPECT_EQ(kapott, e.vart) << e.leiras;
    }
}

TEST(Mappak, MalformedEscapesAndTheLoginPageFail)
{
    // A broken escape must fail with the offending piece in the message rather than yield a wrong
    // folder id. The last row also has a readable folder list, which shows that the login form is
    // noticed before the list is used.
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
            // Reached only when the call returned normally, as a throw jumps straight to the
            // handler.
            ADD_FAILURE() << "no failure: " << e.oldal;
        } catch (const std::runtime_error& x) {
            // Only a part of the message is compared, so the words around the quoted escape may
            // change freely. The login row passes through the same handler, so the session expiry
            // error has to remain a std::runtime_error.
            EXPECT_TRUE(sz(x.what()).contains(sz(e.szoveg))) << e.oldal << " -> " << x.what();
        }
    }
}

TEST(Mappak, EscapeTable)
{
    // The expected side is a QString because one result holds a NUL. Octal escapes take at most
    // three digits: \101 is 65, the letter A, and \7777 is \777, which is U+01FF, followed by a
    // plain 7. An unknown escape such as \q keeps its backslash, whereas \/ loses it.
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
    // Asserted rather than expected, because the next line indexes the second unit.
    ASSERT_EQ(magany.size(), 3);
    EXPECT_TRUE(magany[1].isHighSurrogate());
    // The lone surrogate is let through by the decoder and refused only here, when a request
    // address has to be made from it.
    EXPECT_THROW(mappa_url(magany), std::runtime_error);
    // A backslash at the very end has nothing to escape and is an error, unlike an unknown escape,
    // which is kept as text.
    EXPECT_THROW(escape_dekodol(sz("a\\")), std::runtime_error);
}

TEST(Mappak, RankTable)
{
    // Every id that is not one of the well-known names gets 6, and that includes the empty id and
    // the lower-case inbox. Junk and Trash rank above 6 so that they come after the user's own
    // folders.
    const std::pair<const char*, int> rangok[] = {{"INBOX", 0},      {"Sent", 1},   {"Drafts", 2}, {"Archive", 3},
                                                  {"Promotions", 4}, {"Social", 5}, {"Sajat", 6},  {"inbox", 6},
                                                  {"", 6},           {"Junk", 8},   {"Trash", 9}};
    for (const auto& [id, rang] : rangok)
        EXPECT_EQ(rendezes(sz(id)), rang) << id;
}

TEST(Mappak, MailPageRecognition)
{
    // The key and the value must both match as whole quoted strings, with white space allowed
    // around the colon. This is why subtask and mailx are refused, and why the bare word mail in
    // the body counts for nothing.
    const std::pair<const char*, bool> esetek[] = {
        {R"(<script>rcmail.set_env({"task":"mail","action":""});</script>)", true},
        {R"(rcmail.set_env({"request_token":"x", "task" : "mail"});)", true},
        {R"(rcmail.set_env({"task":"settings"});)", false},
        {R"(rcmail.set_env({"task":"login"});)", false},
        {R"(rcmail.set_env({"subtask":"mail"});)", false},
        {R"(rcmail.set_env({"task":"mailx"});)", false},
        {R"("mailboxes_list":["INBOX"])", false}, // a folder list alone does not say it
        {"<html><body>mail</body></html>", false},
    };
    for (const auto& [oldal, vart] : esetek)
        EXPECT_EQ(levelezo_oldal(sz(oldal)), vart) << oldal;
}

TEST(Mappak, HtmlToText)
{
    // Decoding is a single pass: the text &amp;lt; becomes &lt; and is not decoded again to a
    // less-than sign. References that name no usable character stay as written: an unknown name,
    // zero, and 1114112, which is 0x110000, one past the last Unicode code point. A less-than sign
    // followed by a space opens no tag.
    const std::pair<const char*, const char*> esetek[] = {
        {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        {"<font class=\"bold\">From:</font> x", "From: x"},
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"'\u00a0"},
        {"&#233;&#xE9;&#XE9;", "ééé"},
        {"&amp;lt; &lt;br&gt;", "&lt; <br>"}, // decoded once; escaped tags are text
        {"&nincs; &#0; &#1114112;", "&nincs; &#0; &#1114112;"},
        {"a < b", "a < b"},
    };
    for (const auto& [html, szoveg] : esetek)
        EXPECT_EQ(html_szoveg(sz(html)), sz(szoveg)) << html;
}

TEST(Mappak, VirtualParents)
{
    // The row ids are "rcmli" and the folder id in URL-safe base64 without padding.
    const QString oldal = sz(R"(<ul><li id="rcmliSU5CT1g" class="inbox mailbox"><a>Érkezettek</a></li>)"
                             R"(<li id="rcmliTXVua2E" class="mailbox virtual"><a>Munka</a><ul>)"
                             R"(<li id="rcmliTXVua2EvMjAyNA" class="mailbox"><a>2024</a></li></ul></li>)"
                             R"(<li class="virtual mailbox" id="rcmliUHJvamVrdD4_"><a>Projekt</a></li>)"
                             R"(<li id="rcmliUmVqdGV0dA" class="mailbox virtualis"><a>Rejtett</a></li></ul>)");
    // Munka and Projekt>? are virtual whichever of class and id comes first in the row. The id of
    // the second ends in an underscore, where ordinary base64 would have a slash, so the URL-safe
    // alphabet matters. Rejtett has the class virtualis, which must not match as a prefix, and
    // Nincs has no row at all, so neither is reported.
    EXPECT_EQ(virtualis_mappak(oldal, {"INBOX", "Munka", "Munka/2024", "Projekt>?", "Rejtett", "Nincs"}),
              (QStringList{"Munka", "Projekt>?"}));
    EXPECT_TRUE(virtualis_mappak(oldal, {}).isEmpty());
}

namespace {

// The testbed's folder settings page: Régi exists but cannot be selected; Rejtett is not
// subscribed; INBOX is protected.
const char BEALLITAS_OLDAL[] =
    R"(<html><head><script>rcmail.set_env({"task":"settings","action":"folders","subscriptionrows":)"
    R"({"*":["","",true],"INBOX":["INBOX","Érkezettek",true],"Drafts":["Drafts","Piszkozatok",true],)"
    R"("Archive":["Archive","Archive",false],"Rejtett":["Rejtett","Rejtett",false],"R&AOk-gi":["Régi","Régi",false],)"
    R"("R&AOk-gi/2019":["Régi/2019","2019",false]}});</script></head><body><ul id="subscription-table">)"
    R"(<li id="rcmliSU5CT1g" class="inbox mailbox"><a href="#">Érkezettek</a><input name="_subscribed[]" title="x" onclick="y" value="INBOX" checked disabled type="checkbox"></li>)"
    R"(<li id="rcmliUmVqdGV0dA" class="mailbox"><a href="#">Rejtett</a><input name="_subscribed[]" title="x" onclick="y" value="Rejtett" type="checkbox"></li>)"
    R"(<li id="rcmliUiZBT2stZ2k" class="mailbox"><a href="#">Régi</a><input name="_subscribed[]" title="x" onclick="y" value="R&amp;AOk-gi" disabled type="checkbox"><div class="treetoggle expanded">&nbsp;</div><ul><li id="rcmliUiZBT2stZ2kvMjAxOQ" class="mailbox"><a href="#">2019</a><input name="_subscribed[]" value="R&amp;AOk-gi/2019" checked type="checkbox"></li></ul></li>)"
    R"(</ul></body></html>)";

// Puts tagok into the page unquoted and unchecked, so a caller can pass cut-off JSON as easily as
// a valid object; html follows the script call and supplies checkboxes or list rows.
QString sorok(const char* tagok, const char* html = "")
{
    return sz(R"(rcmail.set_env({"subscriptionrows":)") + sz(tagok) + sz("});") + sz(html);
}

} // namespace

TEST(Mappak, SettingsPageFolders)
{
    // An empty list and no value mean different things: {} was read and names no folder, while []
    // or broken JSON could not be read as folder rows. On the full page the * row is dropped, and
    // so is R&AOk-gi, because its checkbox is disabled and its third field is false. Its value is
    // written with &amp; in the HTML, so it matches the row only after entity decoding. INBOX is
    // disabled too, but its third field is true, so it stays; Archive has no checkbox and stays as
    // well.
    const std::pair<QString, std::optional<QStringList>> esetek[] = {
        {sz(BEALLITAS_OLDAL), QStringList{"INBOX", "Drafts", "Archive", "Rejtett", "R&AOk-gi/2019"}},
        // The order written, not sorted.
        {sorok(R"({"Zeta":["Zeta","Zeta",false],"Alfa":["Alfa","Alfa",false]})"), QStringList{"Zeta", "Alfa"}},
        {sorok(R"({"Munka\/2024":["Munka/2024","2024",false]})"), QStringList{"Munka/2024"}},
        // A virtual parent holds no mail.
        {sorok(R"({"Munka":["Munka","Munka",false],"Munka/2024":["Munka/2024","2024",false]})",
               R"(<li id="rcmliTXVua2E" class="mailbox virtual"><a>Munka</a></li>)"),
         QStringList{"Munka/2024"}},
        // Disabled in every way HTML writes it, unless the folder is protected.
        {sorok(
             R"({"A":["A","A",false],"B":["B","B",false],"C":["C","C",true],"D":["D","D",false],"E":["E","E",false]})",
             R"(<input name="_subscribed[]" value="A" disabled="disabled" type="checkbox">)"
             R"(<input type="checkbox" name="_subscribed[]" value="B" disabled>)"
             R"(<input name="_subscribed[]" value="C" disabled>)"
             R"(<input name="_subscribed[]" data-disabled="1" value="D">)"
             R"(<input name="masik" value="E" disabled>)"),
         QStringList{"C", "D", "E"}},
        {sorok("{}"), QStringList{}},
        {sorok("[]"), std::nullopt}, // what an empty PHP array becomes
        {sorok(R"({"A":)"), std::nullopt},
        {sz(R"(rcmail.set_env({"task":"settings"});)"), std::nullopt},
    };
    // Only the first 160 characters of the page go into the message, to keep a failure on the long
    // settings page readable.
    for (const auto& [oldal, vart] : esetek)
        EXPECT_EQ(beallitas_mappak(oldal), vart) << oldal.left(160).toStdString();
}

TEST(Mappak, FolderWhoseNameHoldsTheWordDisabledIsKept)
{
    // The word stands inside the value attribute, between spaces, so a plain search of the tag
    // text for it would wrongly drop this folder; only an attribute of that name counts.
    const QString oldal =
        sorok(R"({"Regi disabled levelek":["Regi disabled levelek","Regi disabled levelek",false]})",
              R"(<input name="_subscribed[]" value="Regi disabled levelek" checked type="checkbox">)");
    EXPECT_EQ(beallitas_mappak(oldal), QStringList{"Regi disabled levelek"});
}

namespace {

// The %1 takes the reason, such as HTTP 429. Tests compare the finished text exactly, so the
// client's wording and this constant must change together.
const QString MAIL_OLDAL_SZOVEG = QStringLiteral(
    "A citromail levelezőoldala nem jött le (%1), ezért a mappák listája nem olvasható.\n\nA mentés még el sem "
    "kezdődött, így semmi sem veszett el. Próbáld újra egy kicsit később.");

const QByteArray LOGIN = R"(<script>rcmail.set_env({"task":"login","request_token":"LoginTok"});</script>)"
                         R"(<form><input name="_user"><input name="_pass" type="password"></form>)";

// A logged-in client against a scripted webmail: the mail page and the folder settings page;
// pauses are recorded, not slept.
struct Levelezo {
    // Receives a count that starts at 1, so a script can answer the first attempt differently from
    // later ones.
    std::function<Valasz(int n)> levelezo; // the n-th answer for the mail page, from 1
    // By default the settings page is missing, which makes the client fall back to the folders of
    // the mail page; a test that needs the page assigns another function before it calls the
    // client.
    std::function<Valasz()> beallitasok = [] { return Valasz::szoveg("nincs", "text/plain", 404); };
    // Atomic so that the handler may count on a different thread from the test that reads the
    // value.
    std::atomic<int> n{0};
    // Every target other than the exact settings address is counted and answered as the mail page,
    // so a stray request would show up in n. Members are destroyed in reverse order, so declaring
    // the server after the functions and the counter keeps them alive for as long as it can call
    // them.
    HttpSzkript srv{[this](const Keres& r) {
        if (r.cel == "/?_task=settings&_action=folders")
            return beallitasok();
        return levelezo(++n);
    }};
    // Declared before the client, whose pause callback appends to it; the values are in
    // milliseconds.
    std::vector<int> szunet_ms;
    // Must come after the server, because the initializer asks it for its base address. The
    // callback keeps a pointer to this object, so a Levelezo has to stay where it was built.
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        b.szunet = [this](int ms) { szunet_ms.push_back(ms); };
        return b;
    }()};
    // The default member initializers have already built the server and client when the body runs;
    // the body then gives the client a session whose token is regi, the value tests look for when
    // a token must not change.
    explicit Levelezo(std::function<Valasz(int)> f) : levelezo(std::move(f))
    {
        KliensTeszt::munkamenet(k, QStringLiteral("regi"));
    }
    // Answers every mail page request with the same page; the bytes are captured by copy, so the
    // caller's array need not outlive the call.
    explicit Levelezo(QByteArray o) : Levelezo([o](int) { return Valasz::szoveg(o, "text/html; charset=utf-8"); }) {}
    // The targets asked, a repeat in a row once: libcurl itself sends a request again when a
    // reused connection closes without an answer.
    std::vector<QByteArray> celok()
    {
        // Targets A, A, B come back as A, B, while A, B, A stays whole. Deliberate retries in a
        // row are merged as well, so retry counts have to be checked by other means.
        std::vector<QByteArray> c;
        for (const Keres& r : srv.keresek())
            if (c.empty() || c.back() != r.cel)
                c.push_back(r.cel);
        return c;
    }
};

} // namespace

TEST(Mappak, RequestsTheMailPageAndRefreshesTheToken)
{
    // This page has a folder list but no task entry, and the client still takes it for the mail
    // page: either sign is enough.
    Levelezo w(R"(rcmail.set_env({"request_token" : "UjToken9","mailboxes_list":["Sajat","INBOX"]});)");
    // Starts as the opposite of the expected value, so the check below also proves that the call
    // wrote to it.
    bool teljes = true;
    EXPECT_EQ(w.k.mappak(&teljes), terkep({{"INBOX", "Erkezettek"}, {"Sajat", "Sajat"}}));
    EXPECT_FALSE(teljes) << "no settings page: only the subscribed folders";
    EXPECT_EQ(KliensTeszt::token(w.k), QStringLiteral("UjToken9"));
    const auto keresek = w.srv.keresek();
    // Asserted because the lines below index both requests.
    ASSERT_EQ(keresek.size(), 2u);
    EXPECT_EQ(keresek[0].modszer, "GET");
    EXPECT_EQ(keresek[0].cel, "/?_task=mail");
    EXPECT_EQ(keresek[1].modszer, "GET");
    EXPECT_EQ(keresek[1].cel, "/?_task=settings&_action=folders");
    // The settings page answered 404, which is not tried again, so no pause may have been asked
    // for.
    EXPECT_TRUE(w.szunet_ms.empty());
}

TEST(Mappak, PageWithoutTokenKeepsTheOldOne)
{
    // A real mail page that names no folder: the default list.
    Levelezo w(R"(<script>rcmail.set_env({"task":"mail"});</script>)");
    // The page is accepted because of its task entry alone. The call also shows that the pointer
    // argument may be left out.
    EXPECT_EQ(w.k.mappak(), ALAP);
    EXPECT_EQ(KliensTeszt::token(w.k), QStringLiteral("regi"));
}

TEST(Mappak, LoginPageIsSessionExpiryAndKeepsTheToken)
{
    // The login page carries a request token of its own; it must not replace the session's.
    Levelezo w(LOGIN);
    EXPECT_THROW(w.k.mappak(), MunkamenetLejart);
    EXPECT_EQ(KliensTeszt::token(w.k), QStringLiteral("regi"));
}

TEST(Mappak, MailPageAttemptsAndWhatCountsAsTheMailPage)
{
    const Valasz JO = Valasz::szoveg(R"(rcmail.set_env({"task":"mail","mailboxes_list":["INBOX"]});)");
    // The optional text has three states: no value means the call succeeds, an empty text means
    // that only the start of the message is fixed, and anything else must match exactly.
    struct Eset {
        const char* leiras;
        std::vector<Valasz> valaszok; // the n-th answer; the last one repeats
        int keresek;                  // to the mail page
        std::vector<int> szunet_ms;
        std::optional<QString> szoveg; // the failure text; no value: success
    };
    // There are at most three attempts, with 1000 ms before the second and 2000 ms before the
    // third, and no pause after the last failure. Server errors, 429 and a closed connection are
    // tried again; 404 and a page of the wrong kind end the call after one request. The fourth
    // field of Valasz set to true gives the closed connection.
    const Eset esetek[] = {
        {"two server errors, then the page",
         {Valasz::szoveg("", "text/html", 500), Valasz::szoveg("", "text/html", 502), JO},
         3,
         {1000, 2000},
         std::nullopt},
        {"a failed request, then the page", {Valasz{200, {}, {}, true}, JO}, 2, {1000}, std::nullopt},
        {"too many requests, three times",
         {Valasz::szoveg("", "text/html", 429)},
         3,
         {1000, 2000},
         MAIL_OLDAL_SZOVEG.arg("HTTP 429")},
        {"connection closed, three times", {Valasz{200, {}, {}, true}}, 3, {1000, 2000}, QString()},
        {"not found is no reason to try again",
         {Valasz::szoveg("<html>nincs</html>", "text/html", 404)},
         1,
         {},
         MAIL_OLDAL_SZOVEG.arg("HTTP 404")},
        {"a page that is not the mail page",
         {Valasz::szoveg("<html><body>Karbantartás</body></html>")},
         1,
         {},
         MAIL_OLDAL_SZOVEG.arg(sz("nem a levelezőoldal érkezett"))},
    };
    for (const Eset& e : esetek) {
        // With three answers, n of 1, 2, 3 and 5 picks index 0, 1, 2 and 2. The subtraction cannot
        // wrap around because n is never below 1 and no row has an empty list.
        Levelezo w([&](int n) { return e.valaszok[std::min(std::size_t(n), e.valaszok.size()) - 1]; });
        try {
            const MappaTerkep t = w.k.mappak();
            EXPECT_FALSE(e.szoveg) << e.leiras << ": no failure";
            EXPECT_EQ(t, terkep({{"INBOX", "Erkezettek"}})) << e.leiras;
        } catch (const WebmailHiba& x) {
            ASSERT_TRUE(e.szoveg) << e.leiras << ": " << x.what();
            // The reason in brackets comes from the HTTP library here and may differ between its
            // versions, so only the words before it are compared.
            if (e.szoveg->isEmpty()) // the library's own words for what failed
                EXPECT_TRUE(sz(x.what()).startsWith(sz("A citromail levelezőoldala nem jött le ("))) << x.what();
            else
                EXPECT_EQ(sz(x.what()), *e.szoveg) << e.leiras;
        }
        EXPECT_EQ(w.n, e.keresek) << e.leiras;
        EXPECT_EQ(w.szunet_ms, e.szunet_ms) << e.leiras;
        // The settings page is asked only once the mail page came.
        EXPECT_EQ(int(w.srv.keresek().size()), e.keresek + (e.szoveg ? 0 : 1)) << e.leiras;
    }

    // The login page ends it at once, also after a failed attempt.
    for (const std::vector<Valasz>& v :
         {std::vector<Valasz>{Valasz::szoveg(LOGIN, "text/html", 401)},
          std::vector<Valasz>{Valasz::szoveg("", "text/html", 503), Valasz::szoveg(LOGIN)}}) {
        // The first script sends the login form with status 401, the second sends it with a normal
        // status after a 503, so the page's content decides and not its status.
        Levelezo w([&](int n) { return v[std::min(std::size_t(n), v.size()) - 1]; });
        EXPECT_THROW(w.k.mappak(), MunkamenetLejart);
        // The login page is the last answer in both scripts, so a count equal to the script's
        // length means that nothing was asked after it.
        EXPECT_EQ(w.n, int(v.size()));
    }
}

TEST(Mappak, SettingsPageGivesEveryFolderWhenItCan)
{
    // The mail page lists the subscribed folders, with a virtual parent.
    const QByteArray LEVELEZO =
        R"(<script>rcmail.set_env({"task":"mail","request_token":"UjTok","session_lifetime":900,)"
        R"("mailboxes_list":["INBOX","Drafts","Munka","Munka/2024"]});</script>)"
        R"(<ul><li id="rcmliSU5CT1g" class="mailbox inbox"></li><li id="rcmliTXVua2E" class="mailbox virtual"></li>)"
        R"(<li id="rcmliTXVua2EvMjAyNA" class="mailbox"></li></ul>)";
    // Archive, Rejtett and the 2019 folder appear only on the settings page, so they prove that it
    // was used. Munka is absent because that page has no row for it.
    const MappaTerkep MIND = terkep({{"INBOX", "Erkezettek"},
                                     {"Drafts", "Piszkozatok"},
                                     {"Archive", "Archivalas"},
                                     {"Rejtett", "Rejtett"},
                                     {"R&AOk-gi/2019", "Régi_2019"}});
    // The mail page lists four folders, but Munka is marked virtual in its rows and is left out of
    // the fallback as well.
    const MappaTerkep FELIRATKOZOTT =
        terkep({{"INBOX", "Erkezettek"}, {"Drafts", "Piszkozatok"}, {"Munka/2024", "Munka_2024"}});
    struct Eset {
        const char* leiras;
        std::function<Valasz()> beallitasok;
        MappaTerkep vart;
        bool teljes;
    };
    // In the row with three server errors the body is the complete settings page, so a client that
    // read the body despite status 500 would return the wrong map. The root row alone leaves no
    // folder, and that counts as a failed listing rather than a complete but empty one.
    const Eset esetek[] = {
        {"the settings page", [] { return Valasz::szoveg(BEALLITAS_OLDAL); }, MIND, true},
        {"not found", [] { return Valasz::szoveg("nincs", "text/html", 404); }, FELIRATKOZOTT, false},
        {"a server error, three times", [] { return Valasz::szoveg(BEALLITAS_OLDAL, "text/html", 500); }, FELIRATKOZOTT,
         false},
        {"connection closed",
         [] {
             return Valasz{200, {}, {}, true};
         },
         FELIRATKOZOTT, false},
        {"no folder rows", [] { return Valasz::szoveg(R"(rcmail.set_env({"subscriptionrows":[]});)"); }, FELIRATKOZOTT,
         false},
        {"only the root row",
         [] { return Valasz::szoveg(R"(rcmail.set_env({"subscriptionrows":{"*":["","",true]}});)"); }, FELIRATKOZOTT,
         false},
    };
    for (const Eset& e : esetek) {
        Levelezo w(LEVELEZO);
        w.beallitasok = e.beallitasok;
        // Set to the wrong answer first, so a call that forgot to write it would fail in both
        // kinds of row.
        bool teljes = !e.teljes;
        EXPECT_EQ(w.k.mappak(&teljes), e.vart) << e.leiras;
        EXPECT_EQ(teljes, e.teljes) << e.leiras;
        // The token and the lifetime of 900 seconds both come from the mail page, and they must
        // hold even when the settings page fails.
        EXPECT_EQ(KliensTeszt::token(w.k), QStringLiteral("UjTok")) << e.leiras;
        EXPECT_EQ(w.k.elettartam_s(), 900) << e.leiras;
        // The three requests of the server error row are merged into one here, so this checks the
        // order of the two pages, not the number of attempts.
        EXPECT_EQ(w.celok(), (std::vector<QByteArray>{"/?_task=mail", "/?_task=settings&_action=folders"})) << e.leiras;
    }

    // A moment's failure of the settings page costs no folder: it is asked again, as the mail
    // page is, and not again for an answer that will not change.
    for (const bool atmeneti : {true, false}) {
        Levelezo w(LEVELEZO);
        int n = 0;
        w.beallitasok = [&] {
            ++n;
            if (!atmeneti)
                return Valasz::szoveg("nincs", "text/html", 404);
            // The first two answers are 502 and 503 and the third is the page, which gives the two
            // pauses of 1000 and 2000 ms expected below.
            return n <= 2 ? Valasz::szoveg("", "text/html", n == 1 ? 502 : 503) : Valasz::szoveg(BEALLITAS_OLDAL);
        };
        bool teljes = !atmeneti;
        EXPECT_EQ(w.k.mappak(&teljes), atmeneti ? MIND : FELIRATKOZOTT);
        EXPECT_EQ(teljes, atmeneti);
        EXPECT_EQ(w.szunet_ms, (atmeneti ? std::vector<int>{1000, 2000} : std::vector<int>{}));
    }

    // The settings page that is the login page: the session has ended.
    Levelezo w(LEVELEZO);
    w.beallitasok = [] { return Valasz::szoveg(LOGIN); };
    // An ended session must reach the caller even though the subscribed folders are already known;
    // falling back to them, as for other failures of this page, would hide it.
    EXPECT_THROW(w.k.mappak(), MunkamenetLejart);
}
