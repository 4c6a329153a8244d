// The entries' private field and reading an archive back for continuing it: closed, cut short
// anywhere, or refused (another program's archive, a damaged one, no ZIP at all) without a
// byte changed.
#include "support/segedek.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"

#include "fixtures/zip/zip_teszt.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QDateTime IDO(QDate(2026, 7, 3), QTime(10, 15, 8));

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

QByteArray sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

struct Level {
    QString nev;
    QByteArray mappa, uid, tartalom;
    bool zip64_helyi = false; // announced as huge: the local header gets a Zip64 field too
};

std::vector<Level> levelek()
{
    return {
        {"INBOX/0001_a.eml", "INBOX", "17", "Subject: a\r\n\r\nelso\r\n"},
        {QString::fromUtf8("Számlák/0001_b.eml"), QString::fromUtf8("Sz&AOE-ml&AOE-k").toUtf8(), "3",
         veletlen(300 << 10, 7)},
        {"INBOX/0002_c.eml", "INBOX", "18", "Subject: c\r\n\r\nharmadik\r\n", true},
        {QString::fromUtf8("Névjegyek.vcf"), "", "", "BEGIN:VCARD\r\nEND:VCARD\r\n"},
    };
}

// Writes the entries; returns where each began and where the central directory begins.
std::vector<std::uint64_t> keszit(const QString& ut, const std::vector<Level>& ls, std::uint64_t* kk = nullptr)
{
    std::vector<std::uint64_t> helyek;
    ZipIro z(fajl_kimenet(ut));
    for (const Level& l : ls) {
        const Azonosito az = azonosito(l.mappa, l.uid, l.tartalom);
        z.kezd(l.nev, l.zip64_helyi ? ZipIro::ZIP64_HATAR + 1 : std::uint64_t(l.tartalom.size()), &az, IDO);
        z.ir(l.tartalom.constData(), size_t(l.tartalom.size()));
        z.befejez();
    }
    z.zar();
    const ZipTartalom t = zip_olvas(ut);
    for (const MeglevoBejegyzes& b : t.bejegyzesek)
        helyek.push_back(b.hely);
    if (kk)
        *kk = t.vege;
    return helyek;
}

// The private field rides in both headers of every entry, next to a Zip64 field where there is
// one, and every reader passes over it; the reader here finds every message back.
TEST(ZipOlvaso, SajatMezoMindenOlvasonak)
{
    QTemporaryDir tmp;
    const QString ut = tmp.filePath("a.zip");
    const std::vector<Level> ls = levelek();
    keszit(ut, ls);

    QString hiba;
    const auto o = python_olvas(ut, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_EQ(o->testzip, QString());
    ASSERT_EQ(o->bejegyzesek.size(), ls.size());
    QStringList nevek;
    for (size_t i = 0; i < ls.size(); ++i) {
        nevek << ls[i].nev;
        EXPECT_EQ(o->bejegyzesek[i].sha256, sha(ls[i].tartalom));
        EXPECT_EQ(o->bejegyzesek[i].extra, sajat_extra(azonosito(ls[i].mappa, ls[i].uid, ls[i].tartalom)).toHex());
    }
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(ls.size()), nevek), QStringList());

    const ZipTartalom t = zip_olvas(ut);
    EXPECT_TRUE(t.kozponti);
    ASSERT_EQ(t.bejegyzesek.size(), ls.size());
    for (size_t i = 0; i < ls.size(); ++i) {
        const MeglevoBejegyzes& b = t.bejegyzesek[i];
        EXPECT_EQ(QString::fromUtf8(b.nev), ls[i].nev);
        EXPECT_EQ(b.az.mappa, ls[i].mappa);
        EXPECT_EQ(b.az.uid, ls[i].uid);
        EXPECT_EQ(b.az.meret, std::uint64_t(ls[i].tartalom.size()));
        EXPECT_EQ(b.meret, std::uint64_t(ls[i].tartalom.size()));
        EXPECT_EQ(b.zip64_helyi, ls[i].zip64_helyi);
    }
    EXPECT_EQ(t.vege + t.eldobva, std::uint64_t(fajl_olvas(ut).size()));
}

