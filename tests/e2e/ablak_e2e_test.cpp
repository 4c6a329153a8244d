// The real window against the testbed, driven as a user would: log in, choose the ZIP export,
// let it finish, then start it again and abort it; and the Gmail import through its setup screen.
#include "ablak_kozos.h"
#include "vezerles/vezerlo.h"
#include "e2e/e2e_kozos.h"
#include "fixtures/zip/zip_teszt.h"
#include "support/modalis.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The window adds how long the job took to the final text ("\n\nIdőtartam: 7 másodperc.");
// the text without it, or a text that says it is missing.
QString idotartam_nelkul(const QString& s)
{
    static const QRegularExpression ido(QStringLiteral("\n\nIdőtartam: [0-9][^\n]*\\.$"));
    const QRegularExpressionMatch m = ido.match(s);
    return m.hasMatch() ? s.left(m.capturedStart()) : s + QStringLiteral(" (without the time taken)");
}

// The digests of the messages an archive holds (the address book left out), sorted.
QStringList levelek_shai(const PythonOlvasat& o)
{
    QStringList v;
    for (const OlvasottBejegyzes& b : o.bejegyzesek)
        if (b.nev != QStringLiteral("Névjegyek.vcf"))
            v << QString::fromLatin1(b.sha256);
    v.sort();
    return v;
}

// Every connection, to the webmail and to the mailbox, goes through the testbed's relays as over
// a real network: a second to set up (the first SYN is lost) and 20 ms each way after that.
class AblakValodi : public AblakAlap {
protected:
    void SetUp() override
    {
        AblakAlap::SetUp();
        if (!tb_)
            return;
        for (const char* nev : {"web", "gmail", "other"})
            halozat.push_back(std::make_unique<HalozatBeallitas>(tb(), QString::fromLatin1(nev), tavoli));
    }
    // The webmail's relay lets the first db - 1 downloads of the connections opened from here on
    // through and holds every later one, until elenged(): an export stopped part-way is stopped
    // before its end however fast the machine. Set before the sign-in, so that every connection
    // of the window counts.
    void letoltes_tartas(int db)
    {
        halozat[0].reset();
        halozat[0] = std::make_unique<HalozatBeallitas>(
            tb(), QStringLiteral("web"),
            tavoli + QStringList{QStringLiteral("cut-at=_action=viewsource:%1").arg(db), QStringLiteral("total"),
                                 QStringLiteral("stall")});
    }
    // What was held goes on, and the webmail is only far away again.
    void elenged()
    {
        halozat[0].reset();
        halozat[0] = std::make_unique<HalozatBeallitas>(tb(), QStringLiteral("web"), tavoli);
    }
    void TearDown() override
    {
        AblakAlap::TearDown();
        halozat.clear();
    }

    void beallit(AppBeallitas& b) override
    {
        b.kliens = tb().relay_kliens();
        b.gmail.port = tb().gmail_relay_port();
        b.mentes = [this](QWidget*, const QString&) {
            return !ugyanoda.isEmpty() ? ugyanoda : mappa.filePath(QStringLiteral("mentes%1.zip").arg(++mentesek));
        };
        b.nevjegy_mentes = [this](QWidget*, const QString&) { return mappa.filePath(QStringLiteral("Névjegyek.vcf")); };
        b.imap.ca_fajl = tb()["IMAP_CA"];
        b.reszleges_doboz = [this](QWidget*, bool hiba, const QString& cim, const QString& szoveg) {
            reszleges_dobozok.push_back({hiba, cim, szoveg});
            if (reszleges_nezo)
                reszleges_nezo(szoveg);
            return reszleges_folytat;
        };
    }

    void belep()
    {
        ASSERT_TRUE(AblakAlap::belep()) << "no choice screen after the login";
        EXPECT_EQ(szoveg("alcim"), QStringLiteral("Bejelentkezve mint: ") + tb()["TESTBED_USER"]);
    }

    QStringList naplo() const { return naplo_szoveg().split(u'\n', Qt::SkipEmptyParts); }

    // The digests of every message that the export must bring, with their multiplicity: every
    // folder's, subscribed or not.
    QStringList vart_shak() const
    {
        QStringList v;
        for (const QJsonValue& f : tb().manifest().value("folders").toArray())
            for (const QJsonValue& m : f.toObject().value("messages").toArray())
                v << m.toObject().value("sha256").toString();
        v.sort();
        return v;
    }

