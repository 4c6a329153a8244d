#include "app/app.h"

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

// The image from its Base64 text; no value when the text or the PNG inside it is damaged.
std::shared_ptr<QPixmap> qr_kep(const QByteArray& b64)
{
    const auto dekodolt = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!dekodolt || dekodolt.decoded.isEmpty())
        return nullptr;
    auto kep = std::make_shared<QPixmap>();
    if (!kep->loadFromData(dekodolt.decoded, "PNG") || kep->isNull())
        return nullptr;
    return kep;
}

} // namespace

void App::tamogatas_ablak()
{
    // The window is modal, so the footer button cannot normally reach here while one is open;
    // this keeps it at one window even where a platform lets a click through.
    if (findChild<QDialog*>(QStringLiteral("tamogatas_ablak"), Qt::FindDirectChildrenOnly))
        return;

    auto* ablak = new QDialog(this);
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

    // A new image at every opening; _qr_ref keeps it for as long as the window may show it.
    _qr_ref = qr_kep(beallitas.qr_png_b64.isEmpty() ? QByteArray(QR_B64) : beallitas.qr_png_b64);
    if (_qr_ref) {
        auto* kep = new QLabel;
        kep->setObjectName(QStringLiteral("qr"));
        kep->setStyleSheet(QStringLiteral("background-color: white;"));
        kep->setPixmap(*_qr_ref);
        kep->setFixedSize(_qr_ref->deviceIndependentSize().toSize());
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
    connect(gomb, &QPushButton::clicked, this, [this] { bongeszo_nyit(QUrl(QLatin1String(TAMOGATAS_URL))); });
    sor(l, gomb, 12, 4);

    auto* keszito = felirat(QStringLiteral("Készítette: %1").arg(QLatin1String(KESZITO)),
                            betu(QStringLiteral("Segoe UI"), 9), QStringLiteral("#999"), feher);
    keszito->setObjectName(QStringLiteral("keszito"));
    sor(l, keszito, 6, 18);

    // A child dialog is transient for the main window; the modality keeps the main window
    // and its footer button from taking input while this one is open.
    ablak->setWindowModality(Qt::ApplicationModal);
    ablak->show();
}

} // namespace varkonda