// The flag byte after the uid: written only when set, so an entry without it reads as the
// archives written before the flags do; a byte more is no field of ours. The account follows
// the flags (bit 1) with its length.
TEST(ZipOlvaso, SajatMezoMappaTeljesJelzo)
{
    Azonosito a = azonosito("INBOX", "17", "Subject: a\r\n\r\nx\r\n");
    const QByteArray regi = sajat_extra(a);
    a.mappa_teljes = true;
    const QByteArray jelolt = sajat_extra(a);
    ASSERT_EQ(jelolt.size(), regi.size() + 1);
    // Header ID, length, then the data: the length grows with the flag byte.
    const auto mezo = [&](QByteArray adat) {
        const int n = int(adat.size()) - 4;
        adat[2] = char(n & 0xFF);
        adat[3] = char(n >> 8);
        return adat;
    };
    Azonosito f = a;
    f.fiok = "anna@citromail.test";
    const QByteArray fiokos = sajat_extra(f);
    ASSERT_EQ(fiokos.size(), jelolt.size() + 2 + f.fiok.size());
    f.mappa_teljes = false;
    const QByteArray csak_fiok = sajat_extra(f);
    struct Eset {
        const char* mi;
        QByteArray extra;
        std::optional<bool> teljes; // no value: not read as ours
        QByteArray fiok{};
    } esetek[] = {
        {"without the byte", regi, false},
        {"flag set", jelolt, true},
        {"a bit this version does not know", mezo(regi + char(4)), false},
        {"two bytes more", mezo(jelolt + char(0)), std::nullopt},
        {"flag and account", fiokos, true, "anna@citromail.test"},
        {"account only", csak_fiok, false, "anna@citromail.test"},
        {"account flag without its length", mezo(regi + char(2)), std::nullopt},
        {"account longer than the field", mezo(csak_fiok.chopped(1)), std::nullopt},
        {"a byte after the account", mezo(csak_fiok + char(0)), std::nullopt},
    };
    for (const Eset& e : esetek) {
        const std::optional<Azonosito> o = sajat_extra_keres(e.extra);
        ASSERT_EQ(o.has_value(), e.teljes.has_value()) << e.mi;
        if (!o)
            continue;
        EXPECT_EQ(o->mappa_teljes, *e.teljes) << e.mi;
        EXPECT_EQ(o->fiok, e.fiok) << e.mi;
        EXPECT_EQ(o->uid, "17") << e.mi;
        EXPECT_EQ(o->mappa, "INBOX") << e.mi;
    }
}

