// The progress screen: what scripted message sequences make of bar, label, button and log, the
// abort, the way back once an aborted job has ended, the job-start sequence, and the log saved
// to a file.
#include "ablak_seged.h"
#include "ui/folyamat.h"
#include "support/modalis.h"

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// How long a job took depends on the machine; the tests only see that it is said.
QString ido_nelkul(QString s)
{
    static const QRegularExpression ido(QStringLiteral("\n\nIdőtartam: [0-9]+ másodperc\\."));
    return s.replace(ido, QStringLiteral("\n\nIdőtartam: N."));
}

using Munka = std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)>;

// What a fake job saw and when it may return; its queue and abort flag, for the test to post
// to and to look at while the job waits.
struct Kezelo {
    std::atomic<bool> elenged{false};
    std::atomic<bool> elindult{false};
    std::atomic<bool> leallit_induleskor{true};
    std::atomic<UzenetSor*> sor{nullptr};
    std::atomic<const Esemeny*> stop{nullptr};
};

// A job that blocks until the test releases it, so that only the test posts to the queue.
Munka varakozo(std::shared_ptr<Kezelo> v)
{
    return [v](CitromailKliens&, UzenetSor& q, const Esemeny& stop) {
        v->leallit_induleskor = stop.is_set();
        v->sor = &q;
        v->stop = &stop;
        v->elindult = true;
        while (!v->elenged)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
}

// A job that, like the real ones, stops at its next abort test and says so without a final message.
Munka megszakithato(std::shared_ptr<Kezelo> v, qint64 osszes)
{
    return [v, osszes](CitromailKliens&, UzenetSor& q, const Esemeny& stop) {
        v->elindult = true;
        q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: Beérkezett ({n} levél)")));
        if (osszes > 0) {
            q.tesz(Uzenet::max(osszes));
            q.tesz(Uzenet::progress(1, QStringLiteral("Beérkezett/1")));
        }
        while (!stop.is_set() && !v->elenged)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (osszes > 0)
            q.tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
    };
}

struct Ablak {
    std::shared_ptr<QStringList> dobozok = std::make_shared<QStringList>();
    // What the log's save dialog was offered, and what the user picks in it (empty: cancel).
    std::shared_ptr<QStringList> naplo_alapok = std::make_shared<QStringList>();
    std::shared_ptr<QString> naplo_valasztott = std::make_shared<QString>();
    BeengedoWebmail webmail;
    std::unique_ptr<App> app;
    std::vector<std::shared_ptr<Kezelo>> vezerlok;
    std::shared_ptr<Munka> kovetkezo = std::make_shared<Munka>(); // the job the next export runs

    // valodi_doboz: the program's own message boxes instead of the recording hook.
    explicit Ablak(bool valodi_doboz = false)
    {
        AppBeallitas b;
        webmail.beallit(b);
        b.naplo_mentes = [a = naplo_alapok, v = naplo_valasztott](QWidget*, const QString& alap) {
            a->append(alap);
            return *v;
        };
        auto d = dobozok;
        // The box is recorded with the button's text at the moment it opens.
        b.uzenet_doboz = [d](QWidget* w, bool hiba, const QString& cim, const QString& szoveg) {
            auto* g = teszt::gomb(w, "b_megszakit");
            d->append(QStringLiteral("%1|%2|%3|%4")
                          .arg(hiba ? QStringLiteral("hiba") : QStringLiteral("info"), cim, ido_nelkul(szoveg),
                               g ? g->text() : QStringLiteral("-")));
        };
        if (valodi_doboz)
            b.uzenet_doboz = nullptr;
        b.mentes = [](QWidget*, const QString&) { return QStringLiteral("/tmp/levelek.zip"); };
        b.zip_munka = [m = kovetkezo](CitromailKliens& k, const QString&, UzenetSor& q, const Esemeny& stop) {
            (*m)(k, q, stop);
        };
        app = std::make_unique<App>(std::move(b));
        if (!belep(*app, QStringLiteral("teszt")))
            qFatal("no login");
    }
    ~Ablak()
    {
        for (auto& v : vezerlok)
            v->elenged = true;
        // The workers hold their own references; the window may go before they end.
    }

    // Starts the export with this job; the waiting kinds are running once this returns.
    std::shared_ptr<Kezelo> indit(Munka (*gyar)(std::shared_ptr<Kezelo>))
    {
        auto v = std::make_shared<Kezelo>();
        vezerlok.push_back(v);
        inditas(gyar(v));
        if (gyar == varakozo && !QTest::qWaitFor([&] { return v->elindult.load(); }, 10000))
            qFatal("the job did not start");
        return v;
    }
    void inditas(Munka m)
    {
        *kovetkezo = std::move(m);
        app->kepernyo_zip();
    }
    UzenetSor* sor() const { return vezerlok.back()->sor.load(); }
    QPushButton* gomb(const char* nev) const { return teszt::gomb(app.get(), nev); }
    QProgressBar* pb() const { return elem<QProgressBar>(app.get(), "pb"); }

    QString naplo() const { return ido_nelkul(teszt::naplo(app.get())); }
    QString cimke() const
    {
        auto* l = elem<QLabel>(app.get(), "p_szazalek");
        return l ? l->text() : QStringLiteral("(no label)");
    }
    QString cim() const { return szoveg(app.get(), "cim"); }
};

} // namespace

