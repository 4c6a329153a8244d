// The Gmail setup screen: the test of address and app password, what reaches the job, the browser
// buttons (and a browser that does not open), and fields kept between visits and after a refusal.
#include "ablak_seged.h"
#include "support/imap_szkript.h"
#include "support/teszt_ca.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <mutex>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Drives the Gmail setup screen of a real App window through its widgets' object names and checks
// what appears on screen and what is handed on to the import job. Ablak builds the window, signs
// in, and replaces the outside world with recorders: a browser hook that notes addresses and,
// unless told otherwise, a job that notes its arguments and finishes at once. The tests open a
// screen, fill the fields, click, then compare labels and recorded calls. Job results arrive
// through a message queue, so checks on them poll, while checks on the screen right after a click
// do not.
const QString CIM_GMAIL = QStringLiteral("Költöztetés Gmailbe — előkészület");
const QString HIBAUZENET = QStringLiteral("Add meg a Gmail-címet és a 16 karakteres app-jelszót.");

// The browser hook captures this, so an Ablak must stay at the address where it was built; don't
// move one or return it from a helper.
struct Ablak {
    struct Hivas {
        QString cim, jelszo;
    };
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Hivas>> hivasok = std::make_shared<std::vector<Hivas>>();
    QList<QUrl> megnyitott;
    bool bongeszo_nyilik = true; // false: no browser could be started
    BeengedoWebmail webmail;
    // Declared last, so it is destroyed first, while the webmail and the list of opened addresses
    // that its hooks use still exist.
    std::unique_ptr<App> app;

    explicit Ablak(bool valodi_munka = false, GmailBeallitas gmail = {})
    {
        AppBeallitas b;
        b.gmail = std::move(gmail);
        webmail.beallit(b);
        // Reads bongeszo_nyilik at each call, so a test can make the browser fail halfway through.
        // The address is recorded even when the answer is false.
        b.bongeszo = [this](const QUrl& u) {
            megnyitott << u;
            return bongeszo_nyilik;
        };
        // Swallows message boxes, which would otherwise wait for a click that no test makes.
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        if (!valodi_munka)
            b.gmail_munka = [m = m, h = hivasok](CitromailKliens&, const QString& cim, const QString& jelszo,
                                                 UzenetSor& q, const Esemeny&) {
                {
                    // The lock covers just the recording and is released before the finish message
                    // is posted. Recording comes first, so once the screen says "Kész!" the call
                    // is already in the list.
                    std::lock_guard l(*m);
                    h->push_back({cim, jelszo});
                }
                q.tesz(Uzenet::kesz(QStringLiteral("Kész!")));
            };
        app = std::make_unique<App>(std::move(b));
        // Uses qFatal because a QVERIFY failing in a constructor would merely leave the
        // constructor, and the test would go on with a window that is not signed in.
        if (!belep(*app, QStringLiteral("teszt")))
            qFatal("no login");
    }

    // Returns a copy made under the lock, so callers can index it freely while a job may still be
    // adding. Each call takes a fresh copy, which is what lets QTRY_COMPARE poll it.
    std::vector<Hivas> munkak() const
    {
        std::lock_guard l(*m);
        return *hivasok;
    }
    QString cim() const { return szoveg(elem<QFrame>(app.get(), "tartalom"), "cim"); }
    // The teszt:: prefix is needed: inside this struct the member's own name hides the free
    // function.
    QPushButton* gomb(const char* nev) const { return teszt::gomb(elem<QFrame>(app.get(), "tartalom"), nev); }
    // Needs the Gmail screen to be open. Setting the text directly also puts a tab into the
    // password, where a typed Tab key would move the focus instead.
    void kitolt(const QString& cim, const QString& jelszo)
    {
        elem<QLineEdit>(app.get(), "e_gmail")->setText(cim);
        elem<QLineEdit>(app.get(), "e_appjelszo")->setText(jelszo);
    }
};

} // namespace

class GmailInfoTeszt : public QObject {
    Q_OBJECT

private slots:
    void kepernyo();
    void ellenorzes_data();
    void ellenorzes();
    void javitas_utan_indul();
    void vissza_utan_megmarad();
    void bongeszo_gombok();
    void valodi_munka_beallitasai();
};