// The account the entries record is the archive's, read from the central directory and from the
// local headers alike; another account's archive cannot be continued, one without a record (or
// a sign-in that names none) can, and one whose entries name two accounts cannot.
TEST(ZipOlvaso, FiokFeljegyezve)
{
    QTemporaryDir tmp;
    const std::vector<Level> ls = levelek();
    const auto keszit_fiokkal = [&](const QString& ut, const std::vector<QByteArray>& fiokok) {
        ZipIro z(fajl_kimenet(ut));
        for (size_t i = 0; i < ls.size(); ++i) {
            Azonosito az = azonosito(ls[i].mappa, ls[i].uid, ls[i].tartalom);
            az.fiok = fiokok[i];
            z.hozzaad(ls[i].nev, ls[i].tartalom, az, IDO);
        }
        z.zar();
    };
    const QByteArray anna = "anna@citromail.test", bela = "bela@citromail.test";
    struct Eset {
        const char* mi;
        std::vector<QByteArray> fiokok; // per entry
        bool csonka;                    // the central directory cut off
        QString fiok;
        bool tobb;
    };
    const Eset esetek[] = {
        {"one account, closed", {anna, anna, anna, anna}, false, u("anna@citromail.test"), false},
        {"one account, cut", {anna, anna, anna, anna}, true, u("anna@citromail.test"), false},
        {"not recorded", {{}, {}, {}, {}}, false, QString(), false},
        {"recorded from the third on", {{}, {}, anna, anna}, true, u("anna@citromail.test"), false},
        {"two accounts", {anna, anna, bela, anna}, false, u("anna@citromail.test"), true},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("fiok.zip");
        keszit_fiokkal(ut, e.fiokok);
        if (e.csonka) {
            const ZipTartalom zart = zip_olvas(ut);
            fajl_ir(ut, fajl_olvas(ut).left(qsizetype(zart.vege)));
        }
        const ZipTartalom t = zip_olvas(ut);
        EXPECT_EQ(t.kozponti, !e.csonka);
        EXPECT_EQ(t.fiok, e.fiok);
        EXPECT_EQ(t.tobb_fiok, e.tobb);
        EXPECT_EQ(idegen_fiok(t, u("Anna@Citromail.test")).isEmpty(), !e.tobb);
        EXPECT_EQ(idegen_fiok(t, QString()).isEmpty(), !e.tobb);
        EXPECT_EQ(idegen_fiok(t, u("bela@citromail.test")).isEmpty(), e.fiok.isEmpty()) << "another account";
    }
    const ZipTartalom anna_t = zip_olvas([&] {
        const QString ut = tmp.filePath("anna.zip");
        keszit_fiokkal(ut, {anna, anna, anna, anna});
        return ut;
    }());
    EXPECT_EQ(idegen_fiok(anna_t, u("bela@citromail.test")),
              u("Ez a ZIP-fájl a(z) anna@citromail.test fiók leveleit tartalmazza, te pedig a(z) bela@citromail.test "
                "fiókkal vagy bejelentkezve, ezért nem lehet folytatni vele a mentést: a másik fiók levelei közé "
                "kerülnének ennek a levelei. A fájlhoz a program nem nyúlt."));
}

// A damaged entry (one byte flipped in its data or in its private field) is found whether the
// archive is read from its central directory or from its local headers: it is left out, and
// every whole entry after it is kept.
TEST(ZipOlvaso, SerultBejegyzesKimarad)
{
    QTemporaryDir tmp;
    const QString minta = tmp.filePath("minta.zip");
    const std::vector<Level> ls = levelek();
    std::uint64_t kk = 0;
    const std::vector<std::uint64_t> h = keszit(minta, ls, &kk);
    const QByteArray ep = fajl_olvas(minta);
    const auto billent = [&](qsizetype i, qsizetype hossz) {
        QByteArray a = ep.left(hossz);
        a[i] = char(a[i] ^ 0x20);
        return a;
    };
    // The second entry's data, and the first byte of its private field's digest.
    const qsizetype adat =
        qsizetype(h[1] + 30 + std::uint64_t(ls[1].nev.toUtf8().size()) + 20 +
                  std::uint64_t(sajat_extra(azonosito(ls[1].mappa, ls[1].uid, ls[1].tartalom)).size()) + 100);
    const qsizetype kivonat = qsizetype(h[1] + 30 + std::uint64_t(ls[1].nev.toUtf8().size()) + 4 + 9);
    struct Eset {
        const char* mi;
        QByteArray tartalom;
        bool kozponti;
    };
    const Eset esetek[] = {
        {"data, with the central directory", billent(adat, ep.size()), true},
        {"data, no central directory", billent(adat, qsizetype(kk)), false},
        {"private field, no central directory", billent(kivonat, qsizetype(kk)), false},
        {"private field, with the central directory", billent(kivonat, ep.size()), true},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("serult.zip");
        fajl_ir(ut, e.tartalom);
        const ZipTartalom t = zip_olvas(ut);
        EXPECT_EQ(t.kozponti, e.kozponti);
        EXPECT_EQ(t.serult, 1u);
        ASSERT_EQ(t.bejegyzesek.size(), ls.size() - 1);
        EXPECT_EQ(t.bejegyzesek[0].az.uid, ls[0].uid);
        EXPECT_EQ(t.bejegyzesek[1].az.uid, ls[2].uid);
        EXPECT_EQ(t.bejegyzesek[2].nev, ls[3].nev.toUtf8());
        EXPECT_EQ(t.vege, kk);
        EXPECT_EQ(fajl_olvas(ut), e.tartalom); // reading changed nothing
    }
}

