// The choice after the login: the ZIP archive, Gmail, or another mailbox.
#pragma once

#include "ui/kepernyo.h"

namespace varkonda {

class ValasztasKepernyo : public Kepernyo {
    Q_OBJECT
  public:
    // email: whom the webmail signed in.
    explicit ValasztasKepernyo(const QString& email, QWidget* szulo = nullptr);

  signals:
    void zipKert();
    void gmailKert();
    void imapKert();
    void visszaKert();
};

} // namespace varkonda
