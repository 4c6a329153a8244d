// What the window tells beyond itself while a job runs: the days Gmail's daily cap makes of the
// chosen folders, the taskbar button's progress and the request for attention at the folder
// choice, at a wait and at every ending. The calls are recorded through a stand-in of the
// desktop; the real Gmail import runs against the testbed when it is up. On Windows the
// taskbar's own object takes the same calls.
#include "ablak_seged.h"
#include "ui/ablak_jelzes.h"
#include "ui/mappa_valasztas.h"
#include "support/testbed.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Every call as a word: "foglalt", "halad 3/10", "var", "hiba", "nincs", "figyelem".
struct Naplozo : AblakJelzes {
    QStringList hivasok;
    bool talca(TalcaAllapot a, qint64 kesz, qint64 osszes) override
    {
        switch (a) {
        case TalcaAllapot::Nincs:
            hivasok << QStringLiteral("nincs");
            break;
        case TalcaAllapot::Foglalt:
            hivasok << QStringLiteral("foglalt");
            break;
        case TalcaAllapot::Halad:
            hivasok << QStringLiteral("halad %1/%2").arg(kesz).arg(osszes);
            break;
        case TalcaAllapot::Var:
            hivasok << QStringLiteral("var");
            break;
        case TalcaAllapot::Hiba:
            hivasok << QStringLiteral("hiba");
            break;
        }
        return true;
    }
    void figyelem() override { hivasok << QStringLiteral("figyelem"); }
};

constexpr qint64 MB = 1024 * 1024;

QString napok(const QWidget* w)
{
    auto* l = elem<QLabel>(w, "valasztas_napok");
    return l ? l->text() : QStringLiteral("(none)");
}

const QString MAGATOL =
    QStringLiteral(" Ha betelik a keret, a program kivár, és magától folytatja: csak hagyd nyitva.");

// The calls between a first and the last two: the bar, going forward, of one total. How many
// there are depends on how the job's messages came in batches.
bool halad_sorban(const QStringList& h, qsizetype tol, qsizetype ig)
{
    static const QRegularExpression re(QStringLiteral("^halad (\\d+)/(\\d+)$"));
    qint64 elozo = -1, osszes = -1;
    for (qsizetype i = tol; i < ig; ++i) {
        const QRegularExpressionMatch m = re.match(h[i]);
        if (!m.hasMatch() || m.captured(1).toLongLong() < elozo ||
            m.captured(1).toLongLong() > m.captured(2).toLongLong() ||
            (osszes >= 0 && m.captured(2).toLongLong() != osszes))
            return false;
        elozo = m.captured(1).toLongLong();
        osszes = m.captured(2).toLongLong();
    }
    return true;
}

// The last two calls.
QStringList utolso_ketto(const QStringList& h)
{
    return h.mid(std::max<qsizetype>(h.size() - 2, 0));
}

} // namespace

class AblakJelzesTeszt : public QObject {
    Q_OBJECT
private slots:
    void napok_tablazat_data();
    void napok_tablazat();
    void napok_pipalasra();
    void varakozas_es_vegek();
    void testbed_gmail();
#ifdef _WIN32
    void windows_talca();
#endif
};

void AblakJelzesTeszt::napok_tablazat_data()
{
    QTest::addColumn<qint64>("meret"); // the one folder's estimated size
    QTest::addColumn<QString>("szoveg");
    QTest::newRow("1,2 GB: 2,4 days, rounded up")
        << qint64(1.2 * 1024 * MB)
        << QStringLiteral("A Gmail napi kerete (kb. 500 MB) mellett ez kb. 3 nap.") + MAGATOL;
    QTest::newRow("exactly the cap") << 500 * MB
                                     << QStringLiteral("A Gmail napi kerete (kb. 500 MB) mellett ez kb. 1 nap.") +
                                            MAGATOL;
    QTest::newRow("a byte past it") << 500 * MB + 1
                                    << QStringLiteral("A Gmail napi kerete (kb. 500 MB) mellett ez kb. 2 nap.") +
                                           MAGATOL;
    QTest::newRow("under a day")
        << 40 * MB << QStringLiteral("A Gmail napi kerete (kb. 500 MB) mellett ez kevesebb mint egy nap.") + MAGATOL;
    QTest::newRow("size not told") << qint64(0) << QStringLiteral("A Gmail naponta kb. 500 MB-ot fogad.") + MAGATOL;
}

