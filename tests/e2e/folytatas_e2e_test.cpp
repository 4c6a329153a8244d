// A stopped export continued against the real webmail: the headless driver killed at about a
// third of the messages (SIGKILL, as a power cut or the task manager would end it), then the
// half-written archive continued. The result must be the archive a one-go export writes.
#include "fixtures/zip/zip_teszt.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_zip.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

class Folytatas : public TestbedTeszt {
protected:
    Folytatas() : TestbedTeszt(GAZDAG_FIOK | ALAPHELYZET) {}

    std::vector<Uzenet> futtat(const std::function<void(CitromailKliens&, UzenetSor&)>& munka)
    {
        auto k = tb().belepett();
        return munka_futtat([&](UzenetSor& q) { munka(*k, q); });
    }
};

// Killed at a third, continued: every message once, the names, contents and order of a one-go
// export, the bytes written before the kill untouched, and every reader accepts the result.
// The second row also loses the file's last bytes, as a power cut can, so that the archive
// ends inside an entry whatever the kill hit.
TEST_F(Folytatas, MegoltMentesFolytatva)
{
    const QString egy = mappa.filePath(QStringLiteral("egyben.zip"));
    const std::vector<Uzenet> egyben = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, egy, q, {}); });
    ASSERT_EQ(egyben.back().fajta, Uzenet::Fajta::Kesz) << egyben.back().szoveg.toStdString();
    const auto minta = python_olvas(egy);
    ASSERT_TRUE(minta);

    struct Eset {
        const char* mi;
        qint64 levag; // bytes cut off the end after the kill
    };
    // The driver reaches the webmail through its relay, which lets 40 downloads through and
    // holds every one after, so that the kill lands in the middle of the transfer however fast
    // the machine: the driver cannot finish before it.
    const QString relay_env = mappa.filePath(QStringLiteral("relay.env"));
    {
        QFile be(qEnvironmentVariable("VARKONDA_TESTBED")), ki(relay_env);
        ASSERT_TRUE(be.open(QIODevice::ReadOnly) && ki.open(QIODevice::WriteOnly));
        for (const QByteArray& sor : be.readAll().split('\n'))
            ki.write((sor.startsWith("TESTBED_BASE=") ? "TESTBED_BASE='" + tb().relay_base().toUtf8() + "'" : sor) +
                     '\n');
    }
    for (const Eset& e : {Eset{"killed", 0}, Eset{"killed, and the tail lost", 700}}) {
        SCOPED_TRACE(e.mi);
        auto tartas = std::make_unique<HalozatBeallitas>(tb(), QStringLiteral("web"),
                                                         QStringList{QStringLiteral("cut-at=_action=viewsource:41"),
                                                                     QStringLiteral("total"), QStringLiteral("stall")});
        const QString cel = mappa.filePath(QStringLiteral("folytatott.zip"));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VARKONDA_BENCH_MUNKA), {QStringLiteral("zip"), QStringLiteral("--env"), relay_env,
                                                       QStringLiteral("--cel"), cel, QStringLiteral("--progress")});
        ASSERT_TRUE(p.waitForStarted(30000));
        qint64 ossz = 0, kesz = 0;
        QElapsedTimer ora;
        ora.start();
        while ((ossz == 0 || kesz * 3 < ossz) && ora.elapsed() < 120000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            while (p.canReadLine()) {
                const QList<QByteArray> r = p.readLine().simplified().split(' ');
                if (r.size() >= 4 && r[2] == "max")
                    ossz = r[3].toLongLong();
                if (r.size() >= 4 && r[2] == "progress")
                    kesz = r[3].toLongLong();
            }
        }
        p.kill(); // SIGKILL
        p.waitForFinished(30000);
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the export ended before it was killed";
        tartas.reset();
        const QStringList l = QDir(mappa.path()).entryList({QStringLiteral("folytatott.zip.reszleges-*")}, QDir::Files);
        ASSERT_EQ(l.size(), 1);
        const QString felkesz = mappa.filePath(l.first());
        if (e.levag > 0) {
            QFile f(felkesz);
            ASSERT_TRUE(f.resize(std::max<qint64>(0, f.size() - e.levag)));
        }
        const ZipTartalom elotte = zip_olvas(felkesz);
        EXPECT_FALSE(elotte.kozponti);
        if (e.levag > 0) {
            EXPECT_GT(elotte.eldobva, 0u) << "the archive does not end inside an entry";
        }
        const QByteArray megvolt = fajl_olvas(felkesz).left(qsizetype(elotte.vege));
        std::cout << e.mi << " after " << kesz << " of " << ossz << " messages: " << elotte.bejegyzesek.size()
                  << " whole entries, " << elotte.eldobva << " bytes dropped" << std::endl;

        const std::vector<Uzenet> uz =
            futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, felkesz, q, {}); });
        ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
        EXPECT_FALSE(QFileInfo::exists(felkesz));
        ASSERT_TRUE(QFileInfo::exists(cel));
        EXPECT_EQ(fajl_olvas(cel).left(megvolt.size()), megvolt) << "bytes written before the kill changed";

        // The one-go export's entries, in its order, byte for byte; every message once.
        const auto o = python_olvas(cel);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->testzip, QString());
        ASSERT_EQ(o->bejegyzesek.size(), minta->bejegyzesek.size());
        QStringList nevek;
        for (size_t i = 0; i < o->bejegyzesek.size(); ++i) {
            EXPECT_EQ(o->bejegyzesek[i].nev, minta->bejegyzesek[i].nev);
            EXPECT_EQ(o->bejegyzesek[i].sha256, minta->bejegyzesek[i].sha256) << o->bejegyzesek[i].nev.toStdString();
            nevek << o->bejegyzesek[i].nev;
        }
        EXPECT_EQ(kulso_olvasok_hibai(cel, nevek.size(), nevek), QStringList());
        QSet<QByteArray> azonositok;
        for (const MeglevoBejegyzes& b : zip_olvas(cel).bejegyzesek)
            azonositok.insert(b.az.mappa + '\0' + b.az.uid);
        EXPECT_EQ(qsizetype(azonositok.size()), nevek.size());

        // Continuing a complete archive finds nothing to fetch and changes no entry.
        const QByteArray teljes = fajl_olvas(cel);
        const std::vector<Uzenet> ujra =
            futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, cel, q, {}); });
        ASSERT_EQ(ujra.back().fajta, Uzenet::Fajta::Kesz) << ujra.back().szoveg.toStdString();
        const QByteArray utana = fajl_olvas(cel);
        EXPECT_EQ(utana.size(), teljes.size());
        EXPECT_EQ(utana.left(qsizetype(zip_olvas(cel).vege)), teljes.left(qsizetype(zip_olvas(cel).vege)));
        QFile::remove(cel);
    }
}

