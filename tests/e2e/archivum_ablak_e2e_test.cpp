// The way into a mailbox from an archive, in the real window with the jobs it ships: from the
// login screen without signing in, and from the final box of an export. The webmail is down
// while the archive is copied: nothing of it is needed.
#include "ablak_kozos.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/kiiras.h"

#include <QCheckBox>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The web server down for a scope, up again when it ends.
struct WebLe {
    const Testbed& tb;
    explicit WebLe(const Testbed& tb) : tb(tb) { tb.web(false); }
    ~WebLe() { tb.web(true); }
};

class ArchivumAblak : public AblakAlap {
protected:
    void beallit(AppBeallitas& b) override
    {
        b.mentes = [this](QWidget*, const QString&) { return mappa.filePath(QStringLiteral("mentes.zip")); };
        b.archivum_fajl = [this](QWidget*, const QString&) { return archivum; };
        b.archivum_ajanlat = [this](QWidget*, const QString& szoveg) {
            ajanlatok << szoveg;
            return true;
        };
        b.imap.ca_fajl = tb()["IMAP_CA"];
    }
    void TearDown() override
    {
        AblakAlap::TearDown();
        if (tb_) {
            tb().gmail_urit();
            tb().masik_urit();
        }
    }

    qint64 osszes() const
    {
        qint64 n = 0;
        for (const QJsonValue& f : tb().manifest().value("folders").toArray())
            n += f.toObject().value("messages").toArray().size();
        return n;
    }

    // The choice screen of an archive: the mailbox cards only, with the archive named.
    void archivum_valasztas(const QString& ut)
    {
        ASSERT_TRUE(varj([&] { return gomb("b_gmail") != nullptr; }, 10000));
        EXPECT_EQ(gomb("b_zip"), nullptr);
        EXPECT_NE(gomb("b_imap"), nullptr);
        EXPECT_EQ(szoveg("alcim"), QStringLiteral("ZIP-mentés: ") + ut);
    }

    // The Gmail card filled in and started; the folder choice answered; its end.
    void gmailbe()
    {
        ASSERT_NO_FATAL_FAILURE(gmail_kartya(tb()["GMAIL_USER"], tb()["GMAIL_PASS"]));
        ASSERT_TRUE(mappak_inditasa(app.get())) << naplo_szoveg().toStdString();
        EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    }

    QString archivum;
    QStringList ajanlatok;
};

// Export in the window; its final box offers the copy, taken; the Gmail card, the folder
// choice with the archive's counts, the import while the webmail is down, to its final box.
TEST_F(ArchivumAblak, MentesUtanGmailbe)
{
    tb().gmail_urit();
    ASSERT_TRUE(belep());
    const qint64 ossz = osszes();
    gomb("b_zip")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    // Taking the offer in the final box leads on to the archive's choice.
    ASSERT_TRUE(varj([&] { return !ajanlatok.isEmpty(); }, 120000)) << naplo_szoveg().toStdString();
    ASSERT_EQ(ajanlatok.size(), 1);
    EXPECT_TRUE(ajanlatok[0].startsWith(QStringLiteral("Kész! %1 levél").arg(ossz))) << ajanlatok[0].toStdString();
    const QString ut = mappa.filePath(QStringLiteral("mentes.zip"));
    archivum_valasztas(ut);
    if (HasFailure())
        return;

    WebLe le(tb());
    dobozok.clear();
    gmailbe();
    const QString kesz = QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(ossz) +
                         gmail_nevjegy_vege(nevjegy_db(tb()));
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    EXPECT_TRUE(dobozok[0].szoveg.startsWith(kesz)) << dobozok[0].szoveg.toStdString();
    EXPECT_EQ(osszes_kivonat(tb().gmail_dump()).size(), ossz);
    // The contacts came from the archive's Névjegyek.vcf.
    EXPECT_NE(gomb("b_nevjegyek"), nullptr);

    // Back on the archive's choice; from there back to the signed-in account's.
    gomb("b_megszakit")->click();
    archivum_valasztas(ut);
    gomb("b_vissza")->click();
    EXPECT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
}

// "Van már ZIP-mentésem…" on the login screen, without signing in: the archive picked, the other
// mailbox's card, the folder choice showing the archive's folders with their counts, the copy.
TEST_F(ArchivumAblak, BelepesNelkulMasikLevelezobe)
{
    tb().masik_urit();
    const std::vector<Forras> fs = forras_olvas(tb());
    archivum = mappa.filePath(QStringLiteral("korabbi.zip"));
    {
        auto k = tb().belepett();
        Esemeny leallit;
        const std::vector<Uzenet> v = munka_futtat([&](UzenetSor& q) { munka_zip(*k, archivum, q, leallit); });
        ASSERT_FALSE(v.empty());
        ASSERT_EQ(v.back().fajta, Uzenet::Fajta::Kesz);
    }
    qint64 ossz = 0;
    for (const Forras& f : fs)
        ossz += f.uidok.size();

    WebLe le(tb());
    ASSERT_TRUE(varj([&] { return gomb("b_archivum") != nullptr; }, 5000));
    gomb("b_archivum")->click();
    archivum_valasztas(archivum);
    if (HasFailure())
        return;
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
    ASSERT_NO_FATAL_FAILURE(masik_kartya(quint16(tb()["IMAP_PORT"].toUInt())));
    // The folder choice lists the archive's folders with their counts.
    ASSERT_TRUE(varj([&] { return gomb("b_inditas") != nullptr; }, 60000)) << naplo_szoveg().toStdString();
    QStringList dobozok_szovege;
    for (const QCheckBox* c : app->findChildren<QCheckBox*>())
        dobozok_szovege << c->text();
    QStringList vart;
    for (const Forras& f : fs)
        if (!f.uidok.isEmpty())
            vart << QStringLiteral("%1  —  %2 levél, kb. ").arg(f.mappa.nev).arg(f.uidok.size());
    ASSERT_EQ(dobozok_szovege.size(), vart.size()) << dobozok_szovege.join(u'\n').toStdString();
    for (qsizetype i = 0; i < vart.size(); ++i)
        EXPECT_TRUE(dobozok_szovege[i].startsWith(vart[i])) << dobozok_szovege[i].toStdString();
    QStringList feliratok;
    for (const QLabel* l : app->findChildren<QLabel*>())
        feliratok << l->text();
    EXPECT_TRUE(feliratok.join(u'\n').contains(QStringLiteral("%1 levél").arg(ossz)))
        << feliratok.join(u'\n').toStdString();
    gomb("b_inditas")->click();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;

    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    EXPECT_TRUE(dobozok[0].szoveg.startsWith(
        QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá.").arg(ossz)))
        << dobozok[0].szoveg.toStdString();
    std::vector<Forras> nem_ures;
    for (const Forras& f : fs)
        if (!f.uidok.isEmpty())
            nem_ures.push_back(f);
    cel_ellenoriz(tb().masik_dump(), nem_ures, QStringLiteral("INBOX.Citromail"), u'.', tol, ig);

    // Back on the archive's choice, and from there to the login.
    gomb("b_megszakit")->click();
    archivum_valasztas(archivum);
    gomb("b_vissza")->click();
    EXPECT_TRUE(varj([&] { return gomb("b_belep") != nullptr; }, 5000));
}

} // namespace