    // The partial archive and its counts as the final box of an early end names them.
    struct Reszleges {
        QString ut;
        qint64 ossz = -1, bent = -1, hiany = -1;
    };
    static Reszleges reszleges(const QString& szoveg)
    {
        static const QRegularExpression re(QStringLiteral(
            "A\\(z\\) ([0-9]+) levélből ([0-9]+) van a részleges ZIP-fájlban, ([0-9]+) hiányzik belőle:\n([^\n]+)\n"));
        const QRegularExpressionMatch m = re.match(szoveg);
        if (!m.hasMatch())
            return {};
        return {m.captured(4), m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong()};
    }

    int mentesek = 0;
    QString ugyanoda;                                   // when set, the path every save dialog answers
    std::vector<Doboz> reszleges_dobozok;               // the final boxes of early ends
    bool reszleges_folytat = false;                     // what the user answers them: "Folytatás" or not
    std::function<void(const QString&)> reszleges_nezo; // looks at the files while the box is open
    const QStringList tavoli{QStringLiteral("setup-ms=1000"), QStringLiteral("delay-ms=20")};
    std::vector<std::unique_ptr<HalozatBeallitas>> halozat; // web, gmail, other
};

TEST_F(AblakValodi, ZipVegigMajdMegszakitva)
{
    if (!tb_)
        return;
    const QStringList shak = vart_shak();
    ASSERT_GT(shak.size(), 90);
    // The whole export and two downloads of the second go through.
    letoltes_tartas(int(shak.size()) + 3);
    belep();

    // A whole export.
    gomb("b_zip")->click();
    ASSERT_TRUE(gomb("b_megszakit"));
    EXPECT_EQ(szoveg("cim"), QStringLiteral("Letöltés ZIP-be"));
    ASSERT_TRUE(mappak_inditasa(app.get()));
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));
    const QString elso = mappa.filePath(QStringLiteral("mentes1.zip"));
    const QString kesz =
        QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3").arg(shak.size()).arg(nevjegy_db(tb())).arg(elso);

    const QStringList sorok = naplo();
    ASSERT_GE(sorok.size(), 4);
    EXPECT_TRUE(sorok.first().startsWith(QStringLiteral("Mappa feltérképezve: Erkezettek (")));
    EXPECT_TRUE(sorok.contains(QStringLiteral("Mappa feltérképezve: Számlák (8 levél)")));
    EXPECT_TRUE(sorok.contains(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(shak.size())));
    EXPECT_EQ(sorok.mid(sorok.size() - 3, 2), kesz.split(u'\n'));
    EXPECT_TRUE(sorok.last().startsWith(QStringLiteral("Időtartam: "))) << sorok.last().toStdString();
    EXPECT_EQ(szoveg("p_szazalek"), QStringLiteral("Kész!"));
    EXPECT_EQ(pb()->maximum(), shak.size());
    EXPECT_EQ(pb()->value(), shak.size());
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    EXPECT_EQ(dobozok[0].cim, QStringLiteral("Kész"));
    EXPECT_EQ(idotartam_nelkul(dobozok[0].szoveg), kesz);

    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(elso, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    const QStringList kapott = levelek_shai(*o);
    EXPECT_EQ(kapott, shak);
    EXPECT_EQ(o->bejegyzesek.size(), shak.size() + 1); // and the address book

    // Back to the choice, and a second export aborted after its first message.
    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
    gomb("b_zip")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    ASSERT_TRUE(varj([&] { return pb() && pb()->maximum() > 0 && pb()->value() >= 1; }, 120000))
        << "no progress in the second export";
    gomb("b_megszakit")->click();
    EXPECT_FALSE(gomb("b_megszakit")->isEnabled());
    EXPECT_EQ(varj_vegere(), QStringLiteral("Vissza"));
    elenged();
    EXPECT_EQ(szoveg("p_szazalek"), QStringLiteral("Megszakítva."));
    EXPECT_EQ(dobozok.size(), 1u) << "the abort's box is one of its own";
    ASSERT_TRUE(varj([&] { return !reszleges_dobozok.empty(); }, 5000)) << "no final box after the abort";

    // What was written before the abort is a complete archive that every reader accepts,
    // beside the chosen name, which stays free; the box and the log say where it is and how
    // many messages it holds and lacks.
    EXPECT_FALSE(QFileInfo::exists(mappa.filePath(QStringLiteral("mentes2.zip"))));
    ASSERT_EQ(reszleges_dobozok.size(), 1u);
    EXPECT_EQ(reszleges_dobozok[0].cim, QStringLiteral("Megszakítva"));
    EXPECT_FALSE(reszleges_dobozok[0].hiba);
    EXPECT_TRUE(naplo_szoveg().contains(reszleges_dobozok[0].szoveg));
    const Reszleges r = reszleges(reszleges_dobozok[0].szoveg);
    EXPECT_TRUE(QFileInfo(r.ut).fileName().startsWith(QStringLiteral("mentes2 (részleges "))) << r.ut.toStdString();
    const QString masodik = r.ut;
    const std::optional<PythonOlvasat> o2 = python_olvas(masodik, true, &hiba);
    ASSERT_TRUE(o2) << hiba.toStdString();
    EXPECT_EQ(r.ossz, shak.size());
    EXPECT_EQ(r.bent, qint64(o2->bejegyzesek.size()));
    EXPECT_EQ(r.hiany, r.ossz - r.bent);
    EXPECT_TRUE(o2->testzip.isEmpty());
    EXPECT_GE(o2->bejegyzesek.size(), 1u);
    EXPECT_LT(o2->bejegyzesek.size(), size_t(shak.size()));
    for (const OlvasottBejegyzes& b : o2->bejegyzesek)
        EXPECT_TRUE(shak.contains(QString::fromLatin1(b.sha256))) << b.nev.toStdString();
    EXPECT_EQ(kulso_olvasok_hibai(masodik, qint64(o2->bejegyzesek.size())), QStringList());

    // "Vissza" leads to the choice screen, with the keep-alive on again.
    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
    EXPECT_FALSE(app->findChild<Vezerlo*>()->munka_fut());
    EXPECT_TRUE(app->findChild<Vezerlo*>()->ebren().fut());
}