// An archive cut anywhere keeps its whole entries; continuing it writes after the last one and
// leaves every byte before it as it was, and the result reads in every reader.
TEST(ZipOlvaso, CsonkaArchivumFolytathato)
{
    QTemporaryDir tmp;
    const QString minta = tmp.filePath("minta.zip");
    std::vector<Level> ls = levelek();
    ls.pop_back(); // the three messages
    std::uint64_t kk = 0;
    const std::vector<std::uint64_t> h = keszit(minta, ls, &kk);
    const QByteArray ep = fajl_olvas(minta);
    const std::uint64_t harmadik_adat =
        h[2] + 30 + std::uint64_t(ls[2].nev.toUtf8().size()) + 20 +
        std::uint64_t(sajat_extra(azonosito(ls[2].mappa, ls[2].uid, ls[2].tartalom)).size());

    struct Eset {
        const char* mi;
        std::uint64_t hossz;
        size_t epek;               // whole entries left
        bool kitorolt_fej = false; // the third header's sizes never filled in
    };
    const std::vector<Eset> esetek = {
        {"in the third entry's fixed header", h[2] + 10, 2},
        {"in the third entry's name and extra", h[2] + 40, 2},
        {"in the third entry's data", harmadik_adat + 5, 2},
        {"one byte short of the third entry's end", kk - 1, 2},
        {"in the second entry's data", h[1] + 2000, 1},
        {"right after the last entry (no directory)", kk, 3},
        {"in the central directory", kk + 30, 3},
        {"a whole file whose last header was never completed", std::uint64_t(ep.size()), 2, true},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("cut.zip");
        QByteArray adat = ep.left(qsizetype(e.hossz));
        if (e.kitorolt_fej) {
            adat.replace(qsizetype(h[2] + 14), 4, QByteArray(4, '\0')); // crc
            adat.truncate(qsizetype(kk));
        }
        fajl_ir(ut, adat);
        const ZipTartalom t = zip_olvas(ut);
        ASSERT_EQ(t.bejegyzesek.size(), e.epek);
        EXPECT_FALSE(t.kozponti);
        const std::uint64_t vege = e.epek == 3 ? kk : h[e.epek];
        EXPECT_EQ(t.vege, vege);

        {
            ZipIro z(fajl_kimenet_folytat(ut), t.bejegyzesek, t.vege);
            z.hozzaad("INBOX/0003_uj.eml", "Subject: uj\r\n\r\n", azonosito("INBOX", "19", "Subject: uj\r\n\r\n"), IDO);
            z.zar();
        }
        const QByteArray utana = fajl_olvas(ut);
        EXPECT_EQ(utana.left(qsizetype(vege)), ep.left(qsizetype(vege))) << "bytes before the append changed";
        QStringList nevek;
        for (size_t i = 0; i < e.epek; ++i)
            nevek << ls[i].nev;
        nevek << "INBOX/0003_uj.eml";
        const auto o = python_olvas(ut);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->testzip, QString());
        EXPECT_EQ(kulso_olvasok_hibai(ut, nevek.size(), nevek), QStringList());
        const ZipTartalom ujra = zip_olvas(ut);
        EXPECT_TRUE(ujra.kozponti);
        ASSERT_EQ(ujra.bejegyzesek.size(), e.epek + 1);
        EXPECT_EQ(ujra.bejegyzesek.back().az.uid, "19");
    }
}