class FolyamatTeszt : public QObject {
    Q_OBJECT

private slots:
    void uj_kepernyo();
    void szavazas_tablazat();
    void megszakitas_alatt_folytatodik();
    void varakozas_ujra_most();
    void vege_utan_nincs_tobb();
    void megszakitott_munka_vege_data();
    void megszakitott_munka_vege();
    void munkaszal_uzenetei();
    void elhagyott_kepernyo();
    void naplo_mentese();
    void hianyos_doboz_menti_a_naplot();
};

// The job-start sequence: title, fresh widgets, cleared flag; a second job starts from scratch.
void FolyamatTeszt::uj_kepernyo()
{
    Ablak a;
    auto v = a.indit(varakozo);
    QCOMPARE(a.cim(), QStringLiteral("Letöltés ZIP-be"));
    auto* alcim = elem<QLabel>(a.app.get(), "alcim");
    QVERIFY(alcim);
    QCOMPARE(alcim->text(), QStringLiteral("Ne zárd be az ablakot, míg el nem készül."));
    QCOMPARE(a.cimke(), QStringLiteral("Feltérképezés..."));
    QCOMPARE(a.pb()->maximum(), 0); // busy
    QCOMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Megszakítás"));
    QVERIFY(a.gomb("b_megszakit")->isEnabled());
    QCOMPARE(a.naplo(), QString());
    QVERIFY(!v->leallit_induleskor);
    QVERIFY(vezerlo(a.app.get())->munka_fut());
    QCOMPARE(vezerlo(a.app.get())->allapot(), Vezerlo::Allapot::MunkaFut);

    // Abort it, finish it with a total, go back, start again: nothing of the first job is left,
    // its abort flag included.
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QVERIFY(v->stop.load()->is_set());
    a.sor()->tesz(Uzenet::max(4));
    a.sor()->tesz(Uzenet::kesz(QStringLiteral("vége")));
    kezbesit();
    QCOMPARE(a.pb()->value(), 4);
    v->elenged = true;
    QTRY_VERIFY(!vezerlo(a.app.get())->munka_fut());
    QCOMPARE(vezerlo(a.app.get())->allapot(), Vezerlo::Allapot::Bejelentkezve);
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));

    auto v2 = a.indit(varakozo);
    QVERIFY(!v2->leallit_induleskor); // a new flag, clear before the worker started
    QVERIFY(v2->sor.load() != v->sor.load() || !v->sor.load());
    QCOMPARE(a.pb()->maximum(), 0);
    QCOMPARE(a.cimke(), QStringLiteral("Feltérképezés..."));
    QCOMPARE(a.naplo(), QString());
    QVERIFY(a.gomb("b_megszakit")->isEnabled());
}

