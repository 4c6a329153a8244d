#include "support/segedek.h"
#include "zip/zip_iro.h"

#include "fixtures/zip/zip_teszt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// A disk in memory with a fixed size: what does not fit is cut off and the write fails, as on
// a full disk; cutting the file gives the room back.
struct Lemez {
    QByteArray adat;
    qint64 kapacitas = std::numeric_limits<qint64>::max();
    bool zarva = false;
};

class MemoriaKimenet final : public Kimenet {
public:
    explicit MemoriaKimenet(std::shared_ptr<Lemez> l) : l(std::move(l)) {}
    void irj(const char* adat, size_t n) override { ide(l->adat.size(), adat, n); }
    void irj_ide(std::uint64_t hely, const char* adat, size_t n) override
    {
        ASSERT_LE(qint64(hely + n), l->adat.size()) << "patch outside the written part";
        ide(qint64(hely), adat, n);
    }
    void csonkit(std::uint64_t hely) override { l->adat.truncate(qint64(hely)); }
    void zar() override { l->zarva = true; }

private:
    void ide(qint64 hely, const char* adat, size_t n)
    {
        const qint64 fer = std::max<qint64>(0, std::min<qint64>(qint64(n), l->kapacitas - hely));
        if (hely + fer > l->adat.size())
            l->adat.resize(hely + fer);
        std::memcpy(l->adat.data() + hely, adat, size_t(fer));
        if (fer < qint64(n))
            throw ZipHiba("Nincs elég szabad hely a lemezen.");
    }
    std::shared_ptr<Lemez> l;
};

QByteArray szoveg(qint64 n)
{
    QByteArray b;
    for (int i = 0; b.size() < n; ++i)
        b += "Sor " + QByteArray::number(i) + ": Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
    b.truncate(n);
    return b;
}

QByteArray sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

