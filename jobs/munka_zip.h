#pragma once

#include "jobs/level_forras.h"
#include "jobs/uzenet.h"
#include "jobs/zip_iro.h"
#include "webmail/citromail_kliens.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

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

// The name beside cel under which an archive that lacks messages is kept when a file already
// stands at cel: "mentes.zip" -> "mentes (részleges 2026-12-15 14-03).zip".
QString reszleges_nev(const QString& cel, const QDateTime& ido, int sorszam = 1);

} // namespace varkonda
