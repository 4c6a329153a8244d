/*
 * Lays out a screen's title and optional subtitle in a column and turns plain Enter and Esc into
 * clicks on its buttons. A derived screen registers its first field and buttons through billentyuk
 * and enter_gomb; megjelent and keyPressEvent read them later. Keys that press nothing go on to
 * QWidget.
 */
#include "ui/kepernyo.h"

#include "ui/stilus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace varkonda {

Kepernyo::Kepernyo(const QString& cim, const QString& alcim, QWidget* szulo) : QWidget(szulo), l(new QVBoxLayout(this))
{
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* c =
        felirat(cim, betu(QStringLiteral("Segoe UI"), 15, true), QStringLiteral("#1a1a2e"), QLatin1String(SZIN_HATTER));
    c->setObjectName(QStringLiteral("cim"));
    l->addWidget(c);
    if (!alcim.isEmpty()) {
        auto* a = felirat(alcim, betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"),
                          QLatin1String(SZIN_HATTER), 560);
        a->setObjectName(QStringLiteral("alcim"));
        elhelyez(l, a, 2, 14, true);
    }
}

void Kepernyo::megjelent()
{
    if (elso_)
        elso_->setFocus();
}

void Kepernyo::billentyuk(QWidget* elso, QAbstractButton* fo, QAbstractButton* vissza)
{
    elso_ = elso;
    fo_ = fo;
    vissza_ = vissza;
}

void Kepernyo::enter_gomb(QWidget* mezo, QAbstractButton* gomb)
{
    enterek.insert(mezo, gomb);
}

void Kepernyo::keyPressEvent(QKeyEvent* e)
{
    const auto nyom = [e](QAbstractButton* b) {
        if (!b || !b->isVisibleTo(b->window()) || !b->isEnabled())
            return false;
        e->accept();
        b->click();
        return true;
    };
    // The Enter of the numeric keypad carries KeypadModifier and must still count; with Shift,
    // Ctrl or Alt held, no button is pressed here.
    if (e->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget* f = focusWidget();
        if (auto* b = qobject_cast<QAbstractButton*>(f); b && isAncestorOf(b) && nyom(b))
            return;
        // Tried after a focused button and before the main one. If the field's own button is
        // hidden or disabled, nyom returns false and Enter falls through to fo_.
        if (const auto i = enterek.constFind(f); i != enterek.constEnd() && nyom(*i))
            return;
        if (nyom(fo_))
            return;
    } else if (e->key() == Qt::Key_Escape && nyom(vissza_)) {
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace varkonda
