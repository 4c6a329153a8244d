/*
 * Writes ZIP archives entry by entry and supplies the POSIX file operations beneath them. For an
 * entry, kezd() puts out a local header with placeholder CRC and sizes, ir() sends the content
 * through deflate, and befejez() patches the header and files a compact record in lezart. zar()
 * turns those records into the central directory and the end records. The state in allapot
 * enforces this order, and poz tracks the end of the archive, from which entry offsets are taken.
 * A failure while an entry is being written closes the archive with the entries completed before
 * it, so nothing can be added afterwards.
 */
#include "zip/zip_iro.h"

#include "zip/puffer_kimenet.h"
#include "zip/zip_formatum.h"

#include <QFile>
#include <QFileInfo>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <string>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#endif

namespace varkonda {

namespace {

// The file layer of Windows is in fajl_win.cpp.
#ifndef _WIN32
// The system's own text stays in the description; the Hungarian part tells the user what to do
// about the usual cases.
QString rendszer_leiras(int hibakod)
{
    QString hu;
    switch (hibakod) {
    case ENOSPC:
        hu = QStringLiteral("Nincs elég szabad hely a lemezen.");
        break;
    case EDQUOT:
        hu = QStringLiteral("Elfogyott a lemezkvóta.");
        break;
    case EACCES:
    case EPERM:
        hu = QStringLiteral("Nincs jogosultság ide írni.");
        break;
    case ENOENT:
        hu = QStringLiteral("A megadott mappa nem létezik.");
        break;
    case ENOTDIR:
        hu = QStringLiteral("Az útvonal egyik tagja nem mappa.");
        break;
    case EISDIR:
        hu = QStringLiteral("Ezen a néven egy mappa van.");
        break;
    case EROFS:
        hu = QStringLiteral("A lemez csak olvasható.");
        break;
    case EFBIG:
        hu = QStringLiteral("A fájl túl nagy ehhez a lemezhez (a FAT32 lemezeken legfeljebb 4 GB lehet).");
        break;
    case ENAMETOOLONG:
        hu = QStringLiteral("Túl hosszú a fájl neve.");
        break;
    case EIO:
        hu = QStringLiteral("Írási hiba a lemezen.");
        break;
    default:
        break;
    }
    // An unlisted code leaves hu empty and yields the system's text alone; ENOSPC yields the
    // Hungarian sentence with the system's text in parentheses after it.
    const QString rendszer = QString::fromLocal8Bit(std::strerror(hibakod));
    return hu.isEmpty() ? rendszer : hu + QStringLiteral(" (") + rendszer + QLatin1Char(')');
}

// The error code is passed by value, so callers hand over errno directly, before another call can
// change it. The text in the exception is UTF-8.
[[noreturn]] void dob(int hibakod)
{
    throw ZipHiba(rendszer_leiras(hibakod).toStdString());
}

mode_t aktualis_umask()
{
    // The mask can only be read by setting it, hence the pair of calls that puts the old value
    // back. The static runs this once per process, so a later change of the mask is not noticed
    // here.
    static const mode_t m = [] {
        const mode_t u = ::umask(0);
        ::umask(u);
        return u;
    }();
    return m;
}

// The archive's file through POSIX calls; the buffering is PufferKimenet's.
class FajlKimenet final : public PufferKimenet {
public:
    explicit FajlKimenet(int fd) : fd(fd) {}
    // The descriptor is still open here only when lezar() has not run. It is then released without
    // a sync and without reporting an error.
    ~FajlKimenet() override
    {
        if (fd >= 0)
            ::close(fd);
    }

protected:
    void ir(std::uint64_t hely, const char* adat, size_t n, size_t& irva) override
    {
        // irva is the caller's variable and is kept current through the loop, so even when this
        // throws the caller knows how many bytes from adat reached the file.
        irva = 0;
        while (irva < n) {
            const ssize_t r = ::pwrite(fd, adat + irva, n - irva, off_t(hely + irva));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                dob(errno);
            }
            // A write that takes nothing sets no errno and would keep the loop going for ever, so
            // it is reported as a full disk.
            if (r == 0)
                dob(ENOSPC);
            irva += size_t(r);
        }
    }