// Message sequences as the job posts them, against what the screen makes of them.
void FolyamatTeszt::szavazas_tablazat()
{
    // Steps of the user and of the window among the job's messages.
    const Uzenet MEGSZAKIT = Uzenet::status(QStringLiteral("#megszakit")); // the user presses the abort button
    const Uzenet SZAVAZ = Uzenet::status(QStringLiteral("#szavaz"));       // the window takes what came so far
    struct Eset {
        const char* nev;
        std::vector<Uzenet> lepesek;
        QString cimke;
        int pb_max; // 0: still busy
        int pb_ertek;
        QString gomb;
        bool gomb_aktiv;
        QString naplo;
        QStringList dobozok;
        QStringList maradek; // posted after the end: the screen shows none of it
    };
    const QString MEGSZ = QStringLiteral("Megszakítás");
    const QString M1 = QStringLiteral("Mappa feltérképezve: INBOX (3 levél)");
    const Eset esetek[] = {
        {"7 of 120 is 5 percent",
         {Uzenet::status(M1), Uzenet::max(120), Uzenet::progress(7, QStringLiteral("INBOX/7"))},
         QStringLiteral("7 / 120  (5%)  –  INBOX/7"),
         120,
         7,
         MEGSZ,
         true,
         M1 + QStringLiteral("\nÖsszesen 120 levél. Letöltés indul...\n"),
         {},
         {}},
        {"2 of 3 is truncated to 66",
         {Uzenet::max(3), Uzenet::progress(1, QStringLiteral("a")), Uzenet::progress(2, QStringLiteral("b"))},
         QStringLiteral("2 / 3  (66%)  –  b"),
         3,
         2,
         MEGSZ,
         true,
         QStringLiteral("Összesen 3 levél. Letöltés indul...\n"),
         {},
         {}},
        {"done equal to the total is 100",
         {Uzenet::max(3), Uzenet::progress(3, QStringLiteral("c"))},
         QStringLiteral("3 / 3  (100%)  –  c"),
         3,
         3,
         MEGSZ,
         true,
         QStringLiteral("Összesen 3 levél. Letöltés indul...\n"),
         {},
         {}},
        {"a failed message shows in the label and is not logged",
         {Uzenet::max(2), Uzenet::progress(1, QStringLiteral("HIBA – Beérkezett/5"))},
         QStringLiteral("1 / 2  (50%)  –  HIBA – Beérkezett/5"),
         2,
         1,
         MEGSZ,
         true,
         QStringLiteral("Összesen 2 levél. Letöltés indul...\n"),
         {},
         {}},
        {"max 0: bar maximum 1, bare texts, final bar at 0",
         {Uzenet::max(0), Uzenet::progress(1, QStringLiteral("x")), SZAVAZ, Uzenet::kesz(QStringLiteral("K"))},
         QStringLiteral("Kész!"),
         1,
         0,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 0 levél. Letöltés indul...\nK\n\nIdőtartam: N.\n"),
         {QStringLiteral("info|Kész|K\n\nIdőtartam: N.|Bezárás")},
         {}},
        {"max 0 then progress: text alone",
         {Uzenet::max(0), Uzenet::progress(1, QStringLiteral("csak szöveg"))},
         QStringLiteral("csak szöveg"),
         1,
         1,
         MEGSZ,
         true,
         QStringLiteral("Összesen 0 levél. Letöltés indul...\n"),
         {},
         {}},
        {"progress before max: text alone, still busy",
         {Uzenet::progress(1, QStringLiteral("korai"))},
         QStringLiteral("korai"),
         0,
         -1,
         MEGSZ,
         true,
         QString(),
         {},
         {}},
        {"hiba during mapping",
         {Uzenet::status(M1), Uzenet::hiba(QStringLiteral("Nem sikerült a mappák listázása."))},
         QStringLiteral("Feltérképezés..."),
         1,
         0,
         QStringLiteral("Vissza"),
         true,
         M1 + QStringLiteral("\nHIBA: Nem sikerült a mappák listázása.\n"),
         {QStringLiteral("hiba|Hiba|Nem sikerült a mappák listázása.|Vissza")},
         {}},
        {"hiba during transfer keeps the label and the bar its count",
         {Uzenet::max(5), Uzenet::progress(2, QStringLiteral("INBOX/2")), SZAVAZ,
          Uzenet::hiba(QStringLiteral("Lemez megtelt"))},
         QStringLiteral("2 / 5  (40%)  –  INBOX/2"),
         5,
         2,
         QStringLiteral("Vissza"),
         true,
         QStringLiteral("Összesen 5 levél. Letöltés indul...\nHIBA: Lemez megtelt\n"),
         {QStringLiteral("hiba|Hiba|Lemez megtelt|Vissza")},
         {}},
        {"kesz with a total fills the bar",
         {Uzenet::max(4), Uzenet::progress(4, QStringLiteral("d")), Uzenet::kesz(QStringLiteral("Kész! 4 levél"))},
         QStringLiteral("Kész!"),
         4,
         4,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 4 levél. Letöltés indul...\nKész! 4 levél\n\nIdőtartam: N.\n"),
         {QStringLiteral("info|Kész|Kész! 4 levél\n\nIdőtartam: N.|Bezárás")},
         {}},
        {"kesz during mapping stops the animation",
         {Uzenet::kesz(QStringLiteral("semmi"))},
         QStringLiteral("Kész!"),
         1,
         0,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("semmi\n\nIdőtartam: N.\n"),
         {QStringLiteral("info|Kész|semmi\n\nIdőtartam: N.|Bezárás")},
         {}},
        {"kesz after the abort enables the button again",
         {Uzenet::max(2), SZAVAZ, MEGSZAKIT, SZAVAZ, Uzenet::progress(2, QStringLiteral("b")),
          Uzenet::kesz(QStringLiteral("kész"))},
         QStringLiteral("Kész!"),
         2,
         2,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 2 levél. Letöltés indul...\nkész\n\nIdőtartam: N.\n"),
         {QStringLiteral("info|Kész|kész\n\nIdőtartam: N.|Bezárás")},
         {}},
        {"hiba after the abort enables the button again",
         {Uzenet::status(M1), MEGSZAKIT, SZAVAZ, Uzenet::hiba(QStringLiteral("LOGOUT sikertelen"))},
         QStringLiteral("Feltérképezés..."),
         1,
         0,
         QStringLiteral("Vissza"),
         true,
         M1 + QStringLiteral("\nHIBA: LOGOUT sikertelen\n"),
         {QStringLiteral("hiba|Hiba|LOGOUT sikertelen|Vissza")},
         {}},
        {"multi-line final text is logged as several lines",
         {Uzenet::max(1), Uzenet::progress(1, QStringLiteral("a")),
          Uzenet::kesz(QStringLiteral("Kész! 1 levél mentve ide:\n/tmp/x.zip\n\n1 levelet nem sikerült letölteni."))},
         QStringLiteral("Kész!"),
         1,
         1,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 1 levél. Letöltés indul...\nKész! 1 levél mentve ide:\n/tmp/x.zip\n\n1 levelet nem "
                        "sikerült letölteni.\n\nIdőtartam: N.\n"),
         {QStringLiteral("info|Kész|Kész! 1 levél mentve ide:\n/tmp/x.zip\n\n1 levelet nem sikerült "
                         "letölteni.\n\nIdőtartam: N.|Bezárás")},
         {}},
        {"hianyos fills the bar, and its box is a warning that points at the log's button",
         {Uzenet::max(4), Uzenet::progress(4, QStringLiteral("d")),
          Uzenet::hianyos(2, QStringLiteral("A mentés nem teljes: 2 levél hiányzik a ZIP-ből."))},
         QStringLiteral("Kész, de 2 levél hiányzik."),
         4,
         4,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 4 levél. Letöltés indul...\nA mentés nem teljes: 2 levél hiányzik a "
                        "ZIP-ből.\n\nIdőtartam: N.\n"),
         {QStringLiteral("hiba|Hiányos|A mentés nem teljes: 2 levél hiányzik a ZIP-ből.\n\nIdőtartam: N.\n\nA "
                         "napló, benne a hiányzó levelek listájával, a „Napló mentése…” gombbal menthető el "
                         "szövegfájlba.|Bezárás")},
         {}},
        {"hianyos for the address book alone",
         {Uzenet::max(1), Uzenet::progress(1, QStringLiteral("a")),
          Uzenet::hianyos(0, QStringLiteral("A mentés nem teljes: a névjegyek hiányoznak a ZIP-ből."))},
         QStringLiteral("Kész, de a névjegyek hiányoznak."),
         1,
         1,
         QStringLiteral("Bezárás"),
         true,
         QStringLiteral("Összesen 1 levél. Letöltés indul...\nA mentés nem teljes: a névjegyek hiányoznak a "
                        "ZIP-ből.\n\nIdőtartam: N.\n"),
         {QStringLiteral("hiba|Hiányos|A mentés nem teljes: a névjegyek hiányoznak a ZIP-ből.\n\nIdőtartam: "
                         "N.\n\nA napló a „Napló mentése…” gombbal menthető el szövegfájlba.|Bezárás")},
         {}},
        {"multi-line hiba text",
         {Uzenet::hiba(QStringLiteral("Egyetlen mappában sem található levél.\n\nHa a webes..."))},
         QStringLiteral("Feltérképezés..."),
         1,
         0,
         QStringLiteral("Vissza"),
         true,
         QStringLiteral("HIBA: Egyetlen mappában sem található levél.\n\nHa a webes...\n"),
         {QStringLiteral("hiba|Hiba|Egyetlen mappában sem található levél.\n\nHa a webes...|Vissza")},
         {}},
        {"the poll stops at the first terminal message",
         {Uzenet::status(M1), Uzenet::hiba(QStringLiteral("első")), Uzenet::status(QStringLiteral("utána")),
          Uzenet::kesz(QStringLiteral("második"))},
         QStringLiteral("Feltérképezés..."),
         1,
         0,
         QStringLiteral("Vissza"),
         true,
         M1 + QStringLiteral("\nHIBA: első\n"),
         {QStringLiteral("hiba|Hiba|első|Vissza")},
         {QStringLiteral("status=utána"), QStringLiteral("kesz=második")}},
    };

    for (const Eset& e : esetek) {
        Ablak a;
        a.indit(varakozo);
        for (const Uzenet& u : e.lepesek) {
            if (u.fajta == Uzenet::Fajta::Status && u.szoveg == MEGSZAKIT.szoveg) {
                QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
                QVERIFY2(a.vezerlok.back()->stop.load()->is_set(), e.nev);
                QVERIFY2(!a.gomb("b_megszakit")->isEnabled(), e.nev);
            } else if (u.fajta == Uzenet::Fajta::Status && u.szoveg == SZAVAZ.szoveg) {
                kezbesit();
            } else {
                a.sor()->tesz(u);
            }
        }
        kezbesit();

        const QString hol = QString::fromUtf8(e.nev);
        QCOMPARE(hol + u'|' + a.cimke(), hol + u'|' + e.cimke);
        QCOMPARE(hol + u'|' + a.naplo(), hol + u'|' + e.naplo);
        QCOMPARE(hol + u'|' + QString::number(a.pb()->maximum()), hol + u'|' + QString::number(e.pb_max));
        if (e.pb_ertek >= 0)
            QCOMPARE(hol + u'|' + QString::number(a.pb()->value()), hol + u'|' + QString::number(e.pb_ertek));
        QCOMPARE(hol + u'|' + a.gomb("b_megszakit")->text(), hol + u'|' + e.gomb);
        QVERIFY2(a.gomb("b_megszakit")->isEnabled() == e.gomb_aktiv, e.nev);
        QCOMPARE(hol + u'|' + a.dobozok->join(u'#'), hol + u'|' + e.dobozok.join(u'#'));
        for (const QString& m : e.maradek)
            QVERIFY2(!a.naplo().contains(m.section(u'=', 1)), qPrintable(hol + u'|' + m));
    }
}

