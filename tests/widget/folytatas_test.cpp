// Continuing a stopped export from the window: the offer when the chosen path or the files beside
// it hold an archive of this program, the file picked with "Félbehagyott mentés folytatása…",
// the refusal of a file that cannot be continued (left byte for byte as it was), and the folder
// choice's notes on what the archive holds.
#include "ablak_seged.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "support/modalis.h"
#include "ui/mappa_valasztas.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The account the window signs in to.
const QByteArray FIOK = "kiss.anna@citromail.hu";

// An archive as an export writes it: every message named by folder id and uid, and by the
// account fiok (none: an archive written before the account was recorded). cut: killed
// before its central directory was written.
void archivum(const QString& ut, const std::vector<std::pair<QByteArray, QByteArray>>& levelek, bool csonka = false,
              const QByteArray& fiok = FIOK)
{
    {
        ZipIro z(fajl_kimenet(ut));
        int i = 0;
        for (const auto& [mappa, uid] : levelek) {
            const QByteArray t = "Subject: " + uid + "\r\n\r\nlevel\r\n";
            Azonosito az = azonosito(mappa, uid, t);
            az.fiok = fiok;
            z.hozzaad(QStringLiteral("%1/%2.eml").arg(QString::fromUtf8(mappa)).arg(++i), t, az);
        }
        z.zar();
    }
    if (csonka) {
        // The central directory and the end record go; the entries stay whole.
        const std::uint64_t vege = zip_olvas(ut).vege;
        QFile f(ut);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(qint64(vege)));
    }
}

QByteArray tartalom(const QString& ut)
{
    QFile f(ut);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(nincs)");
}

void idot_allit(const QString& ut, const QDateTime& ido)
{
    QFile f(ut);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(ido, QFileDevice::FileModificationTime));
}

// The window signed in, with stand-in jobs that record what they were started with.
struct Ablak {
    QString mentes, folytatas; // what the save and the open dialog answer
    int mentes_db = 0, folytatas_db = 0;
    QStringList uj, folytatott; // paths the two jobs got
    BeengedoWebmail webmail;
    std::unique_ptr<App> app;

    Ablak()
    {
        AppBeallitas b;
        webmail.beallit(b);
        b.mentes = [this](QWidget*, const QString&) {
            ++mentes_db;
            return mentes;
        };
        b.folytatas_fajl = [this](QWidget*, const QString&) {
            ++folytatas_db;
            return folytatas;
        };
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        b.zip_munka = [this](CitromailKliens&, const QString& cel, UzenetSor& q, const Esemeny&) {
            uj << cel;
            q.tesz(Uzenet::hiba(QStringLiteral("vége")));
        };
        b.zip_folytat_munka = [this](CitromailKliens&, const QString& ut, UzenetSor& q, const Esemeny&) {
            folytatott << ut;
            q.tesz(Uzenet::hiba(QStringLiteral("vége")));
        };
        app = std::make_unique<App>(std::move(b));
        if (!belep(*app, QStringLiteral("kiss.anna")))
            qFatal("no login");
    }
    QPushButton* gomb(const char* nev) const { return teszt::gomb(app.get(), nev); }
    // A job started, or the choice screen stands there again with its buttons usable.
    bool nyugszik() const
    {
        return QTest::qWaitFor([&] {
            return (!vezerlo(app.get())->munka_fut() && gomb("b_zip") && gomb("b_zip")->isEnabled()) ||
                   gomb("b_megszakit");
        });
    }
};

struct Ajanlat {
    bool volt = false;
    QString kerdes;
    QStringList sorok; // the archives on offer, as shown
    QStringList gombok;
};

