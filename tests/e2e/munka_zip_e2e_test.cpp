// The ZIP export over the whole seeded account of the testbed: the messages the job posts, and
// the archive read back by independent readers and checked against the seed manifest.
#include "fixtures/zip/zip_teszt.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Reads the archive with Python's zipfile and works out, for every entry, the part of its name
// after the index from the entry's own bytes, by the rules of the entry names: the first Date
// header as written, cleaned and cut to 30 characters ("nevtelen" without one); the first
// Subject header decoded per RFC 2047 with the standard library ("nincs_targy" when empty),
// cleaned; "" and "level" when a header cannot be read. Prints JSON.
const char NEVEK_PY[] = R"PY(
import email.header, hashlib, json, re, sys, zipfile
from email import policy
from email.parser import BytesHeaderParser

FEHER = set(map(chr, [*range(0x09, 0x0e), *range(0x1c, 0x21), 0x85, 0xa0, 0x1680,
                      *range(0x2000, 0x200b), 0x2028, 0x2029, 0x202f, 0x205f, 0x3000]))

def tisztit(s):
    i, j = 0, len(s)
    while i < j and s[i] in FEHER:
        i += 1
    while j > i and s[j - 1] in FEHER:
        j -= 1
    s = s[i:j].replace("/", "_").replace("\\", "_")
    s = re.sub(r'[<>:"|?*\x00-\x1f]', "_", s)[:120]
    if not s:
        return "nevtelen"
    if set(s) == {"."}:
        return "_" * len(s)
    return s

def nyolcbites(s):
    return any("\udc80" <= c <= "\udcff" for c in s)

def elso(fejlecek, nev):
    for k, v in fejlecek:
        if k.lower() == nev:
            return v
    return None

def utotag(nyers):
    fejlecek = list(BytesHeaderParser(policy=policy.compat32).parsebytes(nyers).raw_items())
    try:
        t = elso(fejlecek, "subject") or ""
        if nyolcbites(t):
            t = "".join("\ufffd" if "\udc80" <= c <= "\udcff" else c for c in t)
        elif email.header.ecre.search(t):
            t = str(email.header.make_header(email.header.decode_header(t)))
        d = elso(fejlecek, "date")
        if d is not None and nyolcbites(d):
            raise ValueError("8-bit Date")
        datum = tisztit(d or "")[:30]
    except Exception:
        return "_level"
    return datum + "_" + tisztit(t or "nincs_targy")

ki = {"testzip": None, "bejegyzesek": []}
with zipfile.ZipFile(sys.argv[1]) as z:
    ki["testzip"] = z.testzip()
    for i in z.infolist():
        adat = z.read(i)
        ki["bejegyzesek"].append({"nev": i.filename, "flag": i.flag_bits, "modszer": i.compress_type,
                                   "konyvtar": i.is_dir(), "sha256": hashlib.sha256(adat).hexdigest(),
                                   "utotag": utotag(adat)})
print(json.dumps(ki))
)PY";

class ZipValodi : public TestbedTeszt {
protected:
    // One run of the export; its messages.
    std::vector<Uzenet> futtat(CitromailKliens& k, const QString& cel)
    {
        Esemeny leallit;
        return munka_futtat([&](UzenetSor& q) { munka_zip(k, cel, q, leallit); });
    }

    std::vector<ListazottMappa> listaz(const QString& user, const QString& pass)
    {
        return teszt::listaz(tb(), user, pass);
    }

    static QStringList terkep_sorok(const std::vector<ListazottMappa>& ls)
    {
        QStringList v;
        for (const ListazottMappa& l : ls)
            v << terkep_sor(l.mappa.nev, l.uidok.size());
        return v;
    }

