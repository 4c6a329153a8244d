// The support window: opened from the footer on any screen, one at a time, a new image at every
// opening, the grey stand-in for a broken image, and only the button opens the link.
#include "ablak_seged.h"

#include "support/http_szkript.h"
#include "ui/qr_kod.h"
#include "support/teszt_ca.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <condition_variable>
#include <mutex>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QDialog* ablak(App& a)
{
    const auto l = a.findChildren<QDialog*>(QStringLiteral("tamogatas_ablak"));
    return l.size() == 1 ? l.front() : nullptr;
}

int ablakok(App& a)
{
    return int(a.findChildren<QDialog*>(QStringLiteral("tamogatas_ablak")).size());
}

QDialog* nyit(App& a)
{
    QTest::mouseClick(gomb(&a, "b_tamogatas"), Qt::LeftButton);
    return ablak(a);
}

void bezar(App& a, QDialog* d)
{
    d->close();
    QTRY_COMPARE(ablakok(a), 0); // closing destroys the window
}

// The widget's frame within the window.
QRect hely(QDialog* d, const char* nev)
{
    auto* w = d->findChild<QWidget*>(QLatin1String(nev));
    if (!w)
        return {};
    return QRect(w->mapTo(d, QPoint(0, 0)), w->size());
}

QString zbar(const QImage& kep)
{
    QTemporaryDir dir;
    const QString fajl = dir.filePath(QStringLiteral("ablak.png"));
    if (!kep.save(fajl))
        return QStringLiteral("(not saved)");
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), fajl});
    if (!p.waitForFinished(30000))
        return QStringLiteral("(zbarimg did not finish)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TamogatasTeszt : public QObject {
    Q_OBJECT

private slots:
    void ablak_a_belepo_kepernyorol();
    void ablak_belepes_kozben();
    void uj_kep_minden_nyitaskor();
    void hibas_kepadat_data();
    void hibas_kepadat();
    void csak_a_gomb_nyitja_a_linket();
};

void TamogatasTeszt::ablak_a_belepo_kepernyorol()
{
    App a;
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    QVERIFY(!ablak(a));

    QDialog* d = nyit(a);
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QCOMPARE(d->windowTitle(), QStringLiteral("Támogatás"));
    QVERIFY(d->isWindow());
    QCOMPARE(d->windowHandle()->transientParent(), a.windowHandle());
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), d);
    QCOMPARE(d->minimumSize(), d->maximumSize()); // not resizable
    QCOMPARE(d->size(), d->minimumSize());
    QCOMPARE(d->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(d->autoFillBackground());

    // The main window takes no input while the window is open: a click that comes the way a
    // user's does, through the main window's platform window, opens no second one.
    const QPoint gomb_kozepe = gomb(&a, "b_tamogatas")->mapTo(&a, gomb(&a, "b_tamogatas")->rect().center());
    QTest::mouseClick(a.windowHandle(), Qt::LeftButton, {}, gomb_kozepe);
    QTest::mouseClick(a.windowHandle(), Qt::LeftButton, {}, gomb_kozepe);
    QTest::qWait(50);
    QCOMPARE(ablakok(a), 1);
    // Even a click handed straight to the button opens no second window.
    QTest::mouseClick(gomb(&a, "b_tamogatas"), Qt::LeftButton);
    QCOMPARE(ablakok(a), 1);

    // Six rows, top to bottom, each centred.
    const struct {
        const char* nev;
        QString szoveg;
    } sorok[] = {
        {"koszonet", QStringLiteral("Köszönöm, hogy használod! 🙏")},
        {"magyarazat", QStringLiteral("Ha hasznos volt, egy kávé erejéig támogathatod a munkát.\n"
                                      "Olvasd be a QR-kódot, vagy kattints a gombra.")},
        {"qr", {}},
        {"link", QStringLiteral("https://ko-fi.com/veldura")},
        {"b_megnyit", QStringLiteral("💳 Támogatás megnyitása böngészőben")},
        {"keszito", QStringLiteral("Készítette: VELDURA")},
    };
    int elozo_alja = -1;
    for (const auto& s : sorok) {
        const QRect r = hely(d, s.nev);
        QVERIFY2(r.isValid(), s.nev);
        QVERIFY2(r.top() > elozo_alja, s.nev);
        QVERIFY2(qAbs(r.center().x() - d->rect().center().x()) <= 1, s.nev);
        elozo_alja = r.bottom();
        if (s.szoveg.isEmpty())
            continue;
        auto* w = d->findChild<QWidget*>(QLatin1String(s.nev));
        const QString szoveg =
            qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
        QCOMPARE(szoveg, s.szoveg);
    }
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("link"))->text(), QLatin1String(TAMOGATAS_URL));
    QVERIFY(!d->findChild<QLabel*>(QStringLiteral("qr_hiba")));

    // The image at its own size, with 14 px around it.
    auto* qr = d->findChild<QLabel*>(QStringLiteral("qr"));
    QVERIFY(!qr->pixmap().isNull());
    QCOMPARE(qr->size(), QSize(420, 420));
    QCOMPARE(hely(d, "qr").top() - hely(d, "magyarazat").bottom() - 1, 14);
    QCOMPARE(hely(d, "link").top() - hely(d, "qr").bottom() - 1, 14);

    // What a person sees can be scanned: the code on the window gives the link.
    QCOMPARE(zbar(d->grab().toImage()), QLatin1String(TAMOGATAS_URL) + QLatin1Char('\n'));

    bezar(a, d);
    QVERIFY(nyit(a)); // the button works again once the window is gone
}

