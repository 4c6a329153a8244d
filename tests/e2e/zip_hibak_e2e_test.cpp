// The ZIP export when the webmail fails it: a list or the mail page that does not come, an
// incomplete folder list, a web server or PHP that stops in the middle, and the program itself
// killed while it writes. What the user is told, and what is on the disk afterwards.
#include "fixtures/zip/zip_teszt.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <gtest/gtest.h>
#include <iostream>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QString MEG_EL_SEM =
    QStringLiteral("\n\nA mentés még el sem kezdődött, így semmi sem veszett el. Próbáld újra egy kicsit később.");

// The child of the kill test learns its archive's path from this.
const char GYEREK_CEL[] = "VARKONDA_E2E_GYEREK_ZIP";

class ZipHibak : public TestbedTeszt {
protected:
    ZipHibak() : TestbedTeszt(GAZDAG_FIOK | ALAPHELYZET) {}

    QStringList fajlok() const
    {
        return QDir(mappa.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // "{name}/{index}" -> digest: what each entry of an archive of the listed folders must hold,
    // by the seed manifest; the messages named "{name}/{uid}" in kiveve are left out.
    // kiveve: "{folder id}/{uid}" of the messages left out.
    QMap<QString, QString> vart_kivonatok(const std::vector<ListazottMappa>& ls, const QSet<QString>& kiveve = {}) const
    {
        QMap<QString, QString> sha;
        const QJsonObject manifest = tb().manifest();
        for (const ListazottMappa& l : ls) {
            QMap<QString, QString> uid_sha;
            for (const QJsonValue& v : manifest_mappa(manifest, l.mappa.id).value("messages").toArray())
                uid_sha.insert(QString::number(v.toObject().value("uid").toInt()),
                               v.toObject().value("sha256").toString());
            for (qsizetype i = 0; i < l.uidok.size(); ++i)
                if (!kiveve.contains(l.mappa.id + u'/' + l.uidok[i]))
                    sha.insert(l.mappa.nev + QStringLiteral("/%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                               uid_sha.value(l.uidok[i]));
        }
        return sha;
    }

    // The archive at cel: readable, holding exactly `db` entries, each byte for byte the message
    // that its directory and index name in the webmail's lists.
    void archivum_ellenoriz(const QString& cel, qint64 db, const std::vector<ListazottMappa>& ls)
    {
        const QMap<QString, QString> sha = vart_kivonatok(ls);
        QString hiba;
        const std::optional<PythonOlvasat> o = python_olvas(cel, true, &hiba);
        ASSERT_TRUE(o) << hiba.toStdString();
        EXPECT_TRUE(o->testzip.isEmpty());
        EXPECT_EQ(qint64(o->bejegyzesek.size()), db);
        for (const OlvasottBejegyzes& b : o->bejegyzesek) {
            const QString kulcs = b.nev.left(b.nev.indexOf(u'/') + 5);
            EXPECT_TRUE(sha.contains(kulcs)) << b.nev.toStdString();
            EXPECT_EQ(QString::fromLatin1(b.sha256), sha.value(kulcs)) << b.nev.toStdString();
        }
        EXPECT_EQ(kulso_olvasok_hibai(cel, db), QStringList());
    }
};

// A list page or the mail page that keeps failing with a server error stops the job before it
// creates anything, and the text names what did not come: without a wait after its three
// attempts, with one (shrunk to 3 s) once the wait has lasted its bound, after status lines
// that say it waits.
TEST_F(ZipHibak, ListazasiHibaElottNemJonLetreFajl)
{
    const struct {
        const char* fault;
        QString szoveg; // without a wait
        QString varva;  // after the wait, from "ezért"
    } esetek[] = {
        {"lista-INBOX-2",
         QStringLiteral("A(z) „INBOX” mappa levéllistáját nem sikerült lekérdezni: a(z) 2. oldal háromszori "
                        "próbálkozásra sem jött le (HTTP 502).") +
             MEG_EL_SEM,
         QStringLiteral("ezért a(z) „INBOX” mappa levéllistáját nem sikerült lekérdezni.") + MEG_EL_SEM},
        {"mail-oldal",
         QStringLiteral("A citromail levelezőoldala nem jött le (HTTP 502), ezért a mappák listája nem olvasható.") +
             MEG_EL_SEM,
         QStringLiteral("ezért a mappák listája nem olvasható.") + MEG_EL_SEM},
    };
    for (const auto& e : esetek) {
        for (const bool var : {false, true}) {
            SCOPED_TRACE(std::string(e.fault) + (var ? " with a wait" : " without a wait"));
            auto k = tb().belepett();
            // The page the sign-in landed on serves the first folder reading after it; the job's
            // own reading asks for the mail page.
            if (e.fault == std::string_view("mail-oldal"))
                k->mappak();
            tb().fault_beallit(QString::fromLatin1(e.fault));
            const QString cel = mappa.filePath(QStringLiteral("hiba.zip"));
            Esemeny leallit;
            ForrasBeallitas fb;
            if (var)
                fb.varakozas_skala(600);
            else
                fb.varakozas_ms = 0;
            QStringList kapott = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit, fb); }));
            tb().fault_torol();
            EXPECT_EQ(fajlok(), QStringList());
            if (!var) {
                EXPECT_EQ(kapott, QStringList{sor(Uzenet::hiba(e.szoveg))});
                continue;
            }
            ASSERT_GE(kapott.size(), 2);
            const QString vege = kapott.takeLast();
            const QString eleje = QStringLiteral("hiba | 0 | A citromail ");
            EXPECT_TRUE(vege.startsWith(eleje) &&
                        vege.mid(eleje.size())
                            .contains(QRegularExpression(QStringLiteral(
                                "^[1-9][0-9]* másodperce nem válaszol \\(a program addig várt rá\\), "))) &&
                        vege.endsWith(e.varva))
                << vege.toStdString();
            // Folders that answer meanwhile end a wait; the next failure of the page begins one.
            EXPECT_TRUE(std::any_of(kapott.begin(), kapott.end(), [](const QString& x) {
                return x.startsWith(QStringLiteral("status | 0 | Várakozás: a citromail nem érhető el ("));
            }));
            for (const QString& x : kapott)
                EXPECT_TRUE(x.startsWith(QStringLiteral("status | 0 | Várakozás: a citromail nem érhető el (")) ||
                            x == QStringLiteral("status | 0 | A citromail újra válaszol; a munka folytatódik."))
                    << x.toStdString();
        }
    }
}

