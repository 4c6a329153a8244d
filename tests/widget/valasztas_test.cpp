// The mode choice and the ZIP destination: the subtitle's address, the three ways out, the save
// dialog's start folder and options, a cancelled dialog, and the way back after a finished export.
#include "ablak_seged.h"
#include "support/modalis.h"
#include "ui/valasztas.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

struct Ablak {
    QStringList alapok; // the start folder of every dialog opened
    QString valasz;     // what the dialog answers: a path, or empty for a cancel
    QStringList celok;  // paths that reached the job
    QStringList dobozok;
    BeengedoWebmail webmail;
    std::unique_ptr<App> app;

    Ablak()
    {
        AppBeallitas b;
        webmail.beallit(b);
        b.mentes = [this](QWidget*, const QString& alap) {
            alapok << alap;
            return valasz;
        };
        b.uzenet_doboz = [this](QWidget*, bool, const QString& cim, const QString& szoveg) {
            // How long it took depends on the machine: only that it is said.
            dobozok << cim + u'|' +
                           QString(szoveg).replace(
                               QRegularExpression(QStringLiteral("\n\nIdőtartam: [0-9]+ másodperc\\.$")),
                               QStringLiteral(" [idő]"));
        };
        b.zip_munka = [this](CitromailKliens& k, const QString& cel, UzenetSor& q, const Esemeny&) {
            // Runs on the worker; the test reads celok only after the final message.
            celok << cel;
            q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: Beérkezett (1 levél)")));
            q.tesz(Uzenet::max(1));
            q.tesz(Uzenet::progress(1, QStringLiteral("Beérkezett/1")));
            q.tesz(Uzenet::kesz(QStringLiteral("Kész! 1 levél mentve ide:\n") + cel + u' ' +
                                k.email_cim.value_or(QString())));
        };
        app = std::make_unique<App>(std::move(b));
        if (!belep(*app, QStringLiteral("kiss.anna")))
            qFatal("no login");
    }

    QFrame* tartalom() const { return elem<QFrame>(app.get(), "tartalom"); }
    QString cim() const { return szoveg("cim"); }
    QString szoveg(const char* nev) const { return teszt::szoveg(tartalom(), nev); }
    QPushButton* gomb(const char* nev) const { return teszt::gomb(tartalom(), nev); }
    QStringList feliratok() const
    {
        QStringList l;
        for (auto* c : tartalom()->findChildren<QLabel*>())
            l << c->text();
        return l;
    }
};

const QString CIM_VALASZTAS = QStringLiteral("2. lépés — Mit szeretnél?");

} // namespace

class ValasztasTeszt : public QObject {
    Q_OBJECT

private slots:
    void kepernyo();
    void vissza_a_belepeshez();
    void megszakitott_parbeszed();
    void kezdo_mappa();
    void mentes_es_vissza();
    void gmail_kartya();
    void parbeszed_beallitasai();
};