void GmailInfoTeszt::kepernyo()
{
    Ablak a;
    a.app->kepernyo_gmail_info();
    QCOMPARE(a.cim(), CIM_GMAIL);
    auto* lepesek = elem<QFrame>(a.app.get(), "tartalom")->findChild<QLabel*>(QStringLiteral("lepesek"));
    QVERIFY(lepesek);
    QVERIFY(lepesek->text().startsWith(QStringLiteral("1.  Kattints lentre: „Kétlépcsős azonosítás megnyitása”")));
    QVERIFY(lepesek->text().contains(QStringLiteral("pontra).\n\n2.  Kattints:")));
    // Checked for presence first, as the lines below dereference these widgets.
    QVERIFY(elem<QLineEdit>(a.app.get(), "e_gmail") && elem<QLineEdit>(a.app.get(), "e_appjelszo") &&
            elem<QLabel>(a.app.get(), "allapot2"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->echoMode(), QLineEdit::Password);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->echoMode(), QLineEdit::Normal);
    QCOMPARE(a.gomb("b_indit")->text(), QStringLiteral("Költöztetés indítása  →"));
    QCOMPARE(a.gomb("b_vissza")->text(), QStringLiteral("←  Vissza"));
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), QString());
}

// Supplies the rows for ellenorzes, which QtTest pairs by the _data suffix. In rows that must
// fail, the last two columns are empty and never read, because that test returns before it reaches
// them.
void GmailInfoTeszt::ellenorzes_data()
{
    QTest::addColumn<QString>("cim");
    QTest::addColumn<QString>("jelszo");
    QTest::addColumn<bool>("indul");
    QTest::addColumn<QString>("munka_cim");
    QTest::addColumn<QString>("munka_jelszo");

    // 16 letters and 3 spaces, 19 characters in all; the job must receive all 19.
    const QString j16 = QStringLiteral("abcd efgh ijkl mnop");
    QTest::newRow("four groups of four keep their spaces")
        << "anna@gmail.com" << j16 << true << "anna@gmail.com" << j16;
    QTest::newRow("12 characters pass") << "anna@gmail.com"
                                        << "abcdefghijkl" << true << "anna@gmail.com"
                                        << "abcdefghijkl";
    QTest::newRow("11 characters fail") << "anna@gmail.com"
                                        << "abcdefghijk" << false << ""
                                        << "";
    // 14 characters, but 4 + 4 + 3 = 11 without the spaces, one short of the 12 that pass.
    QTest::newRow("spaces do not count") << "anna@gmail.com"
                                         << "abcd efgh ijk " << false << ""
                                         << "";
    // Exactly 12 letters remain after trimming, and the two inner spaces stay in what the job
    // gets.
    QTest::newRow("outer white space dropped") << "  anna@gmail.com\t"
                                               << " \tabcd efgh ijkl  " << true << "anna@gmail.com"
                                               << "abcd efgh ijkl";
    // 5 letters, a tab and 6 letters: 11 letters alone would fail, so the row passes because the
    // tab counts as the twelfth character.
    QTest::newRow("inner tab counts") << "anna@gmail.com"
                                      << "abcde\tfghijk" << true << "anna@gmail.com"
                                      << "abcde\tfghijk";
    // The password is good here, so the refusal can come from the address alone.
    QTest::newRow("no @ fails with a valid password") << "anna.gmail.com" << j16 << false << ""
                                                      << "";
    QTest::newRow("@ is the only test of the address") << "@" << j16 << true << "@" << j16;
    QTest::newRow("both empty") << ""
                                << "" << false << ""
                                << "";
}

// A valid pair replaces the screen and reaches the job as typed, trimmed; an invalid one leaves
// screen and fields alone and shows the one message.
void GmailInfoTeszt::ellenorzes()
{
    QFETCH(QString, cim);
    QFETCH(QString, jelszo);
    QFETCH(bool, indul);

    Ablak a;
    a.app->kepernyo_gmail_info();
    a.kitolt(cim, jelszo);
    QTest::mouseClick(a.gomb("b_indit"), Qt::LeftButton);

    if (!indul) {
        QCOMPARE(a.cim(), CIM_GMAIL);
        QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), HIBAUZENET);
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->text(), cim);
        // Compared with the raw input: the row ending in a space must still end in one, so
        // trimming may not be written back to the field.
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), jelszo);
        QVERIFY(!vezerlo(a.app.get())->munka_fut());
        QVERIFY(!elem<QProgressBar>(a.app.get(), "pb"));
        return;
    }
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés Gmailbe"));
    QVERIFY(elem<QProgressBar>(a.app.get(), "pb"));
    // Polls, since the job may not have run yet when the click returns.
    QTRY_COMPARE(a.munkak().size(), size_t(1));
    QTEST(a.munkak()[0].cim, "munka_cim");
    QTEST(a.munkak()[0].jelszo, "munka_jelszo");
    // The finish message passes through the queue to the label, so this also waits for the job to
    // end before the window is destroyed.
    QTRY_COMPARE(elem<QLabel>(a.app.get(), "p_szazalek")->text(), QStringLiteral("Kész!"));
}