QByteArray nyers_deflate(const QByteArray& be, int szint)
{
    z_stream z{};
    deflateInit2(&z, szint, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray ki(qsizetype(deflateBound(&z, uLong(be.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(be.constData()));
    z.avail_in = uInt(be.size());
    z.next_out = reinterpret_cast<Bytef*>(ki.data());
    z.avail_out = uInt(ki.size());
    deflate(&z, Z_FINISH);
    ki.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return ki;
}

quint32 le32(const QByteArray& b, qint64 i)
{
    quint32 v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | uchar(b[i + k]);
    return v;
}
quint16 le16(const QByteArray& b, qint64 i)
{
    return quint16(uchar(b[i]) | uchar(b[i + 1]) << 8);
}
quint64 le64(const QByteArray& b, qint64 i)
{
    return quint64(le32(b, i + 4)) << 32 | le32(b, i);
}

QByteArray fajl_resze(const QString& ut, qint64 hely, qint64 n)
{
    QFile f(ut);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(hely < 0 ? f.size() + hely : hely);
    return f.read(n);
}

bool menteni(const QByteArray& adat, const QString& ut)
{
    QFile f(ut);
    return f.open(QIODevice::WriteOnly) && f.write(adat) == adat.size();
}

// The end of central directory record and, when there is one, the Zip64 end record before it.
struct Vegrekordok {
    bool zip64 = false;
    quint16 db16 = 0;
    quint32 kk_hely32 = 0;
    quint64 db64 = 0, kk_hely64 = 0;
};

Vegrekordok vegrekordok(const QByteArray& farok)
{
    Vegrekordok v;
    const qint64 e = farok.size() - 22;
    EXPECT_EQ(le32(farok, e), 0x06054b50u);
    v.db16 = le16(farok, e + 10);
    v.kk_hely32 = le32(farok, e + 16);
    const qint64 m = e - 20; // the Zip64 locator sits right before it
    if (m >= 56 && le32(farok, m) == 0x07064b50u) {
        v.zip64 = true;
        const qint64 r = m - 56;
        EXPECT_EQ(le32(farok, r), 0x06064b50u);
        v.db64 = le64(farok, r + 32);
        v.kk_hely64 = le64(farok, r + 48);
    }
    return v;
}

const QDateTime IDO(QDate(2026, 7, 3), QTime(10, 15, 7));

// The archive reads back in every independent reader: names, flags, method, sizes, times,
// contents; no directory entries, no Zip64 fields in a small archive.
TEST(ZipIro, MindenOlvasoVisszaolvassa)
{
    struct Eset {
        QString nev;
        QByteArray tartalom;
        QDateTime ido = IDO;
        QList<int> dos_ido = {2026, 7, 3, 10, 15, 6}; // two-second steps, rounded down
    };
    const std::vector<Eset> esetek = {
        {"Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_Hello.eml", "Subject: Hello\r\n\r\nSzia!\r\n"},
        {QString::fromUtf8("Kuldottek/0001_x_Árvíztűrő tükörfúrógép.eml"), "Subject: =?utf-8?q?x?=\n\nlf only\n"},
        {"Piszkozatok/0001__level.eml", ""},
        // The same name again: both entries stay.
        {"Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_Hello.eml", "masik"},
        {"Erkezettek/0002_nagy.eml", szoveg(3 << 20)},       // several output blocks
        {"Erkezettek/0003_zaj.eml", veletlen(700 << 10, 1)}, // grows when deflated
        {QString::fromUtf8("Kuka/0001_\u65e5\u672c.eml"),
         "x",
         QDateTime(QDate(2026, 1, 15), QTime(12, 0, 1), Qt::UTC),
         {2026, 1, 15, 13, 0, 0}}, // local time
    };

    QTemporaryDir tmp;
    const QString ut = tmp.filePath("a.zip");
    {
        ZipIro z(fajl_kimenet(ut));
        for (const Eset& e : esetek)
            z.hozzaad(e.nev, e.tartalom, e.ido);
        EXPECT_EQ(z.bejegyzesek(), esetek.size());
        z.zar();
    }

    QString hiba;
    const auto o = python_olvas(ut, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_EQ(o->testzip, QString());
    ASSERT_EQ(o->bejegyzesek.size(), esetek.size());
    for (size_t i = 0; i < esetek.size(); ++i) {
        const Eset& e = esetek[i];
        const OlvasottBejegyzes& b = o->bejegyzesek[i];
        SCOPED_TRACE(e.nev.toStdString());
        const QByteArray utf8 = e.nev.toUtf8();
        const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; });
        EXPECT_EQ(b.nev, e.nev);
        EXPECT_EQ(b.flag, ascii ? 0 : 0x800); // nothing else: no data descriptor, normal level
        EXPECT_EQ(b.modszer, 8);
        EXPECT_EQ(b.meret, e.tartalom.size());
        EXPECT_EQ(b.ido, e.dos_ido);
        EXPECT_EQ(b.sha256, sha(e.tartalom));
        EXPECT_FALSE(b.konyvtar);
        EXPECT_EQ(b.extra, QByteArray());
    }
    QStringList nevek;
    for (const Eset& e : esetek)
        nevek << e.nev;
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(esetek.size()), nevek), QStringList());
    EXPECT_FALSE(vegrekordok(fajl_resze(ut, -200, 200)).zip64);
}

// The stored stream is zlib's raw deflate at level 6, byte for byte.
TEST(ZipIro, HatosSzintuDeflate)
{
    const QByteArray t = szoveg(200000) + veletlen(5000, 7) + szoveg(100000);
    ASSERT_NE(nyers_deflate(t, 6), nyers_deflate(t, 9)); // the content tells the levels apart
    ASSERT_NE(nyers_deflate(t, 6), nyers_deflate(t, 5));

    auto l = std::make_shared<Lemez>();
    {
        ZipIro z(std::make_unique<MemoriaKimenet>(l));
        z.hozzaad("a.eml", t, IDO);
        z.zar();
    }
    const QByteArray& a = l->adat;
    ASSERT_EQ(le32(a, 0), 0x04034b50u);
    EXPECT_EQ(le16(a, 8), 8);
    const quint32 tomor = le32(a, 18);
    EXPECT_EQ(le32(a, 22), quint32(t.size()));
    EXPECT_EQ(le32(a, 14), quint32(crc32(0, reinterpret_cast<const Bytef*>(t.constData()), uInt(t.size()))));
    const qint64 adat = 30 + le16(a, 26) + le16(a, 28);
    EXPECT_EQ(a.mid(adat, tomor), nyers_deflate(t, 6));
    EXPECT_TRUE(l->zarva);
}

// A write that fails inside an entry drops that entry and closes the archive with the ones
// before it, in the room the dropped entry gave back; a failure that leaves no room for the
// central directory says the archive is not readable.
TEST(ZipIro, IrasHibaUtanALezartBejegyzesekMaradnak)
{
    const std::vector<QByteArray> tartalmak = {veletlen(20000, 1), veletlen(20000, 2), veletlen(20000, 3)};
    // Where each entry ends when nothing fails.
    std::vector<qint64> vegek;
    {
        auto l = std::make_shared<Lemez>();
        ZipIro z(std::make_unique<MemoriaKimenet>(l));
        for (size_t i = 0; i < tartalmak.size(); ++i) {
            z.hozzaad(QString("m/%1.eml").arg(i + 1), tartalmak[i], IDO);
            vegek.push_back(l->adat.size());
        }
        z.zar();
    }

    struct Eset {
        const char* mi;
        qint64 kapacitas;
        size_t hibas_bejegyzes; // the call that fails: 0-2 hozzaad, 3 zar
        bool olvashato;
        size_t marad;
    };
    const Eset esetek[] = {
        {"in the second entry's data", vegek[0] + 5000, 1, true, 1},
        {"in the third entry's data", vegek[1] + 1000, 2, true, 2},
        {"in the third entry's local header", vegek[1] + 10, 2, false, 0},
        {"in the central directory", vegek[2] + 30, 3, false, 0},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        auto l = std::make_shared<Lemez>();
        l->kapacitas = e.kapacitas;
        {
            ZipIro z(std::make_unique<MemoriaKimenet>(l));
            for (size_t i = 0; i < e.hibas_bejegyzes; ++i)
                z.hozzaad(QString("m/%1.eml").arg(i + 1), tartalmak[i], IDO);
            if (e.hibas_bejegyzes < 3)
                EXPECT_THROW(z.hozzaad("m/x.eml", tartalmak[e.hibas_bejegyzes], IDO), ZipHiba);
            else
                EXPECT_THROW(z.zar(), ZipHiba);
            EXPECT_EQ(z.olvashato(), e.olvashato);
            EXPECT_TRUE(l->zarva);
        }
        if (!e.olvashato)
            continue;
        QTemporaryDir tmp;
        const QString ut = tmp.filePath("h.zip");
        ASSERT_TRUE(menteni(l->adat, ut));
        const auto o = python_olvas(ut);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->testzip, QString());
        ASSERT_EQ(o->bejegyzesek.size(), e.marad);
        for (size_t i = 0; i < e.marad; ++i)
            EXPECT_EQ(o->bejegyzesek[i].sha256, sha(tartalmak[i]));
        EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(e.marad)), QStringList());
    }
}

