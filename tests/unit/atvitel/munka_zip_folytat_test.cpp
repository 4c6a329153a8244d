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
    const std::vector<ElutasitottFajl> esetek = elutasitott_fajlok(fajl_olvas(sajat), tmp.path());
    for (const ElutasitottFajl& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("x.zip");
        fajl_ir(ut, e.adat);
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
        EXPECT_EQ(fajl_olvas(ut), e.adat) << "the refused file changed";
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
