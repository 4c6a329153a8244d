// The choice after the login: the ZIP archive, Gmail, or another mailbox.
#pragma once

#include "ui/kepernyo.h"

class QLabel;

namespace varkonda {

class ValasztasKepernyo : public Kepernyo {
    Q_OBJECT
public:
    // email: whom the webmail signed in. archivum, when given: the messages come from that
    // archive, and only the mailbox cards are offered.
    explicit ValasztasKepernyo(const QString& email, QWidget* szulo = nullptr, const QString& archivum = {});

    // An archive is being read (szoveg says so on the ZIP card): the buttons wait for it. An
    // empty text: the reading is over.
    void olvasas(const QString& szoveg);

signals:
    void zipKert();
    // "Félbehagyott mentés folytatása…"
    void folytatasKert();
    void gmailKert();
    void imapKert();
    void visszaKert();

private:
    QLabel* allapot;
};

} // namespace varkonda