// Answers the offer with the button named gomb, after choosing the archive melyik.
void valaszol(Ajanlat& a, const char* gomb, int melyik = 0)
{
    amikor_nyitva<QDialog>([&a, gomb, melyik](QDialog* d) {
        a.volt = d->objectName() == QStringLiteral("folytatas_kerdes");
        a.kerdes = teszt::szoveg(d, "folytatas_szoveg");
        for (int i = 0;; ++i) {
            const QByteArray nev = "folytatas_" + QByteArray::number(i);
            if (auto* r = elem<QRadioButton>(d, nev.constData())) {
                a.sorok << r->text();
                if (i == melyik)
                    r->setChecked(true);
            } else if (auto* l = elem<QLabel>(d, nev.constData())) {
                a.sorok << l->text();
            } else {
                break;
            }
        }
        for (auto* b : d->findChildren<QPushButton*>())
            a.gombok << b->text();
        teszt::gomb(d, gomb)->click();
    });
}

} // namespace

class FolytatasTeszt : public QObject {
    Q_OBJECT

private slots:
    void ajanlat_a_valasztott_helyen();
    void nincs_mit_folytatni();
    void elutasitas_data();
    void elutasitas();
    void kivalasztott_fajl();
    void mappak_megjegyzese();
};

// Two archives a stopped export left beside the chosen name, the newest first; each answer
// leads where it says.
void FolytatasTeszt::ajanlat_a_valasztott_helyen()
{
    QTemporaryDir dir;
    const QString cel = dir.filePath(QStringLiteral("levelek.zip"));
    const QString atmeneti = cel + QStringLiteral(".reszleges-Ab12Cd");
    const QString reszleges = dir.filePath(QStringLiteral("levelek (részleges 2026-12-17 22-05).zip"));
    archivum(atmeneti, {{"INBOX", "1"}, {"INBOX", "2"}, {"Sent", "7"}}, true, {});
    archivum(reszleges, {{"INBOX", "1"}});
    idot_allit(reszleges, QDateTime(QDate(2026, 12, 17), QTime(22, 5)));
    idot_allit(atmeneti, QDateTime(QDate(2026, 12, 18), QTime(1, 10)));
    const QByteArray elotte = tartalom(atmeneti);

    struct Eset {
        const char* gomb;
        int melyik;
        QStringList uj, folytatott;
    };
    for (const Eset& e : {Eset{"b_folytatas", 1, {}, {reszleges}}, Eset{"b_folytatas", 0, {}, {atmeneti}},
                          Eset{"b_uj_mentes", 0, {cel}, {}}, Eset{"b_megse", 0, {}, {}}}) {
        Ablak a;
        a.mentes = cel;
        Ajanlat aj;
        valaszol(aj, e.gomb, e.melyik);
        a.gomb("b_zip")->click();
        QVERIFY(a.nyugszik());
        QVERIFY(aj.volt);
        QCOMPARE(aj.kerdes, QStringLiteral("A választott helyen korábbi mentések állnak, amelyek folytathatók. "
                                           "Melyiket folytassuk?"));
        QCOMPARE(aj.sorok, (QStringList{QStringLiteral("levelek.zip.reszleges-Ab12Cd  —  3 levél, félbemaradt, "
                                                       "2026-12-18 01:10, fiók: nincs feljegyezve"),
                                        QStringLiteral("levelek (részleges 2026-12-17 22-05).zip  —  1 levél, "
                                                       "2026-12-17 22:05, fiók: kiss.anna@citromail.hu")}));
        QCOMPARE(aj.gombok,
                 (QStringList{QStringLiteral("Folytatás"), QStringLiteral("Új mentés"), QStringLiteral("Mégse")}));
        QTRY_COMPARE(a.uj, e.uj);
        QTRY_COMPARE(a.folytatott, e.folytatott);
        if (e.uj.isEmpty() && e.folytatott.isEmpty()) {
            QVERIFY(a.gomb("b_zip")->isEnabled());
            QVERIFY(!elem<QWidget>(a.app.get(), "zip_allapot")->isVisible());
        } else {
            QTRY_VERIFY(a.gomb("b_megszakit"));
        }
        QCOMPARE(tartalom(atmeneti), elotte); // reading changed nothing
    }

    // The archive at the chosen path itself is offered alone.
    QVERIFY(QFile::remove(atmeneti) && QFile::remove(reszleges));
    archivum(cel, {{"INBOX", "1"}, {"INBOX", "2"}});
    Ablak a;
    a.mentes = cel;
    Ajanlat aj;
    valaszol(aj, "b_folytatas");
    a.gomb("b_zip")->click();
    QVERIFY(a.nyugszik());
    QCOMPARE(aj.kerdes, QStringLiteral("A választott helyen egy korábbi mentés áll, amely folytatható:"));
    QCOMPARE(aj.sorok.size(), 1);
    QVERIFY2(aj.sorok[0].startsWith(QStringLiteral("levelek.zip  —  2 levél, 20")), qPrintable(aj.sorok[0]));
    QTRY_COMPARE(a.folytatott, QStringList{cel});

    // Another account's archive is offered with its account; "Folytatás" brings the refusal
    // with the reason, and nothing starts or changes.
    archivum(cel, {{"INBOX", "1"}}, false, "bela@citromail.hu");
    const QByteArray idegen = tartalom(cel);
    Ablak b;
    b.mentes = cel;
    Ajanlat bj;
    QString elutasitas;
    valaszol(bj, "b_folytatas");
    // Only once the offer has closed is a message box the active modal widget.
    amikor_nyitva<QMessageBox>([&](QMessageBox* m) {
        elutasitas = m->text();
        teszt::gomb(m, "b_megse")->click();
    });
    b.gomb("b_zip")->click();
    QVERIFY(b.nyugszik());
    QTRY_VERIFY(!elutasitas.isEmpty());
    QVERIFY2(bj.sorok.value(0).endsWith(QStringLiteral(", fiók: bela@citromail.hu")), qPrintable(bj.sorok.value(0)));
    QVERIFY2(elutasitas.contains(QStringLiteral("Ez a ZIP-fájl a(z) bela@citromail.hu fiók leveleit tartalmazza")),
             qPrintable(elutasitas));
    QVERIFY(b.folytatott.isEmpty() && b.uj.isEmpty());
    QCOMPARE(tartalom(cel), idegen);
}

