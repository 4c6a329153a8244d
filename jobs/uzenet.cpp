/*
 * One mutex guards the queue, so any thread may post or take; taking from an empty queue returns
 * no value at once.
 */
#include "jobs/uzenet.h"

namespace varkonda {

void UzenetSor::tesz(Uzenet u)
{
    std::lock_guard l(m);
    sor.push_back(std::move(u));
}

std::optional<Uzenet> UzenetSor::vesz()
{
    std::lock_guard l(m);
    if (sor.empty())
        return std::nullopt;
    Uzenet u = std::move(sor.front());
    sor.pop_front();
    return u;
}

void UzenetSor::urit()
{
    std::lock_guard l(m);
    sor.clear();
}

} // namespace varkonda