    // Mapping lines with counts, the total, one progress per message counting from 1, and the
    // final text naming how many entries were written and where. A message that cannot be
    // fetched is named in the log and counted on the bar, and the final text says
    // how many are missing and names the partial archive `ut` they left.
    // The address book's export follows the last message and is counted in the final text.
    static QStringList vart_sorozat(const std::vector<ListazottMappa>& ls, const QString& cel, int nevjegy,
                                    const QString& hibas_mappa = {}, const QString& hibas_uid = {},
                                    const QString& ut = {})
    {
        QStringList v = terkep_sorok(ls);
        qint64 ossz = 0;
        for (const ListazottMappa& l : ls)
            ossz += l.uidok.size();
        v << sor(Uzenet::max(ossz));
        qint64 kesz = 0, hibas = 0;
        QString utolso;
        for (const ListazottMappa& l : ls)
            for (qsizetype i = 0; i < l.uidok.size(); ++i) {
                if (l.mappa.id == hibas_mappa && l.uidok[i] == hibas_uid) {
                    // Named in the log in words, with the folder id and uid for support; the
                    // progress line counts on with the last message that came.
                    v << sor(Uzenet::status(
                             QStringLiteral(
                                 "%1: a(z) %2. levél — nem jött le, a citromail hibaoldalt adott helyette  [%3/%4]")
                                 .arg(l.mappa.nev)
                                 .arg(i + 1)
                                 .arg(l.mappa.id, l.uidok[i])))
                      << sor(Uzenet::progress(++kesz, utolso));
                    ++hibas;
                    continue;
                }
                utolso = QStringLiteral("%1: %2/%3").arg(l.mappa.nev).arg(i + 1).arg(l.uidok.size());
                v << sor(Uzenet::progress(++kesz, utolso));
            }
        v << nevjegy_sorok(nevjegy);
        QString vege =
            nevjegy > 0
                ? QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3").arg(ossz - hibas).arg(nevjegy).arg(cel)
                : QStringLiteral("Kész! %1 levél mentve ide:\n%2").arg(ossz - hibas).arg(cel);
        v << sor(hibas ? zip_hianyos(hibas, ossz - hibas, nevjegy, ut, false) : Uzenet::kesz(vege));
        return v;
    }
};