// The days at Gmail's cap for one chosen folder; the figure is the one the summary line names.
void AblakJelzesTeszt::napok_tablazat()
{
    QFETCH(qint64, meret);
    QFETCH(QString, szoveg);
    const std::vector<AjanlottMappa> m{{QStringLiteral("INBOX"), QStringLiteral("Beérkezett"), 3000,
                                        meret > 0 ? std::optional<qint64>(meret) : std::nullopt}};
    MappaValasztas p(m, {}, GMAIL_NAPI_KERET);
    QCOMPARE(napok(&p), szoveg);
}

// Ticking and unticking folders changes the days at once; without a cap (the ZIP, the other
// mailbox) nothing is said of days.
void AblakJelzesTeszt::napok_pipalasra()
{
    const std::vector<AjanlottMappa> m{{QStringLiteral("INBOX"), QStringLiteral("Beérkezett"), 9000, 900 * MB},
                                       {QStringLiteral("Sent"), QStringLiteral("Elküldött"), 3000, 328 * MB},
                                       {QStringLiteral("Junk"), QStringLiteral("Levélszemét"), 40, 2 * MB}};
    MappaValasztas p(m, {}, GMAIL_NAPI_KERET);
    const auto nap = [&] {
        static const QRegularExpression re(QStringLiteral("mellett ez (kb\\. \\d+ nap|kevesebb mint egy nap)\\."));
        return re.match(napok(&p)).captured(1);
    };
    QCOMPARE(teszt::szoveg(&p, "valasztas_osszeg"), QStringLiteral("Kijelölve: 3 / 3 mappa, 12040 levél, kb. 1,2 GB"));
    QCOMPARE(nap(), QStringLiteral("kb. 3 nap"));
    elem<QCheckBox>(&p, "mappa_1")->setChecked(false);
    QCOMPARE(nap(), QStringLiteral("kb. 2 nap"));
    elem<QCheckBox>(&p, "mappa_0")->setChecked(false);
    QCOMPARE(nap(), QStringLiteral("kevesebb mint egy nap"));
    gomb(&p, "b_egyik_sem")->click();
    QCOMPARE(napok(&p), QStringLiteral("A Gmail naponta kb. 500 MB-ot fogad.") + MAGATOL);
    gomb(&p, "b_mind")->click();
    QCOMPARE(nap(), QStringLiteral("kb. 3 nap"));

    MappaValasztas zip(m);
    QVERIFY(!elem<QLabel>(&zip, "valasztas_napok"));
}