// While aborting, messages still take effect; only the button stays disabled.
void FolyamatTeszt::megszakitas_alatt_folytatodik()
{
    Ablak a;
    auto v = a.indit(varakozo);
    a.sor()->tesz(Uzenet::max(10));
    QTRY_COMPARE(a.pb()->maximum(), 10);
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QVERIFY(a.vezerlok.back()->stop.load()->is_set());
    QVERIFY(!a.gomb("b_megszakit")->isEnabled());
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton); // a disabled button does nothing

    // They come without the test's help.
    a.sor()->tesz(Uzenet::progress(3, QStringLiteral("INBOX/3")));
    a.sor()->tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
    QTRY_COMPARE(a.cimke(), QStringLiteral("3 / 10  (30%)  –  INBOX/3"));
    QTRY_COMPARE(a.naplo(), QStringLiteral("Összesen 10 levél. Letöltés indul...\nMegszakítva.\n"));
    QCOMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Megszakítás"));
    QVERIFY(!a.gomb("b_megszakit")->isEnabled());
    QVERIFY(a.dobozok->isEmpty());
}

// A job that waits for the webmail: the log says since when and when it asks next, "Újra most"
// shows and asks the controller once, and goes when the job says it goes on.
void FolyamatTeszt::varakozas_ujra_most()
{
    Ablak a;
    auto v = a.indit(varakozo);
    a.sor()->tesz(Uzenet::max(10));
    QTRY_COMPARE(a.pb()->maximum(), 10);
    QVERIFY(a.gomb("b_ujra_most")->isHidden());
    auto* k = a.app->findChild<FolyamatKepernyo*>();
    QVERIFY(k);
    QSignalSpy kert(k, &FolyamatKepernyo::ujraMostKert);
    const QString var = QStringLiteral("Várakozás: a citromail nem érhető el (10:00:00 óta). Újrapróbálás "
                                       "10:00:08-kor; a program magától folytatja, amint újra válaszol.");
    a.sor()->tesz(Uzenet::status(var));
    QTRY_VERIFY(!a.gomb("b_ujra_most")->isHidden());
    QVERIFY(a.naplo().endsWith(var + u'\n'));
    QTest::mouseClick(a.gomb("b_ujra_most"), Qt::LeftButton);
    QCOMPARE(kert.size(), 1);
    QVERIFY(!a.gomb("b_ujra_most")->isEnabled());
    QTest::mouseClick(a.gomb("b_ujra_most"), Qt::LeftButton); // once is enough
    QCOMPARE(kert.size(), 1);
    // The next wait line offers it again; the job going on takes it away.
    a.sor()->tesz(Uzenet::status(var));
    QTRY_VERIFY(a.gomb("b_ujra_most")->isEnabled());
    a.sor()->tesz(Uzenet::status(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")));
    QTRY_VERIFY(a.gomb("b_ujra_most")->isHidden());
    QVERIFY(a.gomb("b_megszakit")->isEnabled());
}

// After the final message the screen shows nothing more of the job; the button leads to the
// choice screen once the job's thread has ended.
void FolyamatTeszt::vege_utan_nincs_tobb()
{
    Ablak a;
    auto v = a.indit(varakozo);
    a.sor()->tesz(Uzenet::max(1));
    a.sor()->tesz(Uzenet::progress(1, QStringLiteral("a")));
    a.sor()->tesz(Uzenet::kesz(QStringLiteral("Kész! 1 levél")));
    QTRY_COMPARE(a.cimke(), QStringLiteral("Kész!"));
    QCOMPARE(a.dobozok->size(), 1);

    a.sor()->tesz(Uzenet::status(QStringLiteral("késő")));
    QTest::qWait(300);
    QVERIFY(!a.naplo().contains(QStringLiteral("késő")));
    QCOMPARE(a.dobozok->size(), 1);

    // The way back waits for the job's thread: nothing of the job outlives its screen.
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QTest::qWait(300);
    QCOMPARE(a.cim(), QStringLiteral("Letöltés ZIP-be"));
    QVERIFY(!a.gomb("b_megszakit")->isEnabled());
    v->elenged = true;
    QTRY_COMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));
    QVERIFY(!a.pb());
    QVERIFY(!a.gomb("b_megszakit"));
}