// Leaving without zar(), also in the middle of an entry (an error of the caller unwinding),
// still ends in a readable archive of the completed entries.
TEST(ZipIro, DestruktorLezar)
{
    for (const bool felbe : {false, true}) {
        SCOPED_TRACE(felbe ? "entry left half-written" : "between entries");
        auto l = std::make_shared<Lemez>();
        {
            ZipIro z(std::make_unique<MemoriaKimenet>(l));
            z.hozzaad("a.eml", "elso", IDO);
            z.hozzaad("b.eml", szoveg(100000), IDO);
            if (felbe) {
                z.kezd("c.eml", 50000, IDO);
                z.ir(szoveg(50000).constData(), 20000);
            }
        }
        EXPECT_TRUE(l->zarva);
        QTemporaryDir tmp;
        const QString ut = tmp.filePath("d.zip");
        ASSERT_TRUE(menteni(l->adat, ut));
        const auto o = python_olvas(ut);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->testzip, QString());
        ASSERT_EQ(o->bejegyzesek.size(), 2u);
        EXPECT_EQ(o->bejegyzesek[1].sha256, sha(szoveg(100000)));
        EXPECT_EQ(kulso_olvasok_hibai(ut, 2), QStringList());
    }
}

// The file output on a disk that really fills up: the failure carries the system's reason,
// and the archive keeps every entry that was whole.
TEST(ZipIro, TeleLemez)
{
    KisLemez lemez(256 << 10);
    if (!lemez.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString ut = lemez.ut("tele.zip");
    std::vector<QByteArray> tartalmak;
    std::uint64_t lezart = 0;
    {
        ZipIro z(fajl_kimenet(ut));
        try {
            for (int i = 0; i < 100; ++i) {
                tartalmak.push_back(veletlen(30000, std::uint64_t(i)));
                z.hozzaad(QString("m/%1.eml").arg(i), tartalmak.back(), IDO);
            }
            FAIL() << "the disk never filled up";
        } catch (const ZipHiba& h) {
            EXPECT_NE(std::string(h.what()).find(std::strerror(ENOSPC)), std::string::npos) << h.what();
        }
        lezart = z.bejegyzesek();
        EXPECT_TRUE(z.olvashato());
    }
    ASSERT_GT(lezart, 3u);
    const auto o = python_olvas(ut);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->testzip, QString());
    ASSERT_EQ(o->bejegyzesek.size(), lezart);
    for (size_t i = 0; i < lezart; ++i)
        EXPECT_EQ(o->bejegyzesek[i].sha256, sha(tartalmak[i]));
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(lezart)), QStringList());
}

