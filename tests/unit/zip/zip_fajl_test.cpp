// Reading a ZIP file as both readers of archives here do, checked against Python's zipfile: the
// central directory (through the Zip64 end records, past an archive comment), a local header,
// an entry's data inflated in blocks.
#include "support/segedek.h"
#include "zip/zip_fajl.h"
#include "zip/zip_iro.h"

#include "fixtures/zip/zip_teszt.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QDateTime IDO(QDate(2026, 7, 3), QTime(10, 15, 8));

// Where Python's zipfile finds the central directory.
std::uint64_t python_kk_eleje(const QString& ut)
{
    const Kimenet_ k = futtat("python3", {"-c",
                                          "import sys, zipfile\n"
                                          "print(zipfile.ZipFile(sys.argv[1]).start_dir)\n",
                                          ut});
    EXPECT_EQ(k.kod, 0) << k.szoveg.constData();
    return k.szoveg.trimmed().toULongLong();
}

// Our archive: a message, one announced as huge (a Zip64 field in its local header), and one
// whose data spans several of the reader's blocks.
void sajat(const QString& ut, const QByteArray& nagy)
{
    ZipIro z(fajl_kimenet(ut));
    z.hozzaad("INBOX/0001_a.eml", "Subject: a\r\n\r\nelso\r\n", azonosito("INBOX", "1", "x"), IDO);
    const QByteArray c = "Subject: c\r\n\r\nharmadik\r\n";
    const Azonosito az = azonosito("INBOX", "2", c);
    z.kezd(QString::fromUtf8("Számlák/0002_c.eml"), ZipIro::ZIP64_HATAR + 1, &az, IDO);
    z.ir(c.constData(), size_t(c.size()));
    z.befejez();
    z.hozzaad("INBOX/0003_nagy.eml", nagy, azonosito("INBOX", "3", nagy), IDO);
    z.zar();
}

TEST(ZipFajl, KozpontiKonyvtarMintAPythone)
{
    QTemporaryDir tmp;
    const QByteArray nagy = veletlen(700 << 10, 11);
    const QString sajat_ut = tmp.filePath("sajat.zip");
    sajat(sajat_ut, nagy);
    // Another program's: stored and deflated entries, a directory, sizes in data descriptors
    // after the data (written on a pipe, Zip64 in the local header), and an archive comment.
    const QString idegen = tmp.filePath("idegen.zip");
    ASSERT_EQ(futtat("python3", {"-c",
                                 "import io, sys, zipfile\n"
                                 "class Cso(io.RawIOBase):\n"
                                 "    def __init__(s, f): s.f = f\n"
                                 "    def writable(s): return True\n"
                                 "    def write(s, b): return s.f.write(b)\n"
                                 "with open(sys.argv[1], 'wb') as f, zipfile.ZipFile(Cso(f), 'w') as z:\n"
                                 "    z.writestr('a/1.eml', 'Subject: a\\r\\n\\r\\n' * 40, zipfile.ZIP_DEFLATED)\n"
                                 "    z.writestr('a/', '')\n"
                                 "    z.writestr('b.txt', 'tarolt', zipfile.ZIP_STORED)\n"
                                 "    with z.open('c/2.eml', 'w', force_zip64=True) as w:\n"
                                 "        w.write(b'Subject: c\\r\\n\\r\\n' * 1000)\n"
                                 "    z.comment = b'megjegyzes: ABCD, utana meg negyven bajt: ' + b'x' * 40\n",
                                 idegen})
                  .kod,
              0);
    // More entries than the fixed end record counts: the Zip64 end records.
    const QString sok = tmp.filePath("sok.zip");
    {
        ZipIro z(fajl_kimenet(sok), 1);
        for (std::uint64_t i = 0; i <= ZipIro::BEJEGYZES_HATAR; ++i)
            z.hozzaad(QStringLiteral("%1.eml").arg(i), "x", IDO);
        z.zar();
    }
    for (const QString& ut : {sajat_ut, idegen, sok}) {
        SCOPED_TRACE(ut.toStdString());
        const std::optional<PythonOlvasat> p = python_olvas(ut, false);
        ASSERT_TRUE(p);
        ZipFajl f(ut);
        const std::optional<KozpontiKonyvtar> k = kozponti_konyvtar(f);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->eleje, python_kk_eleje(ut));
        ASSERT_EQ(k->rekordok.size(), p->bejegyzesek.size());
        for (size_t i = 0; i < k->rekordok.size(); ++i) {
            const KozpontiRekord& r = k->rekordok[i];
            const OlvasottBejegyzes& b = p->bejegyzesek[i];
            ASSERT_EQ(QString::fromUtf8(r.nev), b.nev);
            EXPECT_EQ(int(r.jelzok), b.flag) << b.nev.toStdString();
            EXPECT_EQ(int(r.modszer), b.modszer) << b.nev.toStdString();
            EXPECT_EQ(qint64(r.meret), b.meret) << b.nev.toStdString();
            EXPECT_EQ(qint64(r.tomor), b.tomor) << b.nev.toStdString();
            EXPECT_EQ(qint64(r.hely), b.hely) << b.nev.toStdString();
            EXPECT_EQ(r.extra.toHex(), b.extra) << b.nev.toStdString();
            // The local header each names, with the same name.
            const std::optional<HelyiFej> h = helyi_fej(f, r.hely);
            ASSERT_TRUE(h) << b.nev.toStdString();
            EXPECT_EQ(h->nev, r.nev);
            EXPECT_EQ(h->modszer, r.modszer);
            EXPECT_EQ(h->adat, r.hely + 30 + std::uint64_t(h->nev.size() + h->extra.size()));
            if (!(h->jelzok & zip::LEIRO_BIT)) {
                EXPECT_EQ(h->meret, r.meret) << b.nev.toStdString();
                EXPECT_EQ(h->tomor, r.tomor) << b.nev.toStdString();
            }
        }
        if (ut == sajat_ut) {
            const std::optional<HelyiFej> h = helyi_fej(f, k->rekordok[1].hely);
            EXPECT_TRUE(h && h->zip64) << "the Zip64 field of the local header";
        }
    }

    // An end record's signature inside the comment is not taken for the end record (Python's
    // zipfile would take it).
    {
        QByteArray adat = fajl_olvas(idegen);
        const qsizetype m = adat.lastIndexOf("ABCD");
        ASSERT_GT(m, 0);
        ZipFajl eredeti(idegen);
        const std::optional<KozpontiKonyvtar> vart = kozponti_konyvtar(eredeti);
        ASSERT_TRUE(vart);
        adat.replace(m, 4, "PK\x05\x06");
        const QString ut = tmp.filePath("megjegyzes.zip");
        fajl_ir(ut, adat);
        ZipFajl f(ut);
        const std::optional<KozpontiKonyvtar> k = kozponti_konyvtar(f);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->eleje, vart->eleje);
        ASSERT_EQ(k->rekordok.size(), vart->rekordok.size());
        for (size_t i = 0; i < k->rekordok.size(); ++i)
            EXPECT_EQ(k->rekordok[i].nev, vart->rekordok[i].nev);
    }

    // What does not read whole is no directory.
    const QByteArray ep = fajl_olvas(sajat_ut);
    QByteArray tobb = ep; // the end record counts one record more than there is
    tobb[tobb.size() - 22 + 10] = char(tobb[tobb.size() - 22 + 10] + 1);
    QByteArray kozepe = ep; // a record's signature damaged
    kozepe.replace(kozepe.lastIndexOf("PK\x01\x02"), 4, "PK\x01\x03");
    struct Eset {
        const char* mi;
        QByteArray adat;
    };
    for (const Eset& e : std::vector<Eset>{{"cut in the directory", ep.left(ep.size() - 40)},
                                           {"cut in the end record", ep.left(ep.size() - 5)},
                                           {"a count too high", tobb},
                                           {"a damaged record", kozepe},
                                           {"no ZIP", "nem ZIP, csak szoveg, de eleg hosszu ahhoz, hogy legyen vege"},
                                           {"empty", ""}}) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("rossz.zip");
        fajl_ir(ut, e.adat);
        ZipFajl f(ut);
        EXPECT_FALSE(kozponti_konyvtar(f));
    }
}