// The folder settings page does not come: the job says that only the subscribed folders are
// exported, and exports those. Aborted once the mapping is done, it closes the archive with
// what it holds and says how many.
TEST_F(ZipHibak, HianyosMappalistaMajdMegszakitas)
{
    qint64 feliratkozott = 0;
    for (const QJsonValue& v : tb().manifest().value("folders").toArray())
        if (v.toObject().value("subscribed").toBool())
            feliratkozott += v.toObject().value("messages").toArray().size();
    tb().fault_beallit(QStringLiteral("settings-folders"));
    auto k = tb().belepett();
    const QString cel = mappa.filePath(QStringLiteral("feliratkozott.zip"));
    Esemeny leallit;
    const QStringList kapott = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit); },
                                                  [&](const Uzenet& u) {
                                                      if (u.fajta == Uzenet::Fajta::Max)
                                                          leallit.set();
                                                  }));
    ASSERT_GE(kapott.size(), 3);
    EXPECT_EQ(kapott.first(),
              sor(Uzenet::status(QStringLiteral("A citromail nem adta meg a teljes mappalistát, ezért csak a "
                                                "feliratkozott mappák kerülnek sorra; a többi mappa levelei "
                                                "hiányozhatnak."))));
    EXPECT_TRUE(kapott.contains(sor(Uzenet::max(feliratkozott))));
    EXPECT_TRUE(kapott.contains(terkep_sor(QStringLiteral("Erkezettek"), 45)));
    for (const QString& s : kapott) {
        EXPECT_FALSE(s.contains(QStringLiteral("Mappa feltérképezve: Rejtett"))) << s.toStdString();
        EXPECT_FALSE(s.contains(QStringLiteral("Mappa feltérképezve: Régi ("))) << s.toStdString();
    }

    // The abort may come before the first message is in: then no archive is kept, and the text
    // says so.
    if (kapott.last() == sor(Uzenet::status(QStringLiteral("Megszakítva. Egyetlen levél sem került a ZIP-be, ezért nem "
                                                           "maradt ZIP-fájl.")))) {
        EXPECT_EQ(fajlok(), QStringList());
        return;
    }
    // The archive goes beside the chosen name, which only a whole account takes.
    static const QRegularExpression megszakitva(QStringLiteral(
        "^status \\| 0 \\| Megszakítva\\. A\\(z\\) ([0-9]+) levélből ([0-9]+) van a részleges ZIP-fájlban, ([0-9]+) "
        "hiányzik belőle:\n([^\n]+)\n"));
    const QRegularExpressionMatch m = megszakitva.match(kapott.last());
    ASSERT_TRUE(m.hasMatch()) << kapott.last().toStdString();
    EXPECT_EQ(m.captured(1).toLongLong(), feliratkozott);
    EXPECT_EQ(m.captured(1).toLongLong() - m.captured(2).toLongLong(), m.captured(3).toLongLong());
    const QString ut = reszleges_mellette(cel);
    EXPECT_EQ(m.captured(4), ut);
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(ut, false, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_EQ(qint64(o->bejegyzesek.size()), m.captured(2).toLongLong());
    EXPECT_EQ(fajlok(), QStringList{QFileInfo(ut).fileName()});
}

