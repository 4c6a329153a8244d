// An address the browser could not be made to open: shown to copy by hand ("Másolás"), so that
// a sign-in waiting for the browser can still be finished in one opened by the user.
#pragma once

#include <QFrame>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class CimMasolo : public QFrame {
    Q_OBJECT
public:
    explicit CimMasolo(QWidget* szulo = nullptr);

    // Shows the address with the words why; hidden again by elrejt().
    void mutat(const QUrl& url);
    void elrejt();
    QString cim() const;

private:
    QLabel* szoveg;
    QLineEdit* e_cim;
    QPushButton* b_masolas;
};

} // namespace varkonda