// An archive of another account, closed or cut short, is refused before the webmail is asked
// anything: the text names both accounts, and the file stays byte for byte, alone in its folder.
TEST_F(Folytatas, MasikFiokArchivumaElutasitva)
{
    tb().csapda_fiok();
    const QString masik = mappa.filePath(QStringLiteral("masik.zip"));
    {
        auto k = tb().csapda_belepett();
        const std::vector<Uzenet> u = munka_futtat([&](UzenetSor& q) { munka_zip(*k, masik, q, {}); });
        ASSERT_EQ(u.back().fajta, Uzenet::Fajta::Kesz) << u.back().szoveg.toStdString();
    }
    const QString masik_fiok = tb()["TESTBED_TRAP_USER"].toLower();
    const ZipTartalom t = zip_olvas(masik);
    ASSERT_EQ(t.fiok, masik_fiok) << "the archive does not record its account";
    const QByteArray ep = fajl_olvas(masik);
    struct Eset {
        const char* mi;
        QByteArray tartalom;
    };
    const Eset esetek[] = {
        {"closed", ep},
        {"cut short (no central directory)", ep.left(qsizetype(t.vege) - 100)},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = mappa.filePath(QStringLiteral("citromail_levelek.zip"));
        {
            QFile f(ut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(e.tartalom);
        }
        QFile::remove(masik);
        const std::vector<Uzenet> uz =
            futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, ut, q, {}); });
        ASSERT_EQ(uz.size(), 1u) << "the webmail was asked before the refusal";
        EXPECT_EQ(uz[0].fajta, Uzenet::Fajta::Hiba);
        EXPECT_EQ(uz[0].szoveg, QStringLiteral("A mentés nem folytatható ezzel a fájllal:\n%1\n\nEz a ZIP-fájl a(z) %2 "
                                               "fiók leveleit tartalmazza, te pedig a(z) %3 fiókkal vagy "
                                               "bejelentkezve, ezért nem lehet folytatni vele a mentést: a másik "
                                               "fiók levelei közé kerülnének ennek a levelei. A fájlhoz a program "
                                               "nem nyúlt.\n\nKezdj új mentést egy másik fájlba.")
                                    .arg(ut, t.fiok, tb()["TESTBED_USER"].toLower()));
        EXPECT_EQ(fajl_olvas(ut), e.tartalom);
        EXPECT_EQ(QDir(mappa.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("citromail_levelek.zip")});
    }
}