// A job's own wait pauses the bar on the button, the next message sets it going; each ending
// asks for attention: the bar cleared after a success and after an abort, red after a failure
// and after an incomplete run until the screen is left.
void AblakJelzesTeszt::varakozas_es_vegek()
{
    auto naplo = std::make_shared<Naplozo>();
    auto vege = std::make_shared<std::atomic<int>>(0); // which ending the next job takes
    auto tovabb = std::make_shared<std::atomic<bool>>(false);
    BeengedoWebmail webmail;
    AppBeallitas b;
    webmail.beallit(b);
    b.jelzes = naplo;
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    b.mentes = [](QWidget*, const QString&) { return QStringLiteral("/tmp/levelek.zip"); };
    b.zip_munka = [vege, tovabb](CitromailKliens&, const QString&, UzenetSor& q, const Esemeny& stop) {
        q.tesz(Uzenet::max(10));
        q.tesz(Uzenet::progress(3, QStringLiteral("Beérkezett/3")));
        q.tesz(Uzenet::status(QStringLiteral("Várakozás: a citromail nem válaszol (12:00 óta). Újra: 12:01.")));
        while (!*tovabb && !stop.is_set())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop.is_set())
            return;
        q.tesz(Uzenet::progress(4, QStringLiteral("Beérkezett/4")));
        switch (vege->load()) {
        case 0:
            q.tesz(Uzenet::kesz(QStringLiteral("Kész!")));
            break;
        case 1:
            q.tesz(Uzenet::hiba(QStringLiteral("A lemez megtelt.")));
            break;
        case 2:
            q.tesz(Uzenet::hianyos(1, QStringLiteral("Kész, de 1 levél hiányzik.")));
            break;
        }
    };
    App app(std::move(b));
    app.show();
    QVERIFY(belep(app, QStringLiteral("teszt")));

    struct Eset {
        int vege;
        const char* gomb;  // what leads back: the button once the job has ended
        QStringList vegen; // the last two calls at the end
    };
    const std::vector<Eset> esetek{
        {0, "Bezárás", {"nincs", "figyelem"}},
        {1, "Vissza", {"hiba", "figyelem"}},
        {2, "Bezárás", {"hiba", "figyelem"}},
        {3, "Vissza", {"nincs", "figyelem"}}, // 3: aborted by the user while it waits
    };
    for (const Eset& e : esetek) {
        naplo->hivasok.clear();
        *vege = e.vege;
        *tovabb = false;
        gomb(&app, "b_zip")->click();
        QTRY_VERIFY(gomb(&app, "b_ujra_most") && gomb(&app, "b_ujra_most")->isVisible());
        const QStringList h = naplo->hivasok;
        QCOMPARE(h.first(), QStringLiteral("foglalt"));
        QCOMPARE(h.last(), QStringLiteral("var"));
        QVERIFY2(halad_sorban(h, 1, h.size() - 1), qPrintable(h.join(u',')));
        naplo->hivasok.clear();
        if (e.vege == 3)
            gomb(&app, "b_megszakit")->click();
        else
            *tovabb = true;
        QTRY_COMPARE(gomb(&app, "b_megszakit")->text(), QString::fromUtf8(e.gomb));
        QTRY_VERIFY(gomb(&app, "b_megszakit")->isEnabled());
        const QStringList v = naplo->hivasok;
        QCOMPARE(utolso_ketto(v), e.vegen);
        QVERIFY2(halad_sorban(v, 0, v.size() - 2), qPrintable(v.join(u',')));
        naplo->hivasok.clear();
        gomb(&app, "b_megszakit")->click();
        QTRY_VERIFY(gomb(&app, "b_zip"));
        QCOMPARE(naplo->hivasok, QStringList{QStringLiteral("nincs")});
    }
}

