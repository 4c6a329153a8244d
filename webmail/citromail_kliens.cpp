#include "webmail/citromail_kliens.h"

namespace varkonda {
MunkamenetLejart::MunkamenetLejart() : std::runtime_error(LEJART_SZOVEG) {}
CitromailKliens::CitromailKliens(KliensBeallitas beallitas) : b(std::move(beallitas)) {}
} // namespace varkonda
