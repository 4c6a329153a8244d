// The folder choice in the real window against the testbed: two folders unchecked stay out of
// the archive and out of Gmail, and the final text counts them; the abort and closing the
// window work while the choice waits.
#include "app/app.h"
#include "ablak_kozos.h"
#include "e2e/e2e_kozos.h"
#include "fixtures/zip/zip_teszt.h"
#include "support/testbed.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString KIHAGYVA = QStringLiteral("\n\n2 mappa kimaradt, mert nem jelölted ki.");

class MappaValasztas : public ::testing::Test {
protected:
    void SetUp() override
    {
        tb_ = testbed();
        if (!tb_)
            GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";
        ablakos_alkalmazas();
        tb().gazdag_fiok();
        ASSERT_TRUE(mappa.isValid());
        AppBeallitas b;
        b.kliens = tb().kliens();
        b.gmail.host = tb()["GMAIL_HOST"];
        b.gmail.port = quint16(tb()["GMAIL_PORT"].toUInt());
        b.gmail.ca_fajl = tb()["GMAIL_CA"];
        b.bongeszo = [](const QUrl&) {};
        b.mentes = [this](QWidget*, const QString&) { return cel(); };
        b.uzenet_doboz = [this](QWidget*, bool, const QString&, const QString& szoveg) { dobozok << szoveg; };
        b.kerdes = [](QWidget*, const QString&) { return true; };
        app = std::make_unique<App>(std::move(b));
        app->show();
        app->e_user->setText(tb()["TESTBED_USER"]);
        app->e_pass->setText(tb()["TESTBED_PASS"]);
        app->b_belep->click();
        ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 60000)) << "no choice screen after the login";
    }
    void TearDown() override { app.reset(); }
    const Testbed& tb() const { return *tb_; }
    QString cel() const { return mappa.filePath(QStringLiteral("valasztott.zip")); }
    QPushButton* gomb(const char* nev) const { return app->findChild<QPushButton*>(QString::fromLatin1(nev)); }

    // Waits for the choice; its check boxes.
    QList<QCheckBox*> valasztas()
    {
        if (!varj([&] { return gomb("b_inditas") != nullptr; }, 120000))
            return {};
        return app->findChild<QWidget*>(QStringLiteral("mappa_lista"))->findChildren<QCheckBox*>();
    }
    static QCheckBox* doboz(const QList<QCheckBox*>& l, const QString& nev)
    {
        for (QCheckBox* c : l)
            if (c->text().startsWith(nev + QStringLiteral("  —  ")))
                return c;
        return nullptr;
    }

    // The digests of the messages of every folder but those named (IMAP names, UTF-8).
    QStringList vart_shak(const QStringList& kiveve) const
    {
        QStringList v;
        for (const QJsonValue& f : tb().manifest().value("folders").toArray())
            if (!kiveve.contains(f.toObject().value("name_utf8").toString()))
                for (const QJsonValue& m : f.toObject().value("messages").toArray())
                    v << m.toObject().value("sha256").toString();
        v.sort();
        return v;
    }

    // Unchecks Junk and Számlák after checking what the choice shows, and starts.
    void ketto_kimarad()
    {
        const QList<QCheckBox*> l = valasztas();
        ASSERT_GT(l.size(), 10);
        for (QCheckBox* c : l)
            EXPECT_TRUE(c->isChecked()) << c->text().toStdString();
        ASSERT_TRUE(doboz(l, QStringLiteral("Kuka")) && doboz(l, QStringLiteral("Erkezettek")));
        // The inbox runs over three list pages; its count is the folder's, not the first page's.
        EXPECT_TRUE(doboz(l, QStringLiteral("Erkezettek"))->text().contains(QStringLiteral("  —  45 levél, kb. ")))
            << doboz(l, QStringLiteral("Erkezettek"))->text().toStdString();
        QPushButton* inditas = gomb("b_inditas");
        EXPECT_EQ(inditas->text(), QStringLiteral("Indítás"));
        gomb("b_egyik_sem")->click();
        EXPECT_FALSE(inditas->isEnabled());
        gomb("b_mind")->click();
        EXPECT_TRUE(inditas->isEnabled());
        doboz(l, QStringLiteral("Keretlen"))->setChecked(false);
        doboz(l, QStringLiteral("Számlák"))->setChecked(false);
        inditas->click();
        EXPECT_FALSE(gomb("b_inditas"));
    }

    QString varj_vegere()
    {
        const bool ok = varj([&] { return app->b_megszakit && app->b_megszakit->isEnabled() &&
                                          app->b_megszakit->text() != QStringLiteral("Megszakítás"); },
                             600000);
        return ok ? app->b_megszakit->text() : QStringLiteral("(the job did not end)");
    }

    std::optional<Testbed> tb_;
    QTemporaryDir mappa;
    QStringList dobozok;
    std::unique_ptr<App> app;
};

