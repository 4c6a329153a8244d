// The folder choice: once the job has mapped the folders it waits, and this panel takes the
// log's place on the progress screen until the user starts the transfer.
#pragma once

#include "atvitel/mappa_valaszto.h"

#include <QFrame>
#include <QHash>
#include <optional>
#include <vector>

namespace varkonda {

// What Gmail takes in a day over IMAP: past it Gmail refuses uploads for hours, and the job
// waits for the cap to lift. Binary megabytes, as the sizes beside the folders are written.
inline constexpr qint64 GMAIL_NAPI_KERET = qint64(500) * 1024 * 1024;

class MappaValasztas : public QFrame {
    Q_OBJECT
public:
    // zipben: when an archive is continued, the messages it holds per folder id; each folder
    // tells how many of its messages are in it already. Every folder stays checked, also one
    // the archive holds whole: its list costs a few requests, nothing of it is downloaded
    // again, and mail that arrived since joins it.
    // napi_keret: what the target takes in a day (Gmail's cap); the panel then tells how many
    // days the chosen folders take and that the program goes on by itself. No value: the
    // target has no known cap.
    explicit MappaValasztas(const std::vector<AjanlottMappa>& mappak, const QHash<QString, qint64>& zipben = {},
                            std::optional<qint64> napi_keret = std::nullopt, QWidget* szulo = nullptr);

signals:
    // One flag per offered folder; at least one is set.
    void inditasKert(const std::vector<bool>& be);
};

} // namespace varkonda