// Uids renumbered by the server (a folder made anew numbers other messages with the same uids):
// an archive whose entries of one folder name that folder's uids but hold other messages (of
// another size than the list gives) counts none of them; each of the folder's messages is
// downloaded again beside the entries there, and nothing of the account is missing.
TEST_F(Folytatas, UjraszamozottUidokNemVesznekEl)
{
    const QString egy = mappa.filePath(QStringLiteral("egyben.zip"));
    const std::vector<Uzenet> egyben = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, egy, q, {}); });
    ASSERT_EQ(egyben.back().fajta, Uzenet::Fajta::Kesz) << egyben.back().szoveg.toStdString();
    const ZipTartalom t = zip_olvas(egy);
    // Every entry's bytes, by their place in the archive.
    const QString ki = mappa.filePath(QStringLiteral("ki"));
    ASSERT_TRUE(QDir().mkpath(ki));
    const Kimenet_ py = teszt::futtat(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nfor i, n in enumerate(z.namelist()):\n"
                        "    open('%s/%d' % (sys.argv[2], i), 'wb').write(z.read(n))\n"),
         egy, ki});
    ASSERT_EQ(py.kod, 0) << py.szoveg.toStdString();

    const QString ut = mappa.filePath(QStringLiteral("ujraszamozott.zip"));
    qint64 masok = 0, ossz = 0;
    {
        ZipIro z(fajl_kimenet(ut));
        for (size_t i = 0; i < t.bejegyzesek.size(); ++i) {
            const MeglevoBejegyzes& b = t.bejegyzesek[i];
            QByteArray tart = fajl_olvas(QStringLiteral("%1/%2").arg(ki).arg(i));
            Azonosito az = b.az;
            if (b.az.mappa == "INBOX") {
                // Another message under the same uid: twice the size, so no list figure fits it.
                tart += "X-Masik: " + QByteArray(tart.size(), 'x') + "\r\n";
                const Azonosito uj = azonosito(az.mappa, az.uid, tart);
                az.meret = uj.meret;
                az.kivonat = uj.kivonat;
                ++masok;
            }
            ossz += !b.az.uid.isEmpty();
            z.hozzaad(QString::fromUtf8(b.nev), tart, az);
        }
        z.zar();
    }
    ASSERT_GT(masok, 20);

    const std::vector<Uzenet> uz = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, ut, q, {}); });
    ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
    bool szamolt = false;
    for (const Uzenet& u : uz)
        szamolt |= u.szoveg == QStringLiteral("A ZIP-fájl folytatása: %1 levél már benne van, ezeket a program nem "
                                              "tölti le újra.")
                                   .arg(ossz);
    EXPECT_TRUE(szamolt);

    // Every message of the account by its digest, the other messages kept beside them.
    const auto minta = python_olvas(egy);
    const auto o = python_olvas(ut);
    ASSERT_TRUE(minta && o);
    EXPECT_EQ(o->testzip, QString());
    QMultiHash<QByteArray, QString> kapott;
    for (const OlvasottBejegyzes& b : o->bejegyzesek)
        kapott.insert(b.sha256, b.nev);
    for (const OlvasottBejegyzes& b : minta->bejegyzesek)
        EXPECT_TRUE(kapott.contains(b.sha256)) << b.nev.toStdString() << " is missing";
    EXPECT_EQ(o->bejegyzesek.size(), minta->bejegyzesek.size() + size_t(masok));
    QStringList nevek;
    for (const OlvasottBejegyzes& b : o->bejegyzesek)
        nevek << b.nev.toLower();
    nevek.removeDuplicates();
    EXPECT_EQ(nevek.size(), qsizetype(o->bejegyzesek.size())) << "two entries share a name";
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(o->bejegyzesek.size())), QStringList());
}

