// Name cleaning: texts to path components, and the modified UTF-7 of mailbox names.
#include "alap/mutf7.h"
#include "alap/tisztit.h"
#include "support/kiiras.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace varkonda;

namespace {

QString ismetel(const QString& s, int n)
{
    return s.repeated(n);
}

struct Eset {
    const char* leiras;
    std::optional<QString> be;
    QString ki;
};

} // namespace

TEST(Tisztit, Table)
{
    const Eset esetek[] = {
        {"no value", std::nullopt, "nevtelen"},
        {"empty", QString(), "nevtelen"},
        {"white space alone", QStringLiteral(" \t\n\u00a0\u3000 "), "nevtelen"},
        {"slash and backslash", QStringLiteral("a/b\\c"), "a_b_c"},
        {"reply prefix and question", QStringLiteral("Re: Mikor jössz?"), QStringLiteral("Re_ Mikor jössz_")},
        {"the seven characters", QStringLiteral("<>:\"|?*"), "_______"},
        {"tab and line feed inside", QStringLiteral("a\tb\nc"), "a_b_c"},
        {"tab and line feed at the ends", QStringLiteral("\t\nabc\r\n"), "abc"},
        {"U+001C..U+001F at the ends",
         QStringLiteral("\x1c\x1d"
                        "abc\x1e\x1f"),
         "abc"},
        {"U+001C..U+001F inside",
         QStringLiteral("a\x1c"
                        "b\x1f"
                        "c"),
         "a_b_c"},
        {"other white space at the ends", QStringLiteral("\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f x \u00a0"),
         "x"},
        {"inner white space stays", QStringLiteral("a  \u00a0b"), QStringLiteral("a  \u00a0b")},
        // U+200B is no white space here, U+007F and U+0080.. are no control characters here.
        {"not white space, not cleaned", QStringLiteral("\u200bx\x7f\u0080"), QStringLiteral("\u200bx\x7f\u0080")},
        {"accents and trailing dot stay", QStringLiteral("Számlák 2024."), QStringLiteral("Számlák 2024.")},
        {"dot", QStringLiteral("."), "_"},
        {"dot dot", QStringLiteral(".."), "__"},
        {"dots after trimming", QStringLiteral(" ... "), "___"},
        {"dots with a letter stay", QStringLiteral("..a"), QStringLiteral("..a")},
        {"130 e-acute", ismetel(QStringLiteral("é"), 130), ismetel(QStringLiteral("é"), 120)},
        // Code points, not UTF-16 units: the astral character is one of the 120.
        {"astral characters", ismetel(QStringLiteral("\U0001F600"), 121), ismetel(QStringLiteral("\U0001F600"), 120)},
        {"120th is a space", ismetel(QStringLiteral("x"), 119) + QStringLiteral(" yz"),
         ismetel(QStringLiteral("x"), 119) + u' '},
        {"cut happens after cleaning", ismetel(QStringLiteral("/"), 125), ismetel(QStringLiteral("_"), 120)},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(tisztit(e.be), e.ki) << e.leiras;
}

TEST(Tisztit, Cut120IsCodePointsAndBytes)
{
    const QString ki = tisztit(QStringLiteral("é").repeated(130));
    EXPECT_EQ(ki.size(), 120);
    EXPECT_EQ(ki.toUtf8().size(), 240);
}

// Names Windows cannot create get a form it can: an archive made anywhere may be unpacked there.
TEST(WindowsNev, Table)
{
    const struct {
        QString be, ki;
    } esetek[] = {
        {"CON", "CON_"},
        {"con", "con_"},
        {"Nul.txt", "Nul_.txt"},
        {"aux.tar.gz", "aux_.tar.gz"},
        {"PRN .eml", "PRN_ .eml"},
        {"com1", "com1_"},
        {"COM0", "COM0_"},
        {"LPT9.x", "LPT9_.x"},
        {QStringLiteral("COM\u00b9"), QStringLiteral("COM\u00b9_")},
        {"CONOUT$", "CONOUT$_"},
        {"Számlák 2024.", QStringLiteral("Számlák 2024_")},
        {"vege  ", "vege__"},
        {"CON.", "CON_"},
        {"con .", "con__"},
        // Not device names: longer stems, another number, the name only inside.
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"xcon", "xcon"},
        {".con", ".con"},
        {"con_", "con_"},
        {QStringLiteral("Beérkezett üzenetek"), QStringLiteral("Beérkezett üzenetek")},
        {"a.b c", "a.b c"},
        {"nevtelen", "nevtelen"},
        // A longest name stays within the limit with its "_".
        {"nul." + QString(116, u'x'), "nul_." + QString(115, u'x')},
        {"nul." + QString(114, u'x') + " y", "nul_." + QString(114, u'x') + "_"},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(windows_nev(e.be), e.ki) << e.be.toStdString();
}

// After the Windows form the folder names are still unique the way Windows compares them.
TEST(WindowsNev, StaysUniqueWithNumbering)
{
    const QStringList be = {"CON", "con_", "Con.", "a.", "A_", "a", "com1 (2)", "COM1", "com1_"};
    QStringList foglalt, ki;
    for (const QString& n : be)
        ki << egyedi_nev(windows_nev(tisztit(n)), foglalt, NevMod::Zip);
    EXPECT_EQ(ki, QStringList({"CON_", "con_ (2)", "Con_ (3)", "a_", "A_ (2)", "a", "com1 (2)", "COM1_", "com1_ (2)"}));
    QStringList kisbetus;
    for (const QString& n : ki) {
        EXPECT_EQ(windows_nev(n), n) << n.toStdString();
        kisbetus << n.toCaseFolded();
    }
    kisbetus.removeDuplicates();
    EXPECT_EQ(kisbetus.size(), ki.size());
}

TEST(Mutf7, DecodeTable)
{
    const struct {
        const char* be;
        std::optional<QString> ki;
    } esetek[] = {
        {"INBOX", QStringLiteral("INBOX")},
        {"Sz&AOE-ml&AOE-k", QStringLiteral("Számlák")},
        {"Sz&AOE-ml&AOE-k/2024", QStringLiteral("Számlák/2024")},
        {"&-", QStringLiteral("&")},
        {"Tom &- Jerry", QStringLiteral("Tom & Jerry")},
        {"&ZeVnLIqe-", QStringLiteral("日本語")},
        {"&2D3eAA-", QStringLiteral("\U0001F600")},
        {"Tom & Jerry", std::nullopt}, // "&" without a shift
        {"&AOE", std::nullopt},        // no closing "-"
        {"&AEE-", std::nullopt},       // shifted "A": printable ASCII must stand for itself
        {"&AOE-&AOE-", std::nullopt},  // two shifts where one belongs
        {"&AOF-", std::nullopt},       // padding bits not zero
        {"&AOEA-", std::nullopt},      // a partial UTF-16 unit
        {"&2D0-", std::nullopt},       // lone surrogate
        {"&AOE/-", std::nullopt},      // "/" is "," in modified base64
        {"Számlák", std::nullopt},     // raw 8-bit text is not modified UTF-7
    };
    for (const auto& e : esetek)
        EXPECT_EQ(mutf7_dekodol(QString::fromUtf8(e.be)), e.ki) << e.be;
}

TEST(Mutf7, EncodeTableAndRoundTrip)
{
    const struct {
        QString be;
        QByteArray ki;
    } esetek[] = {
        {QStringLiteral("INBOX"), "INBOX"},
        {QStringLiteral("Citromail/Számlák"), "Citromail/Sz&AOE-ml&AOE-k"},
        {QStringLiteral("a&b"), "a&-b"},
        {QStringLiteral("日本語"), "&ZeVnLIqe-"},
        {QStringLiteral("\U0001F600"), "&2D3eAA-"},
        {QStringLiteral("é&é"), "&AOk-&-&AOk-"},
        {QStringLiteral("tab\there"), "tab&AAk-here"},
        {QStringLiteral("~/ ?"), "~/ ?"},
    };
    for (const auto& e : esetek) {
        EXPECT_EQ(mutf7_kodol(e.be), e.ki) << e.be.toStdString();
        EXPECT_EQ(mutf7_dekodol(QString::fromLatin1(e.ki)), e.be) << e.ki.toStdString();
    }
}
