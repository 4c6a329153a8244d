// Reading the webmail's scripts as calls and its JSON as values: what a subject or a folder
// name may hold must stay text, whatever it looks like.
#include "webmail/js_parancsok.h"
#include "support/kiiras.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <ostream>

// Feeds the script and JSON readers with tables of input and expected result; no server takes
// part. js_parancsok cuts a script into calls whose arguments stay raw text, and js_ertek or
// js_sztring then turns such a text into a value; one test follows a list row through both steps.
// json_vege, json_tagok and env_ertek find pieces inside larger text. An input that cannot be read
// gives an empty optional, except that js_parancsok returns the calls it read up to that point.
// This printer wraps the value in an array because a QJsonDocument holds only arrays and objects.
void PrintTo(const QJsonValue& v, std::ostream* os)
{
    *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

using namespace varkonda;

namespace {

// Reads up to the terminating null, so an expected text that holds a null character has to be
// built another way.
QString sz(const char* s)
{
    return QString::fromUtf8(s);
}

using Hivas = std::pair<QString, QStringList>;

// Turns each call into a pair of name and arguments, which can be compared with the tables
// directly.
std::vector<Hivas> hivasok(const QString& script)
{
    std::vector<Hivas> ki;
    for (const JsParancs& p : js_parancsok(script))
        ki.emplace_back(p.nev, p.args);
    return ki;
}

// A list row as the webmail writes it, with a subject meant to break a naive reader: the
// names of the calls that matter, unbalanced brackets, every kind of quote and escape, the
// end of a script element, comment openers, and a backslash right before the closing quote.
const char SOR_SCRIPT[] =
    R"(this.set_busy(false,null,1);)"
    R"(this.add_message_row(12,{"subject":"this.session_error(\"x\"); add_message_row(999999, {\\ ' \u00e9 <\/script> // /* ) ] vége\\","size":"4 KB"},{"seen":1},false);)"
    R"(this.set_unread_count("INBOX",0,true,"");)";

const char SOR_TARGY[] = "this.session_error(\"x\"); add_message_row(999999, {\\ ' é </script> // /* ) ] vége\\";

} // namespace

TEST(JsParancsok, ScriptsToCalls)
{
    struct Eset {
        const char* leiras;
        const char* script;
        std::vector<Hivas> vart;
    };
    // Arguments are expected as written, quotes and escapes included, with the space around them
    // trimmed; a comment inside an argument stays in it. Of a dotted name only the last part
    // counts: parent.rcmail.set_env gives "set_env". Where reading breaks off, the calls before
    // that point remain and later ones are lost: after this.a(1) an unclosed string hides
    // this.c(2).
    const Eset esetek[] = {
        {"a list row whose subject holds calls, quotes, escapes and comment openers",
         SOR_SCRIPT,
         {{"set_busy", {"false", "null", "1"}},
          {"add_message_row",
           {"12",
            R"({"subject":"this.session_error(\"x\"); add_message_row(999999, {\\ ' \u00e9 <\/script> // /* ) ] vége\\","size":"4 KB"})",
            R"({"seen":1})", "false"}},
          {"set_unread_count", {R"("INBOX")", "0", "true", R"("")"}}}},
        {"single-quoted strings with escaped quotes",
         R"(this.display_message('Hiba: \'x\' (y', 'error', 0);this.a())",
         {{"display_message", {R"('Hiba: \'x\' (y')", "'error'", "0"}}, {"a", {}}}},
        {"template literals are stepped over whole",
         "this.f(`sor ) \"x\" 'y' \\` z`, 2);this.g(`${x}`)",
         {{"f", {"`sor ) \"x\" 'y' \\` z`", "2"}}, {"g", {"`${x}`"}}}},
        {"nested objects and arrays are one argument each",
         R"~(parent.rcmail.set_env({"a":[1,{"b":")"}],"c":"(,"}, [1,[2,3]]);this.x( ))~",
         {{"set_env", {R"~({"a":[1,{"b":")"}],"c":"(,"})~", "[1,[2,3]]"}}, {"x", {}}}},
        {"comments hide calls and brackets",
         "// this.session_error('x')\nthis.a(1 /* ) , */, 2); /* this.b() */ this.c ( 3 )",
         {{"a", {"1 /* ) , */", "2"}}, {"c", {"3"}}}},
        {"a URL inside a string is no comment",
         R"(this.session_error('https://citromail.test/?_task=login');this.a(1))",
         {{"session_error", {"'https://citromail.test/?_task=login'"}}, {"a", {"1"}}}},
        {"statements that are not calls", R"(var n = 4 / 2; this.a(n); rcmail.env.x = "y(";)", {{"a", {"n"}}}},
        {"an unclosed string inside a call ends the reading",
         R"(this.a(1);this.b("nyitott);this.c(2);)",
         {{"a", {"1"}}}},
        {"an unclosed string between calls ends the reading", R"(this.a(1); 'nyitott; this.c(2);)", {{"a", {"1"}}}},
        {"a call closed by the wrong bracket ends the reading", R"(this.a(1);this.b(2];this.c(3))", {{"a", {"1"}}}},
        {"a call that never closes ends the reading", R"(this.a(1);this.b(2;)", {{"a", {"1"}}}},
        {"empty", "", {}},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(hivasok(sz(e.script)), e.vart) << e.leiras;

    // The hostile subject comes back as the text it is.
    const auto p = js_parancsok(sz(SOR_SCRIPT));
    // The lines below index the second call and its second argument, so the count has to hold
    // first.
    ASSERT_EQ(p.size(), 3u);
    // args[0] is the uid 12 and args[1] the object with the columns. Decoding happens only here,
    // after the call has been cut out.
    const std::optional<QJsonValue> oszlopok = js_ertek(p[1].args[1]);
    ASSERT_TRUE(oszlopok && oszlopok->isObject());
    EXPECT_EQ(oszlopok->toObject().value("subject").toString(), sz(SOR_TARGY));
    EXPECT_EQ(oszlopok->toObject().value("size").toString(), sz("4 KB"));
}

