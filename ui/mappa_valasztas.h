// The folder choice: once the job has mapped the folders it waits, and this panel takes the
// log's place on the progress screen until the user starts the transfer.
#pragma once

#include "jobs/mappa_valaszto.h"

#include <QFrame>
#include <vector>

namespace varkonda {

class MappaValasztas : public QFrame {
    Q_OBJECT
  public:
    explicit MappaValasztas(const std::vector<AjanlottMappa>& mappak, QWidget* szulo = nullptr);

  signals:
    // One flag per offered folder; at least one is set.
    void inditasKert(const std::vector<bool>& be);
};

} // namespace varkonda