TEST_F(ZipValodi, TeljesFiokMindenLevelEgyszerNevvelTartalommal)
{
    tb().gazdag_fiok();
    const QJsonObject manifest = tb().manifest();
    const QString cel = mappa.filePath(QStringLiteral("citromail_levelek.zip"));
    {
        // A larger file at the path is replaced, not overwritten in place: a tail of it left
        // behind the new archive would hide the archive's end records from every reader.
        QFile f(cel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8 << 20, 'x'));
    }
    auto k = tb().belepett();
    QStringList kapott;
    for (const Uzenet& u : futtat(*k, cel))
        kapott << sor(u);

    const std::vector<ListazottMappa> ls = listaz(tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    qint64 ossz = 0;
    for (const ListazottMappa& l : ls) {
        ossz += l.uidok.size();
        // The lists the names are checked against hold exactly the messages of the server.
        QStringList vart;
        for (const QJsonValue& v : manifest_mappa(manifest, l.mappa.id).value("messages").toArray())
            vart << QString::number(v.toObject().value("uid").toInt());
        QStringList van = l.uidok;
        vart.sort();
        van.sort();
        EXPECT_EQ(van, vart) << l.mappa.id.toStdString();
    }
    ASSERT_GT(ossz, 90);
    // Every folder that can hold mail is there, subscribed or not, so every message of the
    // account is: the webmail's own list would have left out Rejtett.
    QSet<QString> vart_mappak, listazott;
    for (const QJsonValue& v : manifest.value("folders").toArray())
        if (v.toObject().value("selectable").toBool())
            vart_mappak.insert(v.toObject().value("name").toString());
    for (const ListazottMappa& l : ls)
        listazott.insert(l.mappa.id);
    EXPECT_EQ(listazott, vart_mappak);
    EXPECT_EQ(ossz, manifest.value("total_messages").toInteger());

    EXPECT_EQ(kapott, vart_sorozat(ls, cel, nevjegy_db(tb())));
    EXPECT_TRUE(kapott.contains(terkep_sor(QStringLiteral("Rejtett"), 3)));
    // The parent that was never created holds nothing and is no folder of the result.
    EXPECT_FALSE(kapott.contains(terkep_sor(QStringLiteral("Régi"), 0)));
    for (const QString& s : kapott)
        EXPECT_FALSE(s.startsWith(QStringLiteral("status | 0 | Mappa feltérképezve: Régi ("))) << s.toStdString();

    // The archive: every message of every listed folder once, in transfer order, named
    // "{display}/{index}_{date}_{subject}.eml", its bytes those that IMAP FETCH gives.
    const QJsonObject zip = python_json(QString::fromUtf8(NEVEK_PY), {cel}).toObject();
    EXPECT_TRUE(zip.value("testzip").isNull()) << zip.value("testzip").toString().toStdString();
    const QJsonArray bejegyzesek = zip.value("bejegyzesek").toArray();
    // The messages, then the address book.
    ASSERT_EQ(bejegyzesek.size(), ossz + 1);
    QStringList nevek;
    qsizetype j = 0;
    for (const ListazottMappa& l : ls) {
        QMap<QString, QString> sha;
        for (const QJsonValue& v : manifest_mappa(manifest, l.mappa.id).value("messages").toArray())
            sha.insert(QString::number(v.toObject().value("uid").toInt()), v.toObject().value("sha256").toString());
        for (qsizetype i = 0; i < l.uidok.size(); ++i, ++j) {
            const QJsonObject b = bejegyzesek.at(j).toObject();
            const QString nev = b.value("nev").toString();
            nevek << nev;
            SCOPED_TRACE((l.mappa.id + u'/' + l.uidok[i] + QStringLiteral(" as ") + nev).toStdString());
            const QString elotag = l.mappa.nev + u'/' + QStringLiteral("%1_").arg(i + 1, 4, 10, QLatin1Char('0'));
            EXPECT_EQ(nev, elotag + b.value("utotag").toString() + QStringLiteral(".eml"));
            EXPECT_EQ(b.value("sha256").toString(), sha.value(l.uidok[i]));
            EXPECT_EQ(b.value("modszer").toInt(), 8);
            EXPECT_FALSE(b.value("konyvtar").toBool());
            const bool ascii = !nev.contains(QRegularExpression(QStringLiteral("[^\\x00-\\x7f]")));
            EXPECT_EQ((b.value("flag").toInt() & 0x0800) != 0, !ascii);
        }
    }
    // Some names spelled out, so that the rules are not only checked against a second reading
    // of themselves (the webmail lists the newest uid first).
    for (const char* pelda : {
             "Erkezettek/0035_Tue, 23 Apr 2024 15_15_51 +020_nincs_targy.eml", // no Subject
             "Erkezettek/0036_nevtelen_Nincs datum ebben a levelben.eml",      // no Date
             "Erkezettek/0020__level.eml",                                     // 8-bit Date
             "Erkezettek/0032_Wed, 22 Mar 2023 13_13_35 +010_Re_ Mi a helyzet_ a_b c_d_ 2024_____x_.eml",
             "Erkezettek/0033_Sun, 26 Oct 2025 20_43_03 +010_Ez egy nagyon hosszu targy, amely__ ket sorba van "
             "tordelve.eml",
             "Számlák/0001_Sat, 26 Oct 2024 16_30_12 +020_Módosított időpont.eml",
         })
        EXPECT_TRUE(nevek.contains(QString::fromUtf8(pelda))) << pelda;

    // The address book is the webmail's own export byte for byte, as a browser fetches it, and
    // it holds every seeded contact with each of its addresses.
    const QJsonObject nj = bejegyzesek.at(ossz).toObject();
    EXPECT_EQ(nj.value("nev").toString(), QStringLiteral("Névjegyek.vcf"));
    const QByteArray export_ = tb().parancs({QStringLiteral("contacts-export")});
    EXPECT_EQ(nj.value("sha256").toString(), sha256_hex(export_));
    const QString vcf = QString::fromUtf8(export_);
    const QJsonArray seedelt = nevjegyek(tb()).value("contacts").toArray();
    EXPECT_EQ(seedelt.size(), nevjegy_db(tb()));
    EXPECT_EQ(vcf.count(QStringLiteral("BEGIN:VCARD\r\n")), seedelt.size());
    // Long lines come folded: the export's text is compared unfolded.
    const QString kibontott = QString(vcf).remove(QStringLiteral("\r\n "));
    for (const QJsonValue& v : seedelt) {
        const QJsonObject c = v.toObject();
        EXPECT_TRUE(kibontott.contains(QStringLiteral("\r\nFN:") + c.value("fn").toString() + QStringLiteral("\r\n")))
            << c.value("fn").toString().toStdString();
        for (const QJsonValue& e : c.value("emails").toArray())
            EXPECT_TRUE(kibontott.contains(u':' + e.toString() + QStringLiteral("\r\n"))) << e.toString().toStdString();
    }
    nevek << QStringLiteral("Névjegyek.vcf");

    // Other readers agree: unzip, 7z and bsdtar test it and list the same names in the same order.
    EXPECT_EQ(kulso_olvasok_hibai(cel, ossz + 1, nevek), QStringList());
    // The archive took its name at the end; nothing under a temporary name stays beside it.
    EXPECT_EQ(QDir(mappa.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("citromail_levelek.zip")});
}