// Nothing of this program's at or beside the path: no question, the new export starts. A file
// there that is no archive of ours brings the program's own replace question (the save dialog
// asks none): "Lecserélés" starts the export, "Mégse" nothing; the file stays as it was.
void FolytatasTeszt::nincs_mit_folytatni()
{
    QTemporaryDir dir;
    const QString cel = dir.filePath(QStringLiteral("levelek.zip"));
    struct Eset {
        bool van_fajl;
        const char* gomb; // the answer to the replace question; none: no question may come
        bool indul;
    };
    for (const Eset& e : {Eset{false, nullptr, true}, Eset{true, "b_csere", true}, Eset{true, "b_megse", false}}) {
        if (e.van_fajl) {
            QFile f(cel);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("nem zip");
        }
        Ablak a;
        a.mentes = cel;
        // Any dialog that opens is noted and answered; the watch ends with the case.
        QString kerdes;
        QTimer figyelo;
        QObject::connect(&figyelo, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                auto* m = qobject_cast<QMessageBox*>(w);
                kerdes = m ? m->objectName() + u'|' + m->text() : QStringLiteral("(another dialog)");
                if (m && e.gomb)
                    teszt::gomb(m, e.gomb)->click();
                else
                    w->close();
            }
        });
        figyelo.start(20);
        a.gomb("b_zip")->click();
        QVERIFY(a.nyugszik());
        if (e.indul)
            QTRY_COMPARE(a.uj, QStringList{cel});
        else
            QVERIFY(a.uj.isEmpty());
        if (e.gomb)
            QCOMPARE(kerdes,
                     QStringLiteral("csere_kerdes|A választott néven már áll egy fájl:\n%1\n\nLecseréled az új "
                                    "mentéssel? A program csak akkor teszi a helyére az új ZIP-fájlt, ha minden "
                                    "levél és a névjegyek is bekerültek; addig a régi fájl érintetlen marad.")
                         .arg(QDir::toNativeSeparators(cel)));
        else
            QCOMPARE(kerdes, QString());
        QCOMPARE(tartalom(cel), e.van_fajl ? QByteArray("nem zip") : QByteArray("(nincs)"));
    }
}