TEST(ZipIro, NemLetrehozhatoFajl)
{
    QTemporaryDir tmp;
    try {
        fajl_kimenet(tmp.filePath("nincs/ilyen/mappa.zip"));
        FAIL() << "created";
    } catch (const ZipHiba& h) {
        EXPECT_NE(QString::fromStdString(h.what()).indexOf(QStringLiteral("A megadott mappa nem létezik.")), -1)
            << h.what();
    }
}

// Beyond the 260 characters where Windows paths used to end: the archive is written under a
// temporary name, takes its final name over an older file, and no temporary file stays.
TEST(ZipIro, HosszuUtvonalonIsVeglegesit)
{
    QTemporaryDir tmp;
    QString mappa = tmp.path();
    while (mappa.size() < 300)
        mappa += QStringLiteral("/Nagyon hosszú mappanév a mentésnek");
    ASSERT_TRUE(QDir().mkpath(mappa));
    const QString cel = mappa + QStringLiteral("/archívum.zip");
    ASSERT_GT(cel.size(), 300);
    {
        QFile regi(cel);
        ASSERT_TRUE(regi.open(QIODevice::WriteOnly));
        regi.write("régi");
    }

    AtmenetiFajl a = atmeneti_fajl(cel);
    EXPECT_TRUE(a.utvonal.startsWith(cel + QStringLiteral(".reszleges-"))) << a.utvonal.toStdString();
    {
        ZipIro z(std::move(a.ki));
        z.hozzaad(QStringLiteral("Bejovo/0001_x.eml"), "Subject: x\r\n\r\nszia\r\n", IDO);
        z.zar();
    }
    veglegesit(a.utvonal, cel);

    EXPECT_EQ(QDir(mappa).entryList(QDir::Files), QStringList{QStringLiteral("archívum.zip")});
    QFile f(cel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("PK\x03\x04"));
}

// The end records switch to Zip64 exactly when the count passes 65,535.
TEST(ZipIro, Zip64VegrekordABejegyzesszamnal)
{
    for (const std::uint64_t db : {ZipIro::BEJEGYZES_HATAR, ZipIro::BEJEGYZES_HATAR + 1}) {
        auto l = std::make_shared<Lemez>();
        {
            ZipIro z(std::make_unique<MemoriaKimenet>(l));
            for (std::uint64_t i = 0; i < db; ++i)
                z.hozzaad(QString::number(i), {}, IDO);
            z.zar();
        }
        const Vegrekordok v = vegrekordok(l->adat.right(200));
        EXPECT_EQ(v.zip64, db > 0xFFFF) << db;
        EXPECT_EQ(v.db16, db > 0xFFFF ? 0xFFFF : db);
        if (v.zip64) {
            EXPECT_EQ(v.db64, db);
        }
    }
}