// The data inflated in blocks gives the content, its CRC and where the stream ends; a stream
// that needs more than it may take, is cut, or is stopped gives nothing.
TEST(ZipFajl, Kibont)
{
    QTemporaryDir tmp;
    const QByteArray nagy = veletlen(700 << 10, 11) + QByteArray(300 << 10, 'a');
    const QString ut = tmp.filePath("sajat.zip");
    sajat(ut, nagy);
    ZipFajl f(ut);
    const std::optional<KozpontiKonyvtar> k = kozponti_konyvtar(f);
    ASSERT_TRUE(k);
    const KozpontiRekord& r = k->rekordok[2];
    const std::optional<HelyiFej> h = helyi_fej(f, r.hely);
    ASSERT_TRUE(h);
    const std::uint32_t crc = std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(nagy.constData()), nagy.size()));

    QByteArray ki;
    int darabok = 0;
    const std::optional<Kibontva> egesz = kibont(f, h->adat, [&](const char* p, size_t n) {
        ki.append(p, qsizetype(n));
        ++darabok;
        return true;
    });
    ASSERT_TRUE(egesz);
    EXPECT_EQ(ki, nagy);
    EXPECT_GT(darabok, 2) << "not inflated in blocks";
    EXPECT_EQ(egesz->crc, crc);
    EXPECT_EQ(egesz->crc, r.crc);
    EXPECT_EQ(egesz->meret, std::uint64_t(nagy.size()));
    EXPECT_EQ(egesz->tomor, r.tomor);
    EXPECT_EQ(egesz->vege, h->adat + r.tomor);
    const std::optional<Kibontva> hatarig = kibont(f, h->adat, {}, r.tomor);
    ASSERT_TRUE(hatarig);
    EXPECT_EQ(hatarig->crc, crc);
    EXPECT_FALSE(kibont(f, h->adat, {}, r.tomor - 1)) << "the stream runs past its limit";
    EXPECT_FALSE(kibont(f, h->adat, [](const char*, size_t) { return false; })) << "not stopped";
    EXPECT_FALSE(kibont(f, h->adat + 1)) << "read from inside the stream";

    const QByteArray ep = fajl_olvas(ut);
    const QString csonka = tmp.filePath("csonka.zip");
    fajl_ir(csonka, ep.left(qsizetype(h->adat + r.tomor / 2)));
    ZipFajl c(csonka);
    EXPECT_FALSE(kibont(c, h->adat)) << "the file ends inside the data";
}

} // namespace
