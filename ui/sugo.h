// The short built-in guide: how to open the archive (Thunderbird, Outlook, Windows' own mail
// program), how the mail gets into Gmail, and what an app password is. Everything is in the
// program: no link leads out of it.
#pragma once

#include <QDialog>

namespace varkonda {

class SugoAblak : public QDialog {
    Q_OBJECT
public:
    explicit SugoAblak(QWidget* szulo);

    // The guide's text as the window shows it (HTML).
    static QString szoveg();
};

} // namespace varkonda