// The web server, or PHP behind it, stops after the 30th message. The job gives up within a
// minute with the text for a webmail that does not answer; the archive beside the chosen path
// (which stays free) holds exactly the messages the text counts, each byte for byte, and the
// text says how to continue it.
TEST_F(ZipHibak, LealloWebmailMellettMegallEsMegtartjaAmiLejott)
{
    const struct {
        const char* nev;
        void (Testbed::*kapcsol)(bool) const;
    } esetek[] = {{"web", &Testbed::web}, {"php", &Testbed::php}};
    // A web server that is gone is no connection; PHP gone behind it is the webmail's own error.
    static const QRegularExpression halott(QStringLiteral(
        "^hiba \\| 0 \\| A citromail (?:nem érhető el: 5 levél egymás után nem jött le|egy perce nem érhető el|[0-9]+ "
        "másodperce nem válaszol \\(a program addig várt rá\\)), ezért a mentés megállt\\. A\\(z\\) [0-9]+ levélből "
        "([0-9]+) van a részleges ZIP-fájlban, [0-9]+ hiányzik belőle:\\n"
        "([^\\n]+)\\n\\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig az összes levelet "
        "jelentse\\.\\n\\nEllenőrizd az internetkapcsolatot, és folytasd a mentést: a „Folytatás” gomb \\(vagy később "
        "a „Félbehagyott mentés folytatása…”\\) csak a hiányzó leveleket tölti le, és ha minden megvan, a ZIP-fájl "
        "megkapja a választott nevet\\.$"));
    static const QRegularExpression hibazik(QStringLiteral(
        "^hiba \\| 0 \\| A citromail (?:hibát jelez \\(502\\): 5 levél egymás után nem jött le|egy perce csak hibát "
        "jelez \\(502\\)), ezért a mentés megállt\\. A\\(z\\) [0-9]+ levélből ([0-9]+) van a részleges ZIP-fájlban, "
        "[0-9]+ hiányzik belőle:\\n([^\\n]+)\\n\\nA választott nevet csak a teljes mentés kapja meg, hogy az a név "
        "mindig az összes levelet jelentse\\.\\n\\nA hiba a citromailnél van, nem a te gépeden\\. Várj egy kicsit, és "
        "folytasd a mentést: a „Folytatás” gomb \\(vagy később a „Félbehagyott mentés folytatása…”\\) csak a hiányzó "
        "leveleket tölti le, és ha minden megvan, a ZIP-fájl megkapja a választott nevet\\.$"));

    const std::vector<ListazottMappa> ls = listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.nev);
        auto k = tb().belepett();
        const QString cel = mappa.filePath(QStringLiteral("%1.zip").arg(QString::fromLatin1(e.nev)));
        Esemeny leallit;
        bool leallitva = false;
        QElapsedTimer ora;
        // The wait for the webmail, scaled down to a few seconds: past it, the honest end.
        ForrasBeallitas fb;
        fb.varakozas_skala(600);
        const QStringList kapott =
            sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit, fb); },
                               [&](const Uzenet& u) {
                                   if (!leallitva && u.fajta == Uzenet::Fajta::Progress && u.szam >= 30) {
                                       leallitva = true;
                                       ora.start();
                                       (tb().*e.kapcsol)(false);
                                   }
                               }));
        const double mp = leallitva ? double(ora.elapsed()) / 1000.0 : 0;
        (tb().*e.kapcsol)(true);
        ASSERT_TRUE(leallitva);
        ASSERT_FALSE(kapott.isEmpty());
        std::cout << e.nev << " stopped: the job ended " << mp << " s later with \""
                  << kapott.last().section(u',', 0, 0).toStdString() << "\"" << std::endl;

        // The wait's end names no cause: it is the same text for either.
        QRegularExpressionMatch m = halott.match(kapott.last());
        if (!m.hasMatch() && e.kapcsol == &Testbed::php)
            m = hibazik.match(kapott.last());
        ASSERT_TRUE(m.hasMatch()) << kapott.last().toStdString();
        qint64 mentve = 0;
        for (const QString& s : kapott) {
            EXPECT_FALSE(s.startsWith(QStringLiteral("kesz"))) << s.toStdString();
            // Each failure is a log line and one more on the bar; the rest came.
            if (s.startsWith(QStringLiteral("progress")))
                ++mentve;
            if (s.startsWith(QStringLiteral("status")) && s.contains(QStringLiteral(" — nem jött le")))
                --mentve;
            EXPECT_FALSE(s.startsWith(QStringLiteral("progress")) && s.contains(QStringLiteral("nem jött le")))
                << s.toStdString();
        }
        EXPECT_GE(mentve, 30);
        EXPECT_EQ(m.captured(1).toLongLong(), mentve);
        const QString ut = reszleges_mellette(cel);
        EXPECT_EQ(m.captured(2), ut);
        archivum_ellenoriz(ut, mentve, ls);
        EXPECT_EQ(fajlok(), QStringList{QFileInfo(ut).fileName()});
        QFile::remove(ut);
    }
}