// Damaged archives continued: every entry is checked, from the central directory and from the
// local headers alike; a damaged one is left out and its message downloaded again, every whole
// one (also after a damaged one) is kept, and the result holds every message of the account
// once and reads in every reader.
TEST_F(Folytatas, SerultArchivumFolytatva)
{
    const QString egy = mappa.filePath(QStringLiteral("egyben.zip"));
    const std::vector<Uzenet> egyben = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, egy, q, {}); });
    ASSERT_EQ(egyben.back().fajta, Uzenet::Fajta::Kesz) << egyben.back().szoveg.toStdString();
    const auto minta = python_olvas(egy);
    ASSERT_TRUE(minta);
    QStringList vart;
    for (const OlvasottBejegyzes& b : minta->bejegyzesek)
        vart << QString::fromLatin1(b.sha256);
    vart.sort();
    const QByteArray ep = fajl_olvas(egy);
    const ZipTartalom t = zip_olvas(egy);
    ASSERT_GT(t.bejegyzesek.size(), 20u);
    const auto u16 = [&](std::uint64_t i) {
        return unsigned(uchar(ep[qsizetype(i)])) | unsigned(uchar(ep[qsizetype(i + 1)])) << 8;
    };
    // The middle of entry k's compressed data.
    const auto adat_kozepe = [&](size_t k) {
        const MeglevoBejegyzes& b = t.bejegyzesek[k];
        return qsizetype(b.hely + 30 + u16(b.hely + 26) + u16(b.hely + 28) + b.tomor / 2);
    };
    const auto atbillent = [&](QByteArray a, qsizetype i) {
        a[i] = char(a[i] ^ 0x5A);
        return a;
    };
    const qsizetype kk = qsizetype(t.vege);
    const size_t k = t.bejegyzesek.size() / 2;
    struct Eset {
        const char* mi;
        QByteArray tartalom;
        bool serult; // the reading names damaged entries
    };
    const Eset esetek[] = {
        {"one byte flipped in an entry, with the central directory", atbillent(ep, adat_kozepe(k)), true},
        {"one byte flipped in an entry, no central directory", atbillent(ep, adat_kozepe(k)).left(kk), true},
        {"the second entry damaged in a cut archive, the last one cut",
         atbillent(ep, adat_kozepe(1)).left(adat_kozepe(t.bejegyzesek.size() - 1)), true},
        {"the central directory cut in its middle", ep.left(kk + (ep.size() - kk) / 2), false},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = mappa.filePath(QStringLiteral("serult.zip"));
        {
            QFile f(ut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(e.tartalom);
        }
        const ZipTartalom olvasott = zip_olvas(ut);
        EXPECT_EQ(olvasott.serult > 0, e.serult);
        const std::vector<Uzenet> uz =
            futtat([&](CitromailKliens& kl, UzenetSor& q) { munka_zip_folytat(kl, ut, q, {}); });
        ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
        const auto o = python_olvas(ut);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->testzip, QString());
        QStringList kapott;
        for (const OlvasottBejegyzes& b : o->bejegyzesek)
            kapott << QString::fromLatin1(b.sha256);
        kapott.sort();
        // What is missing and what is there twice, rather than two long lists.
        QStringList hianyzik = vart, tobblet = kapott;
        for (const QString& x : kapott)
            hianyzik.removeOne(x);
        for (const QString& x : vart)
            tobblet.removeOne(x);
        EXPECT_EQ(hianyzik.size(), 0) << "messages missing";
        EXPECT_EQ(tobblet.size(), 0) << "entries more than once: " << tobblet.join(u' ').left(200).toStdString();
        EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(o->bejegyzesek.size())), QStringList());
        // The whole entries before and after the damaged one were kept, not downloaded again.
        bool kimaradt = false;
        for (const Uzenet& u : uz)
            kimaradt |= u.szoveg.contains(QStringLiteral("sérült bejegyzés kimarad"));
        EXPECT_EQ(kimaradt, e.serult);
        QFile::remove(ut);
    }
}

