// What an archive of this program holds, for continuing it: the whole entries with the message
// each names, and where new entries can start. A closed archive is read from its central
// directory; one cut short by a kill or a power loss (no central directory) by walking its local
// headers and inflating every entry to find its end, up to the last whole one.
#pragma once

#include "zip/zip_fajl.h"
#include "zip/zip_formatum.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace varkonda {

struct ZipTartalom {
    std::vector<MeglevoBejegyzes> bejegyzesek; // in the archive's order
    std::uint64_t vege = 0;                    // where appending starts: after the last whole entry
    std::uint64_t fajl_meret = 0;
    bool kozponti = false;     // read from an intact central directory
    std::uint64_t eldobva = 0; // bytes of a cut entry (or a directory) after vege
    // Damaged entries (a CRC, size or digest that does not match, a header that does not read)
    // left out: their messages are not counted as in the archive.
    std::uint64_t serult = 0;
    QStringList serult_nevek; // the names of those whose central directory record still reads
    // The webmail account its entries name (empty when none does: an archive written before
    // the account was recorded); tobb_fiok when they name more than one.
    QString fiok;
    bool tobb_fiok = false;
};

// Why an archive of fiok cannot be continued by the account bejelentkezve (the e-mail address
// of the sign-in): empty when it can (the same account, or one of them unknown).
QString idegen_fiok(const ZipTartalom& t, const QString& bejelentkezve);

// Reads the archive at utvonal without writing to it. Throws ZipOlvasHiba when it cannot be
// continued: not a ZIP, not made by this program, or nothing whole in it.
ZipTartalom zip_olvas(const QString& utvonal);

} // namespace varkonda