void ValasztasTeszt::kepernyo()
{
    Ablak a;
    QCOMPARE(a.cim(), CIM_VALASZTAS);
    QCOMPARE(a.szoveg("alcim"), QStringLiteral("Bejelentkezve mint: kiss.anna@citromail.hu"));
    const QStringList f = a.feliratok();
    for (const QString& t :
         {QStringLiteral("📦  Letöltés ZIP fájlba"), QStringLiteral("✉️  Átköltöztetés Gmailbe"),
          QStringLiteral("Az összes leveledet átmásolja egy Gmail-fiók „Citromail” címkéje alá. A "
                         "program végigvezet a szükséges Gmail-beállításon.")})
        QVERIFY2(f.contains(t), qPrintable(t));
    QCOMPARE(a.gomb("b_zip")->text(), QStringLiteral("Letöltés ZIP-be  →"));
    QCOMPARE(a.gomb("b_gmail")->text(), QStringLiteral("Költöztetés Gmailbe  →"));
    QCOMPARE(a.gomb("b_vissza")->text(), QStringLiteral("←  Vissza"));
    QVERIFY(a.tartalom()->findChild<QFrame*>(QStringLiteral("kartya1")));
    QVERIFY(a.tartalom()->findChild<QFrame*>(QStringLiteral("kartya2")));

    // Built anew on every visit, with the address as it is then.
    QVERIFY(belep(*a.app, QStringLiteral("mas")));
    QCOMPARE(a.szoveg("alcim"), QStringLiteral("Bejelentkezve mint: mas@citromail.hu"));
    QCOMPARE(a.tartalom()->findChildren<QPushButton*>(QStringLiteral("b_zip")).size(), 1);

    // The screen on its own says what it is given, and tells which way the user went.
    ValasztasKepernyo k(QStringLiteral("x@citromail.hu"));
    QCOMPARE(teszt::szoveg(&k, "alcim"), QStringLiteral("Bejelentkezve mint: x@citromail.hu"));
    QStringList kert;
    QObject::connect(&k, &ValasztasKepernyo::zipKert, [&] { kert << "zip"; });
    QObject::connect(&k, &ValasztasKepernyo::gmailKert, [&] { kert << "gmail"; });
    QObject::connect(&k, &ValasztasKepernyo::imapKert, [&] { kert << "imap"; });
    QObject::connect(&k, &ValasztasKepernyo::visszaKert, [&] { kert << "vissza"; });
    for (const char* n : {"b_zip", "b_gmail", "b_imap", "b_vissza"})
        teszt::gomb(&k, n)->click();
    QCOMPARE(kert, (QStringList{"zip", "gmail", "imap", "vissza"}));
}

void ValasztasTeszt::vissza_a_belepeshez()
{
    Ablak a;
    QTest::mouseClick(a.gomb("b_vissza"), Qt::LeftButton);
    QVERIFY(!a.gomb("b_zip"));
    QCOMPARE(a.cim(), QStringLiteral("1. lépés — Bejelentkezés a citromailbe"));
    QVERIFY(elem<QLineEdit>(a.app.get(), "e_user") && elem<QLineEdit>(a.app.get(), "e_pass"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_user")->text(), QString());
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_pass")->text(), QString());
}

// A cancelled dialog leaves the screen as it was and starts nothing; the button opens it anew.
void ValasztasTeszt::megszakitott_parbeszed()
{
    Ablak a;
    auto* b_zip = a.gomb("b_zip");
    QTest::mouseClick(b_zip, Qt::LeftButton);
    QCOMPARE(a.alapok.size(), 1);
    QCOMPARE(a.gomb("b_zip"), b_zip); // the same widgets: nothing was rebuilt
    QCOMPARE(a.cim(), CIM_VALASZTAS);
    QVERIFY(!vezerlo(a.app.get())->munka_fut());
    QVERIFY(!elem(a.app.get(), "pb"));
    QTest::qWait(200);
    QVERIFY(a.celok.isEmpty());

    QTest::mouseClick(b_zip, Qt::LeftButton);
    QCOMPARE(a.alapok.size(), 2);
    QCOMPARE(a.alapok[1], a.alapok[0]);
    QVERIFY(!vezerlo(a.app.get())->munka_fut());
}

// The dialog starts in Desktop inside the home folder, or in the home folder without one; on
// Windows in the Desktop the system knows, wherever it was moved.
void ValasztasTeszt::kezdo_mappa()
{
#ifdef Q_OS_WIN
    Ablak w;
    QTest::mouseClick(w.gomb("b_zip"), Qt::LeftButton);
    QCOMPARE(w.alapok, QStringList{QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)});
#else
    QTemporaryDir haz;
    const QByteArray regi = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(haz.path()));
    Ablak a;
    QTest::mouseClick(a.gomb("b_zip"), Qt::LeftButton);
    QVERIFY(QDir(haz.path()).mkdir(QStringLiteral("Desktop")));
    QTest::mouseClick(a.gomb("b_zip"), Qt::LeftButton);
    qputenv("HOME", regi);
    QCOMPARE(a.alapok,
             (QStringList{QDir(haz.path()).absolutePath(), QDir(haz.path()).filePath(QStringLiteral("Desktop"))}));
#endif
}