// The address book export fails (a proxy error, three attempts): every message is in the
// archive all the same, no address book is, the final text says what is missing, and the
// archive, lacking the contacts, does not take the chosen name.
TEST_F(ZipHibak, NevjegyekHibajaNemRontjaALeveleket)
{
    const std::vector<ListazottMappa> ls = listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    qint64 ossz = 0;
    for (const ListazottMappa& l : ls)
        ossz += l.uidok.size();
    tb().fault_beallit(QStringLiteral("nevjegyek"), 502);
    auto k = tb().belepett();
    const QString cel = mappa.filePath(QStringLiteral("nevjegyek_nelkul.zip"));
    Esemeny leallit;
    const std::size_t jel = tb().naplo_jel();
    const QStringList kapott = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit); }));
    ASSERT_GE(kapott.size(), 3);
    const QString ok = QStringLiteral("a citromail 502 állapotkóddal válaszolt");
    const QString ut = reszleges_mellette(cel);
    ASSERT_FALSE(ut.isEmpty()) << fajlok().join(u' ').toStdString();
    EXPECT_EQ(
        kapott.mid(kapott.size() - 3),
        (QStringList{sor(Uzenet::status(QStringLiteral("Névjegyek letöltése..."))),
                     sor(Uzenet::status(QStringLiteral("A névjegyeket nem sikerült letölteni: %1.").arg(ok))),
                     sor(Uzenet::hianyos(
                         0, QStringLiteral("A mentés nem teljes: a névjegyek hiányoznak a ZIP-ből.\n\nA letöltött "
                                           "%1 levél egy részleges ZIP-fájlba került:\n%2\n\nA választott nevet "
                                           "csak a teljes mentés kapja meg, hogy az a név mindig az összes "
                                           "levelet jelentse.\n\nA névjegyeket nem sikerült letölteni: "
                                           "%3.\n\nIndítsd újra a mentést később: ha minden lejön, az a "
                                           "ZIP-fájl kapja meg a választott nevet.")
                                .arg(ossz)
                                .arg(ut)
                                .arg(ok)))}));
    EXPECT_EQ(keresek(tb().naplo_sorok_ota(jel), QStringLiteral("export")), 3);
    archivum_ellenoriz(ut, ossz, ls);
    EXPECT_EQ(fajlok(), QStringList{ut.section(u'/', -1)});
}