void FolyamatTeszt::megszakitott_munka_vege_data()
{
    QTest::addColumn<qint64>("osszes");
    QTest::addColumn<QString>("naplo");
    QTest::addColumn<int>("pb_max");
    QTest::newRow("in mapping") << qint64(0) << QStringLiteral("Mappa feltérképezve: Beérkezett ({n} levél)\n") << 1;
    QTest::newRow("in transfer") << qint64(8)
                                 << QStringLiteral("Mappa feltérképezve: Beérkezett ({n} levél)\nÖsszesen 8 levél. "
                                                   "Letöltés indul...\nMegszakítva.\n")
                                 << 8;
}

// An aborted job ends without a final message: once its thread has ended the screen says so and
// offers the way back, with no message box; the job's last line, posted just before it ended, is in
// the log.
void FolyamatTeszt::megszakitott_munka_vege()
{
    QFETCH(qint64, osszes);
    QFETCH(QString, naplo);
    QFETCH(int, pb_max);

    Ablak a;
    auto v = std::make_shared<Kezelo>();
    a.vezerlok.push_back(v);
    a.inditas(megszakithato(v, osszes));
    QTRY_VERIFY(v->elindult.load());
    QTRY_VERIFY(a.naplo().startsWith(QStringLiteral("Mappa")));
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);

    QTRY_COMPARE(a.cimke(), QStringLiteral("Megszakítva."));
    QCOMPARE(a.naplo(), naplo);
    QCOMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Vissza"));
    QVERIFY(a.gomb("b_megszakit")->isEnabled());
    QCOMPARE(a.pb()->maximum(), pb_max); // no longer busy
    QVERIFY(a.dobozok->isEmpty());

    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QCOMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));
}