// One message in the middle of the inbox will not download (the web server answers 502 for it
// alone): the log names it by its folder, subject and date, with the folder id and uid for
// support; the bar counts every message; the final text's counts agree with the archive, which
// holds every other message.
TEST_F(AblakValodi, ZipEgyLevelNemJonLe)
{
    struct Torol {
        const Testbed& tb;
        ~Torol() { tb.fault_torol(); }
    } torol{tb()};
    const QJsonArray inbox = manifest_mappa(tb().manifest(), QStringLiteral("INBOX")).value("messages").toArray();
    ASSERT_GT(inbox.size(), 40);
    // "=?UTF-8?Q?=C3=9Aj_megh=C3=ADv=C3=B3?=", Thu, 1 May 2025 06:07:04 +0200.
    const QJsonObject hibas = inbox[34].toObject();
    ASSERT_EQ(hibas.value("uid").toInt(), 35);
    ASSERT_EQ(hibas.value("date").toString(), QStringLiteral("Thu, 1 May 2025 06:07:04 +0200"));
    tb().fault_beallit(QStringLiteral("level-INBOX-35"));
    belep();
    const QStringList shak = vart_shak();
    gomb("b_zip")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));

    const QStringList sorok = naplo();
    const QString sor = QStringLiteral(
        "Erkezettek: „Új meghívó” (2025. 05. 01.) — nem jött le, a citromail hibát jelzett (502)  [INBOX/35]");
    EXPECT_EQ(sorok.count(sor), 1) << naplo_szoveg().toStdString();
    for (const QString& s : sorok)
        EXPECT_FALSE(s.startsWith(QStringLiteral("HIBA"))) << s.toStdString();
    EXPECT_EQ(szoveg("p_szazalek"), QStringLiteral("Kész, de 1 levél hiányzik."));
    EXPECT_EQ(pb()->maximum(), shak.size());
    EXPECT_EQ(pb()->value(), shak.size());

    const QString ut = reszleges_mellette(mappa.filePath(QStringLiteral("mentes1.zip")));
    ASSERT_FALSE(ut.isEmpty());
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_TRUE(dobozok[0].hiba);
    EXPECT_TRUE(idotartam_nelkul(dobozok[0].szoveg)
                    .startsWith(zip_hianyos(1, shak.size() - 1, nevjegy_db(tb()), ut, false).szoveg))
        << dobozok[0].szoveg.toStdString();
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(ut, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    const QStringList kapott = levelek_shai(*o);
    QStringList vart = shak;
    vart.removeOne(hibas.value("sha256").toString());
    EXPECT_EQ(kapott, vart);
}

