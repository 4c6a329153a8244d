// What the end-to-end tests of the real window share: one QApplication for the process, the
// widgets found by their object names, and the window on the testbed, signed in and its cards
// filled in as a user would.
#pragma once

#include "app/app.h"
#include "support/alkalmazas.h"
#include "support/testbed.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace varkonda::teszt {

// The process's application, offscreen unless a platform is set; made once, kept to the end.
inline void ablakos_alkalmazas()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nev[] = "varkonda_e2e";
    static char* argv[] = {nev, nullptr};
    new QApplication(argc, argv);
}

// The folder choice that comes once the folders are mapped: the transfer starts with every
// folder checked. False when no choice came within `ms` milliseconds.
inline bool mappak_inditasa(QWidget* ablak, qint64 ms = 120000)
{
    QPushButton* b = nullptr;
    if (!varj([&] { return (b = ablak->findChild<QPushButton*>(QStringLiteral("b_inditas"))) != nullptr; }, ms))
        return false;
    b->click();
    return true;
}

template <class T = QWidget> T* elem(const QWidget* ablak, const char* nev)
{
    return ablak->findChild<T*>(QLatin1String(nev));
}

// Types the user name and the password on the login screen and presses the button; false when
// no choice screen came within `ms` milliseconds.
inline bool bejelentkezes(QWidget* ablak, const QString& user, const QString& jelszo, qint64 ms = 60000)
{
    auto* e_user = elem<QLineEdit>(ablak, "e_user");
    auto* e_pass = elem<QLineEdit>(ablak, "e_pass");
    auto* b_belep = elem<QPushButton>(ablak, "b_belep");
    if (!e_user || !e_pass || !b_belep)
        return false;
    e_user->setText(user);
    e_pass->setText(jelszo);
    b_belep->click();
    return varj([&] { return elem<QPushButton>(ablak, "b_zip") != nullptr; }, ms);
}

// The progress screen's button once it leads back (its text), after at most `ms` milliseconds.
inline QString vegere_var(QWidget* ablak, qint64 ms = 600000)
{
    const auto gomb = [&] { return elem<QPushButton>(ablak, "b_megszakit"); };
    const bool ok =
        varj([&] { return gomb() && gomb()->isEnabled() && gomb()->text() != QStringLiteral("Megszakítás"); }, ms);
    return ok ? gomb()->text() : QStringLiteral("(the job did not end)");
}

struct Doboz {
    bool hiba;
    QString cim, szoveg;
};

// The real window on the testbed's rich account, with its Gmail, and the message boxes
// recorded; a test adds its own hooks in beallit.
class AblakAlap : public ::testing::Test {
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
        b.bongeszo = [](const QUrl&) { return true; };
        b.uzenet_doboz = [this](QWidget*, bool hiba, const QString& cim, const QString& szoveg) {
            dobozok.push_back({hiba, cim, szoveg});
        };
        beallit(b);
        app = std::make_unique<App>(std::move(b));
        app->show();
    }
    virtual void beallit(AppBeallitas&) {}
    void TearDown() override { app.reset(); }
    const Testbed& tb() const { return *tb_; }

    QPushButton* gomb(const char* nev) const { return elem<QPushButton>(app.get(), nev); }
    QString szoveg(const char* nev) const
    {
        auto* l = elem<QLabel>(app.get(), nev);
        return l ? l->text() : QStringLiteral("(no label)");
    }
    QString naplo_szoveg() const
    {
        auto* l = elem<QPlainTextEdit>(app.get(), "log");
        return l ? l->toPlainText() : QStringLiteral("(no log)");
    }
    QProgressBar* pb() const { return elem<QProgressBar>(app.get(), "pb"); }
    bool belep() { return bejelentkezes(app.get(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]); }
    QString varj_vegere() { return vegere_var(app.get()); }

    // The Gmail card filled in with the address and the app password as the user types them,
    // and started: the import's progress screen stands there.
    void gmail_kartya(const QString& cim, const QString& jelszo)
    {
        gomb("b_gmail")->click();
        auto* e_gmail = elem<QLineEdit>(app.get(), "e_gmail");
        auto* e_appjelszo = elem<QLineEdit>(app.get(), "e_appjelszo");
        ASSERT_TRUE(e_gmail && e_appjelszo);
        e_gmail->setText(cim);
        e_appjelszo->setText(jelszo);
        gomb("b_indit")->click();
        ASSERT_TRUE(gomb("b_megszakit")) << "the import did not start: " << szoveg("allapot2").toStdString();
        EXPECT_EQ(szoveg("cim"), QStringLiteral("Költöztetés Gmailbe"));
    }

    // The other mailbox's card filled in for the testbed's other provider, STARTTLS on `port`
    // (its own or its relay's), and started: the copy's progress screen stands there.
    void masik_kartya(quint16 port)
    {
        gomb("b_imap")->click();
        auto* host = elem<QLineEdit>(app.get(), "e_imap_host");
        auto* e_port = elem<QLineEdit>(app.get(), "e_imap_port");
        auto* tls = elem<QComboBox>(app.get(), "imap_tls");
        auto* user = elem<QLineEdit>(app.get(), "e_imap_user");
        auto* jelszo = elem<QLineEdit>(app.get(), "e_imap_jelszo");
        ASSERT_TRUE(host && e_port && tls && user && jelszo);
        host->setText(tb()["IMAP_HOST"]);
        tls->setCurrentIndex(1); // STARTTLS
        e_port->setText(QString::number(port));
        user->setText(tb()["IMAP_USER"]);
        jelszo->setText(tb()["IMAP_PASS"]);
        gomb("b_indit")->click();
        ASSERT_TRUE(varj([&] { return gomb("b_megszakit") != nullptr; }, 60000))
            << "the copy did not start: " << szoveg("allapot3").toStdString();
    }

    std::optional<Testbed> tb_;
    QTemporaryDir mappa;
    std::vector<Doboz> dobozok;
    std::unique_ptr<App> app;
};

} // namespace varkonda::teszt