TEST(JsParancsok, StringLiterals)
{
    // A result is expected only if the whole text is one literal, with space around it allowed. In
    // "a\" the backslash takes the closing quote, so the string never ends; "a" + "b" is an
    // expression. A template literal is not evaluated: ${x} stays as text.
    const std::pair<const char*, std::optional<QString>> esetek[] = {
        {R"("a\nb")", sz("a\nb")},
        {R"('\t')", sz("\t")},
        {R"("\"")", sz("\"")},
        {R"("\\")", sz("\\")},
        {R"("a\\" )", sz("a\\")},
        {R"("\r\b\f\v\/")", sz("\r\b\f\v/")},
        {R"("\u00e9\u00C9")", sz("éÉ")},
        {R"("\ud83d\ude00")", sz("\U0001F600")},
        {R"("\x41\x4a")", sz("AJ")},
        {R"("\0")", QString(QChar(0))},
        {"\"a\\\nb\"", sz("ab")}, // a line continuation
        // A backslash before any other letter stands for the letter, as a browser reads it;
        // so do \x and \u without their digits.
        {R"("\q\d")", sz("qd")},
        {R"("\u00g1")", sz("u00g1")},
        {R"("\x4")", sz("x4")},
        {R"(`tpl ${x}`)", sz("tpl ${x}")},
        {R"(  "x"  )", sz("x")},
        {"abc", std::nullopt},
        {"12", std::nullopt},
        {R"("a" + "b")", std::nullopt},
        {R"("nyitott)", std::nullopt},
        {R"("a\")", std::nullopt},
        {R"("a')", std::nullopt},
        {"\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [be, ki] : esetek)
        EXPECT_EQ(js_sztring(sz(be)), ki) << be;
}

TEST(JsParancsok, JsonValues)
{
    // Strict JSON of any kind, bare numbers and words included; single quotes and unquoted keys
    // are refused. The text null gives a null value, which is not the same as no result.
    const std::pair<const char*, std::optional<QJsonValue>> esetek[] = {
        {R"({"a":1})", QJsonObject{{"a", 1}}},
        {R"( [1,"x"] )", QJsonArray{1, "x"}},
        {"42", 42},
        {"-1.5e1", -15.0},
        {R"("s\u00e9")", sz("sé")},
        {"true", true},
        {"null", QJsonValue(QJsonValue::Null)},
        {"'x'", std::nullopt},
        {"{a:1}", std::nullopt},
        {"1,2", std::nullopt}, // two values are not one argument
        {"[1,", std::nullopt},
        {"undefined", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [be, ki] : esetek)
        EXPECT_EQ(js_ertek(sz(be)), ki) << be;
}

TEST(JsParancsok, WhereAJsonValueEnds)
{
    struct Eset {
        const char* szoveg;
        // Where the value starts. A start beyond the end of the text, as in the last case, gives
        // no result.
        qsizetype tol;
        std::optional<QString> ertek; // the text from tol to the end found
    };
    // Only the end is sought, so whatever follows the value does not matter. Brackets inside
    // strings do not count, and neither does an escaped quote.
    const Eset esetek[] = {
        {R"({"a":"}]"}x)", 0, sz(R"({"a":"}]"})")},
        {"[1,[2,3]] ,", 0, sz("[1,[2,3]]")},
        {R"("ab\"c" rest)", 0, sz(R"("ab\"c")")},
        {R"("a\\",)", 0, sz(R"("a\\")")},
        {"123,", 0, sz("123")},
        {"-1.5e3 }", 0, sz("-1.5e3")},
        {"true}", 0, sz("true")},
        {R"(x = {"a":[1]};)", 4, sz(R"({"a":[1]})")},
        {R"({"a":1)", 0, std::nullopt},
        {R"("abc)", 0, std::nullopt},
        {R"({"a":"})", 0, std::nullopt},
        {",", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"{}", 5, std::nullopt},
    };
    for (const Eset& e : esetek) {
        const QString s = sz(e.szoveg);
        const std::optional<qsizetype> v = json_vege(s, e.tol);
        std::optional<QString> kapott;
        // json_vege gives the position just behind the value, counted from the start of the whole
        // text: for x = {"a":[1]}; read from 4 that is 13, so nine characters are taken.
        if (v)
            kapott = s.mid(e.tol, *v - e.tol);
        EXPECT_EQ(kapott, e.ertek) << e.szoveg << " from " << e.tol;
    }
}

