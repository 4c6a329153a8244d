/*
 * Offers an address for copying by hand, in a frame that starts hidden. mutat() fills the field
 * and shows the frame; elrejt() hides it and empties the field, so cim() is empty afterwards. The
 * read-only field is the only place the address is kept.
 */
#include "ui/cim_masolo.h"

#include "ui/stilus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

CimMasolo::CimMasolo(QWidget* szulo) : QFrame(szulo)
{
    setObjectName(QStringLiteral("cim_masolo"));
    // The selector names this frame, so the border does not spread to the label inside, which is a
    // QFrame too.
    setStyleSheet(QStringLiteral("#cim_masolo { background-color: #fff4d6; border: 1px solid #e0c27a; }"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(10, 8, 10, 8);
    l->setSpacing(6);
    szoveg = felirat(QStringLiteral("A böngészőt nem sikerült megnyitni. Másold ki ezt a címet, és nyisd meg a "
                                    "böngésződben; a program addig vár."),
                     betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#333"), QStringLiteral("#fff4d6"));
    szoveg->setObjectName(QStringLiteral("cim_masolo_szoveg"));
    szoveg->setWordWrap(true);
    l->addWidget(szoveg);
    auto* sor = new QHBoxLayout;
    sor->setSpacing(8);
    e_cim = new QLineEdit;
    e_cim->setObjectName(QStringLiteral("e_cim"));
    e_cim->setReadOnly(true);
    b_masolas = new QPushButton(QStringLiteral("Másolás"));
    b_masolas->setObjectName(QStringLiteral("b_masolas"));
    connect(b_masolas, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(e_cim->text());
        // Selected too, for a desktop whose clipboard another program empties.
        e_cim->selectAll();
        b_masolas->setText(QStringLiteral("Másolva ✓"));
    });
    sor->addWidget(e_cim, 1);
    sor->addWidget(b_masolas);
    l->addLayout(sor);
    hide();
}

void CimMasolo::mutat(const QUrl& url)
{
    // Percent-encoded, so that a space in the address is copied as %20 and does not cut it in two.
    e_cim->setText(url.toString(QUrl::FullyEncoded));
    // setText() leaves the cursor at the end; a long address should show its beginning.
    e_cim->setCursorPosition(0);
    // Takes back the "Másolva ✓" of an earlier address.
    b_masolas->setText(QStringLiteral("Másolás"));
    show();
}

void CimMasolo::elrejt()
{
    hide();
    e_cim->clear();
}

QString CimMasolo::cim() const
{
    return e_cim->text();
}

} // namespace varkonda