// A re-run over a complete archive in which the webmail loses some messages for good (their
// download fails every attempt, twice for a while, never five in a row): the complete archive
// keeps its bytes, the new one goes beside it under the partial name with every message that
// came, byte for byte, each missing message is named in the log, and the final message counts
// them.
TEST_F(ZipHibak, ElveszettLevelekNemIrjakFelulATeljesMentest)
{
    const std::vector<ListazottMappa> ls = listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    qint64 ossz = 0;
    for (const ListazottMappa& l : ls)
        ossz += l.uidok.size();
    ASSERT_GT(ossz, 20);
    const int nevjegy = nevjegy_db(tb());
    const QString cel = mappa.filePath(QStringLiteral("citromail_levelek.zip"));
    {
        auto k = tb().belepett();
        Esemeny leallit;
        const QStringList elso = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit); }));
        ASSERT_FALSE(elso.isEmpty());
        ASSERT_TRUE(elso.last().startsWith(QStringLiteral("kesz | 0 | Kész! "))) << elso.last().toStdString();
    }
    QByteArray elotte;
    {
        QFile f(cel);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        elotte = f.readAll();
    }

    // One download at a time, so that the fault meets the message after the one that switched
    // it on, and the one that follows a failure gets its next attempt after the fault is gone.
    // No wait for the webmail, which answers every download with an error while the fault is on:
    // the messages are lost, as this test needs.
    ForrasBeallitas fb;
    fb.parhuzamos = 1;
    fb.varakozas_ms = 0;
    const qint64 kuszobok[] = {ossz / 4, ossz / 2};
    int kapcsolas = 0;
    bool be = false;
    auto k = tb().belepett();
    Esemeny leallit;
    const QStringList kapott = sorok(munka_futtat(
        [&](UzenetSor& q) { munka_zip(*k, cel, q, leallit, fb); },
        [&](const Uzenet& u) {
            if (be && u.fajta == Uzenet::Fajta::Status && u.szoveg.contains(QStringLiteral(" — nem jött le"))) {
                tb().fault_torol(QStringLiteral("viewsource"));
                be = false;
            } else if (!be && u.fajta == Uzenet::Fajta::Progress && kapcsolas < 2 && u.szam >= kuszobok[kapcsolas]) {
                tb().fault_beallit(QStringLiteral("viewsource"));
                be = true;
                ++kapcsolas;
            }
        }));
    tb().fault_torol();
    ASSERT_EQ(kapcsolas, 2);
    ASSERT_FALSE(kapott.isEmpty());

    // The missing ones, by the folder id and uid the log keeps for support.
    static const QRegularExpression tamogatas(QStringLiteral(" — nem jött le, .*  \\[(.+/[0-9]+)(?:, [^\\]]*)?\\]$"));
    QSet<QString> hianyzo;
    for (const QString& s : kapott)
        if (const QRegularExpressionMatch m = tamogatas.match(s);
            s.startsWith(QStringLiteral("status")) && m.hasMatch())
            hianyzo.insert(m.captured(1));
    ASSERT_GE(hianyzo.size(), 2) << kapott.join(u'\n').toStdString();
    std::cout << hianyzo.size() << " of " << ossz << " messages lost" << std::endl;

    // The complete archive is as it was; the partial one is beside it, named in the final text.
    {
        QFile f(cel);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == elotte) << "the complete archive at the chosen path changed";
    }
    const QString ut = reszleges_mellette(cel);
    ASSERT_FALSE(ut.isEmpty()) << fajlok().join(u' ').toStdString();
    QStringList vart_fajlok{cel.section(u'/', -1), ut.section(u'/', -1)};
    vart_fajlok.sort();
    EXPECT_EQ(fajlok(), vart_fajlok);
    const qint64 hibas = hianyzo.size();
    EXPECT_EQ(kapott.last(), sor(zip_hianyos(hibas, ossz - hibas, nevjegy, ut, true)));

    // Every message that came is in it byte for byte; every missing one is named in the log.
    const QMap<QString, QString> vart = vart_kivonatok(ls, hianyzo);
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(ut, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    QMap<QString, QString> bent;
    for (const OlvasottBejegyzes& b : o->bejegyzesek)
        if (b.nev != QStringLiteral("Névjegyek.vcf"))
            bent.insert(b.nev.left(b.nev.indexOf(u'/') + 5), QString::fromLatin1(b.sha256));
    EXPECT_EQ(bent, vart);
    EXPECT_EQ(qint64(o->bejegyzesek.size()), ossz - hibas + (nevjegy > 0 ? 1 : 0));
}