void FolytatasTeszt::elutasitas_data()
{
    QTest::addColumn<QByteArray>("adat");
    QTest::addColumn<QString>("ok");
    QTest::newRow("nem zip") << QByteArray("Ez egy szövegfájl, nem ZIP.\n")
                             << QStringLiteral("Ez a fájl nem ZIP-fájl, ezért nem lehet folytatni vele a mentést.");
    QTest::newRow("más programé") << QByteArray() << QStringLiteral("Ezt a ZIP-fájlt nem a Varkonda készítette");
    QTest::newRow("más fiókjáé") << QByteArray("fiók")
                                 << QStringLiteral("Ez a ZIP-fájl a(z) bela@citromail.hu fiók leveleit tartalmazza, te "
                                                   "pedig a(z) kiss.anna@citromail.hu fiókkal vagy bejelentkezve");
    QTest::newRow("más fiókjáé, félbemaradt")
        << QByteArray("fiók, csonka")
        << QStringLiteral("Ez a ZIP-fájl a(z) bela@citromail.hu fiók leveleit tartalmazza, te pedig a(z) "
                          "kiss.anna@citromail.hu fiókkal vagy bejelentkezve");
}

// A file that cannot be continued is refused with the reason and left as it was; the box leads
// to another file, to a new export, or back.
void FolytatasTeszt::elutasitas()
{
    QFETCH(QByteArray, adat);
    QFETCH(QString, ok);
    QTemporaryDir dir;
    const QString ut = dir.filePath(QStringLiteral("valami.zip"));
    if (adat.startsWith("fiók")) {
        archivum(ut, {{"INBOX", "1"}, {"INBOX", "2"}}, adat.endsWith("csonka"), "bela@citromail.hu");
    } else if (adat.isEmpty()) {
        ZipIro z(fajl_kimenet(ut)); // another program's archive: no entry names its message
        z.hozzaad(QStringLiteral("level.eml"), "Subject: x\r\n\r\ny\r\n");
        z.zar();
    } else {
        QFile f(ut);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(adat);
    }
    const QByteArray elotte = tartalom(ut);

    struct Eset {
        const char* gomb;
        int folytatas_db, mentes_db;
    };
    for (const Eset& e : {Eset{"b_masik_fajl", 2, 0}, Eset{"b_uj_mentes", 1, 1}, Eset{"b_megse", 1, 0}}) {
        Ablak a;
        a.folytatas = ut;
        QString cim, szoveg;
        QStringList gombok;
        amikor_nyitva<QMessageBox>([&, e](QMessageBox* m) {
            cim = m->windowTitle();
            szoveg = m->text();
            for (auto* b : m->buttons())
                gombok << b->text();
            if (qstrcmp(e.gomb, "b_masik_fajl") == 0)
                a.folytatas.clear(); // the second open dialog is cancelled
            teszt::gomb(m, e.gomb)->click();
        });
        a.gomb("b_zip_folytat")->click();
        QVERIFY(a.nyugszik());
        QTRY_COMPARE(a.folytatas_db, e.folytatas_db);
        QCOMPARE(a.mentes_db, e.mentes_db);
        QCOMPARE(cim, QStringLiteral("Nem folytatható"));
        // The path as the system writes it (backslashes on Windows).
        QVERIFY2(szoveg.startsWith(QStringLiteral("A mentés nem folytatható ezzel a fájllal:\n") +
                                   QDir::toNativeSeparators(ut) + QStringLiteral("\n\n") + ok),
                 qPrintable(szoveg));
        QVERIFY2(szoveg.endsWith(QStringLiteral("\n\nVálassz másik fájlt, vagy kezdj új mentést.")),
                 qPrintable(szoveg));
        QCOMPARE(gombok.size(), 3);
        QVERIFY(gombok.contains(QStringLiteral("Másik fájl…")) && gombok.contains(QStringLiteral("Új mentés…")));
        QVERIFY(a.folytatott.isEmpty());
        QVERIFY(a.uj.isEmpty()); // the save dialog answered nothing
        QVERIFY(a.gomb("b_zip")->isEnabled() && a.gomb("b_zip_folytat")->isEnabled());
        QCOMPARE(tartalom(ut), elotte);
    }
}