// The chosen path reaches the job; the finished export leads back to the same choice screen.
void ValasztasTeszt::mentes_es_vissza()
{
    Ablak a;
    a.valasz = QStringLiteral("/tmp/valahol/levelek.zip");
    QTest::mouseClick(a.gomb("b_zip"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("Letöltés ZIP-be"));
    QCOMPARE(a.szoveg("alcim"), QStringLiteral("Ne zárd be az ablakot, míg el nem készül."));
    QTRY_COMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Bezárás"));
    QCOMPARE(a.celok, QStringList{a.valasz});
    QCOMPARE(a.dobozok, QStringList{QStringLiteral("Kész|Kész! 1 levél mentve ide:\n/tmp/valahol/levelek.zip "
                                                   "kiss.anna@citromail.hu [idő]")});
    QCOMPARE(a.szoveg("p_szazalek"), QStringLiteral("Kész!"));

    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QTRY_COMPARE(a.cim(), CIM_VALASZTAS);
    QCOMPARE(a.szoveg("alcim"), QStringLiteral("Bejelentkezve mint: kiss.anna@citromail.hu"));
    QVERIFY(a.gomb("b_zip"));
}

void ValasztasTeszt::gmail_kartya()
{
    Ablak a;
    QTest::mouseClick(a.gomb("b_gmail"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés Gmailbe — előkészület"));
    QVERIFY(a.alapok.isEmpty());
    QVERIFY(!vezerlo(a.app.get())->munka_fut());
}

// The real save dialog: title, start folder, proposed name, the one filter, ".zip" added to a bare
// name, replacing an existing file confirmed, and a cancel answering no path.
void ValasztasTeszt::parbeszed_beallitasai()
{
    QTemporaryDir dir;
    const QString alap = dir.path();

    QString cim, mappa, nev, utotag;
    QStringList szurok;
    amikor_nyitva<QFileDialog>([&](QFileDialog* d) {
        cim = d->windowTitle();
        mappa = d->directory().absolutePath();
        szurok = d->nameFilters();
        utotag = d->defaultSuffix();
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nev = e ? e->text() : QStringLiteral("(no field)");
        if (e)
            e->setText(QStringLiteral("proba"));
        static_cast<QDialog*>(d)->accept();
    });
    QCOMPARE(mentes_parbeszed(nullptr, alap), QDir(alap).filePath(QStringLiteral("proba.zip")));
    QCOMPARE(cim, QStringLiteral("Hova mentsük a ZIP-et?"));
    QCOMPARE(mappa, QDir(alap).absolutePath());
    QCOMPARE(nev, QStringLiteral("citromail_levelek.zip"));
    QCOMPARE(szurok, QStringList{QStringLiteral("ZIP fájl (*.zip)")});
    QCOMPARE(utotag, QStringLiteral("zip"));

    // An existing file is taken as it is: the dialog asks nothing of its own (its question, with
    // "Nem" the default, would hide the program's own), and the program asks instead.
    QFile van(QDir(alap).filePath(QStringLiteral("van.zip")));
    QVERIFY(van.open(QIODevice::WriteOnly));
    van.close();
    bool nem_kerdez = false;
    amikor_nyitva<QFileDialog>([&](QFileDialog* d) {
        nem_kerdez = d->testOption(QFileDialog::DontConfirmOverwrite);
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("van.zip"));
        static_cast<QDialog*>(d)->accept();
    });
    QCOMPARE(mentes_parbeszed(nullptr, alap), van.fileName());
    QVERIFY(nem_kerdez);

    amikor_nyitva<QFileDialog>([](QFileDialog* d) { d->reject(); });
    QCOMPARE(mentes_parbeszed(nullptr, alap), QString());
}

QTEST_MAIN(ValasztasTeszt)
#include "valasztas_test.moc"
