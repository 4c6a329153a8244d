#include "ui/tamogatas.h"

#include "ui/program_adatok.h"
#include "ui/qr_kod.h"
#include "ui/stilus.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// One row of the window: space above, the widget centred with side margins, space below.
void sor(QVBoxLayout* l, QWidget* w, int felette, int alatta, int oldalt = 0)
{
    if (felette > 0)
        l->addSpacing(felette);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(oldalt, 0, oldalt, 0);
    h->addWidget(w, 0, Qt::AlignHCenter);
    l->addLayout(h);
    if (alatta > 0)
        l->addSpacing(alatta);
}

// The image from its Base64 text; a null image when the text or the PNG inside it is damaged.
QPixmap qr_kep(const QByteArray& b64)
{
    const auto dekodolt = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    QPixmap kep;
    if (!dekodolt || dekodolt.decoded.isEmpty() || !kep.loadFromData(dekodolt.decoded, "PNG"))
        return {};
    return kep;
}

} // namespace

TamogatasAblak::TamogatasAblak(const QByteArray& qr_png_b64, QWidget* szulo) : QDialog(szulo)
{
    auto* ablak = this;
    ablak->setObjectName(QStringLiteral("tamogatas_ablak"));
    ablak->setAttribute(Qt::WA_DeleteOnClose);
    ablak->setWindowTitle(QStringLiteral("Támogatás"));
    // A palette rather than a style sheet, so that the button keeps the platform's own look.
    QPalette p = ablak->palette();
    p.setColor(QPalette::Window, Qt::white);
    ablak->setPalette(p);
    ablak->setAutoFillBackground(true);

    auto* l = new QVBoxLayout(ablak);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->setSizeConstraint(QLayout::SetFixedSize); // sized by its contents, not resizable

    const QString feher = QStringLiteral("white");
    auto* koszi = felirat(QStringLiteral("Köszönöm, hogy használod! 🙏"), betu(QStringLiteral("Segoe UI"), 14, true),
                          QStringLiteral("#1a1a2e"), feher);
    koszi->setObjectName(QStringLiteral("koszonet"));
    sor(l, koszi, 22, 4, 28);

    auto* magyaraz = felirat(QStringLiteral("Ha hasznos volt, egy kávé erejéig támogathatod a munkát.\n"
                                            "Olvasd be a QR-kódot, vagy kattints a gombra."),
                             betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"), feher);
    magyaraz->setObjectName(QStringLiteral("magyarazat"));
    magyaraz->setAlignment(Qt::AlignHCenter);
    sor(l, magyaraz, 0, 0, 28);

    // A new image at every opening, held by the window that shows it.
    const QPixmap qr = qr_kep(qr_png_b64.isEmpty() ? QByteArray(QR_B64) : qr_png_b64);
    if (!qr.isNull()) {
        auto* kep = new QLabel;
        kep->setObjectName(QStringLiteral("qr"));
        kep->setStyleSheet(QStringLiteral("background-color: white;"));
        kep->setPixmap(qr);
        kep->setFixedSize(qr.deviceIndependentSize().toSize());
        sor(l, kep, 14, 14);
    } else {
        auto* hiba = new QLabel(QStringLiteral("(QR nem jeleníthető meg)"));
        hiba->setObjectName(QStringLiteral("qr_hiba"));
        hiba->setTextFormat(Qt::PlainText);
        szinez(hiba, QStringLiteral("#999"), feher);
        sor(l, hiba, 14, 14);
    }

    // Looks like a link but is only there to be read or copied by eye: the button opens it.
    QFont linkbetu = betu(QStringLiteral("Segoe UI"), 10);
    linkbetu.setUnderline(true);
    auto* link = felirat(QLatin1String(TAMOGATAS_URL), linkbetu, QStringLiteral("#2d6cdf"), feher);
    link->setObjectName(QStringLiteral("link"));
    link->setTextInteractionFlags(Qt::NoTextInteraction);
    link->setOpenExternalLinks(false);
    link->setCursor(Qt::PointingHandCursor);
    sor(l, link, 0, 0);

    auto* gomb = new QPushButton(QStringLiteral("💳 Támogatás megnyitása böngészőben"));
    gomb->setObjectName(QStringLiteral("b_megnyit"));
    gomb->setAutoDefault(false);
    connect(gomb, &QPushButton::clicked, this, [this] { emit megnyitasKert(QUrl(QLatin1String(TAMOGATAS_URL))); });
    sor(l, gomb, 12, 4);

    auto* keszito = felirat(QStringLiteral("Készítette: %1").arg(QLatin1String(KESZITO)),
                            betu(QStringLiteral("Segoe UI"), 9), QStringLiteral("#999"), feher);
    keszito->setObjectName(QStringLiteral("keszito"));
    sor(l, keszito, 6, 18);

    // A child dialog is transient for the main window; the modality keeps the main window
    // and its footer button from taking input while this one is open.
    ablak->setWindowModality(Qt::ApplicationModal);
}

} // namespace varkonda
