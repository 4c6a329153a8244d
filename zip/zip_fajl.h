// A ZIP file read back, as every reader of archives reads it: its central directory, a local
// header, an entry's deflated data inflated. Nothing here decides what an entry means; the
// reader for continuing an archive and the archive as a source of the transfer do.
#pragma once

#include "zip/zip_formatum.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

// The archive cannot be read (or, for zip_olvas(), continued); what() is the reason for the
// user, in Hungarian. The file has not been changed.
class ZipOlvasHiba : public std::runtime_error {
public:
    explicit ZipOlvasHiba(const QString& ok) : std::runtime_error(ok.toStdString()) {}
};

// A file opened for reading at any offset. Throws ZipOlvasHiba when it cannot be opened or read.
class ZipFajl {
public:
    // What a reader that goes through the file takes at once.
    static constexpr qint64 BLOKK = qint64(256) << 10;

    explicit ZipFajl(const QString& ut);
    // Up to n bytes at hely: fewer only at the end of the file.
    QByteArray olvas(std::uint64_t hely, qint64 n);
    std::uint64_t meret() const { return meret_; }

private:
    [[noreturn]] void hiba();
    QFile f;
    std::uint64_t meret_ = 0;
};

// One record of the central directory, the Zip64 field's values put in place of the fixed ones
// it stands for.
struct KozpontiRekord {
    unsigned jelzok = 0, modszer = 0;
    std::uint32_t crc = 0;
    std::uint64_t tomor = 0, meret = 0, hely = 0;
    QByteArray nev, extra;
};
struct KozpontiKonyvtar {
    std::uint64_t eleje = 0; // where the directory begins
    std::vector<KozpontiRekord> rekordok;
};
// The central directory at the end of the file (through the Zip64 end records where they are),
// every record of it; none when there is none that reads whole.
std::optional<KozpontiKonyvtar> kozponti_konyvtar(ZipFajl& f);

// A local header, whole.
struct HelyiFej {
    unsigned jelzok = 0, modszer = 0, ora = 0, datum = 0;
    std::uint32_t crc = 0;
    std::uint64_t tomor = 0, meret = 0; // the Zip64 field's, where the header points to it
    bool zip64 = false;                 // a Zip64 field of both sizes follows the name
    QByteArray nev, extra;
    std::uint64_t adat = 0; // where the data begins
};
// The local header at hely; none when the file ends inside it or no header begins there.
std::optional<HelyiFej> helyi_fej(ZipFajl& f, std::uint64_t hely);

// A deflate stream inflated: where it ended in the file, its sizes and the CRC-32 of what it
// gave.
struct Kibontva {
    std::uint64_t vege = 0;
    std::uint64_t tomor = 0, meret = 0;
    std::uint32_t crc = 0;
};
// Takes each inflated piece; false stops the inflating.
using KibontottDarab = std::function<bool(const char* adat, size_t n)>;
// Inflates the raw deflate stream that begins at adat, in blocks, handing each piece to darab
// where one is given. None when the file ends first, the data is no deflate stream, the stream
// needs more than hatar bytes of the file, or darab stops it.
std::optional<Kibontva> kibont(ZipFajl& f, std::uint64_t adat, const KibontottDarab& darab = {},
                               std::uint64_t hatar = std::numeric_limits<std::uint64_t>::max());

} // namespace varkonda