// Continuing a closed archive never writes the user's file: the continued archive is written
// beside it and takes its name only once closed. Killed at five points of that (before the first
// new entry, inside one, after the last, inside the new central directory, after it), the file
// is byte for byte the earlier archive, which every reader still takes with every entry it had;
// run to its end, the continuation replaces it with the complete archive.
TEST_F(Folytatas, LezartArchivumCsakKeszenCserelodik)
{
    const QString egy = mappa.filePath(QStringLiteral("egyben.zip"));
    const std::vector<Uzenet> egyben = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, egy, q, {}); });
    ASSERT_EQ(egyben.back().fajta, Uzenet::Fajta::Kesz) << egyben.back().szoveg.toStdString();
    const ZipTartalom t = zip_olvas(egy);
    const size_t megvan = t.bejegyzesek.size() * 2 / 3;
    // A closed archive of the first two thirds: the cut bytes closed with a central directory.
    const QString ut = mappa.filePath(QStringLiteral("mentes.zip"));
    {
        QFile f(ut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fajl_olvas(egy).left(qsizetype(t.bejegyzesek[megvan].hely)));
    }
    {
        const ZipTartalom c = zip_olvas(ut);
        ZipIro z(fajl_kimenet_folytat(ut), c.bejegyzesek, c.vege);
        z.zar();
    }
    QFile::remove(egy);
    const QByteArray elotte = fajl_olvas(ut);
    ASSERT_EQ(zip_olvas(ut).bejegyzesek.size(), megvan);

    for (const char* hol : {"elott", "bejegyzesben", "utolso-utan", "kozpontiban", "kozponti-utan"}) {
        SCOPED_TRACE(hol);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VARKONDA_BENCH_MUNKA),
                {QStringLiteral("zip"), QStringLiteral("--env"), qEnvironmentVariable("VARKONDA_TESTBED"),
                 QStringLiteral("--folytat"), ut, QStringLiteral("--olj"), QString::fromLatin1(hol)});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "the continuation was not stopped there";
        EXPECT_EQ(fajl_olvas(ut), elotte) << "the earlier archive changed";
        EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(megvan)), QStringList());
        // What the killed run left is its own temporary file, beside the chosen name.
        for (const QString& n : QDir(mappa.path()).entryList(QDir::Files | QDir::Hidden))
            if (n != QStringLiteral("mentes.zip")) {
                EXPECT_TRUE(n.startsWith(QStringLiteral("mentes.zip.reszleges-"))) << n.toStdString();
                QFile::remove(mappa.filePath(n));
            }
    }

    const std::vector<Uzenet> uz = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, ut, q, {}); });
    ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
    const QByteArray utana = fajl_olvas(ut);
    EXPECT_EQ(utana.left(qsizetype(zip_olvas(ut).bejegyzesek[megvan].hely)),
              elotte.left(qsizetype(zip_olvas(ut).bejegyzesek[megvan].hely)));
    EXPECT_EQ(zip_olvas(ut).bejegyzesek.size(), t.bejegyzesek.size());
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(t.bejegyzesek.size())), QStringList());
    EXPECT_EQ(QDir(mappa.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mentes.zip")});
}

// The address book of a continued archive is the one fetched now, and the final text counts it;
// when it cannot be fetched, the archive keeps the one it held and the text says so.
TEST_F(Folytatas, NevjegyekAMostaniak)
{
    const QString egy = mappa.filePath(QStringLiteral("egyben.zip"));
    const std::vector<Uzenet> egyben = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, egy, q, {}); });
    ASSERT_EQ(egyben.back().fajta, Uzenet::Fajta::Kesz) << egyben.back().szoveg.toStdString();
    const auto minta = python_olvas(egy);
    ASSERT_TRUE(minta);
    const ZipTartalom t = zip_olvas(egy);
    ASSERT_TRUE(t.bejegyzesek.back().az.uid.isEmpty()) << "the address book is not the last entry";
    const QByteArray most_sha = minta->bejegyzesek.back().sha256;
    const QByteArray regi_vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Régi Névjegy\r\nEND:VCARD\r\n";
    // The archive as an earlier run closed it: every message, and an address book of then.
    const QString ut = mappa.filePath(QStringLiteral("nevjegyes.zip"));
    const auto keszit = [&] {
        {
            QFile f(ut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(fajl_olvas(egy).left(qsizetype(t.bejegyzesek.back().hely)));
        }
        const ZipTartalom c = zip_olvas(ut);
        ZipIro z(fajl_kimenet_folytat(ut), c.bejegyzesek, c.vege);
        Azonosito az = azonosito({}, {}, regi_vcf);
        az.fiok = t.fiok.toUtf8();
        z.hozzaad(QStringLiteral("Névjegyek.vcf"), regi_vcf, az);
        z.zar();
    };
    struct Eset {
        const char* mi;
        bool hibas; // the export of the contacts fails
    };
    for (const Eset& e : {Eset{"fetched now", false}, Eset{"the fetch fails", true}}) {
        SCOPED_TRACE(e.mi);
        keszit();
        if (e.hibas)
            tb().fault_beallit(QStringLiteral("nevjegyek"), 502);
        const std::vector<Uzenet> uz =
            futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, ut, q, {}); });
        tb().fault_torol();
        const auto o = python_olvas(ut);
        const QString hol = e.hibas ? reszleges_mellette(ut) : ut;
        const auto oh = python_olvas(hol);
        ASSERT_TRUE(oh);
        QList<QByteArray> vcf;
        for (const OlvasottBejegyzes& b : oh->bejegyzesek)
            if (b.nev.endsWith(QStringLiteral(".vcf")))
                vcf << b.sha256;
        if (!e.hibas) {
            ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
            EXPECT_TRUE(uz.back().szoveg.contains(QStringLiteral(" és %1 névjegy mentve").arg(nevjegy_db(tb()))))
                << uz.back().szoveg.toStdString();
            EXPECT_EQ(vcf, QList<QByteArray>{most_sha});
        } else {
            ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Hianyos) << uz.back().szoveg.toStdString();
            EXPECT_TRUE(
                uz.back().szoveg.contains(QStringLiteral("A ZIP-ben a folytatott mentés korábbi névjegyei maradtak.")))
                << uz.back().szoveg.toStdString();
            EXPECT_EQ(vcf, QList<QByteArray>{QCryptographicHash::hash(regi_vcf, QCryptographicHash::Sha256).toHex()});
            EXPECT_TRUE(o) << "the earlier archive stays readable";
        }
        EXPECT_EQ(kulso_olvasok_hibai(hol, qint64(oh->bejegyzesek.size())), QStringList());
        if (e.hibas)
            QFile::remove(hol);
    }
}

