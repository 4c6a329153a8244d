// The copy from an archive the export made into the Gmail stand-in and into the other provider,
// with the webmail out of the picture: each target ends as a direct import of the same account
// leaves it, and the two imports recognise each other's copies.
#include "jobs/imap_cel.h"
#include "jobs/munka_gmail.h"
#include "jobs/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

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
    EXPECT_EQ(osszes_kivonat(dump(c)).size(), ossz);
    // The address book is the archive's last entry: it went with the tail, and the run is not
    // the whole account.
    ASSERT_EQ(v.back().fajta, Uzenet::Fajta::Hianyos) << s.last().toStdString();
    EXPECT_EQ(v.back().szoveg,
              QStringLiteral("Az átmásolás nem teljes: a névjegyek nem jöttek le.\n\n%1 levél átmásolva a Gmail "
                             "„Citromail” címkéje alá.\n\nA névjegyeket nem sikerült letölteni: a ZIP-fájl csonka (a "
                             "mentése nem fejeződött be), a vége (%2 bájt) nem olvasható, így a benne lévő levelek és "
                             "a névjegyek nem kerültek át.")
                  .arg(ossz)
                  .arg(eldobva));
}

} // namespace
