/*
 * Sends keep-alive requests from a thread of its own, with a pause before each. indit() starts the
 * thread; allj(), which the destructor calls too, sets vege, wakes the pause and joins. The client
 * is given the same flag as its abort question, so a waiting request ends as well.
 */
#include "webmail/ebrentarto.h"

#include <algorithm>

namespace varkonda {

std::chrono::milliseconds ebrentartas_idokoz(int elettartam_s)
{
    if (elettartam_s <= 0)
        return std::chrono::minutes(2);
    // 60 s gives 30, 600 s gives 200, 1800 s gives 300.
    return std::chrono::seconds(std::clamp(elettartam_s / 3, 30, 300));
}

EbrenTarto::EbrenTarto(std::shared_ptr<CitromailKliens> kliens, std::chrono::milliseconds idokoz)
    : k(std::move(kliens)), idokoz(idokoz)
{
}

EbrenTarto::~EbrenTarto()
{
    allj();
}

void EbrenTarto::indit()
{
    if (szal.joinable())
        return;
    vege = false;
    szal = std::thread([this] { hurok(); });
}

void EbrenTarto::allj()
{
    if (!szal.joinable())
        return;
    {
        // Under the mutex, or the wake-up could fall between wait_for's check and its sleep and be
        // lost.
        std::lock_guard l(mx);
        vege = true;
    }
    cv.notify_all();
    szal.join();
}

void EbrenTarto::hurok()
{
    k->megszakito([this] { return vege.load(); });
    for (;;) {
        const auto varj = idokoz.count() > 0 ? idokoz : ebrentartas_idokoz(k->elettartam_s());
        {
            std::unique_lock l(mx);
            if (cv.wait_for(l, varj, [this] { return vege.load(); }))
                break;
        }
        try {
            ++db;
            lejart_ = k->ebren_tart() == CitromailKliens::Ebrenlet::Lejart;
        } catch (const Megszakitva&) {
            break;
        } catch (const std::exception&) {
            // A failed keep-alive is no failure: the next job signs in again if it must.
        }
    }
    // The question captures this, so it must not outlive the thread.
    k->megszakito({});
}

} // namespace varkonda
