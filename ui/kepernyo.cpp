/*
 * Stacks a bold title and, when one is given, a subtitle at the top of a gapless column that
 * subclasses go on filling through oszlop().
 */
#include "ui/kepernyo.h"

#include "ui/stilus.h"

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
    // Without a subtitle the 14 px gap below it is left out too, so the content starts right under
    // the title.
    if (!alcim.isEmpty()) {
        auto* a = felirat(alcim, betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"),
                          QLatin1String(SZIN_HATTER), 560);
        a->setObjectName(QStringLiteral("alcim"));
        elhelyez(l, a, 2, 14, true);
    }
}

} // namespace varkonda
