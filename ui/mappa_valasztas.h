// The folder choice: once the job has mapped the folders it waits, and this panel takes the
// log's place on the progress screen until the user starts the transfer.
#pragma once

#include "atvitel/mappa_valaszto.h"

#include <QFrame>
#include <QHash>
#include <vector>

namespace varkonda {

class MappaValasztas : public QFrame {
    Q_OBJECT
public:
    // zipben: when an archive is continued, the messages it holds per folder id; each folder
    // tells how many of its messages are in it already. Every folder stays checked, also one
    // the archive holds whole: its list costs a few requests, nothing of it is downloaded
    // again, and mail that arrived since joins it.
    explicit MappaValasztas(const std::vector<AjanlottMappa>& mappak, const QHash<QString, qint64>& zipben = {},
                            QWidget* szulo = nullptr);

signals:
    // One flag per offered folder; at least one is set.
    void inditasKert(const std::vector<bool>& be);
};

} // namespace varkonda