// The same with entries whose sizes follow in data descriptors, as a streaming writer leaves
// them (made with Python's zipfile on a pipe, carrying this program's field).
TEST(ZipOlvaso, AdatleirosBejegyzesek)
{
    QTemporaryDir tmp;
    const QString minta = tmp.filePath("leiros.zip");
    const std::vector<Level> ls = {
        {"INBOX/0001_a.eml", "INBOX", "1", "Subject: a\r\n\r\n" + QByteArray(5000, 'a')},
        {"INBOX/0002_b.eml", "INBOX", "2", veletlen(20000, 3)},
    };
    QString py = "import sys, zipfile\nclass P:\n    def __init__(s, f): s.f = f\n    def write(s, b): return "
                 "s.f.write(b)\n    def flush(s): s.f.flush()\n"
                 "with open(sys.argv[1], 'wb') as f, zipfile.ZipFile(P(f), 'w', zipfile.ZIP_DEFLATED) as z:\n";
    // The contents' paths go as arguments, not in the script's text: under Wine the tool
    // bridge turns arguments into Unix paths.
    QStringList args{QString(), minta};
    for (size_t i = 0; i < ls.size(); ++i) {
        const QString tart = tmp.filePath(QString::number(i));
        fajl_ir(tart, ls[i].tartalom);
        args << tart;
        py += QString("    i = zipfile.ZipInfo('%1', (2026, 7, 3, 10, 15, 8)); i.compress_type = zipfile.ZIP_DEFLATED\n"
                      "    i.extra = bytes.fromhex('%2')\n"
                      "    z.writestr(i, open(sys.argv[%3], 'rb').read())\n")
                  .arg(ls[i].nev,
                       QString::fromLatin1(sajat_extra(azonosito(ls[i].mappa, ls[i].uid, ls[i].tartalom)).toHex()))
                  .arg(i + 2);
    }
    const QString szkript = tmp.filePath("k.py");
    fajl_ir(szkript, py.toUtf8());
    args[0] = szkript;
    ASSERT_EQ(futtat("python3", args).kod, 0);
    const QByteArray ep = fajl_olvas(minta);
    const ZipTartalom teljes = zip_olvas(minta);
    ASSERT_EQ(teljes.bejegyzesek.size(), 2u);
    const std::uint64_t masodik = teljes.bejegyzesek[1].hely;
    ASSERT_EQ(quint8(ep[6]) & 0x08, 0x08) << "python wrote no data descriptor";

    // The first entry's descriptor ends where the second entry begins.
    struct Eset {
        const char* mi;
        std::uint64_t hossz;
        size_t epek;
    };
    const std::vector<Eset> esetek = {
        {"in the first entry's data descriptor", masodik - 5, 0},
        {"right after the first entry's descriptor", masodik, 1},
        {"in the second entry's data descriptor", teljes.vege - 3, 1},
        {"right after the second entry", teljes.vege, 2},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("cut.zip");
        fajl_ir(ut, ep.left(qsizetype(e.hossz)));
        if (e.epek == 0) {
            EXPECT_THROW(zip_olvas(ut), ZipOlvasHiba);
            continue;
        }
        const ZipTartalom t = zip_olvas(ut);
        EXPECT_EQ(t.bejegyzesek.size(), e.epek);
        EXPECT_EQ(t.vege, e.epek == 1 ? masodik : teljes.vege);
    }
}

// What cannot be continued is refused with a reason for the user, and the file keeps every
// byte (the job's refusal of the same files is in the transfer's tests).
TEST(ZipOlvaso, ElutasitottFajlErintetlen)
{
    QTemporaryDir tmp;
    const QString sajat = tmp.filePath("sajat.zip");
    keszit(sajat, levelek());
    const std::vector<ElutasitottFajl> esetek = elutasitott_fajlok(fajl_olvas(sajat), tmp.path());
    for (const ElutasitottFajl& e : esetek) {
        SCOPED_TRACE(e.mi);
        const QString ut = tmp.filePath("x.zip");
        fajl_ir(ut, e.adat);
        try {
            zip_olvas(ut);
            ADD_FAILURE() << "accepted";
        } catch (const ZipOlvasHiba& h) {
            EXPECT_TRUE(QString::fromUtf8(h.what()).contains(QString::fromUtf8(e.ok))) << h.what();
        }
        EXPECT_EQ(fajl_olvas(ut), e.adat) << "the refused file changed";
    }
}

} // namespace
