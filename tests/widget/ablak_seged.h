// What the window's widget tests share: widgets found by their object names, the controller,
// the delivery of what a job posted, and a webmail that lets anyone in.
#pragma once

#include "app/app.h"
#include "vezerles/vezerlo.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace varkonda::teszt {

template <class T = QWidget> T* elem(const QObject* w, const char* nev)
{
    return w->findChild<T*>(QLatin1String(nev));
}
inline QPushButton* gomb(const QObject* w, const char* nev)
{
    return elem<QPushButton>(w, nev);
}
// The label's text; empty when there is no such label.
inline QString szoveg(const QObject* w, const char* nev)
{
    auto* l = elem<QLabel>(w, nev);
    return l ? l->text() : QString();
}
inline QString naplo(const QObject* w)
{
    auto* l = elem<QPlainTextEdit>(w, "log");
    return l ? l->toPlainText() : QStringLiteral("(no log)");
}
inline Vezerlo* vezerlo(const QObject* w)
{
    return w->findChild<Vezerlo*>(QStringLiteral("vezerlo"));
}

// What a job posted reaches the screen as it would at the window's next turn.
inline void kezbesit()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A webmail that signs in any user with any password, as "user@citromail.hu".
struct BeengedoWebmail {
    HttpSzkript srv{[](const Keres& r) {
        if (r.modszer == "POST")
            return Valasz::atiranyit(302, "/?_task=mail&_token=tok");
        if (r.cel == "/")
            return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
        return Valasz::szoveg("<html>mail</html>");
    }};
    void beallit(AppBeallitas& b) const
    {
        b.kliens.base = srv.base();
        b.kliens.ca_fajl = teszt_ca().ca;
        b.kliens.email_domain = QStringLiteral("citromail.hu");
    }
};

// Signs the user in through the login screen; true once the choice screen stands there.
inline bool belep(App& app, const QString& user)
{
    app.kepernyo_belepes();
    elem<QLineEdit>(&app, "e_user")->setText(user);
    elem<QLineEdit>(&app, "e_pass")->setText(QStringLiteral("jelszo"));
    gomb(&app, "b_belep")->click();
    return QTest::qWaitFor([&] { return gomb(&app, "b_zip") != nullptr; }, 10000);
}

} // namespace varkonda::teszt
