// The login screen: the webmail's user name and password.
#pragma once

#include "ui/kepernyo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varkonda {

class BelepesKepernyo : public Kepernyo {
    Q_OBJECT
public:
    // host: the webmail's address, as the user knows it.
    explicit BelepesKepernyo(const QString& host, QWidget* szulo = nullptr);

    // The window's answers: the login runs; it failed, and why.
    void folyamatban();
    void sikertelen(const QString& szoveg);
    void megjelent() override;

signals:
    void belepesKert(const QString& user, const QString& jelszo);
    // "Van már ZIP-mentésem…": an archive into a mailbox, without the webmail.
    void archivumKert();

private:
    void belep();

    QLineEdit* e_user;
    QLineEdit* e_pass;
    QCheckBox* mutat;
    QPushButton* b_belep;
    QLabel* allapot;
    bool fut = false;
};

} // namespace varkonda