// An export aborted part-way, started again on the same path: the window offers to continue the
// archive the abort left there, the folder choice says how much of each folder it holds, and
// the continued archive holds every message of the account exactly once.
TEST_F(AblakValodi, ZipMegszakitvaMajdFolytatva)
{
    if (!tb_)
        return;
    const QStringList shak = vart_shak();
    ASSERT_GT(shak.size(), 90);
    // A third and a few more of the first export go through.
    letoltes_tartas(int(shak.size()) / 3 + 5);
    belep();
    ugyanoda = mappa.filePath(QStringLiteral("folytatott.zip"));

    gomb("b_zip")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    ASSERT_TRUE(varj([&] { return pb() && pb()->maximum() > 0 && pb()->value() >= shak.size() / 3; }, 300000))
        << "no progress in the first export";
    gomb("b_megszakit")->click();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Vissza"));
    elenged();
    ASSERT_TRUE(varj([&] { return !reszleges_dobozok.empty(); }, 5000)) << "no final box after the abort";
    const QString reszleges_ut = reszleges(reszleges_dobozok[0].szoveg).ut;
    EXPECT_FALSE(QFileInfo::exists(ugyanoda));
    QString hiba;
    const std::optional<PythonOlvasat> elotte = python_olvas(reszleges_ut, true, &hiba);
    ASSERT_TRUE(elotte) << hiba.toStdString();
    const qint64 megvolt = qint64(elotte->bejegyzesek.size());
    ASSERT_GE(megvolt, 1);
    ASSERT_LT(megvolt, shak.size());
    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));

    // The same path again: the archive there is read off the UI thread, then offered.
    QString kerdes, ajanlat;
    bool volt_kerdes = false;
    amikor_nyitva<QDialog>([&](QDialog* d) {
        volt_kerdes = d->objectName() == QStringLiteral("folytatas_kerdes");
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("folytatas_szoveg")))
            kerdes = l->text();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("folytatas_0")))
            ajanlat = l->text();
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("b_folytatas")))
            b->click();
        else
            d->reject();
    });
    gomb("b_zip")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_megszakit") != nullptr; }, 60000)) << "no continuation started";
    EXPECT_TRUE(volt_kerdes);
    EXPECT_EQ(kerdes, QStringLiteral("A választott helyen egy korábbi mentés áll, amely folytatható:"));
    EXPECT_TRUE(
        ajanlat.startsWith(QStringLiteral("%1  —  %2 levél, ").arg(QFileInfo(reszleges_ut).fileName()).arg(megvolt)))
        << ajanlat.toStdString();
    EXPECT_TRUE(ajanlat.endsWith(QStringLiteral(", fiók: ") + tb()["TESTBED_USER"].toLower())) << ajanlat.toStdString();
    EXPECT_EQ(szoveg("cim"), QStringLiteral("Letöltés ZIP-be — folytatás"));

    // Every folder stays checked; the ones begun say how much of them is in the archive.
    ASSERT_TRUE(varj([&] { return gomb("b_inditas") != nullptr; }, 120000));
    qint64 jelolt = 0;
    for (QCheckBox* c : app->findChildren<QCheckBox*>()) {
        EXPECT_TRUE(c->isChecked()) << c->text().toStdString();
        jelolt +=
            c->text().contains(QStringLiteral("már a ZIP-ben")) || c->text().endsWith(QStringLiteral("(már teljes)"));
    }
    EXPECT_GE(jelolt, 1);
    EXPECT_TRUE(szoveg("valasztas_osszeg").endsWith(QStringLiteral(", ebből %1 már a ZIP-ben").arg(megvolt)))
        << szoveg("valasztas_osszeg").toStdString();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    EXPECT_TRUE(naplo().contains(QStringLiteral("A ZIP-fájl folytatása: %1 levél már benne van, ezeket a program "
                                                "nem tölti le újra.")
                                     .arg(megvolt)))
        << naplo_szoveg().toStdString();
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_EQ(dobozok[0].cim, QStringLiteral("Kész"));
    EXPECT_EQ(idotartam_nelkul(dobozok[0].szoveg), QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                                                       .arg(shak.size())
                                                       .arg(nevjegy_db(tb()))
                                                       .arg(ugyanoda));

    // Every message of the account exactly once, what was there first unchanged in front.
    const std::optional<PythonOlvasat> o = python_olvas(ugyanoda, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    const QStringList kapott = levelek_shai(*o);
    EXPECT_EQ(kapott, shak);
    EXPECT_EQ(o->bejegyzesek.size(), size_t(shak.size()) + 1); // and the address book
    for (qint64 i = 0; i < megvolt; ++i) {
        EXPECT_EQ(o->bejegyzesek[std::size_t(i)].nev, elotte->bejegyzesek[std::size_t(i)].nev);
        EXPECT_EQ(o->bejegyzesek[std::size_t(i)].sha256, elotte->bejegyzesek[std::size_t(i)].sha256);
    }
    EXPECT_EQ(kulso_olvasok_hibai(ugyanoda, qint64(o->bejegyzesek.size())), QStringList());
    // No temporary or partial file left beside it.
    EXPECT_EQ(QDir(mappa.path()).entryList(QDir::Files), QStringList{QStringLiteral("folytatott.zip")});

    gomb("b_megszakit")->click();
    EXPECT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
}