// SIGTERM and SIGINT stop the headless driver as Megszakítás stops a job in the window: it ends
// as after an abort, its partial archive closed beside the chosen name, which stays free, and
// that archive is continued to the whole account.
TEST_F(Folytatas, JelreMegallMintAMegszakitas)
{
    for (const bool term : {true, false}) {
        SCOPED_TRACE(term ? "SIGTERM" : "SIGINT");
        tb().kesleltetes(60); // slow enough that the signal lands in the middle of the transfer
        const QString cel = mappa.filePath(QStringLiteral("jelre.zip"));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VARKONDA_BENCH_MUNKA),
                {QStringLiteral("zip"), QStringLiteral("--env"), qEnvironmentVariable("VARKONDA_TESTBED"),
                 QStringLiteral("--cel"), cel, QStringLiteral("--progress")});
        ASSERT_TRUE(p.waitForStarted(30000));
        qint64 ossz = 0, kesz = 0;
        QByteArray kimenet;
        while ((ossz == 0 || kesz * 3 < ossz) && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            while (p.canReadLine()) {
                const QByteArray sor = p.readLine();
                kimenet += sor;
                const QList<QByteArray> r = sor.simplified().split(' ');
                if (r.size() >= 4 && r[2] == "max")
                    ossz = r[3].toLongLong();
                if (r.size() >= 4 && r[2] == "progress")
                    kesz = r[3].toLongLong();
            }
        }
        ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before the signal";
        if (term)
            p.terminate();
        else
            ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(120000));
        kimenet += p.readAll();
        tb().kesleltetes(0);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
        EXPECT_FALSE(QFileInfo::exists(cel));
        const QString ut = reszleges_mellette(cel);
        ASSERT_FALSE(ut.isEmpty()) << kimenet.toStdString();
        EXPECT_TRUE(kimenet.contains(QStringLiteral("Megszakítva. A(z) %1 levélből ").arg(ossz).toUtf8()))
            << kimenet.toStdString();
        EXPECT_TRUE(kimenet.contains(ut.toUtf8())) << kimenet.toStdString();
        const auto o = python_olvas(ut);
        ASSERT_TRUE(o);
        EXPECT_GE(qint64(o->bejegyzesek.size()), ossz / 3);
        EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(o->bejegyzesek.size())), QStringList());
        const std::vector<Uzenet> uz =
            futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, ut, q, {}); });
        ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
        EXPECT_FALSE(QFileInfo::exists(ut));
        EXPECT_EQ(qint64(zip_olvas(cel).bejegyzesek.size()), ossz + (nevjegy_db(tb()) > 0 ? 1 : 0));
        QFile::remove(cel);
    }
}