void TamogatasTeszt::ablak_belepes_kozben()
{
    // The webmail answers only when the test lets it, so the login attempt stays running.
    std::mutex m;
    std::condition_variable cv;
    bool mehet = false;
    teszt::HttpSzkript srv([&](const teszt::Keres&) {
        std::unique_lock z(m);
        cv.wait(z, [&] { return mehet; });
        return teszt::Valasz::szoveg("<html></html>", "text/html", 500);
    });
    const auto enged = [&] {
        std::lock_guard z(m);
        mehet = true;
        cv.notify_all();
    };

    AppBeallitas b;
    b.kliens.base = srv.base();
    b.kliens.ca_fajl = teszt::teszt_ca().ca;
    App a(b);
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    elem<QLineEdit>(&a, "e_user")->setText(QStringLiteral("teszt"));
    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("jelszo"));
    QTest::mouseClick(gomb(&a, "b_belep"), Qt::LeftButton);
    QTRY_VERIFY(!srv.keresek().empty());
    QCOMPARE(vezerlo(&a)->allapot(), Vezerlo::Allapot::Belepes);

    QDialog* d = nyit(a);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(!d->findChild<QLabel*>(QStringLiteral("qr"))->pixmap().isNull());

    // The attempt goes on behind the window and ends as usual.
    enged();
    QTRY_VERIFY_WITH_TIMEOUT(vezerlo(&a)->allapot() != Vezerlo::Allapot::Belepes, 20000);
    QTRY_VERIFY(gomb(&a, "b_belep")->isEnabled());
    QCOMPARE(ablakok(a), 1);
    bezar(a, d);
}

void TamogatasTeszt::uj_kep_minden_nyitaskor()
{
    App a;
    a.show();
    QDialog* d1 = nyit(a);
    QVERIFY(d1);
    const qint64 elso = d1->findChild<QLabel*>(QStringLiteral("qr"))->pixmap().cacheKey();
    bezar(a, d1);

    QDialog* d2 = nyit(a);
    QVERIFY(d2);
    const QPixmap masodik = d2->findChild<QLabel*>(QStringLiteral("qr"))->pixmap();
    QVERIFY(!masodik.isNull());
    QVERIFY(masodik.cacheKey() != elso);
}

void TamogatasTeszt::hibas_kepadat_data()
{
    QTest::addColumn<QByteArray>("b64");
    QTest::newRow("no Base64") << QByteArray("ez nem base64 !!!");
    QTest::newRow("no PNG") << QByteArray("aGVsbG8gdmlsw6FnCg==");
    // The first 200 characters of the real image: a PNG cut off inside its data.
    QTest::newRow("cut-off PNG") << QByteArray(QR_B64).left(200);
}

void TamogatasTeszt::hibas_kepadat()
{
    QFETCH(QByteArray, b64);
    AppBeallitas b;
    b.qr_png_b64 = b64;
    App a(b);
    a.show();
    QDialog* d = nyit(a);
    QVERIFY(d);
    QVERIFY(!d->findChild<QLabel*>(QStringLiteral("qr")));

    auto* hiba = d->findChild<QLabel*>(QStringLiteral("qr_hiba"));
    QVERIFY(hiba);
    QCOMPARE(hiba->text(), QStringLiteral("(QR nem jeleníthető meg)"));
    QCOMPARE(hiba->palette().color(QPalette::WindowText), QColor(QStringLiteral("#999")));
    // Between the second label and the link, with the image's spacing.
    QCOMPARE(hely(d, "qr_hiba").top() - hely(d, "magyarazat").bottom() - 1, 14);
    QCOMPARE(hely(d, "link").top() - hely(d, "qr_hiba").bottom() - 1, 14);
    QVERIFY(qAbs(hely(d, "qr_hiba").center().x() - d->rect().center().x()) <= 1);
    // The rest of the window is there as usual.
    for (const char* nev : {"koszonet", "link", "b_megnyit", "keszito"})
        QVERIFY2(d->findChild<QWidget*>(QLatin1String(nev)), nev);
}

void TamogatasTeszt::csak_a_gomb_nyitja_a_linket()
{
    QList<QUrl> megnyitva;
    AppBeallitas b;
    b.bongeszo = [&](const QUrl& u) {
        megnyitva << u;
        return true;
    };
    App a(b);
    a.show();
    QDialog* d = nyit(a);
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));

    auto* link = d->findChild<QLabel*>(QStringLiteral("link"));
    QCOMPARE(link->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(link->textFormat(), Qt::PlainText);
    QVERIFY(!link->openExternalLinks());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(link->font().underline());
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(QStringLiteral("#2d6cdf")));
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseDClick(link, Qt::LeftButton);
    QTest::keyClick(link, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(megnyitva.isEmpty());

    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("b_megnyit")), Qt::LeftButton);
    QCOMPARE(megnyitva.size(), 1);
    QCOMPARE(megnyitva.front().toString(), QLatin1String(TAMOGATAS_URL));
    QVERIFY(d->isVisible()); // the window stays as it was
}

QTEST_MAIN(TamogatasTeszt)
#include "tamogatas_test.moc"
