// The copy from an archive the export made into the Gmail stand-in and into the other provider,
// with the webmail out of the picture: each target ends as a direct import of the same account
// leaves it, and the two imports recognise each other's copies.
#include "atvitel/imap_cel.h"
#include "atvitel/munka_gmail.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// One target, as the import reaches it and as the tests read it back.
struct CelEset {
    const char* nev;
    bool gmail;
    QString felso;
    QChar elv;
    QString benne; // " (már a Gmailben volt)"
    QString vegso; // the final text's start, with %1 for the count
};

const CelEset CELOK[] = {
    {"Gmail", true, QStringLiteral("Citromail"), u'/', QStringLiteral(" (már a Gmailben volt)"),
     QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá")},
    {"other provider", false, QStringLiteral("INBOX.Citromail"), u'.', QStringLiteral(" (már a levelezőben volt)"),
     QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá")},
};

class ArchivumValodi : public TestbedTeszt {
protected:
    ArchivumValodi() : TestbedTeszt(GAZDAG_FIOK | GMAIL_URES) {}
    void elokeszit() override
    {
        tb().masik_urit();
        masik.profil = CelProfil::Masik;
        masik.host = tb()["IMAP_HOST"];
        masik.port = quint16(tb()["IMAP_PORT"].toUInt());
        masik.tls = ImapTls::Starttls;
        masik.ca_fajl = tb()["IMAP_CA"];
    }
    void rendberak() override
    {
        tb().masik_urit();
        tb().gmail_urit();
    }

    // The rich account exported once, as the user would before the import.
    QString exportal()
    {
        const QString ut = mappa.filePath(QStringLiteral("mentes.zip"));
        auto k = tb().belepett();
        Esemeny leallit;
        const std::vector<Uzenet> v = munka_futtat([&](UzenetSor& q) { munka_zip(*k, ut, q, leallit); });
        EXPECT_FALSE(v.empty());
        if (!v.empty()) {
            EXPECT_EQ(v.back().fajta, Uzenet::Fajta::Kesz) << sor(v.back()).toStdString();
        }
        return ut;
    }

    QStringList kozvetlen(const CelEset& c)
    {
        auto k = tb().belepett();
        Esemeny leallit;
        return sorok(munka_futtat([&](UzenetSor& q) {
            if (c.gmail)
                munka_gmail(*k, tb()["GMAIL_USER"], tb()["GMAIL_PASS"], q, leallit, beallitas);
            else
                munka_imap(*k, tb()["IMAP_USER"], tb()["IMAP_PASS"], q, leallit, masik);
        }));
    }

    std::vector<Uzenet> archivumbol(const CelEset& c, const QString& zip)
    {
        Esemeny leallit;
        return munka_futtat([&](UzenetSor& q) {
            if (c.gmail)
                munka_gmail_archivum(zip, tb()["GMAIL_USER"], tb()["GMAIL_PASS"], q, leallit, beallitas);
            else
                munka_imap_archivum(zip, tb()["IMAP_USER"], tb()["IMAP_PASS"], q, leallit, masik);
        });
    }

    QJsonObject dump(const CelEset& c) const { return c.gmail ? tb().gmail_dump() : tb().masik_dump(); }
    void urit(const CelEset& c) const { c.gmail ? tb().gmail_urit() : tb().masik_urit(); }

    // The target as comparable lines: per folder name, each message's digest, flags and
    // internal date, sorted. A message without a usable Date header gets the time of its
    // upload, which differs from run to run: its date is left out (cel_ellenoriz bounds it).
    // Folders left empty are none of the archive's: it holds messages, not folders.
    static QMap<QString, QStringList> kep(const QJsonObject& d, const QSet<QString>& datum_nelkul)
    {
        QMap<QString, QStringList> v;
        for (const QJsonValue& f : d.value("mailboxes").toArray()) {
            QStringList l;
            for (const QJsonValue& m : f.toObject().value("messages").toArray()) {
                const QJsonObject o = m.toObject();
                QStringList jelzok;
                for (const QJsonValue& j : o.value("flags").toArray())
                    jelzok << j.toString();
                jelzok.sort();
                const QString sha = o.value("sha256").toString();
                l << sha + u' ' + jelzok.join(u',') + u' ' +
                         (datum_nelkul.contains(sha) ? QStringLiteral("-")
                                                     : QString::number(o.value("internaldate_epoch").toInteger()));
            }
            l.sort();
            if (!l.isEmpty())
                v.insert(f.toObject().value("name_utf8").toString(), l);
        }
        return v;
    }

    ImapCelBeallitas masik;
};

qint64 osszes(const std::vector<Forras>& fs)
{
    qint64 n = 0;
    for (const Forras& f : fs)
        n += f.uidok.size();
    return n;
}

// Into each target: a direct import first, then the archive's import adds nothing; emptied,
// the archive's import gives what the direct one gave, message for message, a second one adds
// nothing, and neither does a direct import after it.
TEST_F(ArchivumValodi, UgyanazMintKozvetlenul)
{
    const std::vector<Forras> fs = forras_olvas(tb());
    const qint64 ossz = osszes(fs);
    ASSERT_GT(ossz, 90);
    const int nj = nevjegy_db(tb());
    QSet<QString> datum_nelkul;
    for (const Forras& f : fs)
        for (qsizetype i = 0; i < f.sha.size(); ++i)
            if (f.datum[i].isNull())
                datum_nelkul.insert(f.sha[i]);
    const QString zip = exportal();
    ASSERT_FALSE(HasFailure());

    for (const CelEset& c : CELOK) {
        SCOPED_TRACE(c.nev);
        const auto kesz = [&](qint64 uj, qint64 mar_ott) {
            QString t = c.vegso.arg(uj);
            if (mar_ott > 0)
                t += QStringLiteral(", %1 levél már ott volt").arg(mar_ott);
            return sor(Uzenet::kesz(t + u'.' + gmail_nevjegy_vege(nj)));
        };
        urit(c);
        const QStringList k1 = kozvetlen(c);
        ASSERT_FALSE(k1.isEmpty());
        ASSERT_EQ(k1.last(), kesz(ossz, 0));
        const auto kozvetlen_kep = kep(dump(c), datum_nelkul);

        {
            SCOPED_TRACE("the archive after the direct import");
            const QStringList a = sorok(archivumbol(c, zip));
            ASSERT_FALSE(a.isEmpty());
            EXPECT_EQ(a.last(), kesz(0, ossz));
            EXPECT_EQ(a.filter(c.benne).size(), ossz);
            EXPECT_EQ(kep(dump(c), datum_nelkul), kozvetlen_kep);
        }

        urit(c);
        const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
        const std::vector<Uzenet> a1 = archivumbol(c, zip);
        const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;
        ASSERT_FALSE(a1.empty());
        EXPECT_EQ(sor(a1.back()), kesz(ossz, 0));
        // The folders as the direct import names them, in its order, with the address book.
        QStringList terkep;
        for (const Uzenet& u : a1)
            if (u.szoveg.startsWith(QStringLiteral("Mappa feltérképezve")))
                terkep << sor(u);
        QStringList vart_terkep;
        for (const Forras& f : fs)
            if (!f.uidok.isEmpty())
                vart_terkep << terkep_sor(f.mappa.nev, f.uidok.size());
        EXPECT_EQ(terkep, vart_terkep);
        bool nevjegy = false;
        for (const Uzenet& u : a1)
            if (u.fajta == Uzenet::Fajta::Nevjegyek) {
                nevjegy = true;
                EXPECT_EQ(u.szam, nj);
                EXPECT_EQ(u.adat, tb().belepett()->nevjegyek().vcf);
            }
        EXPECT_EQ(nevjegy, nj > 0);
        const QJsonObject d = dump(c);
        std::vector<Forras> nem_ures;
        std::copy_if(fs.begin(), fs.end(), std::back_inserter(nem_ures),
                     [](const Forras& f) { return !f.uidok.isEmpty(); });
        cel_ellenoriz(d, nem_ures, c.felso, c.elv, tol, ig);
        EXPECT_EQ(kep(d, datum_nelkul), kozvetlen_kep);
        if (HasFailure())
            return;

        {
            SCOPED_TRACE("the archive again");
            const QStringList a2 = sorok(archivumbol(c, zip));
            ASSERT_FALSE(a2.isEmpty());
            EXPECT_EQ(a2.last(), kesz(0, ossz));
            EXPECT_EQ(kep(dump(c), datum_nelkul), kozvetlen_kep);
        }
        {
            SCOPED_TRACE("the direct import after the archive");
            const QStringList k2 = kozvetlen(c);
            ASSERT_FALSE(k2.isEmpty());
            EXPECT_EQ(k2.last(), kesz(0, ossz));
            EXPECT_EQ(kep(dump(c), datum_nelkul), kozvetlen_kep);
        }
    }
}

// An archive cut short (its central directory and the end of an entry lost, as a killed export
// leaves it): the whole entries are copied, the log says what could not be read, and the final
// text counts only what the archive held whole.
TEST_F(ArchivumValodi, CsonkaArchivum)
{
    const QString zip = exportal();
    ASSERT_FALSE(HasFailure());
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();

    const CelEset& c = CELOK[0];
    const std::vector<Uzenet> v = archivumbol(c, zip);
    ASSERT_FALSE(v.empty());
    const QStringList s = sorok(v);
    // The log names the bytes after the last whole entry, which hold the cut one.
    const QStringList csonka = s.filter(QStringLiteral("A ZIP-fájl csonka"));
    ASSERT_EQ(csonka.size(), 1) << s.join(u'\n').toStdString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("utáni ([0-9]+) bájt")).match(csonka.first());
    ASSERT_TRUE(m.hasMatch()) << csonka.first().toStdString();
    const qint64 eldobva = m.captured(1).toLongLong();
    EXPECT_GT(eldobva, 0);
    qint64 ossz = 0;
    for (const Uzenet& u : v)
        if (u.fajta == Uzenet::Fajta::Max)
            ossz = u.szam;
    ASSERT_GT(ossz, 0);
    EXPECT_EQ(osszes_kivonat(dump(c)).size(), ossz - 1);
    // The entry the cut went through is named as missing; the address book, the archive's last
    // entry, went with the tail.
    const QStringList hiba = s.filter(QStringLiteral("HIBA: "));
    ASSERT_EQ(hiba.size(), 1)
        << s.join(u'\n').toStdString(); // the log line; the progress line names the last that came
    EXPECT_TRUE(hiba.first().endsWith(QStringLiteral(".eml (a ZIP-fájl ebben a bejegyzésben csonka)")))
        << hiba.first().toStdString();
    ASSERT_EQ(v.back().fajta, Uzenet::Fajta::Hianyos) << s.last().toStdString();
    EXPECT_EQ(v.back().szoveg,
              QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.\n\n%1 levél átmásolva a Gmail "
                             "„Citromail” címkéje alá.\n\n1 levelet nem sikerült átmásolni. A listájuk a naplóban "
                             "található.\n\nA névjegyeket nem sikerült letölteni: a ZIP-fájl csonka (a mentése nem "
                             "fejeződött be), a vége (%2 bájt) nem olvasható, így a benne lévő levelek és a névjegyek "
                             "nem kerültek át.")
                  .arg(ossz - 1)
                  .arg(eldobva));
}

