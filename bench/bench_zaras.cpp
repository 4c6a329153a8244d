// How long the end of a large export waits for the disk: a 1 GB archive written through the
// program's ZIP writer into its temporary file beside the target, then closed (central
// directory, the final sync, the rename). For comparison the same number of bytes written with
// plain writes and one sync at the end, which is what closing cost when nothing went to the disk
// before it.
//
//   bench_zaras --ki DIR [--mb N]      (default 1024)
//
// Prints one "LEPES" line with the longest wait of a single entry (the steps in which written
// data goes to the disk fall inside entries), one "ZARAS" line with the close, one "EGYBEN" line
// with the single final sync of the plain file. Nothing here is a test: the figures depend on
// the disk and on what else the machine does.
#include "zip/zip_iro.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace varkonda;

namespace {

double mp_ota(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv)
{
    QString ki;
    qint64 mb = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ki") == 0)
            ki = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--mb") == 0)
            mb = std::atoll(argv[i + 1]);
    }
    if (ki.isEmpty()) {
        std::fprintf(stderr, "bench_zaras --ki DIR [--mb N]\n");
        return 2;
    }
    QDir().mkpath(ki);
    // Incompressible messages of 256 KiB: the archive is as large as what goes in.
    constexpr qsizetype LEVEL = qsizetype(256) << 10;
    std::mt19937_64 g(42);
    QByteArray minta(LEVEL * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= minta.size(); i += 8) {
        const std::uint64_t v = g();
        std::memcpy(minta.data() + i, &v, 8);
    }
    const qint64 db = (mb << 20) / LEVEL;

    const QString cel = QDir(ki).filePath(QStringLiteral("bench_zaras.zip"));
    AtmenetiFajl f = atmeneti_fajl(cel);
    double leghosszabb = 0;
    const auto t0 = std::chrono::steady_clock::now();
    {
        ZipIro zip(std::move(f.ki), 6);
        for (qint64 i = 0; i < db; ++i) {
            const auto t = std::chrono::steady_clock::now();
            zip.hozzaad(QStringLiteral("Erkezettek/%1.eml").arg(i, 5, 10, QLatin1Char('0')),
                        QByteArray::fromRawData(minta.constData() + (i % 4) * LEVEL, LEVEL));
            leghosszabb = std::max(leghosszabb, mp_ota(t));
        }
        const double iras = mp_ota(t0);
        const auto z = std::chrono::steady_clock::now();
        zip.zar();
        veglegesit(f.utvonal, cel);
        const double zaras = mp_ota(z);
        std::printf("LEPES leghosszabb bejegyzes %.3f s (%lld bejegyzes, %.1f s iras)\n", leghosszabb, db, iras);
        std::printf("ZARAS %.3f s (%lld MiB)\n", zaras, qint64(QFile(cel).size() >> 20));
    }
    QFile::remove(cel);

    // The same bytes with nothing sent to the disk before the end.
    const QByteArray sima = QFile::encodeName(QDir(ki).filePath(QStringLiteral("bench_zaras.sima")));
    const int fd = ::open(sima.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    for (qint64 i = 0; i < db; ++i) {
        if (::write(fd, minta.constData() + (i % 4) * LEVEL, size_t(LEVEL)) != LEVEL)
            return 1;
    }
    const auto s = std::chrono::steady_clock::now();
    ::fsync(fd);
    std::printf("EGYBEN %.3f s\n", mp_ota(s));
    ::close(fd);
    ::unlink(sima.constData());
    return 0;
}
