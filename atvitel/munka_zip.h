#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "webmail/citromail_kliens.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace varkonda {

// Writes every message of every folder into one ZIP archive at cel_zip.
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit);
// The same with other settings for the fetching (tests, benchmarks).
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras);

// Where the archive's bytes go: the file, or a slower or failing disk put around it (tests).
using KimenetBurok = std::function<std::unique_ptr<Kimenet>(std::unique_ptr<Kimenet> fajl)>;
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras, const KimenetBurok& burok);

// Continues the archive at meglevo, which an earlier export left (closed, or cut short by a
// kill or a power loss): only the messages it lacks are downloaded and appended after its last
// whole entry. It takes the chosen name (meglevo without ".reszleges-XXXXXX" or
// " (részleges …)") only once it is complete. An archive that cannot be continued is refused
// with a "hiba" before anything is asked of the webmail, and not changed.
void munka_zip_folytat(CitromailKliens& kliens, const QString& meglevo, UzenetSor& q, const Esemeny& leallit,
                       const ForrasBeallitas& forras = {}, const KimenetBurok& burok = {});
// The name a continued archive takes once complete.
QString folytatott_cel(const QString& meglevo);

// What a stopped export left beside the path cel the user chose, for offering to continue it:
// its temporary files ("cel.reszleges-XXXXXX") and its partial archives
// ("cel-name (részleges YYYY-MM-DD HH-MM).zip"), the newest first. Nothing is opened.
QStringList folytathato_fajlok(const QString& cel);
// For each folder of the map (in its order): whether the archive holds every message of its list.
std::vector<bool> teljes_mappak(const ZipTartalom& t, const std::vector<ForrasMappa>& mappak);

// The name beside cel under which an archive that lacks messages, or whose run ended early, is
// kept: "mentes.zip" -> "mentes (részleges 2026-12-15 14-03).zip".
QString reszleges_nev(const QString& cel, const QDateTime& ido, int sorszam = 1);

} // namespace varkonda