// No message anywhere: the mapping lines, the empty-account text, and no archive; a file that
// already stands at the path stays as it was.
TEST_F(ZipValodi, UresFiokNemHozLetreFajlt)
{
    const std::vector<ListazottMappa> ls = listaz(tb()["TESTBED_EMPTY_USER"], tb()["TESTBED_EMPTY_PASS"]);
    ASSERT_FALSE(ls.empty());
    QStringList vart = terkep_sorok(ls);
    vart << sor(Uzenet::hiba(URES_UZENET(tb()["TESTBED_BASE"])));
    EXPECT_TRUE(vart.last().contains(QStringLiteral("(localhost)")));

    const QString uj = mappa.filePath(QStringLiteral("uj.zip"));
    const QString regi = mappa.filePath(QStringLiteral("regi.zip"));
    {
        QFile f(regi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("korabbi tartalom");
    }
    for (const QString& cel : {uj, regi}) {
        SCOPED_TRACE(cel.toStdString());
        auto k = tb().belepett(tb()["TESTBED_EMPTY_USER"], tb()["TESTBED_EMPTY_PASS"]);
        QStringList kapott;
        for (const Uzenet& u : futtat(*k, cel))
            kapott << sor(u);
        EXPECT_EQ(kapott, vart);
    }
    EXPECT_FALSE(QFile::exists(uj));
    QFile f(regi);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("korabbi tartalom"));
}

} // namespace

namespace {

// The webmail session ends in the middle of a run, as it does after a sleeping laptop wakes or
// when the webmail restarts: the job signs in again with what the user typed, says so once, and
// goes on with the list page or message that met the end, so nothing is missing or doubled.
enum class Mikor { Listazas, Letoltes };

void lejart_munkamenet(const Testbed& tb, const QString& cel, Mikor mikor)
{
    tb.gazdag_fiok();
    QStringList shak;
    for (const QJsonValue& f : tb.manifest().value("folders").toArray())
        for (const QJsonValue& m : f.toObject().value("messages").toArray())
            shak << m.toObject().value("sha256").toString();
    shak.sort();

    KliensBeallitas b = tb.kliens();
    CitromailKliens* kliens = nullptr;
    bool megszunt = false;
    const auto megszuntet = [&] {
        if (!megszunt) {
            megszunt = true;
            tb.munkamenet_megszuntet(*KliensTeszt::token(*kliens));
        }
    };
    // Sent is listed right after the inbox, with the session gone in between.
    if (mikor == Mikor::Listazas)
        b.lista_oldal_elott = [&](const QString& mbox, int oldal) {
            if (mbox == QLatin1String("Sent") && oldal == 1)
                megszuntet();
        };
    CitromailKliens k(b);
    kliens = &k;
    ASSERT_TRUE(k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]).first);
    ASSERT_TRUE(KliensTeszt::token(k));
    Esemeny leallit;
    const QStringList uz = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(k, cel, q, leallit); },
                                              [&](const Uzenet& u) {
                                                  if (mikor == Mikor::Letoltes && u.fajta == Uzenet::Fajta::Max)
                                                      megszuntet();
                                              }));
    ASSERT_TRUE(megszunt);
    ASSERT_FALSE(uz.empty());
    EXPECT_EQ(uz.back(), sor(Uzenet::kesz(QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3")
                                              .arg(shak.size())
                                              .arg(nevjegy_db(tb))
                                              .arg(cel))));
    EXPECT_EQ(uz.count(sor(Uzenet::status(QStringLiteral("A citromailes munkamenet lejárt; a program újra "
                                                         "bejelentkezett, és folytatja.")))),
              1);
    for (const QString& s : uz)
        EXPECT_FALSE(s.contains(QStringLiteral("HIBA")) || s.startsWith(QStringLiteral("hiba"))) << s.toStdString();

    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(cel, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    // The messages, and the address book after them.
    QStringList kapott;
    for (const OlvasottBejegyzes& e : o->bejegyzesek)
        if (e.nev != QStringLiteral("Névjegyek.vcf"))
            kapott << QString::fromLatin1(e.sha256);
    kapott.sort();
    EXPECT_EQ(kapott, shak);
    ASSERT_FALSE(o->bejegyzesek.empty());
    EXPECT_EQ(o->bejegyzesek.back().nev, QStringLiteral("Névjegyek.vcf"));
    EXPECT_EQ(kulso_olvasok_hibai(cel, shak.size() + 1), QStringList());
}

