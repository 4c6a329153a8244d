// The archive a ZIP export writes, alone: the name it takes when it is closed (the chosen one
// only for the whole account), the continuation of a user's file beside it, and the names a
// stopped export leaves for continuing.
#include "atvitel/zip_archivum.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"

#include "fixtures/zip/zip_teszt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

void hozzaad(Archivum& a, int db, int elso = 1)
{
    for (int i = elso; i < elso + db; ++i) {
        const QByteArray t = "Subject: " + QByteArray::number(i) + "\r\n\r\nszoveg\r\n";
        a.iro().hozzaad(QStringLiteral("INBOX/%1_a.eml").arg(i, 4, 10, QChar(u'0')), t,
                        azonosito("INBOX", QByteArray::number(i), t));
    }
}

// Each way of closing names the archive by what it holds; a file at the chosen name is replaced
// only by the whole account.
TEST(Archivum, LezarasNevet)
{
    struct Eset {
        const char* mi;
        Lezaras mod;
        int levelek;
        bool volt;        // a file stood at the chosen name
        bool celra;       // the archive takes the chosen name
        const char* vart; // the start of the returned sentence ("" for none)
    };
    const std::vector<Eset> esetek = {
        {"complete", Lezaras::Teljes, 2, false, true, ""},
        {"complete over an older file", Lezaras::Teljes, 2, true, true, ""},
        {"early end", Lezaras::Korai, 2, false, false, "A(z) 3 levélből 2 van a részleges ZIP-fájlban, 1 hiányzik"},
        {"early end beside an older file", Lezaras::Korai, 2, true, false, "A(z) 3 levélből 2 van"},
        {"lacking", Lezaras::Hianyos, 2, false, false, ""},
        {"nothing in it", Lezaras::Korai, 0, false, false, "Egyetlen levél sem került a ZIP-be, ezért nem maradt"},
        {"nothing in it, an older file", Lezaras::Teljes, 0, true, false, "Egyetlen levél sem került a ZIP-be"},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("mentes.zip");
        if (e.volt)
            fajl_ir(cel, "regi");
        UzenetSor q;
        QString t;
        QString hol;
        {
            Archivum a(cel, q, {});
            EXPECT_FALSE(q.zaro_lepes().isEmpty()) << "a closing window does not wait for the archive";
            hozzaad(a, e.levelek);
            a.allas(e.levelek, 3);
            t = a.lezar(e.mod);
            hol = a.utvonal();
            EXPECT_EQ(a.levelek(), e.levelek);
        }
        if (*e.vart == 0) {
            EXPECT_EQ(t, QString());
        } else {
            EXPECT_TRUE(t.startsWith(u(e.vart))) << t.toStdString();
        }
        const QStringList fajlok = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
        if (e.levelek == 0) {
            EXPECT_EQ(fajlok, e.volt ? QStringList{"mentes.zip"} : QStringList{});
            if (e.volt) {
                EXPECT_EQ(fajl_olvas(cel), "regi");
            }
            continue;
        }
        if (e.celra) {
            EXPECT_EQ(hol, cel);
            EXPECT_EQ(fajlok, QStringList{"mentes.zip"});
        } else {
            EXPECT_EQ(folytathato_fajlok(cel), QStringList{hol});
            EXPECT_EQ(folytatott_cel(hol), cel);
            EXPECT_EQ(fajlok.size(), e.volt ? 2 : 1);
            if (e.volt) {
                EXPECT_EQ(fajl_olvas(cel), "regi") << "the older file was replaced by less";
            }
            if (e.mod == Lezaras::Korai) {
                EXPECT_TRUE(t.contains(hol)) << t.toStdString();
            }
        }
        EXPECT_EQ(kulso_olvasok_hibai(hol, e.levelek), QStringList());
    }
}

// A partial archive of the user's is continued beside itself: it stays byte for byte until the
// continued archive is closed, which then holds its entries and the new ones under the chosen
// name, and the partial one is gone.
TEST(Archivum, FelhasznaloFajljaMellette)
{
    QTemporaryDir tmp;
    const QString cel = tmp.filePath("mentes.zip");
    QString reszleges;
    {
        UzenetSor q;
        Archivum a(cel, q, {});
        hozzaad(a, 2);
        a.allas(2, 3);
        a.lezar(Lezaras::Korai);
        reszleges = a.utvonal();
    }
    ASSERT_NE(reszleges, cel);
    const QByteArray elotte = fajl_olvas(reszleges);
    const ZipTartalom t = zip_olvas(reszleges);
    ASSERT_EQ(t.bejegyzesek.size(), 2u);
    {
        UzenetSor q;
        Archivum a(folytatott_cel(reszleges), reszleges, t, q, {});
        hozzaad(a, 1, 3);
        EXPECT_EQ(fajl_olvas(reszleges), elotte) << "the user's file changed before the close";
        a.allas(3, 3);
        EXPECT_EQ(a.lezar(Lezaras::Teljes), QString());
        EXPECT_EQ(a.utvonal(), cel);
    }
    EXPECT_FALSE(QFileInfo::exists(reszleges));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mentes.zip"});
    EXPECT_EQ(zip_olvas(cel).bejegyzesek.size(), 3u);
    EXPECT_EQ(kulso_olvasok_hibai(cel, 3), QStringList());
}

// The name a continued archive takes once it is complete.
TEST(Archivum, FolytatottCel)
{
    const std::vector<std::pair<QString, QString>> esetek = {
        {"/h/mentes.zip.reszleges-a1B2c3", "/h/mentes.zip"},
        {QString::fromUtf8("/h/mentes (részleges 2026-12-15 14-03).zip"), "/h/mentes.zip"},
        {QString::fromUtf8("/h/mentes (részleges 2026-12-15 14-03) (2).zip"), "/h/mentes.zip"},
        {"/h/mentes.zip", "/h/mentes.zip"},
        {QString::fromUtf8("/h/mentes (részleges).zip"), QString::fromUtf8("/h/mentes (részleges).zip")},
    };
    for (const auto& [be, ki] : esetek)
        EXPECT_EQ(folytatott_cel(be).toStdString(), ki.toStdString());
}

// What the window offers to continue beside a chosen path.
TEST(Archivum, FolytathatoFajlok)
{
    QTemporaryDir tmp;
    const QStringList van = {"mentes.zip.reszleges-a1B2c3",
                             QString::fromUtf8("mentes (részleges 2026-12-15 14-03).zip"),
                             QString::fromUtf8("mentes (részleges 2026-12-15 14-03) (2).zip")};
    const QStringList nincs = {"mentes.zip", "mentes2.zip", "mentes.zip.reszleges-abc",
                               QString::fromUtf8("mas (részleges 2026-12-15 14-03).zip"),
                               QString::fromUtf8("mentes (részleges).zip")};
    for (const QString& n : van + nincs)
        fajl_ir(tmp.filePath(n), "x");
    QStringList talalt;
    for (const QString& ut : folytathato_fajlok(tmp.filePath("mentes.zip")))
        talalt << QFileInfo(ut).fileName();
    talalt.sort();
    QStringList vart = van;
    vart.sort();
    EXPECT_EQ(talalt, vart);
}

} // namespace