TEST_F(MappaValasztas, KetMappaKimaradAZipbolEsAGmailbol)
{
    const QStringList vart = vart_shak({QStringLiteral("Junk"), QStringLiteral("Számlák")});

    gomb("b_zip")->click();
    ketto_kimarad();
    ASSERT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << app->log->toPlainText().toStdString();
    ASSERT_EQ(dobozok.size(), 1);
    EXPECT_TRUE(dobozok[0].startsWith(QStringLiteral("Kész! %1 levél ").arg(vart.size()))) << dobozok[0].toStdString();
    EXPECT_TRUE(dobozok[0].contains(KIHAGYVA)) << dobozok[0].toStdString();
    const QString naplo = app->log->toPlainText();
    EXPECT_TRUE(naplo.contains(QStringLiteral("Kimarad, mert nem jelölted ki: Keretlen\n")));
    EXPECT_FALSE(naplo.contains(QStringLiteral("Mappa feltérképezve: Számlák")));
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(cel(), true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    QStringList kapott;
    for (const OlvasottBejegyzes& b : o->bejegyzesek) {
        EXPECT_FALSE(b.nev.startsWith(QStringLiteral("Keretlen/")) || b.nev.startsWith(QStringLiteral("Számlák/")))
            << b.nev.toStdString();
        if (b.nev.endsWith(QStringLiteral(".eml")))
            kapott << QString::fromLatin1(b.sha256);
    }
    kapott.sort();
    EXPECT_EQ(kapott, vart);

    // The same choice for Gmail: the two labels are not even created.
    tb().gmail_urit();
    dobozok.clear();
    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_gmail") != nullptr; }, 5000));
    gomb("b_gmail")->click();
    app->e_gmail->setText(tb()["GMAIL_USER"]);
    app->e_appjelszo->setText(tb()["GMAIL_PASS"]);
    gomb("b_indit")->click();
    ketto_kimarad();
    ASSERT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << app->log->toPlainText().toStdString();
    ASSERT_EQ(dobozok.size(), 1);
    EXPECT_TRUE(dobozok[0].contains(KIHAGYVA)) << dobozok[0].toStdString();
    int db = 0;
    for (const QJsonValue& v : tb().gmail_dump().value("mailboxes").toArray()) {
        const QString nev = v.toObject().value("name_utf8").toString();
        EXPECT_NE(nev, QStringLiteral("Citromail/Keretlen"));
        EXPECT_NE(nev, QStringLiteral("Citromail/Számlák"));
        db += int(v.toObject().value("messages").toArray().size());
    }
    EXPECT_EQ(db, vart.size());
}

// The abort button ends the job where it waits for the choice, with no archive; closing the
// window while the choice is shown closes it.
TEST_F(MappaValasztas, MegszakitasEsBezarasAValasztasAlatt)
{
    gomb("b_zip")->click();
    ASSERT_FALSE(valasztas().isEmpty());
    app->b_megszakit->click();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Vissza"));
    EXPECT_EQ(app->p_szazalek->text(), QStringLiteral("Megszakítva."));
    EXPECT_FALSE(gomb("b_inditas"));
    EXPECT_TRUE(app->log->isVisible());
    EXPECT_FALSE(QFile::exists(cel()));
    EXPECT_TRUE(dobozok.isEmpty());

    app->b_megszakit->click();
    ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
    gomb("b_zip")->click();
    ASSERT_FALSE(valasztas().isEmpty());
    EXPECT_FALSE(app->close()); // it asks, aborts the job and closes once the job has ended
    EXPECT_TRUE(varj([&] { return !app->isVisible(); }, 15000));
    EXPECT_FALSE(QFile::exists(cel()));
}

} // namespace
