// Continuing an archive as a job: a file that cannot be continued is refused before the webmail
// is asked anything, without a byte changed; which folders an archive holds whole.
#include "support/segedek.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_zip.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"

#include "fixtures/zip/zip_teszt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QByteArray fajl(const QString& ut)
{
    QFile f(ut);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << ut.toStdString();
    return f.readAll();
}

void ir(const QString& ut, const QByteArray& adat)
{
    QFile f(ut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(adat), adat.size());
}

// An archive of this program's: messages of two folders, one announced as huge (a Zip64 field in
// its local header), and the address book.
void keszit(const QString& ut)
{
    struct Level {
        QString nev;
        QByteArray mappa, uid, tartalom;
        bool zip64_helyi = false;
    };
    const std::vector<Level> ls = {
        {"INBOX/0001_a.eml", "INBOX", "17", "Subject: a\r\n\r\nelso\r\n"},
        {QString::fromUtf8("Számlák/0001_b.eml"), QString::fromUtf8("Sz&AOE-ml&AOE-k").toUtf8(), "3",
         veletlen(300 << 10, 7)},
        {"INBOX/0002_c.eml", "INBOX", "18", "Subject: c\r\n\r\nharmadik\r\n", true},
        {QString::fromUtf8("Névjegyek.vcf"), "", "", "BEGIN:VCARD\r\nEND:VCARD\r\n"},
    };
    ZipIro z(fajl_kimenet(ut));
    for (const Level& l : ls) {
        const Azonosito az = azonosito(l.mappa, l.uid, l.tartalom);
        z.kezd(l.nev, l.zip64_helyi ? ZipIro::ZIP64_HATAR + 1 : std::uint64_t(l.tartalom.size()), &az,
               QDateTime(QDate(2026, 7, 3), QTime(10, 15, 8)));
        z.ir(l.tartalom.constData(), size_t(l.tartalom.size()));
        z.befejez();
    }
    z.zar();
}

// What cannot be continued is refused with a reason for the user, and the file keeps every
// byte.
TEST(MunkaZipFolytat, ElutasitottFajlErintetlen)
{
    QTemporaryDir tmp;
    const QString sajat = tmp.filePath("sajat.zip");
    keszit(sajat);
    QByteArray serult = fajl(sajat);
    serult.replace(0, 4, "XXXX");                                // the first local header
    serult.replace(serult.lastIndexOf("PK\x01\x02"), 4, "YYYY"); // and the directory
    const QString idegen = tmp.filePath("idegen.zip");
    ASSERT_EQ(futtat("python3", {"-c",
                                 "import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.writestr('INBOX/0001_a.eml', 'Subject: a\\r\\n\\r\\n' * 50)\n",
                                 idegen})
                  .kod,
              0);
    const QByteArray idegen_adat = fajl(idegen);

    struct Eset {
        const char* mi;
        QByteArray adat;
        const char* ok;
    };
    const std::vector<Eset> esetek = {
        {"another program's archive", idegen_adat, "nem a Varkonda készítette"},
        {"another program's archive, cut short", idegen_adat.left(idegen_adat.size() - 30),
         "nem a Varkonda készítette"},
        {"a damaged directory and no readable local header", serult, "sérült"},
        {"no ZIP at all", "Ez csak egy szoveg, nem ZIP.\n", "nem ZIP-fájl"},
        {"an empty file", "", "nem ZIP-fájl"},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("x.zip");
        ir(ut, e.adat);
        // The job refuses it before it asks anything of the webmail: the client has no session.
        CitromailKliens kliens;
        UzenetSor q;
        Esemeny leallit;
        biztonsagos([&] { munka_zip_folytat(kliens, ut, q, leallit); }, q);
        std::optional<Uzenet> utolso;
        while (auto u = q.vesz())
            utolso = u;
        ASSERT_TRUE(utolso);
        EXPECT_EQ(utolso->fajta, Uzenet::Fajta::Hiba);
        EXPECT_TRUE(utolso->szoveg.contains(QString::fromUtf8(e.ok))) << utolso->szoveg.toStdString();
        EXPECT_EQ(fajl(ut), e.adat) << "the refused file changed";
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).filter("reszleges").size(), 0);
    }
}

// Which folders an archive holds whole: every uid of the list, in that folder.
TEST(MunkaZipFolytat, TeljesMappak)
{
    ZipTartalom t;
    for (const auto& [mappa, uid] :
         std::vector<std::pair<QByteArray, QByteArray>>{{"INBOX", "1"}, {"INBOX", "2"}, {"Sent", "1"}, {"", ""}}) {
        MeglevoBejegyzes b;
        b.az.mappa = mappa;
        b.az.uid = uid;
        t.bejegyzesek.push_back(b);
    }
    std::vector<ForrasMappa> mappak(4);
    mappak[0].id = "INBOX";
    mappak[0].uidok.hozzaad(u"2");
    mappak[0].uidok.hozzaad(u"1");
    mappak[1].id = "Sent";
    mappak[1].uidok.hozzaad(u"1");
    mappak[1].uidok.hozzaad(u"3"); // arrived since
    mappak[2].id = "Drafts";       // empty: nothing lacks
    mappak[3].id = "Junk";
    mappak[3].uidok.hozzaad(u"1"); // the same uid in another folder is another message
    EXPECT_EQ(teljes_mappak(t, mappak), (std::vector<bool>{true, false, true, false}));
}

} // namespace
