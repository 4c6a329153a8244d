#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "atvitel/zip_archivum.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "webmail/citromail_kliens.h"

#include <QString>
#include <vector>

namespace varkonda {

// Writes every message of every folder into one ZIP archive at cel_zip.
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit);
// The same with other settings for the fetching (tests, benchmarks).
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras);
// The same with the archive's bytes going through burok.
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras, const KimenetBurok& burok);

// Continues the archive at meglevo, which an earlier export left (closed, or cut short by a
// kill or a power loss): only the messages it lacks are downloaded and appended after its last
// whole entry. It takes the chosen name (meglevo without ".reszleges-XXXXXX" or
// " (részleges …)") only once it is complete. An archive that cannot be continued is refused
// with a "hiba" before anything is asked of the webmail, and not changed.
void munka_zip_folytat(CitromailKliens& kliens, const QString& meglevo, UzenetSor& q, const Esemeny& leallit,
                       const ForrasBeallitas& forras = {}, const KimenetBurok& burok = {});
// For each folder of the map (in its order): whether the archive holds every message of its list.
std::vector<bool> teljes_mappak(const ZipTartalom& t, const std::vector<ForrasMappa>& mappak);

} // namespace varkonda
