// A streaming ZIP writer: file entries only, deflate, Zip64 where sizes, offsets or the
// entry count need it. One entry is compressed straight into the output; nothing is buffered
// beyond zlib's window and one output block.
#pragma once

#include "zip/zip_formatum.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace varkonda {

// A failure of the output. what() is the file system's description, in a form for the user.
class ZipHiba : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the archive's bytes go. Every operation throws ZipHiba when the output fails.
// After a failure the writer still calls csonkit() and zar(): a full disk may have room again
// once the partial entry is cut off.
class Kimenet {
public:
    virtual ~Kimenet() = default;
    // Appends at the end of what has been written.
    virtual void irj(const char* adat, size_t n) = 0;
    // Overwrites n bytes at hely, inside what has been written; everything appended before
    // is on the medium when this returns.
    virtual void irj_ide(std::uint64_t hely, const char* adat, size_t n) = 0;
    // Drops everything from hely on; later irj() calls append at hely.
    virtual void csonkit(std::uint64_t hely) = 0;
    // Puts everything on the medium and releases it. Releases it even when that fails.
    virtual void zar() = 0;
    // Whether the output can read back what has been written: the writer then keeps no entry
    // names in memory, and reads them back for the central directory.
    virtual bool visszaolvashato() const { return false; }
    // Reads n bytes at hely back from what has been written; only for an output that can.
    virtual void visszaolvas(std::uint64_t /*hely*/, char* /*ide*/, size_t /*n*/)
    {
        throw std::logic_error("Kimenet::visszaolvas: this output cannot read back");
    }
};

// A file created (or replaced) at a path. Throws ZipHiba when it cannot be created.
std::unique_ptr<Kimenet> fajl_kimenet(const QString& utvonal);
// An existing file opened for writing, nothing cut yet (the writer cuts where it continues).
// Throws ZipHiba.
std::unique_ptr<Kimenet> fajl_kimenet_folytat(const QString& utvonal);

// A new file of a unique name beside cel ("cel.reszleges-XXXXXX"), for an archive that takes
// cel's name only once it is complete. Throws ZipHiba.
struct AtmenetiFajl {
    std::unique_ptr<Kimenet> ki;
    QString utvonal;
};
AtmenetiFajl atmeneti_fajl(const QString& cel);
// Makes the file at cel (an empty one just created) a copy-on-write clone of forras, where the
// file system offers one (FICLONE on Linux: Btrfs, XFS): no byte is copied, and the two share
// their blocks until one of them is written. False where it cannot; nothing is changed then.
bool klonoz(const QString& forras, const QString& cel);
// Gives the closed file at atmeneti the name cel, replacing what stood there. Throws ZipHiba.
void veglegesit(const QString& atmeneti, const QString& cel);
// The same, but a file at cel stays as it was: false then, and atmeneti keeps its name.
bool veglegesit_ha_szabad(const QString& atmeneti, const QString& cel);

class ZipIro {
public:
    // Sizes and offsets above this are written in Zip64 form.
    static constexpr std::uint64_t ZIP64_HATAR = 0x7FFFFFFF;
    // More entries than this need the Zip64 end records.
    static constexpr std::uint64_t BEJEGYZES_HATAR = 0xFFFF;

    explicit ZipIro(std::unique_ptr<Kimenet> ki, int szint = 6);
    // Continues an archive: what follows vege (a central directory, a cut entry) is cut off,
    // new entries go there, and the central directory lists meglevo first. The bytes before
    // vege are not written.
    ZipIro(std::unique_ptr<Kimenet> ki, const std::vector<MeglevoBejegyzes>& meglevo, std::uint64_t vege,
           int szint = 6);
    // Closes the archive as far as possible (central directory included, an unfinished entry
    // dropped); never throws.
    ~ZipIro();
    ZipIro(const ZipIro&) = delete;
    ZipIro& operator=(const ZipIro&) = delete;

    // Writes one entry: name in UTF-8 (flag bit 11 set only for non-ASCII names), content
    // deflated, time as a local DOS timestamp.
    void hozzaad(const QString& nev, const QByteArray& tartalom, const QDateTime& ido = QDateTime::currentDateTime());

    // The same in pieces, for content that is not in memory at once. meret_felso bounds the
    // content's size; it decides whether the local header gets room for Zip64 sizes.
    void kezd(const QString& nev, std::uint64_t meret_felso, const QDateTime& ido = QDateTime::currentDateTime());
    // The same with the private field that names the message.
    void hozzaad(const QString& nev, const QByteArray& tartalom, const Azonosito& az,
                 const QDateTime& ido = QDateTime::currentDateTime());
    void kezd(const QString& nev, std::uint64_t meret_felso, const Azonosito* az, const QDateTime& ido);
    void ir(const char* adat, size_t n);
    void befejez();

    // Writes the central directory and closes the output. Throws ZipHiba.
    void zar();

    // Leaves the i-th entry (in the order of the central directory: those of the continued
    // archive first) out of the central directory: its bytes stay, listed by nothing.
    void elhagy(std::uint64_t i);
    // Entries completed so far: these are in the archive once it is closed.
    std::uint64_t bejegyzesek() const;
    // After a failure of the output: whether the archive could still be closed with every
    // completed entry, so that it is readable.
    bool olvashato() const;

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
