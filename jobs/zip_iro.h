// A streaming ZIP writer: file entries only, deflate, Zip64 where sizes, offsets or the
// entry count need it. One entry is compressed straight into the output; nothing is buffered
// beyond zlib's window.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace varkonda {

// Where the archive's bytes go. irj() throws ZipHiba with the file system's description.
class Kimenet {
public:
    virtual ~Kimenet() = default;
    virtual void irj(const char* adat, size_t n) = 0;
    virtual void zar() = 0;
};

class ZipHiba : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file created (or replaced) at a path. Throws ZipHiba when it cannot be created.
std::unique_ptr<Kimenet> fajl_kimenet(const QString& utvonal);

class ZipIro {
public:
    explicit ZipIro(std::unique_ptr<Kimenet> ki, int szint = 6);
    // Closes the archive as far as possible (central directory included); never throws.
    ~ZipIro();

    // Writes one entry: name in UTF-8 (flag bit 11 set only for non-ASCII names), content
    // deflated, time as a local DOS timestamp.
    void hozzaad(const QString& nev, const QByteArray& tartalom,
                 const QDateTime& ido = QDateTime::currentDateTime());
    // Writes the central directory and closes the output. Throws ZipHiba.
    void zar();
    std::uint64_t bejegyzesek() const;

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
