/*
 * Checks, as tables of inputs and expected results, how folder names become names that a target
 * IMAP server accepts, how the personal namespace and the hierarchy delimiter are read from server
 * responses, and how a name is written in a command. A null QChar stands for a server without
 * levels both in what the parsers return and in what the name cleaning takes. The tests share no
 * state and can run in any order.
 */
#include "imap/imap_mappa.h"
#include "support/kiiras.h"

#include <gtest/gtest.h>

using namespace varkonda;

// The names each target accepts, then the uniqueness rule: every folder keeps a folder of
// its own. Gmail refuses excess white space and the names of its own labels; any other server
// would make a level of a delimiter inside a name.
TEST(ImapMappa, TargetNamesThenUniqueness)
{
    const QString u = QStringLiteral("Számlák");
    // ki[i] is the result for be[i], and an earlier name has the first claim, so the order of be
    // matters. With a dot delimiter "a.b" becomes "a_b", and the real "a_b" after it has to become
    // "a_b (2)". Names that differ in case alone also clash: "A.B" after "a.b" gets the suffix.
    // When the underscore is itself the delimiter, the replacement is "-".
    const struct {
        const char* mi;
        bool gmail;
        QChar elvalaszto;
        QStringList be, ki;
    } esetek[] = {
        {"gmail: spaces",
         true,
         u'/',
         {"Munka  ügyek", " Munka ügyek", "Fontos\tdolgok", u},
         {"Munka ügyek", "Munka ügyek (2)", "Fontos dolgok", u}},
        {"gmail: own label names",
         true,
         u'/',
         {"Spam", "spam", "Trash", "[Gmail]", "Sent Mail", "Spamek"},
         {"Spam (mappa)", "spam (mappa) (2)", "Trash (mappa)", "[Gmail] (mappa)", "Sent Mail (mappa)", "Spamek"}},
        {"gmail: suffix meets an existing name",
         true,
         u'/',
         {"Spam (mappa)", "Spam"},
         {"Spam (mappa)", "Spam (mappa) (2)"}},
        {"dot delimiter", false, u'.', {"a.b", "a_b", "Régi.2019", "x"}, {"a_b", "a_b (2)", "Régi_2019", "x"}},
        {"underscore delimiter", false, u'_', {"a_b", "a-b"}, {"a-b", "a-b (2)"}},
        {"slash delimiter keeps dots and spaces", false, u'/', {"a.b", "Munka  ügyek"}, {"a.b", "Munka  ügyek"}},
        {"flat server", false, QChar(), {"a.b", "A.B"}, {"a.b", "A.B (2)"}},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(cel_nevek(e.be, e.gmail, e.elvalaszto), e.ki) << e.mi;
}

TEST(ImapMappa, NamespaceAndDelimiterFromTheServer)
{
    // No value means that no personal namespace was found; a pair with a null QChar means one was
    // found, but without levels. The doubled backslashes are undone twice, by C++ and by the IMAP
    // quoted string, which leaves one.
    const struct {
        QByteArray valasz;
        std::optional<std::pair<QString, QChar>> vart;
    } nevterek[] = {
        {"NAMESPACE ((\"INBOX.\" \".\")) NIL NIL", std::pair{QStringLiteral("INBOX."), QChar(u'.')}},
        {"NAMESPACE ((\"\" \"/\")) NIL ((\"Public/\" \"/\"))", std::pair{QString(), QChar(u'/')}},
        {"NAMESPACE ((\"\" NIL)) NIL NIL", std::pair{QString(), QChar()}},
        {"NAMESPACE ((\"Mapp&AOE-k\\\\\" \"\\\\\")) NIL NIL", std::pair{QStringLiteral("Mappák\\"), QChar(u'\\')}},
        {"NAMESPACE NIL NIL ((\"\" \"/\"))", std::nullopt},
        {"NAMESPACE ((\"INBOX.", std::nullopt},
    };
    for (const auto& n : nevterek)
        EXPECT_EQ(szemelyes_nevter({"CAPABILITY IMAP4rev1", n.valasz}), n.vart) << n.valasz.toStdString();
    EXPECT_EQ(szemelyes_nevter({"CAPABILITY IMAP4rev1"}), std::nullopt);

    EXPECT_EQ(lista_elvalaszto({"LIST (\\Noselect) \".\" \"\""}), QChar(u'.'));
    EXPECT_EQ(lista_elvalaszto({"LIST (\\Noselect) \"/\" \"\""}), QChar(u'/'));
    EXPECT_EQ(lista_elvalaszto({"LIST (\\Noselect) NIL \"\""}), QChar());
    EXPECT_EQ(lista_elvalaszto({"FLAGS ()"}), std::nullopt);
}

TEST(ImapMappa, NamesOnTheWire)
{
    // The flag chooses the encoding: false gives modified UTF-7, where "&" itself becomes "&-",
    // and true gives raw UTF-8, which needs the quotes even without a space.
    EXPECT_EQ(mappa_sztring(QStringLiteral("INBOX.Citromail.Számlák"), false), "INBOX.Citromail.Sz&AOE-ml&AOE-k");
    EXPECT_EQ(mappa_sztring(QStringLiteral("Citromail/Számlák"), true), QByteArray("\"Citromail/Számlák\""));
    EXPECT_EQ(mappa_sztring(QStringLiteral("Citromail/Kérdések & válaszok"), false),
              "\"Citromail/K&AOk-rd&AOk-sek &- v&AOE-laszok\"");
    EXPECT_THROW(mappa_sztring(QStringLiteral("a\nb"), true), std::invalid_argument);
}
