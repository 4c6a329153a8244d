// The folder choice in the real window against the testbed: two folders unchecked stay out of
// the archive and out of Gmail, and the final text counts them; the abort and closing the
// window work while the choice waits.
#include "ablak_kozos.h"
#include "e2e/e2e_kozos.h"
#include "fixtures/zip/zip_teszt.h"
#include "support/testbed.h"
#include "support/kiiras.h"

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

namespace {

const QString KIHAGYVA = QStringLiteral("\n\n2 mappa kimaradt, mert nem jelölted ki.");

class MappaValasztas : public AblakAlap {
protected:
    void beallit(AppBeallitas& b) override
    {
        b.mentes = [this](QWidget*, const QString&) { return cel(); };
        b.kerdes = [](QWidget*, const QString&) { return true; };
    }
    void SetUp() override
    {
        AblakAlap::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(belep()) << "no choice screen after the login";
    }
    QString cel() const { return mappa.filePath(QStringLiteral("valasztott.zip")); }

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

    // The texts of the message boxes so far.
    QStringList doboz_szovegek() const
    {
        QStringList l;
        for (const Doboz& d : dobozok)
            l << d.szoveg;
        return l;
    }
};

TEST_F(MappaValasztas, KetMappaKimaradAZipbolEsAGmailbol)
{
    const QStringList vart = vart_shak({QStringLiteral("Junk"), QStringLiteral("Számlák")});

    gomb("b_zip")->click();
    ketto_kimarad();
    ASSERT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    ASSERT_EQ(doboz_szovegek().size(), 1);
    EXPECT_TRUE(doboz_szovegek()[0].startsWith(QStringLiteral("Kész! %1 levél ").arg(vart.size())))
        << doboz_szovegek()[0].toStdString();
    EXPECT_TRUE(doboz_szovegek()[0].contains(KIHAGYVA)) << doboz_szovegek()[0].toStdString();
    const QString naplo = naplo_szoveg();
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
    elem<QLineEdit>(app.get(), "e_gmail")->setText(tb()["GMAIL_USER"]);
    elem<QLineEdit>(app.get(), "e_appjelszo")->setText(tb()["GMAIL_PASS"]);
    gomb("b_indit")->click();
    ketto_kimarad();
    ASSERT_EQ(varj_vegere(), QStringLiteral("Bezárás")) << naplo_szoveg().toStdString();
    ASSERT_EQ(doboz_szovegek().size(), 1);
    EXPECT_TRUE(doboz_szovegek()[0].contains(KIHAGYVA)) << doboz_szovegek()[0].toStdString();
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
    gomb("b_megszakit")->click();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Vissza"));
    EXPECT_EQ(szoveg("p_szazalek"), QStringLiteral("Megszakítva."));
    EXPECT_FALSE(gomb("b_inditas"));
    EXPECT_TRUE(elem<QPlainTextEdit>(app.get(), "log")->isVisible());
    EXPECT_FALSE(QFile::exists(cel()));
    EXPECT_TRUE(dobozok.empty());

    gomb("b_megszakit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_zip") != nullptr; }, 5000));
    gomb("b_zip")->click();
    ASSERT_FALSE(valasztas().isEmpty());
    EXPECT_FALSE(app->close()); // it asks, aborts the job and closes once the job has ended
    EXPECT_TRUE(varj([&] { return !app->isVisible(); }, 15000));
    EXPECT_FALSE(QFile::exists(cel()));
}

} // namespace
