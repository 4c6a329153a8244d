// The Gmail setup screen: how to get an app password, the address and the app password.
#pragma once

#include "ui/kepernyo.h"

#include <QUrl>

class QLabel;
class QLineEdit;

namespace varkonda {

class GmailKepernyo : public Kepernyo {
    Q_OBJECT
  public:
    explicit GmailKepernyo(QWidget* szulo = nullptr);

  signals:
    void bongeszoKert(const QUrl& url);
    // Asked only with an address and an app password of the right length.
    void inditasKert(const QString& cim, const QString& jelszo);
    void visszaKert();

  private:
    void indit();

    QLineEdit* e_gmail;
    QLineEdit* e_appjelszo;
    QLabel* allapot2;
};

} // namespace varkonda