// Mail that arrived since the stop goes into its folder after the entries already there, with the
// folder's next free numbers. A folder the archive holds whole is listed
// again only when its newest message changed: here only the folder that got the new mail.
TEST_F(Folytatas, UjLevelekIsBekerulnek)
{
    const QString cel = mappa.filePath(QStringLiteral("regi.zip"));
    const std::vector<Uzenet> elso = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, cel, q, {}); });
    ASSERT_EQ(elso.back().fajta, Uzenet::Fajta::Kesz);
    const ZipTartalom elotte = zip_olvas(cel);
    QSet<QByteArray> mappak, egesz_mappak;
    for (const MeglevoBejegyzes& b : elotte.bejegyzesek) {
        if (!b.az.mappa.isEmpty())
            mappak.insert(b.az.mappa);
        if (b.az.mappa_teljes)
            egesz_mappak.insert(b.az.mappa);
    }
    EXPECT_EQ(egesz_mappak, mappak) << "every folder with messages ends in an entry that says it is whole";
    tb().hozzafuz(tb()["TESTBED_USER"], QStringLiteral("Archive"), 2); // shown as Archivalas

    const std::size_t jel = tb().naplo_jel();
    const std::vector<Uzenet> uz = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip_folytat(k, cel, q, {}); });
    ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
    const QStringList naplo = tb().naplo_sorok_ota(jel);
    EXPECT_EQ(keresek(naplo, QStringLiteral("search")), 1);
    QStringList listazott;
    for (const QString& sor : naplo)
        if (sor.contains(QLatin1String("_action=list&")))
            listazott << sor.section(QStringLiteral("_mbox="), 1).section(u'&', 0, 0);
    listazott.removeDuplicates();
    listazott.sort();
    // Archive changed; the empty folders hold nothing the archive could vouch for.
    EXPECT_EQ(listazott, (QStringList{"%26ANw-res", "Archive", "Rejtett"}));
    EXPECT_EQ(keresek(naplo, QStringLiteral("viewsource")), 2);
    const ZipTartalom utana = zip_olvas(cel);
    ASSERT_EQ(utana.bejegyzesek.size(), elotte.bejegyzesek.size() + 2);
    for (size_t i = 0; i < elotte.bejegyzesek.size(); ++i)
        EXPECT_EQ(utana.bejegyzesek[i].nev, elotte.bejegyzesek[i].nev);
    // The new entries take the next free numbers of the folder, after its entries: every number
    // of the folder once, without a gap.
    QList<int> szamok;
    for (const MeglevoBejegyzes& b : utana.bejegyzesek)
        if (b.nev.startsWith("Archivalas/"))
            szamok << b.nev.mid(11, 4).toInt();
    for (size_t i = elotte.bejegyzesek.size(); i < utana.bejegyzesek.size(); ++i)
        EXPECT_EQ(utana.bejegyzesek[i].az.mappa, "Archive");
    ASSERT_EQ(szamok.size(), 6);
    EXPECT_EQ(szamok.mid(4), (QList<int>{5, 6})) << "the new mail is not numbered after the entries there";
    std::sort(szamok.begin(), szamok.end());
    EXPECT_EQ(szamok, (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kulso_olvasok_hibai(cel, qint64(utana.bejegyzesek.size())), QStringList());
}

