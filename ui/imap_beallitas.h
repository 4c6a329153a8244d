// The setup screen of the copy into another mailbox: a well-known provider or any other, the
// server, the port and the kind of encryption, the user name and the password, or the sign-in at
// Microsoft's page for Outlook.com and Microsoft 365.
#pragma once

#include "atvitel/imap_cel.h"
#include "ui/kepernyo.h"

#include <QUrl>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class CimMasolo;

class ImapKepernyo : public Kepernyo {
    Q_OBJECT
public:
    // microsoft: Outlook.com and Microsoft 365 are offered, signed in at Microsoft's page (when
    // the build has its client id).
    explicit ImapKepernyo(const OAuthSzolgaltato& microsoft = {}, QWidget* szulo = nullptr);

    // The sign-in test failed, and why: the screen can be corrected and tried again. An empty
    // text means it was cancelled. elutasitva: the server refused the name or the password,
    // which then goes (the rest stays), with a word why.
    void proba_hiba(const QString& szoveg, bool elutasitva = false);

    // What was typed, as the window keeps it between visits.
    struct Mezok {
        QString szolgaltato, host, port, felh, jelszo;
        int tls = 0;
    };
    Mezok mezok() const;
    void kitolt(const Mezok& m);
    // The browser did not open Microsoft's page: its address is shown to copy; the sign-in waits on.
    void bongeszo_nem_nyilt(const QUrl& url);

signals:
    // Asked only with a server, a port, a user name and a password; the screen waits for the
    // sign-in test meanwhile.
    void kapcsolodasKert(const QString& host, quint16 port, varkonda::ImapTls tls, const QString& felh,
                         const QString& jelszo);
    // The sign-in at Microsoft's page, then the copy into this server as this user.
    void microsoftKert(const QString& host, quint16 port, varkonda::ImapTls tls, const QString& felh);
    // "Mégse" while Microsoft's page is waited for.
    void megseKert();
    void visszaKert();

private:
    void indit();
    void szolgaltato_valt(int i);
    bool oauth() const;

    // A provider the user may choose instead of typing its server.
    struct Ismert {
        QString nev, host;
        quint16 port;
        ImapTls tls;
        bool oauth;
        QString megjegyzes;
    };
    std::vector<Ismert> ismertek;
    QComboBox* szolgaltato;
    QLabel* megjegyzes;
    QLabel* jelszo_felirat;
    QPushButton* b_megse;
    QLineEdit *e_imap_host, *e_imap_port, *e_imap_user, *e_imap_jelszo;
    QComboBox* imap_tls;
    QPushButton* b_imap_indit;
    QLabel* allapot3;
    CimMasolo* masolo;
};

} // namespace varkonda