// A whole run with messages posted from the worker thread, and nothing else to bring them.
void FolyamatTeszt::munkaszal_uzenetei()
{
    Ablak a;
    a.inditas([](CitromailKliens& k, UzenetSor& q, const Esemeny&) {
        q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: INBOX (2 levél)")));
        q.tesz(Uzenet::max(2));
        q.tesz(Uzenet::progress(1, QStringLiteral("INBOX/1")));
        q.tesz(Uzenet::progress(2, QStringLiteral("INBOX/2")));
        q.tesz(Uzenet::kesz(QStringLiteral("Kész! ") + k.email_cim.value_or(QString())));
    });
    QTRY_COMPARE(a.cimke(), QStringLiteral("Kész!"));
    QCOMPARE(a.naplo(), QStringLiteral("Mappa feltérképezve: INBOX (2 levél)\nÖsszesen 2 levél. Letöltés "
                                       "indul...\nKész! teszt@citromail.hu\n\nIdőtartam: N.\n"));
    QCOMPARE(a.pb()->value(), 2);
    QCOMPARE(*a.dobozok, QStringList{QStringLiteral("info|Kész|Kész! teszt@citromail.hu\n\nIdőtartam: N.|Bezárás")});

    // A job that throws ends in the runner's message, shown the same way.
    QTest::mouseClick(a.gomb("b_megszakit"), Qt::LeftButton);
    QTRY_COMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));
    a.inditas([](CitromailKliens&, UzenetSor&, const Esemeny&) {
        throw std::runtime_error("Nem sikerült megnyitni a fájlt.");
    });
    QTRY_COMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Vissza"));
    QCOMPARE(a.naplo(), QStringLiteral("HIBA: Nem sikerült megnyitni a fájlt.\n"));
    QCOMPARE(a.dobozok->last(), QStringLiteral("hiba|Hiba|Nem sikerült megnyitni a fájlt.|Vissza"));
}