// Damage the user can meet: an entry whose bytes changed since the export (the central directory
// intact), and a file that is no ZIP at all. The damaged message is named and counted, the rest
// arrives; the file that is no archive is refused with a text that names it, and nothing reaches
// the target.
TEST_F(ArchivumValodi, SerultArchivum)
{
    const QString zip = exportal();
    ASSERT_FALSE(HasFailure());
    // One byte of the first message's compressed data flipped: its CRC no longer checks out.
    static const char rongal[] = R"PY(
import json, sys, zipfile
ut = sys.argv[1]
with zipfile.ZipFile(ut) as z:
    e = next(i for i in z.infolist() if i.filename.endswith(".eml"))
with open(ut, "r+b") as f:
    f.seek(e.header_offset + 26)
    n = int.from_bytes(f.read(2), "little") + int.from_bytes(f.read(2), "little")
    hely = e.header_offset + 30 + n + e.compress_size // 2
    f.seek(hely)
    b = f.read(1)
    f.seek(hely)
    f.write(bytes([b[0] ^ 0x55]))
print(json.dumps({"nev": e.filename}))
)PY";
    const QString nev = python_json(QString::fromUtf8(rongal), {zip}).toObject().value("nev").toString();
    ASSERT_FALSE(nev.isEmpty());
    const QString nem_zip = mappa.filePath(QStringLiteral("jegyzet.zip"));
    {
        QFile f(nem_zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ez nem ZIP-fájl, csak egy jegyzet\n");
    }

    const CelEset& c = CELOK[0];
    const std::vector<Uzenet> v = archivumbol(c, zip);
    ASSERT_FALSE(v.empty());
    const QStringList s = sorok(v);
    const QStringList hiba = s.filter(QStringLiteral("(a ZIP-bejegyzés sérült)"));
    ASSERT_EQ(hiba.size(), 1)
        << s.join(u'\n').toStdString(); // the log line; the progress line names the last that came
    // The first entry is the first folder's first message.
    EXPECT_TRUE(hiba.first().contains(QStringLiteral("HIBA: Erkezettek/"))) << hiba.first().toStdString();
    qint64 ossz = 0;
    for (const Uzenet& u : v)
        if (u.fajta == Uzenet::Fajta::Max)
            ossz = u.szam;
    ASSERT_GT(ossz, 1);
    EXPECT_EQ(osszes_kivonat(dump(c)).size(), ossz - 1);
    ASSERT_EQ(v.back().fajta, Uzenet::Fajta::Hianyos) << s.last().toStdString();
    EXPECT_TRUE(v.back().szoveg.startsWith(QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.")))
        << v.back().szoveg.toStdString();

    tb().gmail_urit();
    const std::vector<Uzenet> n = archivumbol(c, nem_zip);
    ASSERT_FALSE(n.empty());
    EXPECT_TRUE(osszes_kivonat(dump(c)).isEmpty());
    EXPECT_EQ(sor(n.back()), sor(Uzenet::hiba(QStringLiteral("Ez a fájl nem olvasható ZIP-fájl, ezért nem lehet belőle "
                                                             "leveleket átmásolni:\n%1")
                                                  .arg(nem_zip))));
}

// A ZIP that another program made with Python's zipfile: .eml files in nested directories, one
// at the root, one text file. Written to a file (sizes in the local headers) and to a stream
// (sizes in data descriptors after the data); whole, and cut inside its third message. Prints
// {"entries": {name: sha256 of the message with CR LF line ends}, "cut": name of the cut entry}.
constexpr char IDEGEN_ZIP_PY[] = R"PY(
import hashlib, io, json, sys, zipfile
ut, folyam, vag = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])
nevek = ["Munka/a.eml", "Munka/Projektek/b.eml", "Régi levelek/2019/c.eml", "Munka/Projektek/d.eml", "gyoker.eml"]
class Folyam(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
ki, hatarok = {}, []
with open(ut, "wb") as f:
    z = zipfile.ZipFile(Folyam(f) if folyam else f, "w", zipfile.ZIP_DEFLATED)
    for i, n in enumerate(nevek):
        if i == 2:
            z.writestr("olvass el.txt", "nem level\n")
        # Bare LF line ends, as many tools write them: the upload carries CR LF.
        uzenet = ("From: a%d@pelda.test\nTo: b@pelda.test\nSubject: Teszt %d\nDate: Mon, 1%d Mar 2021 10:00:00 +0100\n"
                  "Message-ID: <idegen-%d@pelda.test>\n\nSzia!\n%s\n" % (i, i, i, i, "x" * (3000 * i))).encode()
        hatarok.append(f.tell())
        z.writestr(n, uzenet)
        ki[n] = hashlib.sha256(uzenet.replace(b"\n", b"\r\n")).hexdigest()
    z.close()
    hatarok.append(f.tell())
csonka = None
if vag:
    # Inside the third message's data: its header is whole, its data is not.
    with open(ut, "r+b") as f:
        f.truncate(hatarok[2] + 30 + len(nevek[2].encode()) + 5)
    csonka = nevek[2]
    for n in nevek[2:]:
        del ki[n]
print(json.dumps({"entries": ki, "cut": csonka}))
)PY";