TEST_F(ZipValodi, LejartMunkamenetLetoltesKozbenUjraBelepEsBefejezi)
{
    lejart_munkamenet(tb(), mappa.filePath(QStringLiteral("lejart.zip")), Mikor::Letoltes);
}

TEST_F(ZipValodi, LejartMunkamenetListazasKozbenUjraBelepEsBefejezi)
{
    lejart_munkamenet(tb(), mappa.filePath(QStringLiteral("lejart.zip")), Mikor::Listazas);
}

} // namespace

namespace {

// Removes one message from the webmail's mailbox over IMAP, as another client of the account
// would (flag \Deleted, then UID EXPUNGE), with the testbed's own IMAP client.
const char TOROL_PY[] = R"PY(
import json, sys
sys.path.insert(0, sys.argv[1])
import imap
k = imap.Kapcsolat(sys.argv[2], int(sys.argv[3]))
k.belep(sys.argv[4], sys.argv[5])
k.valaszt(sys.argv[6], csak_olvas=False)
uid = sys.argv[7].encode()
k.parancs(b"UID STORE " + uid + b" +FLAGS.SILENT (\\Deleted)")
k.parancs(b"UID EXPUNGE " + uid)
k.kijelentkezes()
print(json.dumps(True))
)PY";

// A message deleted at the webmail while the export runs: the webmail answers its view source
// with nothing, the job reports it, leaves a gap in the numbering and goes on; the final text
// counts the saved messages and the missing one apart, and the archive, lacking it, goes to the
// partial name.
TEST_F(ZipValodi, MenetKozbenTorolt)
{
    tb().gazdag_fiok();
    // The account goes back to its seeded state whatever happens here.
    struct Visszaallit {
        const Testbed& tb;
        ~Visszaallit()
        {
            try {
                tb.parancs({QStringLiteral("seed")});
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    } visszaallit{tb()};

    // Trash comes last, so the message is gone long before its turn.
    const QString torolt_mappa = QStringLiteral("Trash"), torolt_uid = QStringLiteral("3");
    const std::vector<ListazottMappa> ls = listaz(tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    ASSERT_EQ(ls.back().mappa.id, torolt_mappa);
    const qsizetype hely = ls.back().uidok.indexOf(torolt_uid);
    ASSERT_GE(hely, 0);

    const QString cel = mappa.filePath(QStringLiteral("torolt.zip"));
    auto k = tb().belepett();
    Esemeny leallit;
    QStringList kapott;
    for (const Uzenet& u :
         munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit); },
                      [&](const Uzenet& u) {
                          if (u.fajta == Uzenet::Fajta::Max)
                              python_json(QString::fromUtf8(TOROL_PY),
                                          {QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed.d"),
                                           tb()["TESTBED_IMAP_HOST"], tb()["TESTBED_IMAP_PORT"], tb()["TESTBED_USER"],
                                           tb()["TESTBED_PASS"], torolt_mappa, torolt_uid});
                      }))
        kapott << sor(u);
    const QString ut = reszleges_mellette(cel);
    ASSERT_FALSE(ut.isEmpty());
    EXPECT_FALSE(QFile::exists(cel));
    EXPECT_EQ(kapott, vart_sorozat(ls, cel, nevjegy_db(tb()), torolt_mappa, torolt_uid, ut));

    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(ut, false, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    QStringList kuka;
    for (const OlvasottBejegyzes& b : o->bejegyzesek)
        if (b.nev.startsWith(QStringLiteral("Kuka/")))
            kuka << b.nev.mid(5, 4);
    QStringList vart_kuka;
    for (qsizetype i = 0; i < ls.back().uidok.size(); ++i)
        if (i != hely)
            vart_kuka << QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(kuka, vart_kuka);
}

} // namespace
