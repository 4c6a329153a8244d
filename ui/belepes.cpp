/*
 * Lays out the login form and passes what was typed to the listener of belepesKert; it makes no
 * connection itself. belep() checks the two fields and emits the signal. The listener answers with
 * folyamatban(), which sets fut and so blocks further attempts, and with sikertelen(), which
 * clears it and shows the reason. The status label serves all three, so its colour has to follow
 * its text.
 */
#include "ui/belepes.h"

#include "ui/stilus.h"
#include "webmail/citromail_kliens.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// Only the first UTF-16 unit is used, so the mask has to be a character that fits in one. "●" is
// U+25CF, which puts 9679 into the style sheet.
const QString JELSZO_MASZK = QStringLiteral("●");

QLineEdit* mezo()
{
    auto* e = new QLineEdit;
    e->setFont(betu(QStringLiteral("Segoe UI"), 11));
    magasit(e, 3, 3);
    return e;
}

// Qt masks with the style's character; the screen shows "●" whatever the style says.
void maszk(QLineEdit* e, bool rejtett)
{
    e->setEchoMode(rejtett ? QLineEdit::Password : QLineEdit::Normal);
    e->setStyleSheet(rejtett ? QStringLiteral("lineedit-password-character: %1;").arg(JELSZO_MASZK.at(0).unicode())
                             : QString());
}

} // namespace

BelepesKepernyo::BelepesKepernyo(const QString& host, QWidget* szulo)
    : Kepernyo(QStringLiteral("1. lépés — Bejelentkezés a citromailbe"),
               QStringLiteral("Add meg ugyanazt a citromail e-mail címet és jelszót, amivel %1 oldalra be "
                              "szoktál lépni. Az adatok nem hagyják el a gépedet — közvetlenül a citromailhez "
                              "csatlakozunk.")
                   .arg(nevelovel(host)),
               szulo)
{
    QVBoxLayout* l = oszlop();
    const QString hatter = QLatin1String(SZIN_HATTER);

    elhelyez(l, felirat(QStringLiteral("Citromail e-mail cím vagy felhasználónév:"), betu("Segoe UI", 10), {}, hatter),
             0, 0, true);
    e_user = mezo();
    e_user->setObjectName(QStringLiteral("e_user"));
    elhelyez(l, e_user, 2, 12, true);

    elhelyez(l, felirat(QStringLiteral("Jelszó:"), betu("Segoe UI", 10), {}, hatter), 0, 0, true);
    e_pass = mezo();
    e_pass->setObjectName(QStringLiteral("e_pass"));
    // A new checkbox is unticked and sends no toggled signal for that, so the field has to be
    // masked here once.
    maszk(e_pass, true);
    elhelyez(l, e_pass, 2, 6, true);

    mutat = new QCheckBox(QStringLiteral("Jelszó mutatása"));
    mutat->setObjectName(QStringLiteral("mutat"));
    elhelyez(l, mutat, 0, 16, false);
    // A ticked box means readable, the opposite of what maszk() takes, hence the negation.
    connect(mutat, &QCheckBox::toggled, this, [this](bool be) { maszk(e_pass, !be); });

    b_belep = new QPushButton(QStringLiteral("Bejelentkezés  →"));
    b_belep->setObjectName(QStringLiteral("b_belep"));
    gomb_parnaz(b_belep, 10, 4);
    elhelyez(l, b_belep, 0, 0, false);
    connect(b_belep, &QPushButton::clicked, this, [this] { belep(); });
    // Enter signs in from the password field only: in the name field it would send a half form.
    billentyuk(e_user, nullptr, nullptr);
    connect(e_pass, &QLineEdit::returnPressed, this, [this] { belep(); });

    // An archive saved earlier goes into a mailbox without the webmail, even once it has closed.
    auto* b_archivum = new QPushButton(QStringLiteral("Van már ZIP-mentésem…"));
    b_archivum->setObjectName(QStringLiteral("b_archivum"));
    b_archivum->setToolTip(QStringLiteral("Egy korábbi ZIP-mentést másol át Gmailbe vagy másik levelezőbe, a "
                                          "citromailbe való bejelentkezés nélkül."));
    elhelyez(l, b_archivum, 10, 0, false);
    connect(b_archivum, &QPushButton::clicked, this, &BelepesKepernyo::archivumKert);

    // Starts out red because the first text it can show is the complaint of belep() about an empty
    // field.
    allapot = felirat(QString(), betu("Segoe UI", 10), QStringLiteral("#b00020"), hatter, 560);
    allapot->setObjectName(QStringLiteral("allapot"));
    allapot->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    elhelyez(l, allapot, 14, 0, true);
    l->addStretch(1);
}

void BelepesKepernyo::megjelent()
{
    e_user->setFocus();
}

void BelepesKepernyo::belep()
{
    // The disabled button alone would not be enough: Enter in the password field comes here
    // without passing through it.
    if (fut)
        return;
    // Blanks around the name are dropped, so " anna " is sent as "anna". The password goes out
    // exactly as typed, since a space may be part of it.
    const QString user = e_user->text().trimmed();
    const QString pw = e_pass->text();
    if (user.isEmpty() || pw.isEmpty()) {
        allapot->setText(QStringLiteral("Add meg a felhasználónevet és a jelszót."));
        return;
    }
    emit belepesKert(user, pw);
}

void BelepesKepernyo::folyamatban()
{
    // Stays set until sikertelen(); nothing else on this screen clears it.
    fut = true;
    b_belep->setEnabled(false);
    allapot->setText(QStringLiteral("Bejelentkezés folyamatban..."));
    szinez(allapot, QStringLiteral("#333"), QLatin1String(SZIN_HATTER));
}

void BelepesKepernyo::sikertelen(const QString& szoveg)
{
    fut = false;
    b_belep->setEnabled(true);
    // folyamatban() left the label grey. The red set here also serves the next complaint of
    // belep(), which changes only the text.
    szinez(allapot, QStringLiteral("#b00020"), QLatin1String(SZIN_HATTER));
    allapot->setText(szoveg);
}

} // namespace varkonda
