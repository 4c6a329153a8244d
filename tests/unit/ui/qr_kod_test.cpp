// The support window's QR image: the PNG form the window relies on, and that a reader gets the link.
#include "ui/qr_kod.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <string>
#include <vector>

namespace varkonda {
namespace {

struct Darab {
    QByteArray tipus;
    QByteArray adat;
};

QByteArray png_adat()
{
    const auto d = QByteArray::fromBase64Encoding(QByteArray(QR_B64), QByteArray::AbortOnBase64DecodingErrors);
    return d ? d.decoded : QByteArray();
}

// Splits a PNG into its chunks; a wrong signature, a short chunk or a bad CRC fails the test.
std::vector<Darab> darabok(const QByteArray& png)
{
    std::vector<Darab> ki;
    static const QByteArray alairas("\x89PNG\r\n\x1a\n", 8);
    EXPECT_TRUE(png.startsWith(alairas));
    qsizetype i = alairas.size();
    while (i + 12 <= png.size()) {
        const quint32 hossz = qFromBigEndian<quint32>(png.constData() + i);
        if (i + 12 + qsizetype(hossz) > png.size()) {
            ADD_FAILURE() << "chunk runs past the end at offset " << i;
            break;
        }
        Darab d{png.mid(i + 4, 4), png.mid(i + 8, hossz)};
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + i + 8 + hossz);
        const QByteArray vedett = d.tipus + d.adat;
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(vedett.constData()), uInt(vedett.size())))
            << d.tipus.constData();
        i += 12 + hossz;
        ki.push_back(std::move(d));
    }
    EXPECT_EQ(i, png.size()) << "bytes after the last chunk";
    return ki;
}

// The link the program opens, as written in ui/program_adatok.h: the image must carry that very text.
QString tamogatas_url()
{
    QFile f(QStringLiteral(VARKONDA_SOURCE_DIR "/ui/program_adatok.h"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const auto m = QRegularExpression(QStringLiteral(R"re(TAMOGATAS_URL\[\]\s*=\s*"([^"]+)")re"))
                       .match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST(QrKod, EgySorosSzabvanyosBase64)
{
    const QByteArray b64(QR_B64);
    ASSERT_FALSE(b64.isEmpty());
    EXPECT_FALSE(b64.contains('\n'));
    const QByteArray png = png_adat();
    ASSERT_FALSE(png.isEmpty()) << "QR_B64 is no valid Base64";
    // Standard alphabet with its closing "=" characters: encoding the bytes again gives the same text.
    EXPECT_EQ(png.toBase64(), b64);
}

TEST(QrKod, KetszinuPalettasPng420)
{
    const auto d = darabok(png_adat());
    ASSERT_GE(d.size(), 4u);
    EXPECT_EQ(d.front().tipus, "IHDR");
    EXPECT_EQ(d.back().tipus, "IEND");

    const QByteArray& ihdr = d.front().adat;
    ASSERT_EQ(ihdr.size(), 13);
    EXPECT_EQ(qFromBigEndian<quint32>(ihdr.constData()), 420u);     // width
    EXPECT_EQ(qFromBigEndian<quint32>(ihdr.constData() + 4), 420u); // height
    EXPECT_EQ(quint8(ihdr[8]), 1);                                  // bit depth
    EXPECT_EQ(quint8(ihdr[9]), 3);                                  // colour type: palette
    EXPECT_EQ(quint8(ihdr[10]), 0);                                 // compression
    EXPECT_EQ(quint8(ihdr[11]), 0);                                 // filter method
    EXPECT_EQ(quint8(ihdr[12]), 0);                                 // not interlaced

    QByteArray plte, idat;
    for (const Darab& c : d) {
        if (c.tipus == "PLTE")
            plte += c.adat;
        else if (c.tipus == "IDAT")
            idat += c.adat;
        // A transparency chunk would turn one of the two colours into something else.
        EXPECT_NE(c.tipus, "tRNS");
    }
    EXPECT_EQ(plte, QByteArray("\xff\xff\xff\x11\x11\x11", 6));

    // Each of the 420 rows: a filter byte and 420 bits rounded up to 53 bytes.
    std::vector<Bytef> sorok(420 * 54 + 1);
    uLongf hossz = sorok.size();
    ASSERT_EQ(uncompress(sorok.data(), &hossz, reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size())),
              Z_OK);
    EXPECT_EQ(hossz, 420u * 54u);
}

TEST(QrKod, OlvasoATamogatasiLinketKapja)
{
    const QString url = tamogatas_url();
    ASSERT_FALSE(url.isEmpty()) << "TAMOGATAS_URL not found in ui/program_adatok.h";
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg is missing (scripts/setup test installs it)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fajl = dir.filePath(QStringLiteral("qr.png"));
    QFile f(fajl);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png_adat());
    f.close();

    QProcess p;
    p.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), fajl});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // One symbol, and exactly the link: --raw prints each symbol's data on a line of its own.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), url + QLatin1Char('\n'));
}

} // namespace
} // namespace varkonda
