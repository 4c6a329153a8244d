#pragma once

#include "jobs/level_forras.h"
#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QString>

namespace varkonda {

// Writes every message of every folder into one ZIP archive at cel_zip.
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit);
// The same with other settings for the fetching (tests, benchmarks).
void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit,
               const ForrasBeallitas& forras);

} // namespace varkonda