// An account with more subscribed folders than one page of the search holds (the webmail gives
// 20 rows a page): every page of the search is read, and the folders the archive holds whole
// are not listed again.
TEST_F(Folytatas, SokMappaEgeszbenAtveve)
{
    for (int i = 1; i <= 30; ++i)
        tb().hozzafuz(tb()["TESTBED_USER"], QStringLiteral("Sok%1").arg(i, 2, 10, QLatin1Char('0')), 1, true);
    const QString cel = mappa.filePath(QStringLiteral("sok.zip"));
    const std::vector<Uzenet> elso = futtat([&](CitromailKliens& k, UzenetSor& q) { munka_zip(k, cel, q, {}); });
    ASSERT_EQ(elso.back().fajta, Uzenet::Fajta::Kesz) << elso.back().szoveg.toStdString();

    // Nothing new, then new mail in eight of the folders: those are listed beside the search,
    // and the webmail keeps one search per session, which a list request in between ends (its
    // next page then answers with the inbox's plain list). The webmail 20 ms away, as users
    // sit, so that the lists and the pages overlap as they do for them.
    const HalozatBeallitas tavol(tb(), QStringLiteral("web"), {QStringLiteral("delay-ms=20")});
    const auto tavoli_folytat = [&](const QString& ut) {
        return munka_futtat([&](UzenetSor& q) {
            CitromailKliens k(tb().relay_kliens());
            const auto [ok, uz] = k.belepes(tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
            if (!ok)
                throw std::runtime_error("login through the relay failed: " + uz.toStdString());
            munka_zip_folytat(k, ut, q, {});
        });
    };
    // The folders listed anew (each once), and that the search went out once and its further
    // pages were read.
    const auto listak = [](const QStringList& naplo) {
        EXPECT_EQ(keresek(naplo, QStringLiteral("search")), 1);
        qsizetype oldalak = 0;
        QStringList listazott;
        for (const QString& sor : naplo) {
            if (!sor.contains(QLatin1String("_action=list&")))
                continue;
            if (sor.contains(QLatin1String("_search=")))
                ++oldalak;
            else
                listazott << sor.section(QStringLiteral("_mbox="), 1).section(u'&', 0, 0);
        }
        EXPECT_GE(oldalak, 1) << "the search's further pages were not read";
        listazott.removeDuplicates();
        listazott.sort();
        return listazott;
    };
    const QStringList uresek{"%26ANw-res", "Rejtett"};
    QStringList ujak;
    for (int i = 1; i <= 8; ++i)
        ujak << QStringLiteral("Sok%1").arg(i * 3, 2, 10, QLatin1Char('0'));
    for (const int uj : {0, 8}) {
        SCOPED_TRACE(uj);
        for (int i = 0; i < uj; ++i)
            tb().hozzafuz(tb()["TESTBED_USER"], ujak[i], 1);
        const QByteArray elotte = fajl_olvas(cel);
        const std::size_t jel = tb().naplo_jel();
        const std::vector<Uzenet> uz = tavoli_folytat(cel);
        ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
        const QStringList naplo = tb().naplo_sorok_ota(jel);
        const QStringList listazott = listak(naplo);
        // Only what the archive cannot vouch for: the empty folders, and those with new mail.
        QStringList vart = uresek + ujak.mid(0, uj);
        vart.sort();
        EXPECT_EQ(listazott, vart);
        EXPECT_EQ(keresek(naplo, QStringLiteral("viewsource")), uj);
        if (uj == 0)
            EXPECT_EQ(fajl_olvas(cel).size(), elotte.size());
        else
            EXPECT_GT(fajl_olvas(cel).size(), elotte.size());
    }
    // An export stopped within the new folders: the folders before the stop are whole in the
    // partial archive, those from it on are listed at once, beside the search's pages, and
    // must not break them.
    const QString csonka = mappa.filePath(QStringLiteral("csonka.zip"));
    Esemeny leallit;
    const std::vector<Uzenet> megallt = munka_futtat(
        [&](UzenetSor& q) {
            auto k = tb().belepett();
            munka_zip(*k, csonka, q, leallit);
        },
        [&](const Uzenet& u) {
            if (u.fajta == Uzenet::Fajta::Progress && u.szoveg.startsWith(QStringLiteral("Sok10: ")))
                leallit.set();
        });
    ASSERT_FALSE(megallt.back().folytathato.isEmpty()) << megallt.back().szoveg.toStdString();
    const std::size_t jel = tb().naplo_jel();
    const std::vector<Uzenet> uz = tavoli_folytat(megallt.back().folytathato);
    ASSERT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << uz.back().szoveg.toStdString();
    const QStringList listazott = listak(tb().naplo_sorok_ota(jel));
    QStringList egeszek_listazva;
    for (int i = 1; i <= 9; ++i)
        if (const QString id = QStringLiteral("Sok%1").arg(i, 2, 10, QLatin1Char('0')); listazott.contains(id))
            egeszek_listazva << id;
    EXPECT_TRUE(egeszek_listazva.isEmpty())
        << "folders the partial archive holds whole, listed again: " << egeszek_listazva.join(u' ').toStdString();
    EXPECT_TRUE(listazott.contains(QStringLiteral("Sok30"))) << listazott.join(u' ').toStdString();
}

} // namespace