// An export with one folder left out, aborted at a third: the final box names the partial archive
// beside the chosen name with what it holds and lacks, and its "Folytatás" continues that very
// archive at once, with the same folder choice (nothing asked again), to a complete archive
// under the chosen name.
TEST_F(AblakValodi, ZipMegszakitvaFolytatasAZaroDobozbol)
{
    belep();
    QStringList shak;
    for (const QJsonValue& f : tb().manifest().value("folders").toArray())
        if (f.toObject().value("name_utf8").toString() != QStringLiteral("Számlák"))
            for (const QJsonValue& m : f.toObject().value("messages").toArray())
                shak << m.toObject().value("sha256").toString();
    shak.sort();
    ASSERT_GT(shak.size(), 90);
    ugyanoda = mappa.filePath(QStringLiteral("dobozbol.zip"));

    gomb("b_zip")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_inditas") != nullptr; }, 120000));
    QCheckBox* szamlak = nullptr;
    for (QCheckBox* c : app->findChild<QWidget*>(QStringLiteral("mappa_lista"))->findChildren<QCheckBox*>())
        if (c->text().startsWith(QStringLiteral("Számlák  —  ")))
            szamlak = c;
    ASSERT_TRUE(szamlak);
    szamlak->setChecked(false);
    gomb("b_inditas")->click();
    ASSERT_TRUE(varj([&] { return pb() && pb()->maximum() > 0 && pb()->value() >= shak.size() / 3; }, 300000))
        << "no progress in the first export";

    // While the box is open: the partial archive as it stands, and nothing under the chosen name.
    std::optional<PythonOlvasat> elotte;
    bool szabad_nev = false;
    reszleges_nezo = [&](const QString& szoveg) {
        szabad_nev = !QFileInfo::exists(ugyanoda);
        elotte = python_olvas(reszleges(szoveg).ut, true);
    };
    reszleges_folytat = true;
    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return !reszleges_dobozok.empty(); }, 120000)) << "no final box after the abort";
    const Reszleges r = reszleges(reszleges_dobozok[0].szoveg);
    EXPECT_EQ(reszleges_dobozok[0].cim, QStringLiteral("Megszakítva"));
    EXPECT_TRUE(reszleges_dobozok[0].szoveg.startsWith(QStringLiteral("Megszakítva. ")));
    EXPECT_TRUE(reszleges_dobozok[0].szoveg.contains(QStringLiteral("A mentés folytatható: a „Folytatás” gomb")));
    EXPECT_TRUE(QFileInfo(r.ut).fileName().startsWith(QStringLiteral("dobozbol (részleges "))) << r.ut.toStdString();
    EXPECT_TRUE(szabad_nev);
    ASSERT_TRUE(elotte);
    const qint64 megvolt = qint64(elotte->bejegyzesek.size());
    EXPECT_EQ(r.ossz, shak.size());
    EXPECT_EQ(r.bent, megvolt);
    EXPECT_EQ(r.hiany, shak.size() - megvolt);
    EXPECT_GE(megvolt, shak.size() / 3);
    EXPECT_LT(megvolt, shak.size());

    // The continuation runs at once, without a folder choice, and leaves Számlák out again.
    ASSERT_TRUE(varj([&] { return szoveg("cim") == QStringLiteral("Letöltés ZIP-be — folytatás"); }, 60000))
        << "no continuation started";
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    EXPECT_TRUE(naplo_szoveg().contains(QStringLiteral("A ZIP-fájl folytatása: %1 levél már benne van").arg(megvolt)))
        << naplo_szoveg().toStdString();
    EXPECT_TRUE(naplo_szoveg().contains(QStringLiteral("Kimarad, mert nem jelölted ki: Számlák\n")))
        << naplo_szoveg().toStdString();
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_EQ(dobozok[0].cim, QStringLiteral("Kész"));
    EXPECT_TRUE(dobozok[0].szoveg.startsWith(QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                                                 .arg(shak.size())
                                                 .arg(nevjegy_db(tb()))
                                                 .arg(ugyanoda)))
        << dobozok[0].szoveg.toStdString();
    EXPECT_EQ(reszleges_dobozok.size(), 1u);

    // The archive under the chosen name: what the abort left unchanged in front, then the rest,
    // every chosen message once; the partial file is gone into it.
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(ugyanoda, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    const QStringList kapott = levelek_shai(*o);
    EXPECT_EQ(kapott, shak);
    for (qint64 i = 0; i < megvolt && i < qint64(o->bejegyzesek.size()); ++i) {
        EXPECT_EQ(o->bejegyzesek[std::size_t(i)].nev, elotte->bejegyzesek[std::size_t(i)].nev);
        EXPECT_EQ(o->bejegyzesek[std::size_t(i)].sha256, elotte->bejegyzesek[std::size_t(i)].sha256);
    }
    EXPECT_EQ(kulso_olvasok_hibai(ugyanoda, qint64(o->bejegyzesek.size())), QStringList());
    EXPECT_EQ(QDir(mappa.path()).entryList(QDir::Files), QStringList{QStringLiteral("dobozbol.zip")});
}

