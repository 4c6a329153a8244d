/*
 * Builds labels, entry fields and button rows in the look of the screens and places them in box
 * layouts. felirat() and gombsor() colour their widgets through szinez(), while mezo() chains
 * betu(), magasit() and elhelyez() into a finished field. New widgets start without a parent and
 * get one when they join the layout of a widget.
 */
#include "ui/stilus.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace varkonda {

QFont betu(const QString& csalad, int pont, bool felkover)
{
    QFont f(csalad, pont);
    f.setBold(felkover);
    return f;
}

void szinez(QWidget* w, const QString& szoveg, const QString& hatter)
{
    QString css;
    if (!szoveg.isEmpty())
        css += QStringLiteral("color: %1;").arg(szoveg);
    if (!hatter.isEmpty())
        css += QStringLiteral("background-color: %1;").arg(hatter);
    // Replaces the widget's whole style sheet, so nothing set earlier survives; two empty colours
    // clear it.
    w->setStyleSheet(css);
}

QLabel* felirat(const QString& szoveg, const QFont& f, const QString& szin, const QString& hatter, int wrap)
{
    auto* l = new QLabel(szoveg);
    l->setFont(f);
    // Characters that look like markup are shown as they stand.
    l->setTextFormat(Qt::PlainText);
    szinez(l, szin, hatter);
    if (wrap > 0) {
        l->setWordWrap(true);
        l->setMaximumWidth(wrap);
    }
    return l;
}

void elhelyez(QBoxLayout* l, QWidget* w, int felette, int alatta, bool teljes, int balra, int jobbra)
{
    if (felette > 0)
        l->addSpacing(felette);
    if (balra > 0 || jobbra > 0) {
        auto* sor = new QHBoxLayout;
        sor->setContentsMargins(balra, 0, jobbra, 0);
        // Either w takes the full width, or it stays at the left and the stretch after it fills
        // the rest of the row.
        sor->addWidget(w, teljes ? 1 : 0, teljes ? Qt::Alignment() : Qt::AlignLeft);
        if (!teljes)
            sor->addStretch(1);
        l->addLayout(sor);
    } else {
        l->addWidget(w, 0, teljes ? Qt::Alignment() : Qt::AlignLeft);
    }
    if (alatta > 0)
        l->addSpacing(alatta);
}

void magasit(QWidget* w, int fent, int lent)
{
    w->setMinimumHeight(w->sizeHint().height() + fent + lent);
}

void gomb_parnaz(QWidget* w, int oldalt, int fent)
{
    const QSize s = w->sizeHint();
    // The padding counts on both sides: a hint of 80 × 24 with oldalt 10 and fent 4 gives at least
    // 100 × 32.
    w->setMinimumSize(s.width() + 2 * oldalt, s.height() + 2 * fent);
}

QFrame* gombsor(QHBoxLayout*& sl, const QString& hatter)
{
    auto* f = new QFrame;
    szinez(f, QString(), hatter);
    sl = new QHBoxLayout(f);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    return f;
}

QLineEdit* mezo(QVBoxLayout* l, const QString& nev, int alatta)
{
    auto* e = new QLineEdit;
    e->setObjectName(nev);
    e->setFont(betu(QStringLiteral("Segoe UI"), 11));
    // Must follow setFont, since the size hint it reads depends on the font.
    magasit(e, 3, 3);
    elhelyez(l, e, 2, alatta, true);
    return e;
}

} // namespace varkonda