// A file picked to continue starts the continuing job with it, without a question; a cancelled
// dialog starts nothing.
void FolytatasTeszt::kivalasztott_fajl()
{
    QTemporaryDir dir;
    const QString ut = dir.filePath(QStringLiteral("levelek.zip.reszleges-Xy34Zw"));
    archivum(ut, {{"INBOX", "1"}}, true);
    Ablak a;
    QCOMPARE(a.gomb("b_zip_folytat")->text(), QStringLiteral("Félbehagyott mentés folytatása…"));
    a.gomb("b_zip_folytat")->click();
    QCOMPARE(a.folytatas_db, 1);
    QVERIFY(a.nyugszik());
    QVERIFY(!a.gomb("b_megszakit"));

    // The file is read on a worker: its answer comes through the event loop, so right after the
    // click the card says it reads and takes no other click.
    a.folytatas = ut;
    a.gomb("b_zip_folytat")->click();
    auto* allapot = elem<QWidget>(a.app.get(), "zip_allapot");
    QVERIFY2(allapot && !allapot->isHidden(), "the card does not say that it reads");
    QCOMPARE(teszt::szoveg(a.app.get(), "zip_allapot"), QStringLiteral("Beolvasás…"));
    for (const char* g : {"b_zip", "b_zip_folytat", "b_gmail", "b_imap", "b_vissza"})
        QVERIFY2(a.gomb(g) && !a.gomb(g)->isEnabled(), g);
    QTRY_VERIFY(a.gomb("b_megszakit"));
    QCOMPARE(teszt::szoveg(a.app.get(), "cim"), QStringLiteral("Letöltés ZIP-be — folytatás"));
    QTRY_COMPARE(a.folytatott, QStringList{ut});
}

// What the archive holds of each folder: whole, in part, nothing; every folder checked.
void FolytatasTeszt::mappak_megjegyzese()
{
    const std::vector<AjanlottMappa> m{{QStringLiteral("INBOX"), QStringLiteral("Beérkezett"), 12, 40000},
                                       {QStringLiteral("Sent"), QStringLiteral("Elküldött"), 5, 1000},
                                       {QStringLiteral("Junk"), QStringLiteral("Levélszemét"), 3, 900}};
    MappaValasztas p(m, {{QStringLiteral("INBOX"), 4}, {QStringLiteral("Sent"), 5}});
    QStringList szovegek;
    for (int i = 0; i < 3; ++i) {
        auto* c = elem<QCheckBox>(&p, QByteArray("mappa_" + QByteArray::number(i)).constData());
        QVERIFY(c->isChecked());
        szovegek << c->text();
    }
    QCOMPARE(szovegek, (QStringList{QStringLiteral("Beérkezett  —  12 levél, kb. 39 KB  (ebből 4 már a ZIP-ben)"),
                                    QStringLiteral("Elküldött  —  5 levél, kb. 1000 B  (már teljes)"),
                                    QStringLiteral("Levélszemét  —  3 levél, kb. 900 B")}));
    QCOMPARE(teszt::szoveg(&p, "valasztas_osszeg"),
             QStringLiteral("Kijelölve: 3 / 3 mappa, 20 levél, kb. 41 KB, ebből 9 már a ZIP-ben"));
    teszt::gomb(&p, "b_mind")->click();
    elem<QCheckBox>(&p, "mappa_0")->setChecked(false);
    QCOMPARE(teszt::szoveg(&p, "valasztas_osszeg"),
             QStringLiteral("Kijelölve: 2 / 3 mappa, 8 levél, kb. 2 KB, ebből 5 már a ZIP-ben"));

    // Without an archive to continue, the texts are the export's own.
    MappaValasztas uj(m);
    QCOMPARE(elem<QCheckBox>(&uj, "mappa_1")->text(), QStringLiteral("Elküldött  —  5 levél, kb. 1000 B"));
    QCOMPARE(teszt::szoveg(&uj, "valasztas_osszeg"), QStringLiteral("Kijelölve: 3 / 3 mappa, 20 levél, kb. 41 KB"));
}

QTEST_MAIN(FolytatasTeszt)
#include "folytatas_test.moc"