TEST(JsParancsok, ObjectMembersInTheOrderWritten)
{
    using Tagok = std::vector<std::pair<QString, QString>>;
    // Names come decoded, "a\/b" as a/b, while values stay raw text. The order is that of the
    // text, b before a, which a QJsonObject would lose by sorting its keys. An empty object gives
    // an empty list, but an array gives no result.
    const std::pair<const char*, std::optional<Tagok>> esetek[] = {
        {R"({"b":1,"a":[1,2],"c":{"d":"}"}})", Tagok{{"b", "1"}, {"a", "[1,2]"}, {"c", R"({"d":"}"})"}}},
        {R"( { "x" : "y" , "z":null } )", Tagok{{"x", R"("y")"}, {"z", "null"}}},
        {R"({"a\/b":1,"\u00e9":2})", Tagok{{"a/b", "1"}, {sz("é"), "2"}}},
        {R"({"*":["","",true],"INBOX":["INBOX","Érkezettek",true],"R&AOk-gi/2019":["Régi/2019","2019",false]})",
         Tagok{{"*", R"(["","",true])"},
               {"INBOX", sz(R"(["INBOX","Érkezettek",true])")},
               {"R&AOk-gi/2019", sz(R"(["Régi/2019","2019",false])")}}},
        {"{}", Tagok{}},
        {"[]", std::nullopt}, // an empty PHP array is written like this
        {R"({"a" 1})", std::nullopt},
        {R"({"a":1)", std::nullopt},
        {R"({"a":1 "b":2})", std::nullopt},
        {"{a:1}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [be, ki] : esetek)
        EXPECT_EQ(json_tagok(sz(be)), ki) << be;
}

TEST(JsParancsok, EnvValues)
{
    // The block as a whole is not valid JSON, since "y" never closes, yet the members before it
    // must be found. "subtask" stands before "task" to check that the key is matched whole: "task"
    // has to give "mail" and not "list".
    const char OLDAL[] =
        R"(<script>var x = ["task", "session_lifetime"];)"
        R"(rcmail.set_env({"subtask":"list","task" : "mail","session_lifetime":600,"x":{"a":[1,"}"]},"y":{);</script>)";
    const std::pair<const char*, std::optional<QString>> esetek[] = {
        {"task", sz(R"("mail")")}, // the mentions in the array are not followed by a colon
        {"session_lifetime", sz("600")}, {"x", sz(R"({"a":[1,"}"]})")},
        {"subtask", sz(R"("list")")},    {"y", std::nullopt}, // never ends
        {"nincs", std::nullopt},
    };
    for (const auto& [kulcs, ertek] : esetek)
        EXPECT_EQ(env_ertek(sz(OLDAL), sz(kulcs)), ertek) << kulcs;
}
