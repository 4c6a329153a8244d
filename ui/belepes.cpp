#include "app/app.h"
#include "ui/stilus.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

namespace varkonda {

namespace {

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

void App::kepernyo_belepes()
{
    _ebren(false);
    _tisztit();
    _cim(QStringLiteral("1. lépés — Bejelentkezés a citromailbe"),
         QStringLiteral("Add meg ugyanazt a citromail e-mail címet és jelszót, amivel az %1 oldalra be szoktál "
                        "lépni. Az adatok nem hagyják el a gépedet — közvetlenül a citromailhez csatlakozunk.")
             .arg(kliens->host()));
    auto* l = static_cast<QVBoxLayout*>(tartalom->layout());
    const QString hatter = QLatin1String(SZIN_HATTER);

    elhelyez(l, felirat(QStringLiteral("Citromail e-mail cím vagy felhasználónév:"), betu("Segoe UI", 10), {}, hatter), 0,
             0, true);
    e_user = mezo();
    e_user->setObjectName(QStringLiteral("e_user"));
    elhelyez(l, e_user, 2, 12, true);

    elhelyez(l, felirat(QStringLiteral("Jelszó:"), betu("Segoe UI", 10), {}, hatter), 0, 0, true);
    e_pass = mezo();
    e_pass->setObjectName(QStringLiteral("e_pass"));
    maszk(e_pass, true);
    elhelyez(l, e_pass, 2, 6, true);

    mutat = new QCheckBox(QStringLiteral("Jelszó mutatása"));
    mutat->setObjectName(QStringLiteral("mutat"));
    elhelyez(l, mutat, 0, 16, false);
    connect(mutat, &QCheckBox::toggled, this, [this](bool be) {
        if (e_pass)
            maszk(e_pass, !be);
    });

    b_belep = new QPushButton(QStringLiteral("Bejelentkezés  →"));
    b_belep->setObjectName(QStringLiteral("b_belep"));
    gomb_parnaz(b_belep, 10, 4);
    elhelyez(l, b_belep, 0, 0, false);
    connect(b_belep, &QPushButton::clicked, this, [this] { teny_belepes(); });
    connect(e_pass, &QLineEdit::returnPressed, this, [this] { teny_belepes(); });

    allapot = felirat(QString(), betu("Segoe UI", 10), QStringLiteral("#b00020"), hatter, 560);
    allapot->setObjectName(QStringLiteral("allapot"));
    allapot->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    elhelyez(l, allapot, 14, 0, true);
    l->addStretch(1);
    e_user->setFocus();
}

void App::teny_belepes()
{
    if (_belepes_fut || !e_user || !e_pass)
        return;
    const QString user = e_user->text().trimmed();
    const QString pw = e_pass->text();
    if (user.isEmpty() || pw.isEmpty()) {
        allapot->setText(QStringLiteral("Add meg a felhasználónevet és a jelszót."));
        return;
    }
    _belepes_fut = true;
    b_belep->setEnabled(false);
    allapot->setText(QStringLiteral("Bejelentkezés folyamatban..."));
    szinez(allapot, QStringLiteral("#333"), QLatin1String(SZIN_HATTER));

    // The worker owns shares of the client and the queue: closing the window never pulls them
    // from under it, and nothing waits for it.
    std::thread([k = kliens, sor = q, user, pw] {
        const auto [ok, uz] = k->belepes(user, pw);
        sor->tesz(Uzenet::belepes(ok, uz));
    }).detach();
    QTimer::singleShot(100, this, [this] { _varj_belepes(); });
}

void App::_varj_belepes()
{
    std::optional<Uzenet> u = q->vesz();
    if (!u) {
        QTimer::singleShot(100, this, [this] { _varj_belepes(); });
        return;
    }
    _belepes_fut = false;
    if (b_belep)
        b_belep->setEnabled(true);
    if (u->ok) {
        kepernyo_valasztas();
        return;
    }
    if (allapot) {
        szinez(allapot, QStringLiteral("#b00020"), QLatin1String(SZIN_HATTER));
        allapot->setText(u->szoveg);
    }
}

} // namespace varkonda
