/*
 * Runs a job and turns what it throws into one message on the queue. The handler in biztonsagos
 * does not look at the exception itself: kivetel_szoveg rethrows it to sort it by type.
 */
#include "atvitel/futtato.h"

#include <QUrl>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace varkonda {

namespace {

// The readable C++ name of the exception in flight ("std::runtime_error"), for the rare error
// that has no description of its own.
QString kivetel_fajta()
{
    // Null when no C++ exception is being handled, so this has to be called from within a handler.
    const std::type_info* t = abi::__cxa_current_exception_type();
    if (!t)
        return QStringLiteral("ismeretlen");
    int allapot = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
    // the mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> nev(abi::__cxa_demangle(t->name(), nullptr, nullptr, &allapot), std::free);
    return QString::fromUtf8(allapot == 0 && nev ? nev.get() : t->name());
}

} // namespace

QString kivetel_szoveg()
{
    try {
        // Without an exception in flight this rethrow would end the program through
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        const QString leiras = QString::fromUtf8(e.what());
        return leiras.isEmpty() ? QStringLiteral("Váratlan hiba: ") + kivetel_fajta() : leiras;
    } catch (...) {
        return QStringLiteral("Váratlan hiba: ") + kivetel_fajta();
    }
}

void biztonsagos(const std::function<void()>& fn, UzenetSor& q)
{
    try {
        fn();
    } catch (...) {
        q.tesz(Uzenet::hiba(kivetel_szoveg()));
    }
}

QString URES_UZENET(const QString& base)
{
    // Just the host of base is shown, without scheme, port or path.
    return QStringLiteral("Egyetlen mappában sem található levél.\n\nHa a webes felületen (") + QUrl(base).host() +
           QStringLiteral(") látod a leveleidet, akkor valószínűleg megváltozott a citromail felülete, és az "
                          "alkalmazás frissítésre szorul. Kérlek jelezd a készítőnek.");
}

} // namespace varkonda
