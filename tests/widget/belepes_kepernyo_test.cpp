// The login screen, driven through its real widgets against a scripted webmail.
#include "app/app.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Logs in "anna" with "jo jelszo"; every login POST waits 300 ms so an attempt can be caught running.
struct Webmail {
    std::atomic<int> postok{0};
    QByteArray utolso_urlap;
    HttpSzkript srv{[this](const Keres& r) {
        if (r.modszer == "GET" && r.cel == "/")
            return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
        if (r.modszer == "POST") {
            ++postok;
            utolso_urlap = r.body;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const QUrlQuery q(QString::fromUtf8(r.body));
            if (q.queryItemValue("_user") == "anna" && q.queryItemValue("_pass") == "jo+jelszo")
                return Valasz::atiranyit(302, "/?_task=mail&_token=t1");
            return Valasz::szoveg("<html>login</html>", "text/html", 401);
        }
        return Valasz::szoveg("<html>mail</html>");
    }};
};

AppBeallitas beallitas(const Webmail& w)
{
    AppBeallitas b;
    b.kliens.base = w.srv.base();
    b.kliens.ca_fajl = teszt_ca().ca;
    b.kliens.email_domain = QStringLiteral("citromail.test");
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    return b;
}

QString szin(QLabel* l)
{
    return l->styleSheet();
}

} // namespace

class BelepesTeszt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { teszt_ca(); }

    void hianyzoAdatNemIndit_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pw");
        QTest::newRow("empty user") << "" << "x";
        QTest::newRow("blank user") << "   " << "x";
        QTest::newRow("empty password") << "anna" << "";
    }
    void hianyzoAdatNemIndit()
    {
        QFETCH(QString, user);
        QFETCH(QString, pw);
        Webmail w;
        App app(beallitas(w));
        app.e_user->setText(user);
        app.e_pass->setText(pw);
        QTest::mouseClick(app.b_belep, Qt::LeftButton);
        QCOMPARE(app.allapot->text(), QStringLiteral("Add meg a felhasználónevet és a jelszót."));
        QVERIFY(szin(app.allapot).contains("#b00020"));
        QVERIFY(app.b_belep->isEnabled());
        QTest::qWait(200);
        QCOMPARE(int(w.srv.keresek().size()), 0);
    }

    void jelszoMutatasa()
    {
        Webmail w;
        App app(beallitas(w));
        QTest::keyClicks(app.e_pass, "titok");
        QCOMPARE(app.e_pass->displayText(), QStringLiteral("●●●●●"));
        app.mutat->setChecked(true);
        QCOMPARE(app.e_pass->displayText(), QStringLiteral("titok"));
        app.mutat->setChecked(false);
        QCOMPARE(app.e_pass->displayText(), QStringLiteral("●●●●●"));
        QCOMPARE(app.e_pass->text(), QStringLiteral("titok"));
    }

    void enterCsakAJelszoMezobenEsCsakEgyszer()
    {
        Webmail w;
        App app(beallitas(w));
        app.show();
        app.e_user->setText("  anna  ");
        app.e_pass->setText(" rossz ");
        QTest::keyClick(app.e_user, Qt::Key_Return);
        QTest::qWait(300);
        QCOMPARE(w.postok.load(), 0);

        QTest::keyClick(app.e_pass, Qt::Key_Return);
        QVERIFY(!app.b_belep->isEnabled());
        QCOMPARE(app.allapot->text(), QStringLiteral("Bejelentkezés folyamatban..."));
        QVERIFY(szin(app.allapot).contains("#333"));
        QTest::keyClick(app.e_pass, Qt::Key_Return);
        app.teny_belepes();

        QTRY_VERIFY_WITH_TIMEOUT(app.b_belep->isEnabled(), 10000);
        QCOMPARE(w.postok.load(), 1);
        // The user name is trimmed, the password goes as typed.
        QVERIFY(w.utolso_urlap.endsWith("&_user=anna&_pass=+rossz+"));
        QVERIFY(app.allapot->text().startsWith(QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd")));
        QVERIFY(app.allapot->text().contains(QStringLiteral("az localhost-ra belépsz")));
        QVERIFY(szin(app.allapot).contains("#b00020"));
        // Both fields stay as typed after a failure.
        QCOMPARE(app.e_user->text(), QStringLiteral("  anna  "));
        QCOMPARE(app.e_pass->text(), QStringLiteral(" rossz "));
    }

    void sikerAValasztoKepernyoreVisz()
    {
        Webmail w;
        App app(beallitas(w));
        app.e_user->setText("anna");
        app.e_pass->setText("jo jelszo");
        QTest::mouseClick(app.b_belep, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(app.e_user.isNull(), 10000);
        QCOMPARE(*app.kliens->email_cim, QStringLiteral("anna@citromail.test"));
        QVERIFY(!app.q->vesz().has_value());
    }

    void ablakEsFejlec()
    {
        Webmail w;
        App app(beallitas(w));
        QCOMPARE(app.windowTitle(), QStringLiteral("Varkonda  v1.1"));
        QCOMPARE(app.size(), QSize(640, 560));
        QCOMPARE(app.minimumSize(), QSize(600, 520));
        const QLabel* cim = app.tartalom->findChild<QLabel*>("cim");
        QVERIFY(cim);
        QCOMPARE(cim->text(), QStringLiteral("1. lépés — Bejelentkezés a citromailbe"));
        QVERIFY(app.tartalom->findChild<QLabel*>("alcim")->text().contains("az localhost oldalra"));
        app._tisztit();
        QCOMPARE(app.tartalom->findChildren<QWidget*>().size(), 0);
        QVERIFY(app.b_tamogatas);
    }
};

QTEST_MAIN(BelepesTeszt)
#include "belepes_kepernyo_test.moc"