// After a failed test the corrected values are tested anew.
void GmailInfoTeszt::javitas_utan_indul()
{
    Ablak a;
    a.app->kepernyo_gmail_info();
    a.kitolt(QStringLiteral("anna@gmail.com"), QStringLiteral("rövid"));
    QTest::mouseClick(a.gomb("b_indit"), Qt::LeftButton);
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), HIBAUZENET);
    // Just the password is replaced; the second click relies on the address still standing from
    // the first attempt.
    elem<QLineEdit>(a.app.get(), "e_appjelszo")->setText(QStringLiteral("wxyz wxyz wxyz wxyz"));
    QTest::mouseClick(a.gomb("b_indit"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés Gmailbe"));
    QTRY_COMPARE(a.munkak().size(), size_t(1));
    QCOMPARE(a.munkak()[0].jelszo, QStringLiteral("wxyz wxyz wxyz wxyz"));
}

// "Vissza" and in again: what was typed is there, and only a sign-out forgets it.
void GmailInfoTeszt::vissza_utan_megmarad()
{
    Ablak a;
    a.app->kepernyo_valasztas();
    QTest::mouseClick(a.gomb("b_gmail"), Qt::LeftButton);
    QCOMPARE(a.cim(), CIM_GMAIL);
    // Both values are invalid on purpose: the click is refused and leaves a message, so the later
    // check for an empty status label proves that the message is not kept along with the fields.
    a.kitolt(QStringLiteral("anna"), QStringLiteral("titok"));
    QTest::mouseClick(a.gomb("b_indit"), Qt::LeftButton);
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), HIBAUZENET);

    QTest::mouseClick(a.gomb("b_vissza"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));
    QCOMPARE(elem<QFrame>(a.app.get(), "tartalom")->findChild<QLabel*>(QStringLiteral("alcim"))->text(),
             QStringLiteral("Bejelentkezve mint: teszt@citromail.hu"));
    // The old field is gone, so the values found after coming back were stored outside the
    // screen's widgets.
    QVERIFY(!elem<QLineEdit>(a.app.get(), "e_gmail"));

    QTest::mouseClick(a.gomb("b_gmail"), Qt::LeftButton);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->text(), QStringLiteral("anna"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), QStringLiteral("titok"));
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), QString());
    QVERIFY(a.munkak().empty());

    // Opening the login screen is what counts as signing out here; the choice screen is then
    // opened directly, without a new login.
    a.app->kepernyo_belepes();
    a.app->kepernyo_valasztas();
    QTest::mouseClick(a.gomb("b_gmail"), Qt::LeftButton);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->text(), QString());
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), QString());
}

