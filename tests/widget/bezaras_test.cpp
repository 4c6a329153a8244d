// Closing the window while the real ZIP export runs against a scripted webmail: the question,
// "no" that changes nothing, and "yes" that ends with a readable archive.
#include "ablak_seged.h"
#include "atvitel/munka_zip.h"

#include "../fixtures/zip/zip_teszt.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QByteArray ertek(const Keres& r, const char* kulcs)
{
    return QUrlQuery(QString::fromLatin1(r.cel.mid(r.cel.indexOf('?') + 1)))
        .queryItemValue(QString::fromLatin1(kulcs), QUrl::FullyDecoded)
        .toUtf8();
}

// How many downloads the webmail answers; the rest wait until the test lets them through, so
// the export is still running whenever the test closes the window, however fast the machine.
// A wait gives up after a minute, so that a test that failed on the way cannot hang.
class Sorompo {
public:
    void enged(int n)
    {
        {
            std::lock_guard l(m);
            hatar = n;
        }
        cv.notify_all();
    }
    void mind() { enged(std::numeric_limits<int>::max()); }
    void var()
    {
        std::unique_lock l(m);
        cv.wait_for(l, std::chrono::minutes(1), [&] { return kiszolgalt < hatar; });
        ++kiszolgalt;
    }
    void ujra(int n)
    {
        std::lock_guard l(m);
        kiszolgalt = 0;
        hatar = n;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    int hatar = std::numeric_limits<int>::max(), kiszolgalt = 0;
};
Sorompo letoltesek;

// Whatever way a test ends, the webmail's waiting downloads go before the webmail does.
struct SorompoNyit {
    explicit SorompoNyit(int n) { letoltesek.ujra(n); }
    ~SorompoNyit() { letoltesek.mind(); }
};

// Lets anyone in, then offers one folder of 200 messages, which come as far as the gate lets them.
Valasz webmail(const Keres& r)
{
    if (r.modszer == "POST")
        return Valasz::atiranyit(302, "/?_task=mail&_token=tok");
    if (r.cel == "/")
        return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
    const QByteArray task = ertek(r, "_task"), action = ertek(r, "_action");
    if (task == "settings")
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"settings","subscriptionrows":{"INBOX":["INBOX","INBOX",true]}});</script>)");
    if (action.isEmpty())
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"mail","request_token":"tok","mailboxes_list":["INBOX"]});</script>)");
    if (action == "list") {
        QByteArray exec;
        for (int i = 200; i >= 1; --i)
            exec += "this.add_message_row(" + QByteArray::number(i) + ",{},{},false);";
        return Valasz::szoveg(R"({"env":{"pagecount":1,"messagecount":200},"exec":")" + exec + "\"}",
                              "application/json");
    }
    letoltesek.var();
    return Valasz::szoveg("Subject: " + ertek(r, "_uid") + "\r\n\r\nlevel\r\n", "text/plain");
}

// The archive's file on a disk whose final sync is slow (a USB stick, a network share): the
// close lasts until the test lets it end (at most a minute), past the window's own deadline.
class LassuZaras final : public Kimenet {
public:
    LassuZaras(std::unique_ptr<Kimenet> ki, std::atomic<bool>& zarva, Sorompo& sorompo)
        : ki(std::move(ki)), zarva(zarva), sorompo(sorompo)
    {
    }
    void irj(const char* adat, size_t n) override { ki->irj(adat, n); }
    void irj_ide(std::uint64_t hely, const char* adat, size_t n) override { ki->irj_ide(hely, adat, n); }
    void csonkit(std::uint64_t hely) override { ki->csonkit(hely); }
    bool visszaolvashato() const override { return ki->visszaolvashato(); }
    void visszaolvas(std::uint64_t hely, char* ide, size_t n) override { ki->visszaolvas(hely, ide, n); }
    void zar() override
    {
        sorompo.var();
        ki->zar();
        zarva = true;
    }

private:
    std::unique_ptr<Kimenet> ki;
    std::atomic<bool>& zarva;
    Sorompo& sorompo;
};

