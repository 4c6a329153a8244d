// What the end-to-end tests of the real window share: one QApplication for the process, a
// wait that keeps the event loop turning, the widgets found by their object names, and the
// window on the testbed, signed in as a user would.
#pragma once

#include "app/app.h"
#include "support/testbed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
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

// Runs the event loop until the condition holds; false after `ms` milliseconds without it.
inline bool varj(const std::function<bool()>& feltetel, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!feltetel()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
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

    std::optional<Testbed> tb_;
    QTemporaryDir mappa;
    std::vector<Doboz> dobozok;
    std::unique_ptr<App> app;
};

} // namespace varkonda::teszt