// The program killed while it writes (power cut, the task manager): the file that stood at the
// chosen path keeps its bytes, and the half-written archive waits beside it under its temporary
// name. The export runs in a child process, this same test program, so that it can be killed.
TEST_F(ZipHibak, MegoltMentesNemBantjaAKorabbiFajlt)
{
    // The child reaches the webmail through its relay, which lets 80 downloads through (of 97)
    // and holds every one after, so that the kill lands in the middle of the transfer however
    // fast the machine: the child cannot finish before it.
    HalozatBeallitas tartas(
        tb(), QStringLiteral("web"),
        {QStringLiteral("cut-at=_action=viewsource:81"), QStringLiteral("total"), QStringLiteral("stall")});
    const QString cel = mappa.filePath(QStringLiteral("citromail_levelek.zip"));
    QByteArray regi;
    for (int i = 0; i < 1000; ++i)
        regi += "a tegnapi mentes bajtjai " + QByteArray::number(i) + '\n';
    {
        QFile f(cel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(regi);
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(GYEREK_CEL), cel);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=ZipGyerek.DISABLED_*")});
    ASSERT_TRUE(p.waitForStarted(30000));

    // Until ten messages are in and the temporary file has grown.
    const auto atmeneti = [&] {
        const QStringList l =
            QDir(mappa.path())
                .entryList({QStringLiteral("citromail_levelek.zip.reszleges-*")}, QDir::Files | QDir::Hidden);
        return l.size() == 1 ? mappa.filePath(l.first()) : QString();
    };
    qint64 haladas = 0;
    QElapsedTimer ora;
    ora.start();
    while ((haladas < 10 || atmeneti().isEmpty() || QFileInfo(atmeneti()).size() == 0) && ora.elapsed() < 120000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        while (p.canReadLine()) {
            const QByteArray s = p.readLine().trimmed();
            if (s.startsWith("HALADAS "))
                haladas = s.mid(8).toLongLong();
        }
    }
    const qint64 meret = atmeneti().isEmpty() ? -1 : QFileInfo(atmeneti()).size();
    p.kill();
    p.waitForFinished(30000);
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit)
        << "the export ended before it was killed, after " << haladas << " messages";
    std::cout << "killed after " << haladas << " messages, the temporary file held " << meret << " bytes" << std::endl;
    EXPECT_GE(haladas, 10);

    QFile f(cel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == regi) << "the file at the chosen path changed";
    const QStringList maradt = fajlok();
    ASSERT_EQ(maradt.size(), 2) << maradt.join(u' ').toStdString();
    EXPECT_TRUE(maradt.contains(QStringLiteral("citromail_levelek.zip")));
    EXPECT_FALSE(atmeneti().isEmpty()) << maradt.join(u' ').toStdString();
    EXPECT_GT(QFileInfo(atmeneti()).size(), 0);
}

// The killed child: an export to the path the parent names, through the webmail's relay, with a
// line per message on its standard output. Runs only when started by the test above.
TEST(ZipGyerek, DISABLED_MentesAmigLeNemLovik)
{
    const QString cel = qEnvironmentVariable(GYEREK_CEL);
    if (cel.isEmpty())
        GTEST_SKIP() << "started only by ZipHibak.MegoltMentesNemBantjaAKorabbiFajlt";
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    CitromailKliens k(tb.relay_kliens());
    const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
    ASSERT_TRUE(ok) << uz.toStdString();
    Esemeny leallit;
    munka_futtat([&](UzenetSor& q) { munka_zip(k, cel, q, leallit); },
                 [](const Uzenet& u) {
                     if (u.fajta == Uzenet::Fajta::Progress) {
                         std::printf("HALADAS %lld\n", static_cast<long long>(u.szam));
                         std::fflush(stdout);
                     }
                 });
}

} // namespace