// The window on the scripted webmail, signed in, with the export going into cel.
AppBeallitas beallitas(const HttpSzkript& srv, const QString& cel)
{
    AppBeallitas b;
    b.kliens.base = srv.base();
    b.kliens.ca_fajl = teszt_ca().ca;
    b.mentes = [cel](QWidget*, const QString&) { return cel; };
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    return b;
}

// The partial archive an abort left, as the log names it: the only file in d, beside the chosen
// "levelek.zip"; empty when the log or the folder says otherwise.
struct Reszleges {
    QString ut;
    qint64 mentve = 0;
};
Reszleges reszleges(const QString& naplo, const QTemporaryDir& d)
{
    static const QRegularExpression re(QStringLiteral("Megszakítva\\. A\\(z\\) [0-9]+ levélből ([0-9]+) van a "
                                                      "részleges ZIP-fájlban, [0-9]+ hiányzik belőle:\n([^\n]+)\n"));
    const QRegularExpressionMatch m = re.match(naplo);
    const QStringList fajlok = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
    if (!m.hasMatch() || fajlok.size() != 1 || QDir(d.path()).filePath(fajlok[0]) != m.captured(2) ||
        !fajlok[0].startsWith(QStringLiteral("levelek (részleges ")))
        return {};
    return {m.captured(2), m.captured(1).toLongLong()};
}

// Starts the export (with every folder, where the job lets the user choose) and waits until
// some messages are in.
bool mentes_fut(App& app)
{
    app.show();
    if (!belep(app, QStringLiteral("teszt")))
        return false;
    app.kepernyo_zip();
    const auto fut = [&] { return elem<QProgressBar>(&app, "pb")->value() >= 5; };
    if (!QTest::qWaitFor([&] { return gomb(&app, "b_inditas") || fut(); }, 20000))
        return false;
    if (auto* b = gomb(&app, "b_inditas"))
        b->click();
    return QTest::qWaitFor(fut, 20000);
}

int kesz(App& app)
{
    return elem<QProgressBar>(&app, "pb")->value();
}

} // namespace

class BezarasTeszt : public QObject {
    Q_OBJECT
private slots:
    void bezaras_futo_mentes_kozben();
    void lassu_lezaras_kivarja();
    void kerdes_alatt_veget_ert();
};

void BezarasTeszt::bezaras_futo_mentes_kozben()
{
    HttpSzkript srv(webmail);
    SorompoNyit nyit(20);
    QTemporaryDir tmp;
    const QString cel = tmp.filePath(QStringLiteral("levelek.zip"));
    QStringList kerdesek;
    bool igen = false;

    AppBeallitas b = beallitas(srv, cel);
    b.kerdes = [&](QWidget*, const QString& szoveg) {
        kerdesek << szoveg;
        return igen;
    };
    App app(std::move(b));
    QVERIFY(mentes_fut(app));

    // "No": the question came, and the export goes on (20 more downloads let through).
    QVERIFY(!app.close());
    QCOMPARE(kerdesek, QStringList{Vezerlo::KILEPES_ZIP});
    const int elotte = kesz(app);
    letoltesek.enged(40);
    QTRY_VERIFY_WITH_TIMEOUT(kesz(app) > elotte + 3, 20000);
    QVERIFY(app.isVisible());
    QCOMPARE(gomb(&app, "b_megszakit")->text(), QStringLiteral("Megszakítás"));

    // "Yes": the job stops as by the abort button, the window shows that it is finishing and
    // closes once the archive is closed.
    igen = true;
    const int kilepeskor = kesz(app);
    QVERIFY(!app.close());
    QCOMPARE(kerdesek.size(), 2);
    QCOMPARE(szoveg(&app, "p_szazalek"), QStringLiteral("Befejezés folyamatban, a program mindjárt kilép..."));
    QCOMPARE(vezerlo(&app)->allapot(), Vezerlo::Allapot::Bezarul);
    letoltesek.mind();
    QTRY_VERIFY_WITH_TIMEOUT(!app.isVisible(), 15000);

    // Every message saved before the close is in a readable archive beside the chosen name,
    // which stays free: it is no whole account.
    const Reszleges r = reszleges(naplo(&app), tmp);
    QVERIFY2(!r.ut.isEmpty(), qPrintable(naplo(&app)));
    QVERIFY(r.mentve >= kilepeskor);
    QCOMPARE(kulso_olvasok_hibai(r.ut, r.mentve), QStringList());
}

