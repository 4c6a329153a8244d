// The final screen of a Gmail import with the webmail's contacts: the button, its line on
// Google Contacts, the save dialog and the file it writes, whole or not at all.
#include "ablak_seged.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QByteArray VCF = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kovács Éva\r\nNOTE:a\\, b\\; c\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Öveges Lőrinc\r\nEND:VCARD\r\n";

struct Ablak {
    QStringList dobozok;
    QStringList alapok; // what the save dialog was offered
    QString valasztott; // what the user picks in it; empty: cancel
    std::shared_ptr<std::pair<QByteArray, int>> nevjegyek = std::make_shared<std::pair<QByteArray, int>>();
    std::unique_ptr<App> app;

    Ablak()
    {
        AppBeallitas b;
        b.kliens.base = QStringLiteral("https://127.0.0.1:1/");
        b.uzenet_doboz = [this](QWidget*, bool hiba, const QString& cim, const QString& szoveg) {
            dobozok << (hiba ? QStringLiteral("hiba|") : QStringLiteral("info|")) + cim + u'|' + szoveg;
        };
        b.nevjegy_mentes = [this](QWidget*, const QString& alap) {
            alapok << alap;
            return valasztott;
        };
        // A Gmail job that ends at once, handing over the contacts when it has any.
        b.gmail_munka = [n = nevjegyek](CitromailKliens&, const QString&, const QString&, UzenetSor& q,
                                        const Esemeny&) {
            if (n->second > 0)
                q.tesz(Uzenet::nevjegyek(n->second, n->first));
            q.tesz(Uzenet::kesz(QStringLiteral("Kész! 3 levél átmásolva.")));
        };
        app = std::make_unique<App>(std::move(b));
        app->show();
    }

    void lefut(const QByteArray& vcf, int db)
    {
        *nevjegyek = {vcf, db};
        app->kepernyo_gmail_info();
        elem<QLineEdit>(app.get(), "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
        elem<QLineEdit>(app.get(), "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
        teszt::gomb(app.get(), "b_indit")->click();
        QTRY_VERIFY_WITH_TIMEOUT(teszt::gomb(app.get(), "b_megszakit") &&
                                     teszt::gomb(app.get(), "b_megszakit")->text() == QStringLiteral("Bezárás"),
                                 10000);
    }

    QPushButton* b_nevjegyek() const { return teszt::gomb(app.get(), "b_nevjegyek"); }
};

QByteArray olvas(const QString& ut)
{
    QFile f(ut);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

} // namespace

class NevjegyMentesTeszt : public QObject {
    Q_OBJECT

private slots:
    void gomb_es_mentes();
    void megszakitott_parbeszed_es_hibas_utvonal();
    void nevjegyek_nelkul_nincs_gomb();
};

// The button and its line appear above "Bezárás"; the dialog offers Névjegyek.vcf in the home
// folder; the file written is the webmail's export byte for byte, and the user is told where.
void NevjegyMentesTeszt::gomb_es_mentes()
{
    Ablak a;
    a.lefut(VCF, 2);
    QPushButton* b = a.b_nevjegyek();
    QVERIFY(b);
    QTRY_VERIFY(b->isVisible() && b->isEnabled());
    QCOMPARE(b->text(), QStringLiteral("Névjegyek mentése…"));
    QTRY_VERIFY(b->mapTo(a.app.get(), b->rect().bottomLeft()).y() <
                gomb(a.app.get(), "b_megszakit")->mapTo(a.app.get(), QPoint(0, 0)).y());
    auto* sugo = a.app->findChild<QLabel*>(QStringLiteral("nevjegy_sugo"));
    QVERIFY(sugo && sugo->isVisible());
    QVERIFY2(sugo->text().contains(QStringLiteral("2 névjegye")) &&
                 sugo->text().contains(QStringLiteral("contacts.google.com")) &&
                 sugo->text().contains(QStringLiteral("Importálás")),
             qPrintable(sugo->text()));

    QTemporaryDir tmp;
    a.valasztott = tmp.filePath(QStringLiteral("Névjegyek.vcf"));
    b->click();
    // Where the program's save dialogs start: the Desktop where there is one, else the home.
#ifdef _WIN32
    const QString asztal = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#else
    const QString asztal = QDir::home().filePath(QStringLiteral("Desktop"));
#endif
    const QString alap = !asztal.isEmpty() && QDir(asztal).exists() ? asztal : QDir::homePath();
    QCOMPARE(a.alapok, QStringList{QDir(alap).filePath(QStringLiteral("Névjegyek.vcf"))});
    QCOMPARE(olvas(a.valasztott), VCF);
    QCOMPARE(a.dobozok.size(), 2); // the job's final box, then this one
    QVERIFY2(a.dobozok.last().startsWith(QStringLiteral("info|Kész|2 névjegy mentve ide:\n") + a.valasztott),
             qPrintable(a.dobozok.last()));
    QVERIFY(elem<QPlainTextEdit>(a.app.get(), "log")
                ->toPlainText()
                .contains(QStringLiteral("2 névjegy mentve ide: ") + a.valasztott));

    // Saving again replaces the file; the button stays for another copy.
    QFile f(a.valasztott);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("régi tartalom, hosszabb a mostaninál sok-sok bájttal............................................"
            "....................................................................................");
    f.close();
    b->click();
    QCOMPARE(olvas(a.valasztott), VCF);
}

// A cancelled dialog writes nothing and says nothing; a path that cannot be written says so,
// and leaves no file behind.
void NevjegyMentesTeszt::megszakitott_parbeszed_es_hibas_utvonal()
{
    Ablak a;
    a.lefut(VCF, 2);
    QVERIFY(a.b_nevjegyek());
    a.valasztott.clear();
    a.b_nevjegyek()->click();
    QCOMPARE(a.dobozok.size(), 1);

    QTemporaryDir tmp;
    a.valasztott = tmp.filePath(QStringLiteral("nincs/ilyen/mappa/Névjegyek.vcf"));
    a.b_nevjegyek()->click();
    QCOMPARE(a.dobozok.size(), 2);
    QVERIFY2(
        a.dobozok.last().startsWith(QStringLiteral("hiba|Hiba|Nem sikerült menteni a névjegyeket:\n") + a.valasztott),
        qPrintable(a.dobozok.last()));
    QVERIFY(!QFile::exists(a.valasztott));
}

// Without contacts, or on the next job's screen, there is nothing to save.
void NevjegyMentesTeszt::nevjegyek_nelkul_nincs_gomb()
{
    Ablak a;
    a.lefut(VCF, 2);
    QVERIFY(a.b_nevjegyek());
    gomb(a.app.get(), "b_megszakit")->click(); // back to the choice screen, once the job has ended
    QTRY_VERIFY(gomb(a.app.get(), "b_zip"));
    a.lefut({}, 0);
    QVERIFY(!a.b_nevjegyek());
    QVERIFY(!a.app->findChild<QLabel*>(QStringLiteral("nevjegy_sugo")));
}

QTEST_MAIN(NevjegyMentesTeszt)
#include "nevjegy_mentes_test.moc"