// The network to the webmail gone in the middle of an export (the relay refuses new
// connections and drops those open), with the waits scaled down: the export says that it
// waits, asks again at growing intervals, goes on once the network is back, and ends "Kész"
// with every message in the archive once; gone past the bound, the honest end with the
// messages so far, each byte for byte.
TEST_F(ZipHibak, EltunoWebmailreVar)
{
    const std::vector<ListazottMappa> ls = listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
    qint64 ossz = 0;
    for (const ListazottMappa& l : ls)
        ossz += l.uidok.size();
    const struct {
        const char* nev;
        double skala;
        int visszajon; // the wait message at which the network comes back; 0: never
    } esetek[] = {{"back at the second probe", 4, 2}, {"past the bound", 600, 0}};
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.nev);
        KliensBeallitas b = tb().relay_kliens();
        CitromailKliens k(b);
        const auto [ok, uz] = k.belepes(tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
        ASSERT_TRUE(ok) << uz.toStdString();
        const QString cel = mappa.filePath(QStringLiteral("%1.zip").arg(e.visszajon));
        ForrasBeallitas fb;
        fb.varakozas_skala(e.skala);
        Esemeny leallit;
        bool oda = false;
        int varakozas = 0;
        const QStringList kapott = sorok(munka_futtat(
            [&](UzenetSor& q) { munka_zip(k, cel, q, leallit, fb); },
            [&](const Uzenet& u) {
                if (!oda && u.fajta == Uzenet::Fajta::Progress && u.szam >= 30) {
                    oda = true;
                    tb().halozat_beallit(QStringLiteral("web"), {QStringLiteral("refuse"), QStringLiteral("drop")});
                }
                if (u.fajta == Uzenet::Fajta::Status &&
                    u.szoveg.startsWith(QStringLiteral("Várakozás: a citromail nem érhető el")) &&
                    ++varakozas == e.visszajon)
                    tb().halozat_torol(QStringLiteral("web"));
            }));
        tb().halozat_torol(QStringLiteral("web"));
        ASSERT_TRUE(oda);
        ASSERT_FALSE(kapott.isEmpty());
        EXPECT_GE(varakozas, std::max(1, e.visszajon)) << kapott.join(u'\n').toStdString();
        qint64 mentve = 0;
        for (const QString& s : kapott) {
            EXPECT_FALSE(s.contains(QStringLiteral(" | HIBA: "))) << s.toStdString();
            if (s.startsWith(QStringLiteral("progress")))
                ++mentve;
        }
        if (e.visszajon) {
            EXPECT_TRUE(kapott.last().startsWith(QStringLiteral("kesz | 0 | Kész!"))) << kapott.last().toStdString();
            EXPECT_EQ(kapott.filter(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")).size(), 1);
            EXPECT_EQ(mentve, ossz);
            // Every message once, byte for byte, beside the address book.
            const QMap<QString, QString> sha = vart_kivonatok(ls);
            QString hiba;
            const std::optional<PythonOlvasat> o = python_olvas(cel, true, &hiba);
            ASSERT_TRUE(o) << hiba.toStdString();
            QMap<QString, QString> kapott_sha;
            for (const OlvasottBejegyzes& be : o->bejegyzesek)
                if (be.nev != QStringLiteral("Névjegyek.vcf")) {
                    const QString kulcs = be.nev.left(be.nev.indexOf(u'/') + 5);
                    EXPECT_FALSE(kapott_sha.contains(kulcs)) << be.nev.toStdString();
                    kapott_sha.insert(kulcs, QString::fromLatin1(be.sha256));
                }
            EXPECT_EQ(kapott_sha, sha);
        } else {
            static const QRegularExpression vege(QStringLiteral(
                "^hiba \\| 0 \\| A citromail [0-9]+ másodperce nem válaszol \\(a program addig várt rá\\), ezért a "
                "mentés megállt\\. A\\(z\\) [0-9]+ levélből ([0-9]+) van a részleges ZIP-fájlban, [0-9]+ hiányzik "
                "belőle:\\n([^\\n]+)\\n\\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig az "
                "összes levelet jelentse\\.\\n\\nEllenőrizd az internetkapcsolatot, és folytasd a mentést: a "
                "„Folytatás” gomb \\(vagy később a „Félbehagyott mentés folytatása…”\\) csak a hiányzó leveleket tölti "
                "le, és ha minden megvan, a ZIP-fájl megkapja a választott nevet\\.$"));
            const QRegularExpressionMatch m = vege.match(kapott.last());
            ASSERT_TRUE(m.hasMatch()) << kapott.last().toStdString();
            EXPECT_EQ(m.captured(1).toLongLong(), mentve);
            // The partial archive beside the chosen name, which stays free.
            const QString ut = reszleges_mellette(cel);
            EXPECT_EQ(m.captured(2), ut);
            EXPECT_FALSE(QFileInfo::exists(cel));
            archivum_ellenoriz(ut, mentve, ls);
            QFile::remove(ut);
        }
        QFile::remove(cel);
    }
}
