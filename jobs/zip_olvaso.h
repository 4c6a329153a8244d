// What an archive of this program holds, for continuing it: the whole entries with the message
// each names, and where new entries can start. A closed archive is read from its central
// directory; one cut short by a kill or a power loss (no central directory) by walking its local
// headers and inflating every entry to find its end, up to the last whole one.
#pragma once

#include "jobs/zip_iro.h"

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace varkonda {

// The archive cannot be continued; what() is the reason for the user, in Hungarian. The file
// has not been changed.
class ZipOlvasHiba : public std::runtime_error {
public:
    explicit ZipOlvasHiba(const QString& ok) : std::runtime_error(ok.toStdString()) {}
};

struct ZipTartalom {
    std::vector<MeglevoBejegyzes> bejegyzesek; // in the archive's order
    std::uint64_t vege = 0;                    // where appending starts: after the last whole entry
    std::uint64_t fajl_meret = 0;
    bool kozponti = false;     // read from an intact central directory
    std::uint64_t eldobva = 0; // bytes of a cut entry (or a directory) after vege
};

// Reads the archive at utvonal without writing to it. Throws ZipOlvasHiba when it cannot be
// continued: not a ZIP, not made by this program, or nothing whole in it.
ZipTartalom zip_olvas(const QString& utvonal);

} // namespace varkonda
