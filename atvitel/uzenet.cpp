/*
 * Hands a job's messages to the window through a queue guarded by one mutex. Posting a message and
 * changing the closing step both take the lock, let it go, and only then call the listener;
 * taking, emptying and reading only lock, and call nobody.
 */
#include "atvitel/uzenet.h"

namespace varkonda {

QString Uzenet::nev() const
{
    switch (fajta) {
    case Fajta::Status:
        return QStringLiteral("status");
    case Fajta::Max:
        return QStringLiteral("max");
    case Fajta::Progress:
        return QStringLiteral("progress");
    case Fajta::Mappak:
        return QStringLiteral("mappak");
    case Fajta::Nevjegyek:
        return QStringLiteral("nevjegyek");
    case Fajta::Kesz:
        return QStringLiteral("kesz");
    case Fajta::Hianyos:
        return QStringLiteral("hianyos");
    case Fajta::Hiba:
        return QStringLiteral("hiba");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

void UzenetSor::tesz(Uzenet u)
{
    {
        std::lock_guard l(m);
        sor.push_back(std::move(u));
    }
    jelez();
}

void UzenetSor::figyelo(std::function<void()> f)
{
    std::lock_guard l(m);
    figyel = std::move(f);
}

void UzenetSor::jelez()
{
    // Copied under the lock and called after it: m is not recursive, so a listener that calls
    // vesz() at once would otherwise deadlock. A copy taken just before figyelo() replaces the
    // listener may still be called afterwards.
    std::function<void()> f;
    {
        std::lock_guard l(m);
        f = figyel;
    }
    if (f)
        f();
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
    zaras.clear();
}

void UzenetSor::zaro_lepes(const QString& miert)
{
    {
        std::lock_guard l(m);
        zaras = miert;
    }
    jelez();
}

QString UzenetSor::zaro_lepes() const
{
    std::lock_guard l(m);
    return zaras;
}

} // namespace varkonda