TEST_F(AblakValodi, GmailABeallitoKepernyon)
{
    tb().gmail_urit();
    belep();
    const QStringList shak = vart_shak();

    // The address with spaces around it, the password as Google shows it: four groups of four.
    const QString jelszo = tb()["GMAIL_PASS"];
    ASSERT_NO_FATAL_FAILURE(
        gmail_kartya(QStringLiteral("  ") + tb()["GMAIL_USER"] + QStringLiteral(" "),
                     QStringList{jelszo.mid(0, 4), jelszo.mid(4, 4), jelszo.mid(8, 4), jelszo.mid(12)}.join(u' ')));
    ASSERT_TRUE(mappak_inditasa(app.get()));
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));

    const QString kesz = QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(shak.size()) +
                         gmail_nevjegy_vege(nevjegy_db(tb()));
    const QStringList sorok = naplo();
    ASSERT_GE(sorok.size(), 4);
    EXPECT_EQ(sorok.first(), QStringLiteral("Csatlakozás a Gmailhez..."));
    EXPECT_TRUE(sorok.contains(QStringLiteral("Mappa feltérképezve: Kérdések & válaszok (2 levél)")));
    EXPECT_TRUE(sorok.contains(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(shak.size())));
    EXPECT_EQ(sorok.mid(sorok.size() - 3, 2), kesz.split(u'\n', Qt::SkipEmptyParts));
    EXPECT_TRUE(sorok.last().startsWith(QStringLiteral("Időtartam: "))) << sorok.last().toStdString();
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    EXPECT_EQ(idotartam_nelkul(dobozok[0].szoveg), kesz);

    // Every message arrived under a sub-label of "Citromail", read.
    int db = 0;
    for (const QJsonValue& v : tb().gmail_dump().value("mailboxes").toArray()) {
        const QJsonObject f = v.toObject();
        const QJsonArray uz = f.value("messages").toArray();
        if (uz.isEmpty())
            continue;
        EXPECT_TRUE(f.value("name_utf8").toString().startsWith(QStringLiteral("Citromail/")))
            << f.value("name_utf8").toString().toStdString();
        for (const QJsonValue& m : uz)
            EXPECT_TRUE(m.toObject().value("flags").toArray().contains(QJsonValue("\\Seen")));
        db += int(uz.size());
    }
    EXPECT_EQ(db, shak.size());

    // Gmail took no contacts: the final screen saves the webmail's export, byte for byte.
    QPushButton* nevjegyek = gomb("b_nevjegyek");
    ASSERT_TRUE(nevjegyek);
    EXPECT_EQ(nevjegyek->text(), QStringLiteral("Névjegyek mentése…"));
    nevjegyek->click();
    QFile f(mappa.filePath(QStringLiteral("Névjegyek.vcf")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), tb().parancs({QStringLiteral("contacts-export")}));
    ASSERT_EQ(dobozok.size(), 2u);
    EXPECT_TRUE(dobozok[1].szoveg.startsWith(QStringLiteral("%1 névjegy mentve ide:\n").arg(nevjegy_db(tb()))))
        << dobozok[1].szoveg.toStdString();

    gomb("b_megszakit")->click();
    EXPECT_TRUE(varj([&] { return gomb("b_gmail") != nullptr; }, 5000));
}