    void olvas(std::uint64_t hely, char* ide, size_t n) override
    {
        size_t olvasva = 0;
        while (olvasva < n) {
            const ssize_t r = ::pread(fd, ide + olvasva, n - olvasva, off_t(hely + olvasva));
            if (r < 0 && errno == EINTR)
                continue;
            // A result of 0 is the end of the file before n bytes were read. It leaves errno
            // unset, so EIO stands in for it.
            if (r <= 0)
                dob(r < 0 ? errno : EIO);
            olvasva += size_t(r);
        }
    }

    void levag(std::uint64_t hely) override
    {
        while (::ftruncate(fd, off_t(hely)) != 0) {
            if (errno != EINTR)
                dob(errno);
        }
    }

    // Starts the write-back of the bytes from tol to ig and waits for what lies before tol, so
    // that unwritten data cannot pile up. With tol at 8 MiB and ig at 16 MiB, the second 8 MiB
    // start on their way and the first 8 MiB are waited for. sync_file_range() does not write the
    // file's metadata, so this does not replace the fsync() in lezar().
    bool lepes_lemezre(std::uint64_t tol, std::uint64_t ig) override
    {
        int r;
#ifdef __linux__
        while ((r = ::sync_file_range(fd, off_t(tol), off_t(ig - tol), SYNC_FILE_RANGE_WRITE)) != 0 && errno == EINTR) {
        }
        // With tol at 0 there is nothing earlier to wait for. The check also matters because a
        // length of 0 would mean the whole file to sync_file_range().
        if (r == 0 && tol > 0) {
            while ((r = ::sync_file_range(fd, 0, off_t(tol),
                                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                              SYNC_FILE_RANGE_WAIT_AFTER)) != 0 &&
                   errno == EINTR) {
            }
        }
#else
        (void)tol;
        (void)ig;
        while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
        }
#endif
        if (r == 0)
            return true;
        // These codes say that the file system or the kernel does not offer the operation, not
        // that data was lost, so the answer is false. Others, such as EIO or ENOSPC, are real
        // failures and are thrown.
        if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS && errno != EROFS && errno != ENOTSUP)
            dob(errno);
        return false;
    }

    void lezar(bool szinkron) override
    {
        int r = 0, hibakod = 0;
        if (szinkron) {
            while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
            }
            // Saved at once, because the close() below may overwrite errno. The value counts only
            // when r is not 0.
            hibakod = errno;
            if (r != 0 && (hibakod == EINVAL || hibakod == EROFS))
                r = 0; // a file system that cannot sync (a pipe, some network shares)
        }
        // A close() interrupted by a signal has still released the descriptor, and after a good
        // fsync the data is safe.
        if (::close(fd) != 0 && r == 0 && errno != EINTR) {
            r = -1;
            hibakod = errno;
        }
        // Cleared before the throw: the descriptor is gone whatever close() returned, and the
        // destructor must not close a number that may by then belong to another file.
        fd = -1;
        if (r != 0)
            dob(hibakod);
    }

    bool nyitva() const override
    {
        return fd >= 0;
    }

private:
    int fd;
};
#endif

using namespace zip;
constexpr unsigned VERZIO = 20; // deflate
constexpr unsigned VERZIO_ZIP64 = 45;
// Made on Unix, a regular file readable by all: an MS-DOS origin would make some extractors
// read the UTF-8 names as an OEM code page.
constexpr unsigned KESZITO_UNIX = 3 << 8;
// For an entry made on Unix, the upper 16 bits of the external attributes hold the file mode.
constexpr std::uint32_t FAJL_ATTR = std::uint32_t(0100644) << 16;
constexpr size_t KI_BLOKK = size_t(256) << 10;

// Packs a local time into the two 16-bit DOS fields, which hold seconds in steps of two and years
// from 1980. 14:35:50 becomes 14<<11 | 35<<5 | 25 = 29817, and 2024-03-15 becomes 44<<9 | 3<<5 |
// 15 = 22639. Times outside the range are clamped to its ends, and an invalid one gets the
// earliest date.
void dos_ido(const QDateTime& ido, unsigned& ora, unsigned& datum)
{
    QDateTime h = ido.toLocalTime();
    const QDate d = h.date();
    const QTime t = h.time();
    if (!h.isValid() || d.year() < 1980) {
        ora = 0;
        datum = (1 << 5) | 1; // 1980-01-01
        return;
    }
    // Seven bits hold the year, so 1980 + 127 = 2107 is the last one. The 29 in the time stands
    // for 58 seconds.
    if (d.year() > 2107) {
        ora = (23 << 11) | (59 << 5) | 29;
        datum = (127 << 9) | (12 << 5) | 31;
        return;
    }
    ora = unsigned(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    datum = unsigned((d.year() - 1980) << 9 | d.month() << 5 | d.day());
}

} // namespace

