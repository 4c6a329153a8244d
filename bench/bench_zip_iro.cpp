// The ZIP writer alone against zlib's own deflate at the same level on the same bytes.
//
//   bench_zip_iro --korpusz DIR --ki DIR [--korok N]
//
// Every file under the corpus folder is read into memory first (a message each). Each round
// writes the whole corpus twice, in alternating order: once as a ZIP archive through ZipIro,
// once as raw deflate streams (one per message, level 6, the same window and memory level)
// through a 1 MiB buffer into a plain file. Both outputs go to files in the same folder, so
// both pay the same for the page cache. One "KOR" line per round with the wall time and the
// thread's CPU time of each pass (the latter drifts less on a shared machine), then "EREDMENY".
//
// A third pass in each round runs the same writer over an output of this driver's own that
// patches a finished entry's sizes inside its buffer when they are still there, instead of
// flushing the buffer and writing them in place: it shows what the file output's two system
// calls per entry cost.
#include "bench/kozos.h"
#include "zip/zip_iro.h"

#include <QDirIterator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace varkonda;
using namespace varkonda::bench;

namespace {

struct Level {
    QString nev;
    QByteArray tartalom;
};

// Like the program's file output, but a patch that falls inside the unwritten buffer is made there.
class FoltozoKimenet final : public Kimenet {
public:
    explicit FoltozoKimenet(const QString& ut)
        : fd(::open(QFile::encodeName(ut).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (fd < 0)
            throw ZipHiba("open");
        puffer.reserve(PUFFER);
    }
    ~FoltozoKimenet() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    void irj(const char* adat, size_t n) override
    {
        if (puffer.size() + n > PUFFER)
            urit();
        if (n >= PUFFER) {
            ir_ide(eleje, adat, n);
            eleje += n;
            return;
        }
        puffer.insert(puffer.end(), adat, adat + n);
    }
    void irj_ide(std::uint64_t hely, const char* adat, size_t n) override
    {
        if (hely >= eleje && hely + n <= eleje + puffer.size()) {
            std::memcpy(puffer.data() + (hely - eleje), adat, n);
            return;
        }
        urit();
        ir_ide(hely, adat, n);
    }
    void csonkit(std::uint64_t hely) override
    {
        urit();
        eleje = hely;
        if (::ftruncate(fd, off_t(hely)) != 0)
            throw ZipHiba("ftruncate");
    }
    void zar() override
    {
        urit();
        ::close(fd);
        fd = -1;
    }

private:
    static constexpr size_t PUFFER = size_t(1) << 20;
    void urit()
    {
        ir_ide(eleje, puffer.data(), puffer.size());
        eleje += puffer.size();
        puffer.clear();
    }
    void ir_ide(std::uint64_t hely, const char* adat, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::pwrite(fd, adat, n, off_t(hely));
            if (r <= 0)
                throw ZipHiba("pwrite");
            adat += r;
            hely += std::uint64_t(r);
            n -= size_t(r);
        }
    }
    int fd;
    std::vector<char> puffer;
    std::uint64_t eleje = 0;
};

// Wall time and the thread's CPU time (user and system) of one pass.
struct Ido {
    double fal = 0, cpu = 0;
};

Ido zip_iro_kor(const std::vector<Level>& korpusz, const QString& cel, qint64& kimeret, bool foltozo = false)
{
    static const QDateTime ido = QDateTime::currentDateTime(); // one time: equal bytes from both outputs
    const double t0 = most(), c0 = szal_cpu();
    {
        ZipIro zip(foltozo ? std::unique_ptr<Kimenet>(std::make_unique<FoltozoKimenet>(cel)) : fajl_kimenet(cel));
        for (const Level& l : korpusz)
            zip.hozzaad(l.nev, l.tartalom, ido);
        zip.zar();
    }
    const Ido t{most() - t0, szal_cpu() - c0};
    kimeret = QFileInfo(cel).size();
    return t;
}

Ido zlib_kor(const std::vector<Level>& korpusz, const QString& cel, qint64& kimeret)
{
    const double t0 = most(), c0 = szal_cpu();
    const int fd = ::open(QFile::encodeName(cel).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("bench_zip_iro: open");
        std::exit(1);
    }
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> puffer(size_t(1) << 20);
    size_t tele = 0;
    auto kiurit = [&] {
        size_t kesz = 0;
        while (kesz < tele) {
            const ssize_t n = ::write(fd, puffer.data() + kesz, tele - kesz);
            if (n <= 0) {
                std::perror("bench_zip_iro: write");
                std::exit(1);
            }
            kesz += size_t(n);
        }
        tele = 0;
    };
    for (const Level& l : korpusz) {
        deflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(l.tartalom.constData()));
        z.avail_in = uInt(l.tartalom.size());
        int r;
        do {
            if (tele == puffer.size())
                kiurit();
            z.next_out = puffer.data() + tele;
            z.avail_out = uInt(puffer.size() - tele);
            r = deflate(&z, Z_FINISH);
            tele = puffer.size() - z.avail_out;
        } while (r != Z_STREAM_END);
    }
    kiurit();
    deflateEnd(&z);
    ::close(fd);
    const Ido t{most() - t0, szal_cpu() - c0};
    kimeret = QFileInfo(cel).size();
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QString korpusz_dir, ki_dir;
    int korok = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--korpusz")
            korpusz_dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--ki")
            ki_dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--korok")
            korok = std::max(1, std::atoi(argv[i + 1]));
    }
    if (korpusz_dir.isEmpty() || ki_dir.isEmpty()) {
        std::fprintf(stderr, "usage: bench_zip_iro --korpusz DIR --ki DIR [--korok N]\n");
        return 2;
    }

    std::vector<Level> korpusz;
    qint64 bemeret = 0;
    for (QDirIterator it(korpusz_dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString ut = it.next();
        QFile f(ut);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        korpusz.push_back({QDir(korpusz_dir).relativeFilePath(ut), f.readAll()});
        bemeret += korpusz.back().tartalom.size();
    }
    std::sort(korpusz.begin(), korpusz.end(), [](const Level& a, const Level& b) { return a.nev < b.nev; });
    if (korpusz.empty()) {
        std::fprintf(stderr, "bench_zip_iro: the corpus is empty\n");
        return 1;
    }

    const QString zip_cel = ki_dir + QStringLiteral("/zip_iro.zip");
    const QString zlib_cel = ki_dir + QStringLiteral("/zlib.deflate");
    const QString folt_cel = ki_dir + QStringLiteral("/zip_iro_foltozo.zip");
    qint64 zip_meret = 0, zlib_meret = 0, folt_meret = 0;
    // One unmeasured pass of each warms the page cache and the allocator.
    zip_iro_kor(korpusz, zip_cel, zip_meret);
    zlib_kor(korpusz, zlib_cel, zlib_meret);
    zip_iro_kor(korpusz, folt_cel, folt_meret, true);
    for (int k = 0; k < korok; ++k) {
        Ido a, b, c;
        if (k % 2 == 0) {
            a = zip_iro_kor(korpusz, zip_cel, zip_meret);
            b = zlib_kor(korpusz, zlib_cel, zlib_meret);
            c = zip_iro_kor(korpusz, folt_cel, folt_meret, true);
        } else {
            c = zip_iro_kor(korpusz, folt_cel, folt_meret, true);
            b = zlib_kor(korpusz, zlib_cel, zlib_meret);
            a = zip_iro_kor(korpusz, zip_cel, zip_meret);
        }
        std::printf("KOR %d zip_iro=%.4f zlib=%.4f zip_iro_foltozo=%.4f zip_iro_cpu=%.4f zlib_cpu=%.4f "
                    "zip_iro_foltozo_cpu=%.4f\n",
                    k + 1, a.fal, b.fal, c.fal, a.cpu, b.cpu, c.cpu);
    }
    {
        QFile a(zip_cel), b(folt_cel);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll()) {
            std::fprintf(stderr, "bench_zip_iro: the patching output wrote other bytes\n");
            return 1;
        }
    }
    std::printf("EREDMENY uzenetek=%zu bajt=%lld zip_meret=%lld zlib_meret=%lld\n", korpusz.size(),
                static_cast<long long>(bemeret), static_cast<long long>(zip_meret), static_cast<long long>(zlib_meret));
    QFile::remove(zip_cel);
    QFile::remove(zlib_cel);
    QFile::remove(folt_cel);
    return 0;
}
