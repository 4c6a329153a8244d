/*
 * Hands one offer and one answer between the waiting job and the window, both guarded by one
 * mutex. ajanl() comes before var(), which polls until valaszt() has stored an answer or the abort
 * flag is set.
 */
#include "atvitel/mappa_valaszto.h"

#include "alap/megszakitas.h"

namespace varkonda {

void MappaValaszto::ajanl(std::vector<AjanlottMappa> m)
{
    std::lock_guard l(mx);
    mappak = std::move(m);
    // An answer to an earlier offer must not be taken for this one.
    valasz.reset();
}

std::vector<bool> MappaValaszto::var(const Esemeny& leallit, const std::function<void()>& ebren,
                                     std::chrono::milliseconds idokoz)
{
    std::unique_lock l(mx);
    const std::size_t n = mappak.size();
    auto kovetkezo_ebreszto = std::chrono::steady_clock::now() + idokoz;
    for (;;) {
        if (leallit.is_set())
            throw Megszakitva();
        if (valasz) {
            std::vector<bool> v = std::move(*valasz);
            // Folders without a flag count as not chosen: 3 flags for 5 folders leave out the last
            // two.
            v.resize(n, false);
            return v;
        }
        // The abort flag has no way to wake this wait: a tenth of a second is soon enough.
        cv.wait_for(l, std::chrono::milliseconds(100));
        if (ebren && std::chrono::steady_clock::now() >= kovetkezo_ebreszto) {
            // Unlocked so that ajanlat() and valaszt() need not wait for ebren.
            l.unlock();
            ebren();
            l.lock();
            kovetkezo_ebreszto = std::chrono::steady_clock::now() + idokoz;
        }
    }
}

std::vector<AjanlottMappa> MappaValaszto::ajanlat() const
{
    std::lock_guard l(mx);
    return mappak;
}

void MappaValaszto::valaszt(std::vector<bool> be)
{
    {
        std::lock_guard l(mx);
        valasz = std::move(be);
    }
    cv.notify_all();
}

} // namespace varkonda
