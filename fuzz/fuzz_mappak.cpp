// The mail page's folder list: the names in "mailboxes_list" with their escapes, the fallbacks,
// and the folder settings page.
#include "webmail/citromail_kliens.h"
#include "alap/tisztit.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace varkonda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString oldal = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // A malformed escape is refused with an error, never read past.
    try {
        (void)escape_dekodol(oldal);
    } catch (const std::runtime_error&) {
    }

    QStringList azonositok;
    try {
        azonositok = mappa_azonositok(oldal);
    } catch (const std::runtime_error&) {
        // a lapsed session (MunkamenetLejart) or a malformed escape
        return 0;
    }
    if (azonositok.isEmpty())
        std::abort(); // the default list stands in for a page that names none

    // Every folder gets a usable name.
    for (const Mappa& m : mappa_terkep(azonositok))
        if (m.nev.isEmpty() || m.nev.contains(u'/'))
            std::abort();
    (void)virtualis_mappak(oldal, azonositok);
    (void)levelezo_oldal(oldal);
    (void)beallitas_mappak(oldal);
    for (const QString& id : azonositok) {
        try {
            (void)mappa_url(id);
        } catch (const std::runtime_error&) {
            // an id with a lone surrogate
        }
    }
    return 0;
}