// The real Gmail import against the testbed, after a sign-in at the Google stand-in's page
// that the user leaves unanswered: the days for the chosen folders as boxes are
// ticked, the button paused and the window asking for attention at the choice, the bar through
// the upload, cleared with a last request for attention at the end. Then a refused password:
// the bar red until the screen is left.
void AblakJelzesTeszt::testbed_gmail()
{
    const auto tb = testbed();
    if (!tb)
        QSKIP("no testbed (VARKONDA_TESTBED is not set)");
    tb->gazdag_fiok();
    tb->gmail_urit();
    auto naplo = std::make_shared<Naplozo>();
    AppBeallitas b;
    b.kliens = tb->kliens();
    b.gmail.host = (*tb)[QStringLiteral("GMAIL_HOST")];
    b.gmail.port = quint16((*tb)[QStringLiteral("GMAIL_PORT")].toUInt());
    b.gmail.ca_fajl = (*tb)[QStringLiteral("GMAIL_CA")];
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    // The sign-in at the testbed's Google stand-in: the consent page "opens" and nobody answers it.
    b.google.auth_url = (*tb)[QStringLiteral("OAUTH_BASE")] + QStringLiteral("google/auth");
    b.google.token_url = (*tb)[QStringLiteral("OAUTH_BASE")] + QStringLiteral("google/token");
    b.google.kliens = (*tb)[QStringLiteral("OAUTH_GOOGLE_CLIENT")];
    b.oauth.ca_fajl = (*tb)[QStringLiteral("TESTBED_CA")];
    auto megnyitva = std::make_shared<std::atomic<int>>(0);
    b.bongeszo = [megnyitva](const QUrl&) {
        ++*megnyitva;
        return true;
    };
    b.jelzes = naplo;
    // The seeded account is a few megabytes: a cap of a hundred kilobytes makes days of it.
    b.gmail_napi_keret = 100 * 1024;
    App app(std::move(b));
    app.show();
    std::vector<AjanlottMappa> ajanlat;
    connect(teszt::vezerlo(&app), &Vezerlo::mappaValasztas, this,
            [&](const std::vector<AjanlottMappa>& m) { ajanlat = m; });
    const auto gmail_indit = [&](const QString& jelszo) {
        gomb(&app, "b_gmail")->click();
        elem<QLineEdit>(&app, "e_gmail")->setText((*tb)[QStringLiteral("GMAIL_USER")]);
        elem<QLineEdit>(&app, "e_appjelszo")->setText(jelszo);
        gomb(&app, "b_indit")->click();
    };
    app.kepernyo_belepes();
    elem<QLineEdit>(&app, "e_user")->setText((*tb)[QStringLiteral("TESTBED_USER")]);
    elem<QLineEdit>(&app, "e_pass")->setText((*tb)[QStringLiteral("TESTBED_PASS")]);
    gomb(&app, "b_belep")->click();
    QTRY_VERIFY_WITH_TIMEOUT(gomb(&app, "b_gmail"), 30000);

    // The sign-in in the browser waits for the user: the window asks for attention as the page
    // opens; cancelled, it asks nothing more.
    naplo->hivasok.clear();
    gomb(&app, "b_gmail")->click();
    elem<QLineEdit>(&app, "e_gmail")->setText((*tb)[QStringLiteral("GMAIL_USER")]);
    gomb(&app, "b_google")->click();
    QTRY_COMPARE_WITH_TIMEOUT(megnyitva->load(), 1, 20000);
    QCOMPARE(naplo->hivasok, QStringList{QStringLiteral("figyelem")});
    gomb(&app, "b_megse")->click();
    QTRY_VERIFY(gomb(&app, "b_google")->isEnabled());
    gomb(&app, "b_vissza")->click();
    QTRY_VERIFY(gomb(&app, "b_gmail"));
    QCOMPARE(naplo->hivasok, QStringList{QStringLiteral("figyelem")});

    naplo->hivasok.clear();
    gmail_indit((*tb)[QStringLiteral("GMAIL_PASS")]);
    QTRY_VERIFY_WITH_TIMEOUT(gomb(&app, "b_inditas"), 60000);
    QCOMPARE(naplo->hivasok, (QStringList{"foglalt", "var", "figyelem"}));
    QVERIFY(ajanlat.size() > 2);

    // The days as the figures of the offer give them, for every folder, then for each folder
    // alone as the boxes are ticked off one by one from the first.
    const auto vart = [&](const std::vector<bool>& be) {
        qint64 bajt = 0;
        for (std::size_t i = 0; i < ajanlat.size(); ++i)
            if (be[i])
                bajt += ajanlat[i].meret.value_or(0);
        const qint64 keret = 100 * 1024;
        return bajt <= 0 ? QStringLiteral("A Gmail naponta kb. 100 KB-ot fogad.") + MAGATOL
               : bajt < keret
                   ? QStringLiteral("A Gmail napi kerete (kb. 100 KB) mellett ez kevesebb mint egy nap.") + MAGATOL
                   : QStringLiteral("A Gmail napi kerete (kb. 100 KB) mellett ez kb. %1 nap.")
                             .arg((bajt + keret - 1) / keret) +
                         MAGATOL;
    };
    std::vector<bool> be(ajanlat.size(), true);
    QCOMPARE(napok(&app), vart(be));
    QVERIFY2(napok(&app).contains(QRegularExpression(QStringLiteral("kb\\. ([2-9]|\\d\\d+) nap"))),
             qPrintable(napok(&app)));
    QStringList latott{napok(&app)};
    // The smallest folder that holds mail stays for the upload.
    std::size_t marad = 0;
    for (std::size_t i = 0; i < ajanlat.size(); ++i)
        if (ajanlat[i].db.value_or(0) > 0 &&
            (ajanlat[marad].db.value_or(0) == 0 || ajanlat[i].meret.value_or(0) < ajanlat[marad].meret.value_or(0)))
            marad = i;
    for (std::size_t i = 0; i < ajanlat.size(); ++i) {
        if (i == marad)
            continue;
        elem<QCheckBox>(&app, qPrintable(QStringLiteral("mappa_%1").arg(i)))->setChecked(false);
        be[i] = false;
        QCOMPARE(napok(&app), vart(be));
        latott << napok(&app);
    }
    latott.removeDuplicates();
    QVERIFY2(latott.size() > 1, qPrintable(latott.join(u'\n'))); // the text followed the boxes

    naplo->hivasok.clear();
    gomb(&app, "b_inditas")->click();
    QTRY_VERIFY_WITH_TIMEOUT(gomb(&app, "b_megszakit")->text() == QStringLiteral("Bezárás") &&
                                 gomb(&app, "b_megszakit")->isEnabled(),
                             120000);
    QVERIFY2(teszt::szoveg(&app, "p_szazalek") == QStringLiteral("Kész!"), qPrintable(teszt::naplo(&app)));
    const QStringList h = naplo->hivasok;
    QCOMPARE(h.first(), QStringLiteral("foglalt")); // the chosen folders are listed
    QCOMPARE(utolso_ketto(h), (QStringList{"nincs", "figyelem"}));
    QVERIFY2(halad_sorban(h, 1, h.size() - 2), qPrintable(h.join(u',')));
    gomb(&app, "b_megszakit")->click();
    QTRY_VERIFY(gomb(&app, "b_gmail"));

    naplo->hivasok.clear();
    gmail_indit(QStringLiteral("rossz rossz rossz rossz")); // of an app password's length
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return gomb(&app, "b_megszakit") &&
                            gomb(&app, "b_megszakit")->text() == QStringLiteral("Vissza") &&
                            gomb(&app, "b_megszakit")->isEnabled();
                 },
                 60000),
             qPrintable(teszt::naplo(&app) + naplo->hivasok.join(u',')));
    QCOMPARE(naplo->hivasok.first(), QStringLiteral("foglalt"));
    QCOMPARE(utolso_ketto(naplo->hivasok), (QStringList{"hiba", "figyelem"}));
    naplo->hivasok.clear();
    gomb(&app, "b_megszakit")->click();
    QTRY_VERIFY(elem<QLineEdit>(&app, "e_appjelszo")); // back where the password is typed
    QCOMPARE(naplo->hivasok, QStringList{QStringLiteral("nincs")});
}

