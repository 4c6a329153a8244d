// The habits of a desktop program: each screen's first field has the focus on arrival, Enter
// presses the screen's main button and Esc goes back where "Vissza" would; after an export
// "Mappa megnyitása" shows the archive's folder; the file dialogs start in the folder used last;
// what belongs to a running job goes when it ends.
#include "ablak_seged.h"

#include "ui/sugo.h"

#include <QComboBox>
#include <QDialog>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QString VALASZTAS = QStringLiteral("2. lépés — Mit szeretnél?");

QString cim(const App& a)
{
    return szoveg(elem<QFrame>(&a, "tartalom"), "cim");
}

} // namespace

class BillentyukTeszt : public QObject {
    Q_OBJECT

private slots:
    void kepernyok_billentyui();
    void mappa_megnyitasa_es_utolso_mappa();
};

// Per screen: where the focus is on arrival, what Enter does in that field, where Esc leads.
void BillentyukTeszt::kepernyok_billentyui()
{
    const struct {
        const char* kepernyo;
        void (App::*mutat)();
        const char* elso;   // has the focus on arrival
        const char* cimke;  // the label Enter writes to (the check of the fields)
        QString enter_utan; // what it says then
        QString esc_utan;   // the screen's title after Esc; empty: it stays
    } esetek[] = {
        // Enter on the login screen has its own test (belepes_kepernyo_test).
        {"login", &App::kepernyo_belepes, "e_user", nullptr, {}, {}},
        {"choice",
         &App::kepernyo_valasztas,
         "b_zip",
         nullptr,
         {},
         QStringLiteral("1. lépés — Bejelentkezés a citromailbe")},
        {"Gmail", &App::kepernyo_gmail_info, "e_gmail", "allapot2",
         QStringLiteral("Add meg a Gmail-címet és a 16 karakteres app-jelszót."), VALASZTAS},
        {"other mailbox", &App::kepernyo_imap_beallitas, "imap_szolgaltato", "allapot3",
         QStringLiteral("Add meg a kiszolgáló címét, a portot (1–65535), a felhasználónevet és a jelszót."), VALASZTAS},
    };
    for (const auto& e : esetek) {
        BeengedoWebmail w;
        AppBeallitas b;
        w.beallit(b);
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        App a(std::move(b));
        a.show();
        QVERIFY(belep(a, QStringLiteral("anna")));
        (a.*e.mutat)();
        kezbesit(); // the new screen is shown at the window's next turn
        const QString hol = QString::fromLatin1(e.kepernyo);
        QWidget* elso = elem<QWidget>(&a, e.elso);
        QVERIFY2(elso, e.kepernyo);
        QCOMPARE(hol + u'|' + (a.focusWidget() ? a.focusWidget()->objectName() : QString()),
                 hol + u'|' + QString::fromLatin1(e.elso));
        const QString elotte = cim(a);
        if (e.cimke) {
            // Enter in the first field presses the main button, which finds the fields empty.
            QTest::keyClick(elso, Qt::Key_Return);
            QCOMPARE(hol + u'|' + szoveg(&a, e.cimke), hol + u'|' + e.enter_utan);
            QCOMPARE(cim(a), elotte);
            // A modifier is not Enter alone: nothing more is pressed.
            elem<QLabel>(&a, e.cimke)->clear();
            QTest::keyClick(elso, Qt::Key_Return, Qt::ControlModifier);
            QCOMPARE(hol + u'|' + szoveg(&a, e.cimke), hol + u'|');
        }
        QTest::keyClick(a.focusWidget() ? a.focusWidget() : elso, Qt::Key_Escape);
        QCOMPARE(hol + u'|' + cim(a), hol + u'|' + (e.esc_utan.isEmpty() ? elotte : e.esc_utan));
    }
}

// An export that wrote its archive offers "Mappa megnyitása", which hands the archive's path to
// the desktop; the next file dialog starts in the folder chosen; the running job's subtitle goes.
void BillentyukTeszt::mappa_megnyitasa_es_utolso_mappa()
{
    QTemporaryDir tmp;
    const QString zip = tmp.filePath(QStringLiteral("levelek.zip"));
    BeengedoWebmail w;
    AppBeallitas b;
    w.beallit(b);
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    QStringList alapok;
    b.mentes = [&](QWidget*, const QString& alap) {
        alapok << alap;
        return zip;
    };
    b.naplo_mentes = [&](QWidget*, const QString& alap) {
        alapok << alap;
        return QString();
    };
    QStringList megnyitva;
    b.mappa_nyit = [&](const QString& f) { megnyitva << f; };
    b.zip_munka = [](CitromailKliens&, const QString&, UzenetSor& q, const Esemeny&) {
        q.tesz(Uzenet::max(1));
        q.tesz(Uzenet::progress(1, QStringLiteral("Beérkezett levelek: 1/1")));
        q.tesz(Uzenet::kesz(QStringLiteral("Kész!")));
    };
    App a(std::move(b));
    a.show();
    QVERIFY(belep(a, QStringLiteral("anna")));
    gomb(&a, "b_zip")->click();
    QVERIFY(QTest::qWaitFor([&] { return gomb(&a, "b_mappa") != nullptr; }, 10000));
    QCOMPARE(gomb(&a, "b_mappa")->text(), QStringLiteral("📂 Mappa megnyitása"));
    QVERIFY(!elem<QLabel>(&a, "alcim")->isVisibleTo(&a));
    gomb(&a, "b_mappa")->click();
    QCOMPARE(megnyitva, QStringList{zip});

    // The guide to opening it, from here and from the footer: one window, in the program.
    gomb(&a, "b_sugo_zip")->click();
    auto* sugo = a.findChild<QDialog*>(QStringLiteral("sugo_ablak"));
    QVERIFY(sugo);
    const QString t = elem<QTextBrowser>(sugo, "sugo_szoveg")->toPlainText();
    for (const char* cim : {"Megnyitás a Windows saját levelezőjével", "Thunderbird", "Outlook", "A levelek a Gmailbe",
                            "Mi az az app-jelszó?"})
        QVERIFY2(t.contains(QString::fromUtf8(cim)), cim);
    QVERIFY(!SugoAblak::szoveg().contains(QStringLiteral("href")) && !t.contains(QStringLiteral("http")));
    gomb(&a, "b_sugo")->click();
    QCOMPARE(a.findChildren<QDialog*>(QStringLiteral("sugo_ablak")).size(), 1);
    sugo->close();

    gomb(&a, "b_naplo")->click();
    QCOMPARE(alapok.size(), 2);
    QVERIFY2(!alapok[0].startsWith(tmp.path()), qPrintable(alapok[0]));
    QCOMPARE(QFileInfo(alapok[1]).absolutePath(), QFileInfo(zip).absolutePath());
}

QTEST_MAIN(BillentyukTeszt)
#include "billentyuk_test.moc"
