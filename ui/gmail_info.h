// The Gmail setup screen: the sign-in with the Google account in the browser (when the build
// offers it), or the app password: how to get one, the address and the app password.
#pragma once

#include "jobs/uzenet.h"
#include "ui/kepernyo.h"

#include <QUrl>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class GmailKepernyo : public Kepernyo {
    Q_OBJECT
  public:
    // google: the sign-in with the Google account is offered first.
    explicit GmailKepernyo(bool google = false, QWidget* szulo = nullptr);
    // Leaving the screen ends a sign-in that waits for the browser.
    ~GmailKepernyo() override;

    // The abort flag of the sign-in in the browser now waited for.
    std::shared_ptr<Esemeny> google_leallito() const { return leallit; }
    // The screen waits for the browser (the button off, "Mégse" on), or no longer.
    void google_var(bool var);
    // The sign-in in the browser failed (or was cancelled: empty text); the screen may try again.
    void google_hiba(const QString& szoveg);

  signals:
    // The sign-in with the Google account, for this address; the window opens the browser.
    void googleKert(const QString& cim);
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
    std::shared_ptr<Esemeny> leallit = std::make_shared<Esemeny>();
};

} // namespace varkonda
