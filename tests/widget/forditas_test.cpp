// Qt's own texts in Hungarian: the save dialog and the close question show no English word.
#include "app/app.h"
#include "support/modalis.h"
#include "ui/forditas.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <thread>

using namespace varkonda;

namespace {

// Collects the visible button texts below w, at any depth. Sorting makes the result independent of
// the order in which the platform's style lays the buttons out. text() returns a copy, so removing
// the mnemonic mark turns "&Igen" into "Igen" without touching the button.
QStringList gombok(QWidget* w)
{
    QStringList l;
    // A widget counts as visible only while its window is shown, so this has to run while the
    // dialog is open. Buttons with an icon alone have no text and are left out.
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty())
            l << b->text().remove(u'&');
    l.sort();
    return l;
}

QStringList feliratok(QWidget* w)
{
    QStringList l;
    for (auto* c : w->findChildren<QLabel*>())
        if (c->isVisible() && !c->text().isEmpty())
            l << c->text().remove(u'&');
    l.sort();
    return l;
}

} // namespace

class ForditasTeszt : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; if it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY(magyar_qt_forditas()); }

    void mentes_parbeszed_magyarul()
    {
        QTemporaryDir dir;
        QStringList g, f;
        // Set up before the dialog opens, because the call below returns only once the dialog is
        // closed. Both lists are read while it is still up; reject() then ends it, which gives the
        // empty path expected below.
        amikor_nyitva<QFileDialog>([&](QFileDialog* d) {
            g = gombok(d);
            f = feliratok(d);
            d->reject();
        });
        QCOMPARE(mentes_parbeszed(nullptr, dir.path()), QString());
        // Sorted by code point: "n" comes before "é".
        QCOMPARE(g, (QStringList{QStringLiteral("Mentés"), QStringLiteral("Mégse")}));
        // The space sorts before "o", hence "Fájl neve:" before "Fájlok típusa:".
        QCOMPARE(f, (QStringList{QStringLiteral("Fájl neve:"), QStringLiteral("Fájlok típusa:"),
                                 QStringLiteral("Keresés itt:")}));
    }

    void bezaras_kerdes_magyarul()
    {
        // The question itself, as closing the window asks it while an export runs.
        AppBeallitas b;
        b.kliens.base = QStringLiteral("https://127.0.0.1:1/");
        b.mentes = [](QWidget*, const QString&) { return QStringLiteral("/tmp/levelek.zip"); };
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        // Keeps the export running until it is told to stop, so that closing the window has
        // something to ask about.
        b.zip_munka = [](CitromailKliens&, const QString&, UzenetSor&, const Esemeny& stop) {
            while (!stop.is_set())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        App app(std::move(b));
        app.show();
        app.kepernyo_zip();
        QStringList g;
        QString kerdes;
        amikor_nyitva<QMessageBox>([&](QMessageBox* m) {
            g = gombok(m);
            kerdes = m->text();
            m->button(QMessageBox::No)->click();
        });
        // Answering No makes the window refuse to close, and close() returns false.
        QVERIFY(!app.close());
        QCOMPARE(kerdes, Vezerlo::KILEPES_ZIP);
        QCOMPARE(g, (QStringList{QStringLiteral("Igen"), QStringLiteral("Nem")}));

        // The export goes on until it is aborted.
        auto* b_megszakit = app.findChild<QPushButton*>(QStringLiteral("b_megszakit"));
        QCOMPARE(b_megszakit->text(), QStringLiteral("Megszakítás"));
        b_megszakit->click();
        // The job sees the stop signal only at its next poll, up to about 5 ms later, so the new
        // label has to be waited for.
        QTRY_COMPARE(b_megszakit->text(), QStringLiteral("Vissza"));
    }
};

QTEST_MAIN(ForditasTeszt)
#include "forditas_test.moc"
