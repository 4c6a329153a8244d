// The user's choice of folders between the mapping and the transfer: the job offers the
// folders it found, posts Uzenet::mappak() and waits; the controller hands the offer to the
// window and the window's answer back.
#pragma once

#include "atvitel/uzenet.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace varkonda {

// One folder as the choice shows it. The figures come from the first page of its list.
struct AjanlottMappa {
    QString id;
    QString nev;                 // the display name
    std::optional<qint64> db;    // messages; no value when the webmail did not tell
    std::optional<qint64> meret; // bytes, estimated
};

class MappaValaszto {
public:
    // The job's side: the offer, then the wait until the user has answered, with ebren run
    // every idokoz meanwhile (the webmail session must outlive a slow choice). Returns one flag
    // per offered folder. Throws Megszakitva once leallit is set.
    void ajanl(std::vector<AjanlottMappa> mappak);
    std::vector<bool> var(const Esemeny& leallit, const std::function<void()>& ebren, std::chrono::milliseconds idokoz);

    // The window's side: the folders on offer (none until the job offers them), and the answer.
    std::vector<AjanlottMappa> ajanlat() const;
    void valaszt(std::vector<bool> be);

private:
    mutable std::mutex mx;
    std::condition_variable cv;
    std::vector<AjanlottMappa> mappak;
    std::optional<std::vector<bool>> valasz;
};

} // namespace varkonda