// What a job posts after its screen is gone touches no other screen.
void FolyamatTeszt::elhagyott_kepernyo()
{
    Ablak a;
    a.indit(varakozo);
    a.app->kepernyo_valasztas();
    a.sor()->tesz(Uzenet::status(QStringLiteral("árva")));
    a.sor()->tesz(Uzenet::kesz(QStringLiteral("vége")));
    QTest::qWait(300);
    QCOMPARE(a.cim(), QStringLiteral("2. lépés — Mit szeretnél?"));
    QVERIFY(!a.pb());
    QVERIFY(a.dobozok->isEmpty());
}

// "Napló mentése…" writes the log as it stands, as UTF-8, while the job runs and after it has
// ended; the dialog starts with a dated name where the archive's dialog starts; a file that
// cannot be written is said in Hungarian, and a cancelled dialog writes nothing.
void FolyamatTeszt::naplo_mentese()
{
    QTemporaryDir tmp;
    Ablak a;
    a.indit(varakozo);
    const QString MAPPA = QStringLiteral("Mappa feltérképezve: Árvíztűrő tükörfúrógép (3 levél)");
    const QString HIBA = QStringLiteral("HIBA: Árvíztűrő tükörfúrógép/12 – „idézet” ő ű");
    a.sor()->tesz(Uzenet::status(MAPPA));
    a.sor()->tesz(Uzenet::max(3));
    a.sor()->tesz(Uzenet::status(HIBA));
    kezbesit();

    // While the job runs: what the log holds so far.
    QVERIFY(a.gomb("b_naplo"));
    QCOMPARE(a.gomb("b_naplo")->text(), QStringLiteral("Napló mentése…"));
    QVERIFY(a.gomb("b_naplo")->isEnabled());
    const QString futas_kozben = tmp.filePath(QStringLiteral("közben.txt"));
    *a.naplo_valasztott = futas_kozben;
    QTest::mouseClick(a.gomb("b_naplo"), Qt::LeftButton);
    QFile f1(futas_kozben);
    QVERIFY(f1.open(QIODevice::ReadOnly));
    QCOMPARE(f1.readAll(), (MAPPA + QStringLiteral("\nÖsszesen 3 levél. Letöltés indul...\n") + HIBA + u'\n').toUtf8());
    QVERIFY(a.naplo().endsWith(QStringLiteral("A napló mentve ide: ") + futas_kozben + u'\n'));

    // The dialog's start: a dated name in the folder last used in the run, the archive's here.
    const QString mappa = QStringLiteral("/tmp");
    QCOMPARE(a.naplo_alapok->size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^(?:[A-Za-z]:)?") + QRegularExpression::escape(mappa) +
                                QStringLiteral("/Varkonda napló \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.txt$"))
                 .match(a.naplo_alapok->first())
                 .hasMatch(),
             qPrintable(a.naplo_alapok->first()));

    // After the end: the whole log, the final text included, accents intact.
    a.sor()->tesz(Uzenet::hianyos(1, QStringLiteral("A mentés nem teljes: 1 levél hiányzik a ZIP-ből.")));
    QTRY_COMPARE(a.gomb("b_megszakit")->text(), QStringLiteral("Bezárás"));
    QVERIFY(a.gomb("b_naplo")->isEnabled());
    const QString vegen = tmp.filePath(QStringLiteral("napló.txt"));
    *a.naplo_valasztott = vegen;
    const QString elotte = teszt::naplo(a.app.get());
    QTest::mouseClick(a.gomb("b_naplo"), Qt::LeftButton);
    QFile f2(vegen);
    QVERIFY(f2.open(QIODevice::ReadOnly));
    const QByteArray bajtok = f2.readAll();
    QCOMPARE(QString::fromUtf8(bajtok), elotte);
    QVERIFY(bajtok.contains("Árvíztűrő tükörfúrógép/12 – „idézet” ő ű"));
    QVERIFY(bajtok.contains("A mentés nem teljes: 1 levél hiányzik a ZIP-ből."));

    // A path that cannot be written: the error box, and the log does not claim it.
    const QString rossz = tmp.filePath(QStringLiteral("nincs/ilyen/napló.txt"));
    *a.naplo_valasztott = rossz;
    a.dobozok->clear();
    QTest::mouseClick(a.gomb("b_naplo"), Qt::LeftButton);
    QCOMPARE(a.dobozok->size(), 1);
    QVERIFY2(a.dobozok->first().startsWith(QStringLiteral("hiba|Hiba|Nem sikerült menteni a naplót:\n") + rossz +
                                           QStringLiteral("\n\n")),
             qPrintable(a.dobozok->first()));
    QVERIFY(!a.naplo().contains(QStringLiteral("mentve ide: ") + rossz));

    // Cancelled: nothing written, nothing said.
    a.naplo_valasztott->clear();
    a.dobozok->clear();
    const QString naplo_elotte = a.naplo();
    QTest::mouseClick(a.gomb("b_naplo"), Qt::LeftButton);
    QCOMPARE(a.naplo(), naplo_elotte);
    QVERIFY(a.dobozok->isEmpty());
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 2);
}