#ifdef _WIN32
// The taskbar's own object takes every state on a native window's button (a window of the
// system's own: under Wine the tests' Qt windows are offscreen ones; where Wine has no display
// to show one, as scripts/windows-test runs these tests, a message-only window, which has no
// button but takes the same calls); an offscreen Qt window, without a handle, asks nothing of
// the taskbar and still asks for attention.
void AblakJelzesTeszt::windows_talca()
{
    HWND h = CreateWindowExW(0, L"STATIC", L"Varkonda teszt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h)
        h = CreateWindowExW(0, L"STATIC", L"Varkonda teszt", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    QVERIFY(h);
    {
        const std::shared_ptr<AblakJelzes> j = windows_talca_hwnd(h);
        QVERIFY(j->talca(TalcaAllapot::Foglalt));
        QVERIFY(j->talca(TalcaAllapot::Halad, 3, 10));
        QVERIFY(j->talca(TalcaAllapot::Var));
        QVERIFY(j->talca(TalcaAllapot::Halad, 10, 10));
        QVERIFY(j->talca(TalcaAllapot::Hiba));
        QVERIFY(j->talca(TalcaAllapot::Nincs));
        j->figyelem();
    }
    DestroyWindow(h);

    QMainWindow w;
    w.show();
    const std::shared_ptr<AblakJelzes> j = rendszer_jelzes(&w);
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        QVERIFY(!j->talca(TalcaAllapot::Halad, 3, 10));
    j->figyelem();
}
#endif

QTEST_MAIN(AblakJelzesTeszt)
#include "ablak_jelzes_test.moc"