#ifndef _WIN32
AtmenetiFajl atmeneti_fajl(const QString& cel)
{
    // Beside the chosen file, so that taking its name is one rename on one file system.
    QByteArray minta = QFile::encodeName(cel) + ".reszleges-XXXXXX";
    int fd;
    do {
        // mkostemp() writes the unique letters over the X's in minta's own buffer, so afterwards
        // minta is the name of the file and is what gets returned.
        fd = ::mkostemp(minta.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // mkostemp() creates the file for its owner alone. The mode is widened next to what an
    // ordinary new file would get under the user's umask, since this file later becomes the
    // archive itself.
    if (fd < 0)
        dob(errno);
    ::fchmod(fd, 0644 & ~aktualis_umask());
    return {std::make_unique<FajlKimenet>(fd), QFile::decodeName(minta)};
}

bool klonoz(const QString& forras, const QString& cel)
{
#ifdef FICLONE
    const QByteArray f = QFile::encodeName(forras), c = QFile::encodeName(cel);
    const int be = ::open(f.constData(), O_RDONLY | O_CLOEXEC);
    if (be < 0)
        return false;
    // There is no O_CREAT here: the target must already exist. A failure at any step gives false
    // rather than an exception, so the caller can fall back to another way of copying.
    const int ki = ::open(c.constData(), O_WRONLY | O_CLOEXEC);
    const bool ok = ki >= 0 && ::ioctl(ki, FICLONE, be) == 0;
    if (ki >= 0)
        ::close(ki);
    ::close(be);
    return ok;
#else
    Q_UNUSED(forras);
    Q_UNUSED(cel);
    return false;
#endif
}

namespace {

// The new name is on the disk only once its folder is.
void mappa_szinkron(const QString& cel)
{
    // Errors are ignored on purpose: the rename has already happened, and throwing now would
    // report a failure for a file that already has its new name.
    const QByteArray mappa = QFile::encodeName(QFileInfo(cel).absolutePath());
    const int fd = ::open(mappa.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void veglegesit(const QString& atmeneti, const QString& cel)
{
    const QByteArray honnan = QFile::encodeName(atmeneti), hova = QFile::encodeName(cel);
    if (::rename(honnan.constData(), hova.constData()) != 0)
        dob(errno);
    mappa_szinkron(cel);
}

bool veglegesit_ha_szabad(const QString& atmeneti, const QString& cel)
{
    const QByteArray honnan = QFile::encodeName(atmeneti), hova = QFile::encodeName(cel);
    // Stays -1 where the system headers lack RENAME_NOREPLACE, which leads straight to the
    // fallback below.
    int r = -1;
#ifdef RENAME_NOREPLACE
    r = ::renameat2(AT_FDCWD, honnan.constData(), AT_FDCWD, hova.constData(), RENAME_NOREPLACE);
    if (r != 0 && errno == EEXIST)
        return false;
    // The codes let through here mean that the kernel or the file system does not know the flag;
    // they leave r nonzero and so select the fallback. Any other error is final.
    if (r != 0 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        dob(errno);
#endif
    if (r != 0) {
        // A file system that cannot refuse by itself: a look first, then the plain rename.
        struct stat st;
        // lstat() does not follow links, so a symbolic link whose target is gone also counts as a
        // name that is taken.
        if (::lstat(hova.constData(), &st) == 0)
            return false;
        if (::rename(honnan.constData(), hova.constData()) != 0)
            dob(errno);
    }
    mappa_szinkron(cel);
    return true;
}

std::unique_ptr<Kimenet> fajl_kimenet_folytat(const QString& utvonal)
{
    const QByteArray ut = QFile::encodeName(utvonal);
    int fd;
    do {
        // Without O_TRUNC and O_CREAT the existing content survives and a missing file is an
        // error. Read access is needed as well, because olvas() reads through the same descriptor.
        fd = ::open(ut.constData(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        dob(errno);
    return std::make_unique<FajlKimenet>(fd);
}

std::unique_ptr<Kimenet> fajl_kimenet(const QString& utvonal)
{
    const QByteArray ut = QFile::encodeName(utvonal);
    int fd;
    do {
        fd = ::open(ut.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        dob(errno);
    return std::make_unique<FajlKimenet>(fd);
}
#endif

struct ZipIro::Belso {
    struct Bejegyzes {
        QByteArray nev;
        bool utf8 = false;
        unsigned ora = 0, datum = 0;
        std::uint32_t crc = 0;
        std::uint64_t tomor = 0, meret = 0, hely = 0;
        bool zip64_helyi = false; // the local header carries Zip64 sizes
        // The same bytes go into the local header and into the central directory.
        QByteArray sajat;         // the private field, whole; empty: none
        // Offset of the private field within the local extra data: 20 behind a Zip64 field,
        // otherwise 0.
        std::uint16_t sajat_hely = 0;
    };
    enum class Allapot { Nyitott, Bejegyzesben, Zarva };

    std::unique_ptr<Kimenet> ki;
    int szint;
    // zlib's internal state points back to this structure, so it must not change its address after
    // deflateInit2(). Belso lives on the heap and is never copied.
    z_stream z{};
    bool z_inditva = false;
    std::vector<unsigned char> blokk;
    // Counts the bytes handed to ki, whether or not they have reached the disk. The next local
    // header and the central directory begin here.
    std::uint64_t poz = 0; // end of what has been written
    // The finished entries, kept for the central directory as fixed-size records in blocks
    // that never move. The names are read back from the local headers when the output can do
    // that, so that a large archive costs a few dozen bytes per entry; otherwise they are kept
    // one after the other in memory.
    struct Tomor {
        std::uint64_t tomor, meret, hely;
        std::uint32_t crc;
        std::uint16_t nev_hossz, ora, datum;
        std::uint8_t jelzok;                   // 1: UTF-8 name, 2: Zip64 sizes in the local header
        std::uint16_t sajat_hely, sajat_hossz; // the private field in the local extra
    };
    std::deque<Tomor> lezart;
    std::vector<bool> elhagyott; // by the index in lezart; shorter: the rest are kept
    // Number of true values in elhagyott, kept so that the entry count needs no walk through the
    // vector.
    std::uint64_t elhagyott_db = 0;
    // Used only when the output cannot read back: for each record of lezart, in the same order,
    // the name and then the private field, with no separators. The lengths in the records are the
    // only way to find the boundaries.
    std::string nevek;
    Bejegyzes most;
    std::uint64_t meret_felso = 0;
    Allapot allapot = Allapot::Nyitott;
    // Becomes true only after the central directory was written and the output closed without an
    // error.
    bool olvashato = false;

    // The version an extractor needs. An offset above the limit calls for 45 even when the entry
    // itself is small, because its central record then carries a Zip64 field.
    static unsigned verzio(const Bejegyzes& b)
    {
        return b.zip64_helyi || b.tomor > ZIP64_HATAR || b.meret > ZIP64_HATAR || b.hely > ZIP64_HATAR ? VERZIO_ZIP64
                                                                                                       : VERZIO;
    }

    void irj(const void* adat, size_t n)
    {
        ki->irj(static_cast<const char*>(adat), n);
        // Advanced only after the output has accepted the bytes, so an exception leaves poz at the
        // last successful end.
        poz += n;
    }

    // Output of deflate up to the point where it wants more input (or has finished).
    void tomorit(int mod)
    {
        int r;
        do {
            z.next_out = blokk.data();
            z.avail_out = uInt(blokk.size());
            r = deflate(&z, mod);
            // Z_BUF_ERROR is not a failure here: it only says that no progress was possible, as
            // when the previous round filled the block exactly and nothing was left. Such a round
            // gives n = 0, and the loop ends.
            if (r == Z_STREAM_ERROR)
                throw std::logic_error("deflate");
            const size_t n = blokk.size() - z.avail_out;
            if (n) {
                irj(blokk.data(), n);
                most.tomor += n;
            }
        } while (z.avail_out == 0 || (mod == Z_FINISH && r != Z_STREAM_END));
    }

    // Writes one central record for each kept entry and then the end records, starting at poz.
    // With no entries it still writes an end record, which makes a valid empty archive.
    void kozponti_konyvtar()
    {
        const std::uint64_t kk_eleje = poz;
        std::size_t nev_eleje = 0;
        const bool visszaolvas = ki->visszaolvashato();
        for (std::size_t ti = 0; ti < lezart.size(); ++ti) {
            const Tomor& t = lezart[ti];
            if (ti < elhagyott.size() && elhagyott[ti]) {
                // The bytes of an entry left out are still in nevek, so they must be stepped over;
                // otherwise every later entry would get the wrong name.
                if (!visszaolvas)
                    nev_eleje += std::size_t(t.nev_hossz) + t.sajat_hossz;
                continue;
            }
            Bejegyzes b;
            if (visszaolvas) {
                // The fixed part of a local header is 30 bytes, with the name right behind it and
                // the extra data after that. For an entry at 1000 with a 12-byte name and a Zip64
                // field, the name is at 1030 and the private field at 1000 + 30 + 12 + 20 = 1062.
                b.nev.resize(t.nev_hossz);
                ki->visszaolvas(t.hely + 30, b.nev.data(), t.nev_hossz);
                b.sajat.resize(t.sajat_hossz);
                if (t.sajat_hossz)
                    ki->visszaolvas(t.hely + 30 + t.nev_hossz + t.sajat_hely, b.sajat.data(), t.sajat_hossz);
            } else {
                // fromRawData() does not copy: b points into nevek, which must not be changed
                // while b is in use.
                b.nev = QByteArray::fromRawData(nevek.data() + nev_eleje, t.nev_hossz);
                nev_eleje += t.nev_hossz;
                b.sajat = QByteArray::fromRawData(nevek.data() + nev_eleje, t.sajat_hossz);
                nev_eleje += t.sajat_hossz;
            }
            b.utf8 = t.jelzok & 1;
            b.zip64_helyi = t.jelzok & 2;
            b.ora = t.ora;
            b.datum = t.datum;
            b.crc = t.crc;
            b.tomor = t.tomor;
            b.meret = t.meret;
            b.hely = t.hely;
            const bool nagy_meret = b.tomor > ZIP64_HATAR || b.meret > ZIP64_HATAR;
            const bool nagy_hely = b.hely > ZIP64_HATAR;
            Rekord extra;
            // This Zip64 field holds only the values replaced by TELE32 in the record, in the
            // order size, compressed size, offset. The two sizes go together even if one would
            // fit: large sizes give 16 bytes, a large offset 8, both 24. It is decided anew from
            // the final values, so an entry with Zip64 room in its local header may have none
            // here.
            if (nagy_meret || nagy_hely) {
                extra.u16(ZIP64_EXTRA).u16((nagy_meret ? 16 : 0) + (nagy_hely ? 8 : 0));
                if (nagy_meret)
                    extra.u64(b.meret).u64(b.tomor);
                if (nagy_hely)
                    extra.u64(b.hely);
            }
            extra.bajtok(b.sajat);
            const unsigned v = verzio(b);
            Rekord r;
            r.u32(KOZPONTI_SIG)
                .u16(KESZITO_UNIX | v)
                .u16(v)
                .u16(b.utf8 ? NYELV_BIT : 0)
                .u16(DEFLATE)
                .u16(b.ora)
                .u16(b.datum)
                .u32(b.crc)
                .u32(nagy_meret ? TELE32 : b.tomor)
                .u32(nagy_meret ? TELE32 : b.meret)
                .u16(unsigned(b.nev.size()))
                .u16(unsigned(extra.b.size()))
                .u16(0)
                .u16(0)
                .u16(0)
                .u32(FAJL_ATTR)
                .u32(nagy_hely ? TELE32 : b.hely)
                .bajtok(b.nev)
                .bajtok(extra.b);
            irj(r.b.constData(), size_t(r.b.size()));
        }
        const std::uint64_t kk_meret = poz - kk_eleje;
        const std::uint64_t db = lezart.size() - elhagyott_db;
        const bool zip64 = db > BEJEGYZES_HATAR || kk_eleje > ZIP64_HATAR || kk_meret > ZIP64_HATAR;
        Rekord veg;
        if (zip64) {
            // The Zip64 end record is the first thing in veg, so it will land at the present poz,
            // and the locator behind it points there. The 44 is the record's length without its
            // signature and the length field itself: 2 + 2 + 4 + 4 + 4 × 8.
            const std::uint64_t rekord_hely = poz;
            veg.u32(ZIP64_VEG_SIG)
                .u64(44)
                .u16(VERZIO_ZIP64)
                .u16(VERZIO_ZIP64)
                .u32(0)
                .u32(0)
                .u64(db)
                .u64(db)
                .u64(kk_meret)
                .u64(kk_eleje);
            veg.u32(ZIP64_MUTATO_SIG).u32(0).u64(rekord_hely).u32(1);
        }
        const unsigned db16 = db > BEJEGYZES_HATAR ? 0xFFFF : unsigned(db);
        veg.u32(VEG_SIG)
            .u16(0)
            .u16(0)
            .u16(db16)
            .u16(db16)
            .u32(kk_meret > ZIP64_HATAR ? TELE32 : kk_meret)
            .u32(kk_eleje > ZIP64_HATAR ? TELE32 : kk_eleje)
            .u16(0);
        irj(veg.b.constData(), size_t(veg.b.size()));
    }

    // Ends the archive with the completed entries. vissza: where the unfinished part begins,
    // which is cut off first; this also gives a full disk back the room that part took.
    void lezar(std::uint64_t vissza)
    {
        // Set before anything can fail, so that neither hiba_utan() nor the destructor tries to
        // close the archive a second time.
        allapot = Allapot::Zarva;
        try {
            if (vissza != poz) {
                ki->csonkit(vissza);
                poz = vissza;
            }
            kozponti_konyvtar();
            ki->zar();
            olvashato = true;
        } catch (...) {
            // The output has to be released even if the directory could not be written. A second
            // failure is swallowed, so that the caller sees the first one.
            try {
                ki->zar();
            } catch (...) {
            }
            throw;
        }
    }

    // After a failure inside an entry: keep what is whole, as far as the output allows.
    void hiba_utan()
    {
        if (allapot == Allapot::Zarva)
            return;
        try {
            // Errors are dropped because the callers are already passing on the original
            // exception, or are the destructor. olvashato() tells whether the closing succeeded.
            lezar(allapot == Allapot::Bejegyzesben ? most.hely : poz);
        } catch (...) {
        }
    }
};

ZipIro::ZipIro(std::unique_ptr<Kimenet> ki, int szint) : d(std::make_unique<Belso>())
{
    d->ki = std::move(ki);
    d->szint = szint;
    d->blokk.resize(KI_BLOKK);
    // Negative window bits select raw deflate, without zlib's header and checksum: ZIP stores the
    // CRC in its own headers.
    if (deflateInit2(&d->z, szint, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    d->z_inditva = true;
}

ZipIro::~ZipIro()
{
    // Errors are lost on this path; a caller who needs to know whether the archive is complete
    // calls zar() first.
    if (d->allapot != Belso::Allapot::Zarva)
        d->hiba_utan();
    if (d->z_inditva)
        deflateEnd(&d->z);
}

void ZipIro::hozzaad(const QString& nev, const QByteArray& tartalom, const QDateTime& ido)
{
    kezd(nev, std::uint64_t(tartalom.size()), ido);
    ir(tartalom.constData(), size_t(tartalom.size()));
    befejez();
}

ZipIro::ZipIro(std::unique_ptr<Kimenet> ki, const std::vector<MeglevoBejegyzes>& meglevo, std::uint64_t vege, int szint)
    : ZipIro(std::move(ki), szint)
{
    const bool visszaolvas = d->ki->visszaolvashato();
    for (const MeglevoBejegyzes& m : meglevo) {
        if (m.nev.size() > 0xFFFF || m.sajat.size() > 0xFFFF)
            throw std::invalid_argument("ZIP entry too long");
        if (!visszaolvas) {
            // Name first, then private field, as in befejez(): kozponti_konyvtar() relies on this
            // order.
            d->nevek.append(m.nev.constData(), std::size_t(m.nev.size()));
            d->nevek.append(m.sajat.constData(), std::size_t(m.sajat.size()));
        }
        d->lezart.push_back({m.tomor, m.meret, m.hely, m.crc, std::uint16_t(m.nev.size()), m.ora, m.datum,
                             std::uint8_t((m.utf8 ? 1 : 0) | (m.zip64_helyi ? 2 : 0)), m.sajat_hely,
                             std::uint16_t(m.sajat.size())});
    }
    // From here on the archive is ours: a failure closes it with the entries listed above.
    try {
        d->ki->csonkit(vege);
    } catch (...) {
        // The delegated constructor has finished, so the destructor runs when this exception
        // leaves. The closed state keeps it from writing a central directory.
        d->allapot = Belso::Allapot::Zarva; // nothing to close: the file is as it was, but cut
        try {
            d->ki->zar();
        } catch (...) {
        }
        throw;
    }
    d->poz = vege;
}

void ZipIro::hozzaad(const QString& nev, const QByteArray& tartalom, const Azonosito& az, const QDateTime& ido)
{
    kezd(nev, std::uint64_t(tartalom.size()), &az, ido);
    ir(tartalom.constData(), size_t(tartalom.size()));
    befejez();
}

void ZipIro::kezd(const QString& nev, std::uint64_t meret_felso, const QDateTime& ido)
{
    kezd(nev, meret_felso, nullptr, ido);
}

// Starts an entry at poz. The checks at the top throw before any state changes, so after a name
// that is too long the archive can still take other entries; a failed write of the header, in
// contrast, closes it.
void ZipIro::kezd(const QString& nev, std::uint64_t meret_felso, const Azonosito* az, const QDateTime& ido)
{
    if (d->allapot != Belso::Allapot::Nyitott)
        throw std::logic_error("ZipIro::kezd: no entry can start now");
    Belso::Bejegyzes b;
    b.nev = nev.toUtf8();
    if (b.nev.size() > 0xFFFF)
        throw std::invalid_argument("ZIP entry name too long");
    // The cast is needed where char is signed: the bytes of "é", 0xC3 and 0xA9, would otherwise be
    // negative and never reach 0x80.
    b.utf8 = std::any_of(b.nev.cbegin(), b.nev.cend(), [](char c) { return uchar(c) >= 0x80; });
    dos_ido(ido, b.ora, b.datum);
    b.hely = d->poz;
    // Incompressible content comes out slightly larger than it went in.
    b.zip64_helyi = meret_felso > ZIP64_HATAR || deflateBound(&d->z, uLong(meret_felso)) > ZIP64_HATAR;
    // The Zip64 field comes first: befejez() patches its sizes at a fixed place.
    if (az) {
        b.sajat = sajat_extra(*az);
        // The Zip64 field takes 2 bytes of identifier, 2 of length and two 8-byte sizes, 20 in
        // all.
        b.sajat_hely = b.zip64_helyi ? 20 : 0;
    }

    Rekord r;
    r.u32(HELYI_SIG)
        .u16(Belso::verzio(b))
        .u16(b.utf8 ? NYELV_BIT : 0)
        .u16(DEFLATE)
        .u16(b.ora)
        .u16(b.datum)
        .u32(0) // crc and sizes follow once the content has gone through
        .u32(b.zip64_helyi ? TELE32 : 0)
        .u32(b.zip64_helyi ? TELE32 : 0)
        .u16(unsigned(b.nev.size()))
        .u16(unsigned((b.zip64_helyi ? 20 : 0) + b.sajat.size()))
        .bajtok(b.nev);
    if (b.zip64_helyi)
        r.u16(ZIP64_EXTRA).u16(16).u64(0).u64(0);
    r.bajtok(b.sajat);

    d->most = std::move(b);
    d->meret_felso = meret_felso;
    d->allapot = Belso::Allapot::Bejegyzesben;
    // One deflate stream serves all the entries. The reset keeps its memory and compression level
    // but drops the history, so that each entry can be inflated on its own.
    deflateReset(&d->z);
    try {
        d->irj(r.b.constData(), size_t(r.b.size()));
    } catch (...) {
        d->hiba_utan();
        throw;
    }
}

void ZipIro::ir(const char* adat, size_t n)
{
    if (d->allapot != Belso::Allapot::Bejegyzesben)
        throw std::logic_error("ZipIro::ir: no entry is open");
    if (n == 0)
        return; // crc32 of a null buffer would restart the checksum
    try {
        // The bound decided whether the header has Zip64 room, so it must hold. Going beyond it
        // closes the archive without this entry, like a failure of the output.
        if (d->most.meret + n > d->meret_felso)
            throw std::logic_error("ZipIro::ir: more content than announced");
        d->most.crc = std::uint32_t(crc32_z(d->most.crc, reinterpret_cast<const Bytef*>(adat), n));
        d->most.meret += n;
        while (n > 0) {
            // avail_in is a 32-bit number, so larger buffers are fed in pieces: 2.5 GiB goes in as
            // 1, 1 and 0.5 GiB. tomorit() returns only once a piece is used up, so next_in can be
            // set afresh.
            const size_t darab = std::min<size_t>(n, size_t(1) << 30);
            d->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(adat));
            d->z.avail_in = uInt(darab);
            d->tomorit(Z_NO_FLUSH);
            adat += darab;
            n -= darab;
        }
    } catch (...) {
        d->hiba_utan();
        throw;
    }
}

void ZipIro::befejez()
{
    if (d->allapot != Belso::Allapot::Bejegyzesben)
        throw std::logic_error("ZipIro::befejez: no entry is open");
    Belso::Bejegyzes& b = d->most;
    try {
        d->z.next_in = nullptr;
        d->z.avail_in = 0;
        d->tomorit(Z_FINISH);
        // Without a Zip64 field the header has no place for such sizes. The exception makes
        // hiba_utan() cut the entry off.
        if (!b.zip64_helyi && (b.tomor > ZIP64_HATAR || b.meret > ZIP64_HATAR))
            throw std::logic_error("ZipIro: entry outgrew its local header");
        Rekord r;
        r.u32(b.crc).u32(b.zip64_helyi ? TELE32 : b.tomor).u32(b.zip64_helyi ? TELE32 : b.meret);
        // The CRC is at offset 14 of the local header, followed by the compressed and the original
        // size, 12 bytes together. By the contract of irj_ide() the data is on the medium first,
        // so an interrupted run leaves a header that visibly does not match its data.
        d->ki->irj_ide(b.hely + 14, r.b.constData(), size_t(r.b.size()));
        if (b.zip64_helyi) {
            Rekord e;
            e.u64(b.meret).u64(b.tomor);
            // Skips the fixed header, the name and the 4 bytes of identifier and length. The order
            // in this field is the reverse of the header's: original size first, then compressed.
            d->ki->irj_ide(b.hely + 30 + std::uint64_t(b.nev.size()) + 4, e.b.constData(), size_t(e.b.size()));
        }
    } catch (...) {
        d->hiba_utan();
        throw;
    }
    if (!d->ki->visszaolvashato()) {
        d->nevek.append(b.nev.constData(), std::size_t(b.nev.size()));
        d->nevek.append(b.sajat.constData(), std::size_t(b.sajat.size()));
    }
    d->lezart.push_back({b.tomor, b.meret, b.hely, b.crc, std::uint16_t(b.nev.size()), std::uint16_t(b.ora),
                         std::uint16_t(b.datum), std::uint8_t((b.utf8 ? 1 : 0) | (b.zip64_helyi ? 2 : 0)), b.sajat_hely,
                         std::uint16_t(b.sajat.size())});
    d->most = {};
    d->allapot = Belso::Allapot::Nyitott;
}

void ZipIro::zar()
{
    // A repeated call does nothing, even if the first closing failed; olvashato() gives the
    // outcome.
    if (d->allapot == Belso::Allapot::Zarva)
        return;
    // An entry still open is discarded from its local header on, not finished.
    const std::uint64_t vissza = d->allapot == Belso::Allapot::Bejegyzesben ? d->most.hely : d->poz;
    d->lezar(vissza);
}

std::uint64_t ZipIro::bejegyzesek() const
{
    return d->lezart.size() - d->elhagyott_db;
}

// Must be called before zar(), since the marks are read only while the central directory is
// written. Marking the same entry twice counts once.
void ZipIro::elhagy(std::uint64_t i)
{
    if (i >= d->lezart.size())
        throw std::out_of_range("ZipIro::elhagy");
    // Grows only as far as needed: marking entry 5 first makes six values, with 0 to 4 false.
    if (d->elhagyott.size() <= i)
        d->elhagyott.resize(std::size_t(i) + 1);
    if (!d->elhagyott[std::size_t(i)])
        ++d->elhagyott_db;
    d->elhagyott[std::size_t(i)] = true;
}

bool ZipIro::olvashato() const
{
    return d->olvashato;
}

} // namespace varkonda