// Without the test's hook the run with losses ends in a warning box of its own, whose
// "Napló mentése…" saves the log.
void FolyamatTeszt::hianyos_doboz_menti_a_naplot()
{
    QTemporaryDir tmp;
    Ablak a(true);
    *a.naplo_valasztott = tmp.filePath(QStringLiteral("napló.txt"));
    QString cim, ikon_szoveg;
    QMessageBox::Icon ikon = QMessageBox::NoIcon;
    bool volt_gomb = false;
    amikor_nyitva<QMessageBox>([&](QMessageBox* m) {
        cim = m->windowTitle();
        ikon = m->icon();
        ikon_szoveg = m->text();
        for (QAbstractButton* b : m->buttons())
            if (b->text() == QStringLiteral("Napló mentése…")) {
                volt_gomb = true;
                b->click();
                return;
            }
        m->reject();
    });
    a.inditas([](CitromailKliens&, UzenetSor& q, const Esemeny&) {
        q.tesz(Uzenet::status(QStringLiteral("HIBA: Számlák/7")));
        q.tesz(Uzenet::hianyos(1, QStringLiteral("A mentés nem teljes: 1 levél hiányzik a ZIP-ből.")));
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(*a.naplo_valasztott), 10000);
    QCOMPARE(cim, QStringLiteral("Hiányos"));
    QCOMPARE(ikon, QMessageBox::Warning);
    QVERIFY(volt_gomb);
    QVERIFY(ikon_szoveg.startsWith(QStringLiteral("A mentés nem teljes: 1 levél hiányzik a ZIP-ből.")));
    QFile f(*a.naplo_valasztott);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString irt = QString::fromUtf8(f.readAll());
    QVERIFY2(irt.startsWith(QStringLiteral("HIBA: Számlák/7\nA mentés nem teljes: 1 levél hiányzik a ZIP-ből.")),
             qPrintable(irt));
    QTRY_VERIFY(a.naplo().contains(QStringLiteral("A napló mentve ide: ") + *a.naplo_valasztott));
}

QTEST_MAIN(FolyamatTeszt)
#include "folyamat_test.moc"