// Each button hands its page to the browser, as often as pressed, and changes nothing on screen.
void GmailInfoTeszt::bongeszo_gombok()
{
    Ablak a;
    a.app->kepernyo_gmail_info();
    // The password is too short to start a job, which shows that the browser buttons do not depend
    // on valid fields.
    a.kitolt(QStringLiteral("anna@gmail.com"), QStringLiteral("abc"));
    QTest::mouseClick(a.gomb("b_ketlepcsos"), Qt::LeftButton);
    QTest::mouseClick(a.gomb("b_appjelszo"), Qt::LeftButton);
    QTest::mouseClick(a.gomb("b_appjelszo"), Qt::LeftButton);
    QCOMPARE(a.megnyitott,
             (QList<QUrl>{QUrl(QStringLiteral("https://myaccount.google.com/signinoptions/two-step-verification")),
                          QUrl(QStringLiteral("https://myaccount.google.com/apppasswords")),
                          QUrl(QStringLiteral("https://myaccount.google.com/apppasswords"))}));
    QCOMPARE(a.cim(), CIM_GMAIL);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->text(), QStringLiteral("anna@gmail.com"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), QStringLiteral("abc"));
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(), QString());
    QVERIFY(!vezerlo(a.app.get())->munka_fut());
    QVERIFY(!elem<QFrame>(a.app.get(), "cim_masolo")->isVisible());

    // No browser could be started: the address to copy, the fields untouched.
    a.bongeszo_nyilik = false;
    QTest::mouseClick(a.gomb("b_appjelszo"), Qt::LeftButton);
    // Asks whether the frame would show if the window did, since Ablak never shows the window
    // itself.
    QVERIFY(elem<QFrame>(a.app.get(), "cim_masolo")->isVisibleTo(a.app.get()));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_cim")->text(),
             QStringLiteral("https://myaccount.google.com/apppasswords"));
    QVERIFY(elem<QLineEdit>(a.app.get(), "e_cim")->isReadOnly());
    QCOMPARE(gomb(a.app.get(), "b_masolas")->text(), QStringLiteral("Másolás"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), QStringLiteral("abc"));
}

// Without a stand-in the screen runs the import itself, with the window's Gmail settings: the
// server given there gets the address and the password (the job drops its spaces).
void GmailInfoTeszt::valodi_munka_beallitasai()
{
    // Refuses LOGIN and leaves the other commands to the default script, so the job gets as far as
    // signing in and fails there.
    teszt::ImapSzkript srv([](const teszt::ImapParancs& p) {
        if (p.nev == "LOGIN")
            return teszt::ImapLepes::no("[AUTHENTICATIONFAILED] Invalid credentials");
        return teszt::ImapSzkript::alap(p);
    });
    GmailBeallitas g;
    g.host = QStringLiteral("localhost");
    g.port = srv.port();
    // The test authority's certificate, so that the job accepts this server's TLS connection and
    // reaches the login.
    g.ca_fajl = teszt::teszt_ca().ca;
    g.idokorlat_ms = 10000;
    Ablak a(true, g);
    a.app->kepernyo_gmail_info();
    a.kitolt(QStringLiteral("anna@gmail.com"), QStringLiteral("abcd efgh ijkl mnop"));
    QTest::mouseClick(a.gomb("b_indit"), Qt::LeftButton);
    // The abort button turning into "Vissza" marks the end of the job; the wait is twice the job's
    // own 10-second limit.
    QTRY_COMPARE_WITH_TIMEOUT(gomb(a.app.get(), "b_megszakit")->text(), QStringLiteral("Vissza"), 20000);
    QVERIFY2(elem<QPlainTextEdit>(a.app.get(), "log")
                 ->toPlainText()
                 .startsWith(QStringLiteral("Csatlakozás a Gmailhez...\nHIBA: ")),
             qPrintable(elem<QPlainTextEdit>(a.app.get(), "log")->toPlainText()));
    // Without this flag the loop would pass unnoticed if no LOGIN had been sent.
    bool login = false;
    for (const auto& p : srv.parancsok())
        if (p.nev == "LOGIN") {
            login = true;
            // The field held "abcd efgh ijkl mnop"; the server must see the 16 letters joined.
            QVERIFY2(p.args.contains("anna@gmail.com") && p.args.contains("abcdefghijklmnop"), p.sor.constData());
        }
    QVERIFY(login);

    // The refusal leads back to the Gmail screen: the address kept, the app password gone, and why.
    QTest::mouseClick(gomb(a.app.get(), "b_megszakit"), Qt::LeftButton);
    QCOMPARE(a.cim(), CIM_GMAIL);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_gmail")->text(), QStringLiteral("anna@gmail.com"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_appjelszo")->text(), QString());
    QCOMPARE(elem<QLabel>(a.app.get(), "allapot2")->text(),
             QStringLiteral("A Gmail nem fogadta el a címet vagy az app-jelszót, ezért az app-jelszót töröltem: nézd "
                            "meg a címet, és írd be újra az app-jelszót."));
}

// Creates the QApplication that the widgets need and runs the slots in declaration order,
// ellenorzes once per data row.
QTEST_MAIN(GmailInfoTeszt)
#include "gmail_info_test.moc"