// 65,536 entries: every reader finds all of them through the Zip64 end records.
TEST(ZipNagy, TobbMint65535Bejegyzes)
{
    const std::uint64_t db = ZipIro::BEJEGYZES_HATAR + 1;
    QTemporaryDir tmp;
    const QString ut = tmp.filePath("sok.zip");
    {
        ZipIro z(fajl_kimenet(ut));
        for (std::uint64_t i = 0; i < db; ++i)
            z.hozzaad(QString("Erkezettek/%1_level.eml").arg(i + 1, 5, 10, QChar('0')),
                      "Subject: " + QByteArray::number(quint64(i)) + "\r\n\r\n", IDO);
        z.zar();
    }
    const auto o = python_olvas(ut);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->testzip, QString());
    ASSERT_EQ(o->bejegyzesek.size(), db);
    EXPECT_EQ(o->bejegyzesek.back().nev, "Erkezettek/65536_level.eml");
    EXPECT_EQ(o->bejegyzesek.back().sha256, sha("Subject: 65535\r\n\r\n"));
    const Vegrekordok v = vegrekordok(fajl_resze(ut, -200, 200));
    EXPECT_TRUE(v.zip64);
    EXPECT_EQ(v.db64, db);
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(db)), QStringList());
}

// Over 2 GiB: an entry whose sizes pass 2,147,483,647 (Zip64 in its local and central
// headers), an entry that starts beyond that offset, and a central directory beyond it.
// The big content is generated on the fly and never held in memory.
TEST(ZipNagy, KetGigabajtFolott)
{
    constexpr std::uint64_t NAGY = ZipIro::ZIP64_HATAR + (std::uint64_t(3) << 20) + 5;
    QTemporaryDir tmp;
    const QString ut = tmp.filePath("nagy.zip");
    {
        // Level 0 (stored deflate blocks): the Zip64 layout is under test here, and deflating
        // 2 GiB of noise at level 6 would take a minute of its own.
        ZipIro z(fajl_kimenet(ut), 0);
        z.hozzaad("elso.eml", "elso", IDO);
        z.kezd("nagy.eml", NAGY, IDO);
        // Incompressible and cheap: a xorshift stream, one block reused per step.
        QByteArray blokk(4 << 20, Qt::Uninitialized);
        std::uint64_t x = 88172645463325252ull;
        for (std::uint64_t kesz = 0; kesz < NAGY;) {
            const size_t n = size_t(std::min<std::uint64_t>(std::uint64_t(blokk.size()), NAGY - kesz));
            auto* p = reinterpret_cast<std::uint64_t*>(blokk.data());
            for (size_t i = 0; i < n / 8 + 1 && i < size_t(blokk.size()) / 8; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                p[i] = x;
            }
            z.ir(blokk.constData(), n);
            kesz += n;
        }
        z.befejez();
        z.hozzaad("utana.eml", "utana", IDO);
        z.zar();
    }

    QString hiba;
    const auto o = python_olvas(ut, false, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_EQ(o->testzip, QString());
    ASSERT_EQ(o->bejegyzesek.size(), 3u);
    const OlvasottBejegyzes& nagy = o->bejegyzesek[1];
    const OlvasottBejegyzes& utana = o->bejegyzesek[2];
    EXPECT_EQ(quint64(nagy.meret), NAGY);
    EXPECT_GT(quint64(nagy.tomor), ZipIro::ZIP64_HATAR);
    EXPECT_TRUE(nagy.extra.startsWith("01001000")) << nagy.extra.constData(); // both sizes
    EXPECT_GT(quint64(utana.hely), ZipIro::ZIP64_HATAR);
    EXPECT_TRUE(utana.extra.startsWith("01000800")) << utana.extra.constData(); // the offset

    // The local header of the big entry carries its sizes in its Zip64 field.
    const QByteArray h = fajl_resze(ut, nagy.hely, 30 + 8 + 20);
    EXPECT_EQ(le16(h, 4), 45);
    EXPECT_EQ(le32(h, 18), 0xFFFFFFFFu);
    EXPECT_EQ(le32(h, 22), 0xFFFFFFFFu);
    ASSERT_EQ(le16(h, 28), 20);
    EXPECT_EQ(le16(h, 38), 1);
    EXPECT_EQ(le64(h, 42), NAGY);
    EXPECT_EQ(le64(h, 50), quint64(nagy.tomor));

    const Vegrekordok v = vegrekordok(fajl_resze(ut, -200, 200));
    EXPECT_TRUE(v.zip64);
    EXPECT_EQ(v.kk_hely32, 0xFFFFFFFFu);
    EXPECT_GT(v.kk_hely64, ZipIro::ZIP64_HATAR);
    EXPECT_EQ(kulso_olvasok_hibai(ut, 3), QStringList());
}

} // namespace
