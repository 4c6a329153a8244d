#include "atvitel/cel_leltar.h"

#include <gtest/gtest.h>

using namespace varkonda;

namespace {

const QByteArray FEJ_A = "Message-ID: <a@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: a\r\n\r\n";
const QByteArray FEJ_B = "Message-ID: <b@x>\r\nDate: Fri, 3 Jul 2026 09:15:00 +0000\r\nSubject: b\r\n\r\n";
const QByteArray TORZS = "hello\nworld\n";

// The message as the webmail hands it on (LF line ends), and as the target stores it.
QByteArray level(const QByteArray& fej)
{
    return QByteArray(fej).replace("\r\n", "\n") + TORZS;
}
LevelKulcs tarolt(const QByteArray& fej)
{
    LevelKulcs k = level_kulcs(fej);
    k.meret = crlf(level(fej)).size();
    return k;
}

CimkeTartalom tartalom(std::initializer_list<QByteArray> fejek)
{
    CimkeTartalom t;
    for (const QByteArray& f : fejek)
        t.hozzaad(tarolt(f));
    return t;
}

} // namespace

// A later run skips what the target holds: each copy there stands for one message, no more,
// so that a message the webmail holds twice is copied a second time when the target holds it
// once. The size must agree: the whole message's (once CR LF), or the list's figure.
TEST(CelLeltar, EachCopyAtTheTargetSkipsOneMessage)
{
    CelLeltar l;
    l.mappak(1);
    l.hova(0, QStringLiteral("Citromail/Inbox"));
    l.felvesz(QStringLiteral("Citromail/Inbox"), tartalom({FEJ_A, FEJ_A, FEJ_B}));
    EXPECT_EQ(l.db(QStringLiteral("Citromail/Inbox")), 3);

    const QByteArray a = level(FEJ_A), b = level(FEJ_B), b_mas = level(FEJ_B) + QByteArray(1000, 'x');
    EXPECT_TRUE(l.osszevet(0));
    EXPECT_FALSE(l.megvan(0, FEJ_B, &b_mas, {})) << "same header, other size: another message";
    EXPECT_FALSE(l.megvan(0, FEJ_B, nullptr, MeretBecsles{1, 10})) << "the list's size figure rules it out";
    EXPECT_TRUE(l.megvan(0, FEJ_A, &a, {}));
    EXPECT_TRUE(l.megvan(0, FEJ_A, &a, {}));
    EXPECT_FALSE(l.megvan(0, FEJ_A, &a, {})) << "the third copy is not at the target";
    EXPECT_TRUE(l.osszevet(0));
    EXPECT_TRUE(l.megvan(0, FEJ_B, nullptr, MeretBecsles{}));
    EXPECT_FALSE(l.osszevet(0)) << "nothing left to match: the rest is not compared";
}

// Folders whose messages go to one target folder (a name the server refused sends them to the
// top folder) share what it holds: a copy matched for one is not matched again for the other.
// A folder without a place is left out with its reason; a target folder never read holds
// nothing to compare.
TEST(CelLeltar, FoldersSharingATargetShareItsCopies)
{
    const QString felso = QStringLiteral("Citromail");
    CelLeltar l;
    l.mappak(4);
    l.hova(0, felso);
    l.hova(1, felso);
    l.sehova(2, QStringLiteral("nem jött létre"));
    l.hova(3, QStringLiteral("Citromail/Uj"));
    l.felvesz(felso, tartalom({FEJ_A}));

    const QByteArray a = level(FEJ_A);
    EXPECT_TRUE(l.megvan(0, FEJ_A, &a, {}));
    EXPECT_FALSE(l.osszevet(1));
    EXPECT_FALSE(l.megvan(1, FEJ_A, &a, {}));

    EXPECT_TRUE(l.kihagy(2));
    EXPECT_EQ(l.miert_nem(2), QStringLiteral("nem jött létre"));
    EXPECT_FALSE(l.kihagy(3));
    EXPECT_FALSE(l.ismert(QStringLiteral("Citromail/Uj")));
    EXPECT_FALSE(l.osszevet(3));
    EXPECT_FALSE(l.megvan(3, FEJ_A, &a, {}));
}

// The count known in a target folder: each message stored adds one; what a read after a drop
// finds raises it, never lowers it (answers on several connections come in no order).
TEST(CelLeltar, KnownCountOnlyGrows)
{
    const QString nev = QStringLiteral("Citromail/Inbox");
    CelLeltar l;
    l.felvesz(nev, tartalom({FEJ_A, FEJ_B}));
    l.tarolva(nev);
    EXPECT_EQ(l.db(nev), 3);
    l.legalabb(nev, 2);
    EXPECT_EQ(l.db(nev), 3);
    l.legalabb(nev, 5);
    EXPECT_EQ(l.db(nev), 5);
    EXPECT_EQ(l.db(QStringLiteral("Citromail/Mas")), 0);
}