// The third card with the job the program ships: the server typed in, the sign-in tried, the
// folder choice answered, and the whole account under the provider's own "INBOX.Citromail"
// hierarchy, read, message for message.
TEST_F(AblakValodi, MasikLevelezoBeallitoKepernyon)
{
    tb().masik_urit();
    const std::vector<Forras> forras = forras_olvas(tb());
    belep();
    const QStringList shak = vart_shak();
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;

    ASSERT_NO_FATAL_FAILURE(masik_kartya(tb().imap_relay_port()));
    EXPECT_EQ(szoveg("cim"), QStringLiteral("Költöztetés másik levelezőbe"));
    ASSERT_TRUE(mappak_inditasa(app.get())) << naplo_szoveg().toStdString();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;

    const QString kesz =
        QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá.").arg(shak.size()) +
        gmail_nevjegy_vege(nevjegy_db(tb()));
    const QStringList sorok = naplo();
    EXPECT_TRUE(sorok.contains(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(shak.size())));
    EXPECT_EQ(sorok.mid(sorok.size() - 3, 2), kesz.split(u'\n', Qt::SkipEmptyParts));
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    EXPECT_EQ(idotartam_nelkul(dobozok[0].szoveg), kesz);

    // Every message in its folder under INBOX.Citromail, read and dated, as an APPEND carries it.
    cel_ellenoriz(tb().masik_dump(), forras, QStringLiteral("INBOX.Citromail"), u'.', tol, ig);

    gomb("b_megszakit")->click();
    EXPECT_TRUE(varj([&] { return gomb("b_imap") != nullptr; }, 5000));
}

} // namespace

// The network to the webmail goes in the middle of the shipped export (the relay refuses and
// drops every connection): the progress screen says that it waits and offers "Újra most"; once
// the network is back, the click makes the job ask at once, and the export ends "Kész" with
// every message of the account once.
TEST_F(AblakValodi, ZipEltunoWebmailreVarUjraMost)
{
    belep();
    const QStringList shak = vart_shak();
    ASSERT_GT(shak.size(), 90);
    gomb("b_zip")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    ASSERT_TRUE(varj([&] { return pb() && pb()->maximum() > 0 && pb()->value() >= 20; }, 120000))
        << "no progress in the export";
    tb().halozat_beallit(QStringLiteral("web"), tavoli + QStringList{QStringLiteral("refuse"), QStringLiteral("drop")});
    const bool var = varj([&] { return gomb("b_ujra_most") && !gomb("b_ujra_most")->isHidden(); }, 60000);
    tb().halozat_beallit(QStringLiteral("web"), tavoli);
    ASSERT_TRUE(var) << "no wait shown";
    EXPECT_TRUE(naplo().last().startsWith(QStringLiteral("Várakozás: a citromail nem érhető el (")))
        << naplo().last().toStdString();
    EXPECT_TRUE(gomb("b_megszakit")->isEnabled());
    gomb("b_ujra_most")->click();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));
    EXPECT_TRUE(gomb("b_ujra_most")->isHidden());
    EXPECT_TRUE(naplo().contains(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")));
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_EQ(dobozok[0].cim, QStringLiteral("Kész")) << dobozok[0].szoveg.toStdString();

    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(mappa.filePath(QStringLiteral("mentes1.zip")), true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    const QStringList kapott = levelek_shai(*o);
    EXPECT_EQ(kapott, shak);
}