// Once the archive is being closed, no deadline ends the wait: the window closes only when the
// archive is complete at the chosen path, and the log has said why it waits.
void BezarasTeszt::lassu_lezaras_kivarja()
{
    HttpSzkript srv(webmail);
    SorompoNyit nyit(20);
    QTemporaryDir tmp;
    const QString cel = tmp.filePath(QStringLiteral("levelek.zip"));
    std::atomic<bool> zarva{false};
    Sorompo lezaras;
    lezaras.ujra(0);
    struct LezarasVege {
        Sorompo& k;
        ~LezarasVege() { k.mind(); }
    } lezaras_vege{lezaras};

    AppBeallitas b = beallitas(srv, cel);
    b.kerdes = [](QWidget*, const QString&) { return true; };
    const int hatarido_ms = 300;
    b.bezaras_varakozas_ms = hatarido_ms;
    b.zip_munka = [&](CitromailKliens& k, const QString& c, UzenetSor& q, const Esemeny& l) {
        munka_zip(k, c, q, l, ForrasBeallitas{}, [&](std::unique_ptr<Kimenet> ki) {
            return std::make_unique<LassuZaras>(std::move(ki), zarva, lezaras);
        });
    };
    App app(std::move(b));
    QVERIFY(mentes_fut(app));

    QVERIFY(!app.close());
    // A timer of this thread set after the window's deadline, with a longer interval, fires
    // after it: once it has, the deadline has passed while the archive was still being closed.
    bool hatarido_mult = false;
    QTimer::singleShot(hatarido_ms + 1, Qt::PreciseTimer, [&] { hatarido_mult = true; });
    letoltesek.mind();
    QTRY_VERIFY_WITH_TIMEOUT(hatarido_mult, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(naplo(&app).contains(QStringLiteral("A ZIP-fájl lezárása:")), 30000);
    QVERIFY2(app.isVisible(), "the deadline closed the window before the archive was complete");
    QVERIFY(!zarva);
    lezaras.mind();
    QTRY_VERIFY_WITH_TIMEOUT(!app.isVisible(), 30000);
    QVERIFY(zarva);
    QVERIFY2(naplo(&app).contains(QStringLiteral("A ZIP-fájl lezárása:")), qPrintable(naplo(&app)));
    const Reszleges r = reszleges(naplo(&app), tmp);
    QVERIFY2(!r.ut.isEmpty(), qPrintable(naplo(&app)));
    QCOMPARE(kulso_olvasok_hibai(r.ut, r.mentve), QStringList());
}

// The job ends while the question is open (here the user aborted it a moment before): "yes"
// then closes the window at once instead of waiting for a job that is no more.
void BezarasTeszt::kerdes_alatt_veget_ert()
{
    HttpSzkript srv(webmail);
    SorompoNyit nyit(20);
    QTemporaryDir tmp;
    const QString cel = tmp.filePath(QStringLiteral("levelek.zip"));
    App* ablak = nullptr;
    bool vege_volt = false;

    AppBeallitas b = beallitas(srv, cel);
    b.kerdes = [&](QWidget*, const QString&) {
        letoltesek.mind();
        gomb(ablak, "b_megszakit")->click();
        vege_volt = QTest::qWaitFor([&] { return !vezerlo(ablak)->munka_fut(); }, 20000);
        return true;
    };
    App app(std::move(b));
    ablak = &app;
    QVERIFY(mentes_fut(app));

    QVERIFY(app.close());
    QVERIFY(vege_volt);
    QVERIFY(!app.isVisible());
    QVERIFY(vezerlo(&app)->allapot() != Vezerlo::Allapot::Bezarul);
    QVERIFY2(naplo(&app).contains(QStringLiteral("Megszakítva.")), qPrintable(naplo(&app)));
    QVERIFY2(!reszleges(naplo(&app), tmp).ut.isEmpty(), qPrintable(naplo(&app)));
}

QTEST_MAIN(BezarasTeszt)
#include "bezaras_test.moc"
