// The Gmail setup screen: the sign-in with the Google account in the browser (when the build
// offers it), or the app password: how to get one, the address and the app password.
#pragma once

#include "ui/kepernyo.h"

#include <QUrl>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class CimMasolo;

class GmailKepernyo : public Kepernyo {
    Q_OBJECT
public:
    // google: the sign-in with the Google account is offered first.
    explicit GmailKepernyo(bool google = false, QWidget* szulo = nullptr);

    // What was typed, as the window keeps it between visits.
    struct Mezok {
        QString cim, jelszo;
    };
    Mezok mezok() const;
    void kitolt(const Mezok& m);
    // Gmail refused the address or the app password: the password goes, the address stays, and
    // the screen says why.
    void elutasitva();
    // The browser did not open this page: its address is shown to copy; a sign-in waits on.
    void bongeszo_nem_nyilt(const QUrl& url);

    // The screen waits for the browser (the button off, "Mégse" on), or no longer.
    void google_var(bool var);
    // The sign-in in the browser failed (or was cancelled: empty text); the screen may try again.
    void google_hiba(const QString& szoveg);

signals:
    // The sign-in with the Google account, for this address; the window opens the browser.
    void googleKert(const QString& cim);
    // "Mégse" while the browser is waited for.
    void megseKert();
    void bongeszoKert(const QUrl& url);
    // Asked only with an address and an app password of the right length.
    void inditasKert(const QString& cim, const QString& jelszo);
    void visszaKert();

private:
    void indit();
    void google();

    QLineEdit* e_gmail;
    QLineEdit* e_appjelszo;
    QLabel* allapot2;
    QPushButton* b_google = nullptr;
    QPushButton* b_megse = nullptr;
    QLabel* google_allapot = nullptr;
    CimMasolo* masolo;
};

} // namespace varkonda
