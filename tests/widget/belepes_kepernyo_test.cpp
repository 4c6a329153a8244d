// The login screen, driven through its real widgets against a scripted webmail.
#include "ablak_seged.h"
#include "ui/belepes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Logs in "anna" with "jo jelszo". While held (tart), a login POST waits until elenged(), so that
// an attempt can be caught running however fast the answer would come; a wait gives up after a
// minute, so that a failed test cannot hang.
struct Webmail {
    std::atomic<int> postok{0};
    QByteArray utolso_urlap;
    std::mutex m;
    std::condition_variable cv;
    bool tartva = false;
    void tart()
    {
        std::lock_guard l(m);
        tartva = true;
    }
    void elenged()
    {
        {
            std::lock_guard l(m);
            tartva = false;
        }
        cv.notify_all();
    }
    HttpSzkript srv{[this](const Keres& r) {
        if (r.modszer == "GET" && r.cel == "/")
            return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
        if (r.modszer == "POST") {
            ++postok;
            utolso_urlap = r.body;
            {
                std::unique_lock l(m);
                cv.wait_for(l, std::chrono::minutes(1), [&] { return !tartva; });
            }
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
    // A hook that does nothing replaces the program's own message boxes, so a failed login opens
    // no box that would hold up the test.
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    return b;
}

// The tests look for a colour code in the style sheet: "#b00020" on an error, "#333" while the
// login runs.
QString szin(QLabel* l)
{
    return l->styleSheet();
}

// The screen's widgets, found as a user's tools find them.
struct Mezok {
    // The pointers are null where no widget has the name, and they belong to the screen they were
    // found on. Once the window shows another screen, build a new Mezok instead of using the old
    // one.
    QLineEdit* e_user;
    QLineEdit* e_pass;
    QCheckBox* mutat;
    QPushButton* b_belep;
    QLabel* allapot;
    explicit Mezok(const QWidget* w)
        : e_user(elem<QLineEdit>(w, "e_user")), e_pass(elem<QLineEdit>(w, "e_pass")),
          mutat(elem<QCheckBox>(w, "mutat")), b_belep(gomb(w, "b_belep")), allapot(elem<QLabel>(w, "allapot"))
    {
    }
};

} // namespace

class BelepesTeszt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { teszt_ca(); }

    void hianyzoAdatNemIndit_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pw");
        QTest::newRow("empty user") << ""
                                    << "x";
        // Three spaces are not an empty string, so this row passes only if the user name is
        // trimmed before it is checked.
        QTest::newRow("blank user") << "   "
                                    << "x";
        QTest::newRow("empty password") << "anna"
                                        << "";
    }
    void hianyzoAdatNemIndit()
    {
        QFETCH(QString, user);
        QFETCH(QString, pw);
        Webmail w;
        App app(beallitas(w));
        const Mezok m(&app);
        m.e_user->setText(user);
        m.e_pass->setText(pw);
        QTest::mouseClick(m.b_belep, Qt::LeftButton);
        QCOMPARE(m.allapot->text(), QStringLiteral("Add meg a felhasználónevet és a jelszót."));
        QVERIFY(szin(m.allapot).contains("#b00020"));
        QVERIFY(m.b_belep->isEnabled());
        // Gives a wrongly started login time to reach the server. The next check counts requests
        // of any kind, so even fetching the login page would fail it.
        QTest::qWait(200);
        QCOMPARE(int(w.srv.keresek().size()), 0);
    }

    void jelszoMutatasa()
    {
        // The screen on its own.
        BelepesKepernyo k(QStringLiteral("citromail.hu"));
        const Mezok app(&k);
        QTest::keyClicks(app.e_pass, "titok");
        // displayText() is what the field shows, text() what it holds; five typed letters appear
        // as five dots.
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
        w.tart();
        App ablak(beallitas(w));
        // Let go before the window goes, whatever way the test ends: the window waits for the attempt.
        struct Elenged {
            Webmail& w;
            ~Elenged() { w.elenged(); }
        } elenged{w};
        ablak.show();
        const Mezok app(&ablak);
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
        // Nor does a request that reaches the controller some other way.
        vezerlo(&ablak)->belepes(QStringLiteral("anna"), QStringLiteral("masik"));
        w.elenged();

        QTRY_VERIFY_WITH_TIMEOUT(app.b_belep->isEnabled(), 10000);
        QCOMPARE(w.postok.load(), 1);
        // The user name is trimmed, the password goes as typed.
        QVERIFY(w.utolso_urlap.endsWith("&_user=anna&_pass=+rossz+"));
        QVERIFY(app.allapot->text().startsWith(QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd")));
        QVERIFY(app.allapot->text().contains(QStringLiteral("a localhost oldalra belépsz")));
        QVERIFY(szin(app.allapot).contains("#b00020"));
        // Both fields stay as typed after a failure.
        QCOMPARE(app.e_user->text(), QStringLiteral("  anna  "));
        QCOMPARE(app.e_pass->text(), QStringLiteral(" rossz "));
    }

    void sikerAValasztoKepernyoreVisz()
    {
        Webmail w;
        App app(beallitas(w));
        const Mezok m(&app);
        m.e_user->setText("anna");
        m.e_pass->setText("jo jelszo");
        QTest::mouseClick(m.b_belep, Qt::LeftButton);
        // Looked up by name each time, because m.e_user may point to a deleted widget once the
        // screen changes.
        QTRY_VERIFY_WITH_TIMEOUT(!elem(&app, "e_user"), 10000);
        // The address is the typed user name joined to email_domain from beallitas().
        QCOMPARE(szoveg(&app, "alcim"), QStringLiteral("Bejelentkezve mint: anna@citromail.test"));
        QCOMPARE(vezerlo(&app)->allapot(), Vezerlo::Allapot::Bejelentkezve);

        // Back at the login: a new screen with nothing typed on it, and nobody signed in.
        QTest::mouseClick(gomb(&app, "b_vissza"), Qt::LeftButton);
        const Mezok uj(&app);
        QCOMPARE(uj.e_user->text(), QString());
        QCOMPARE(uj.e_pass->text(), QString());
        QCOMPARE(vezerlo(&app)->allapot(), Vezerlo::Allapot::Kijelentkezve);
        QCOMPARE(vezerlo(&app)->email_cim(), QString());
    }

    void ablakEsFejlec()
    {
        Webmail w;
        App app(beallitas(w));
        QCOMPARE(app.windowTitle(), QStringLiteral("Varkonda  v1.1"));
        // 640 × 560, or more where the screen's text needs it (a wider font than DejaVu Sans).
        QCOMPARE(app.size().expandedTo(QSize(640, 560)), app.size());
        QCOMPARE(app.minimumSize(), QSize(600, 520));
        auto* tartalom = elem<QFrame>(&app, "tartalom");
        const QLabel* cim = tartalom->findChild<QLabel*>("cim");
        QVERIFY(cim);
        QCOMPARE(cim->text(), QStringLiteral("1. lépés — Bejelentkezés a citromailbe"));
        QVERIFY(tartalom->findChild<QLabel*>("alcim")->text().contains("a localhost oldalra"));
        // Another screen takes the whole content area: nothing of the login is left there.
        app.kepernyo_valasztas();
        QVERIFY(!tartalom->findChild<QLineEdit*>());
        QCOMPARE(tartalom->findChildren<QLabel*>("cim").size(), 1);
        QVERIFY(gomb(&app, "b_tamogatas"));
    }
};

QTEST_MAIN(BelepesTeszt)
#include "belepes_kepernyo_test.moc"
