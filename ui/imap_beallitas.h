// The setup screen of the copy into another mailbox: the server, the port and the kind of
// encryption, the user name and the password.
#pragma once

#include "jobs/imap_cel.h"
#include "ui/kepernyo.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class ImapKepernyo : public Kepernyo {
    Q_OBJECT
  public:
    explicit ImapKepernyo(QWidget* szulo = nullptr);
    // Leaving the screen stops a sign-in test that is still waiting.
    ~ImapKepernyo() override;

    // The sign-in test's abort flag: set once the screen is gone.
    std::shared_ptr<Esemeny> proba_leallito() const { return leallit; }
    // The sign-in test failed, and why: the screen can be corrected and tried again.
    void proba_hiba(const QString& szoveg);

  signals:
    // Asked only with a server, a port, a user name and a password; the screen waits for the
    // sign-in test meanwhile.
    void kapcsolodasKert(const QString& host, quint16 port, varkonda::ImapTls tls, const QString& felh,
                         const QString& jelszo);
    void visszaKert();

  private:
    void indit();

    QLineEdit *e_imap_host, *e_imap_port, *e_imap_user, *e_imap_jelszo;
    QComboBox* imap_tls;
    QPushButton* b_imap_indit;
    QLabel* allapot3;
    std::shared_ptr<Esemeny> leallit = std::make_shared<Esemeny>();
};

} // namespace varkonda