// Another program's archive into Gmail: directories as labels, nested as nested, the file at
// the root under the archive's name, the text file named and counted; cut, the whole entries
// go and the cut one is named as missing. A second run adds nothing.
TEST_F(ArchivumValodi, MasProgramZipje)
{
    struct Eset {
        const char* nev;
        bool folyam;
        bool vag;
    };
    for (const Eset& e : {Eset{"file", false, false}, Eset{"stream", true, false}, Eset{"file, cut", false, true},
                          Eset{"stream, cut", true, true}}) {
        SCOPED_TRACE(e.nev);
        tb().gmail_urit();
        const QString zip = mappa.filePath(QStringLiteral("idegen.zip"));
        const QJsonObject gen =
            python_json(QString::fromUtf8(IDEGEN_ZIP_PY), {zip, e.folyam ? QStringLiteral("1") : QStringLiteral("0"),
                                                           e.vag ? QStringLiteral("1") : QStringLiteral("0")})
                .toObject();
        QMap<QString, QStringList> vart;
        const QJsonObject bejegyzesek = gen.value("entries").toObject();
        for (auto it = bejegyzesek.begin(); it != bejegyzesek.end(); ++it) {
            const qsizetype per = it.key().lastIndexOf(u'/');
            vart[QStringLiteral("Citromail/") + (per < 0 ? QStringLiteral("idegen") : it.key().left(per))]
                << it.value().toString();
        }
        for (QStringList& l : vart)
            l.sort();
        const qint64 db = bejegyzesek.size();

        const std::vector<Uzenet> v = archivumbol(CELOK[0], zip);
        ASSERT_FALSE(v.empty());
        const QStringList s = sorok(v);
        EXPECT_EQ(s.filter(QStringLiteral("Kimarad, mert nem levél (.eml): olvass el.txt")).size(), 1)
            << s.join(u'\n').toStdString();
        QMap<QString, QStringList> kapott = fiok_kivonatok(tb().gmail_dump());
        kapott.removeIf([](const auto& it) { return it.value().isEmpty(); });
        EXPECT_EQ(kapott, vart);
        const QString nem_level =
            QStringLiteral("\n\n1 fájl kimaradt a ZIP-ből, mert nem levél (.eml). A listájuk a naplóban található.");
        if (!e.vag) {
            EXPECT_EQ(
                sor(v.back()),
                sor(Uzenet::kesz(QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(db) +
                                 nem_level)));
        } else {
            const QString csonka = gen.value("cut").toString();
            EXPECT_EQ(s.filter(QStringLiteral("HIBA: %1 (a ZIP-fájl ebben a bejegyzésben csonka)").arg(csonka)).size(),
                      1)
                << s.join(u'\n').toStdString(); // the log line; the progress line names the last that came
            EXPECT_EQ(sor(v.back()),
                      sor(Uzenet::hianyos(
                          1, QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.\n\n%1 levél "
                                            "átmásolva a Gmail „Citromail” címkéje alá.%2\n\n1 levelet nem sikerült "
                                            "átmásolni. A listájuk a naplóban található.")
                                 .arg(db)
                                 .arg(nem_level))));
        }
        if (HasFailure())
            return;
        SCOPED_TRACE("again");
        const std::vector<Uzenet> v2 = archivumbol(CELOK[0], zip);
        ASSERT_FALSE(v2.empty());
        EXPECT_TRUE(sor(v2.back()).contains(QStringLiteral("0 levél átmásolva"))) << sor(v2.back()).toStdString();
        kapott = fiok_kivonatok(tb().gmail_dump());
        kapott.removeIf([](const auto& it) { return it.value().isEmpty(); });
        EXPECT_EQ(kapott, vart);
    }
}

} // namespace
