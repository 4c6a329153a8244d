// The support window: thanks, the QR code and the link, and the button that opens it.
#pragma once

#include <QDialog>
#include <QUrl>

namespace varkonda {

class TamogatasAblak : public QDialog {
    Q_OBJECT
public:
    // qr_png_b64: the QR code as Base64 PNG text; a damaged one shows a note instead.
    TamogatasAblak(const QByteArray& qr_png_b64, QWidget* szulo);

signals:
    void megnyitasKert(const QUrl& url);
};

} // namespace varkonda
