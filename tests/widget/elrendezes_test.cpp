// Every screen fits what it says: in each state the window shows (as the pictures in
// docs/kepernyok/ do), at the window's own size, no visible widget is cut by its parent or the
// window, none overlaps a sibling, and no label or button is smaller than its text. ctest runs
// it at 100 %, 125 % and 150 % (QT_SCALE_FACTOR) and with a wider font (VARKONDA_SZELES_BETU).
#include "ablak_seged.h"
#include "support/imap_tarhely.h"
#include "ui/tamogatas.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Inside a scroll area the content may run past the viewport: that is what scrolls.
bool gorgetheto(const QWidget* w, const QWidget* ablak)
{
    for (const QWidget* p = w->parentWidget(); p && p != ablak; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

QString nev(const QWidget* w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// What is cut or overlaps in the window as it stands now.
QStringList hibak(QWidget* ablak)
{
    QStringList h;
    const QRect keret = ablak->rect();
    const QList<QWidget*> mind = ablak->findChildren<QWidget*>();
    for (QWidget* w : mind) {
        if (!w->isVisibleTo(ablak) || w->isWindow() || w->width() == 0 || w->height() == 0)
            continue;
        // A scroll area's own parts (viewport, bars) are the toolkit's.
        if (qobject_cast<QScrollBar*>(w) || w->objectName() == QLatin1String("qt_scrollarea_viewport") ||
            w->objectName() == QLatin1String("qt_scrollarea_hcontainer") ||
            w->objectName() == QLatin1String("qt_scrollarea_vcontainer"))
            continue;
        const bool gorgo = gorgetheto(w, ablak);
        QWidget* p = w->parentWidget();
        if (!gorgo && p && !p->rect().contains(w->geometry()))
            h << QStringLiteral("%1 cut by its parent %2: %3 in %4")
                     .arg(nev(w), nev(p))
                     .arg(QString::fromLatin1(QTest::toString(w->geometry())),
                          QString::fromLatin1(QTest::toString(p->rect())));
        if (!gorgo && !keret.contains(QRect(w->mapTo(ablak, QPoint(0, 0)), w->size())))
            h << QStringLiteral("%1 cut by the window").arg(nev(w));
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->pixmap().isNull()) {
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height())
                    h << QStringLiteral("%1 too low for its text: %2 < %3 (\"%4\")")
                             .arg(nev(l))
                             .arg(l->height())
                             .arg(l->heightForWidth(l->width()))
                             .arg(l->text().left(40));
            } else if (l->sizeHint().width() > l->width() || l->sizeHint().height() > l->height()) {
                h << QStringLiteral("%1 smaller than its text (\"%2\")").arg(nev(l), l->text().left(40));
            }
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty() && !qobject_cast<QCheckBox*>(w)) {
            const int kell = b->fontMetrics().horizontalAdvance(b->text());
            if (kell > b->contentsRect().width())
                h << QStringLiteral("%1 narrower than its text (\"%2\")").arg(nev(b), b->text());
        }
        // Siblings: each pair once.
        if (!p)
            continue;
        for (QObject* o : p->children()) {
            auto* t = qobject_cast<QWidget*>(o);
            if (!t || t <= w || t->isWindow() || !t->isVisibleTo(ablak) || t->width() == 0 || t->height() == 0 ||
                qobject_cast<QScrollBar*>(t) || t->objectName().startsWith(QLatin1String("qt_scrollarea")))
                continue;
            if (w->geometry().intersects(t->geometry()))
                h << QStringLiteral("%1 overlaps %2").arg(nev(w), nev(t));
        }
    }
    return h;
}

QByteArray ertek(const Keres& r, const char* kulcs)
{
    return QUrlQuery(QString::fromLatin1(r.cel.mid(r.cel.indexOf('?') + 1)))
        .queryItemValue(QString::fromLatin1(kulcs), QUrl::FullyDecoded)
        .toUtf8();
}

// A webmail with three folders for the real export up to its folder choice; meretes: its list
// rows tell sizes, 1,2 GB in all, for Gmail's days.
Valasz webmail_mint(const Keres& r, bool meretes)
{
    if (r.modszer == "POST")
        return Valasz::atiranyit(302, "/?_task=mail&_token=tok");
    if (r.cel == "/")
        return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
    const QByteArray task = ertek(r, "_task"), action = ertek(r, "_action"), mbox = ertek(r, "_mbox");
    if (task == "settings")
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"settings","subscriptionrows":{"INBOX":["INBOX","INBOX",true],"Sent":["Sent","Elküldött",true],"Junk":["Junk","Levélszemét",true]}});</script>)");
    if (action.isEmpty())
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"mail","request_token":"tok","mailboxes_list":["INBOX","Sent","Junk"]});</script>)");
    if (action == "list") {
        const int n = mbox == "INBOX" ? 12 : mbox == "Sent" ? 5 : 0;
        QByteArray exec;
        const QByteArray oszlopok = !meretes          ? "{}"
                                    : mbox == "INBOX" ? R"({\"size\":\"90 MB\"})"
                                                      : R"({\"size\":\"30 MB\"})";
        for (int i = n; i >= 1; --i)
            exec += "this.add_message_row(" + QByteArray::number(i) + "," + oszlopok + ",{},false);";
        return Valasz::szoveg(R"({"env":{"pagecount":1,"messagecount":)" + QByteArray::number(n) + R"(},"exec":")" +
                                  exec + "\"}",
                              "application/json");
    }
    return Valasz::szoveg("Subject: " + ertek(r, "_uid") + "\r\n\r\nlevel\r\n", "text/plain");
}

Valasz webmail(const Keres& r)
{
    return webmail_mint(r, false);
}

void rendez()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class ElrendezesTeszt : public QObject {
    Q_OBJECT

    // Checks the window as it stands; hol names the state (as the picture does).
    void nezd(QWidget* ablak, const char* hol)
    {
        rendez();
        const QStringList h = hibak(ablak);
        if (!h.isEmpty())
            hibas << QStringLiteral("%1 (%2×%3): %4")
                         .arg(QString::fromLatin1(hol))
                         .arg(ablak->width())
                         .arg(ablak->height())
                         .arg(h.join(QStringLiteral("; ")));
    }

    QStringList hibas;

    std::unique_ptr<App> uj(AppBeallitas b, BeengedoWebmail& w)
    {
        w.beallit(b);
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        b.bongeszo = [](const QUrl&) { return false; };
        auto a = std::make_unique<App>(std::move(b));
        a->show();
        return a;
    }

private slots:
    void init() { hibas.clear(); }
    void initTestCase()
    {
        // A wider font than the one the program asks for: the same texts need more room.
        if (!qEnvironmentVariableIsEmpty("VARKONDA_SZELES_BETU")) {
            QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans Mono"));
            QFont f = QApplication::font();
            f.setFamily(QStringLiteral("DejaVu Sans Mono"));
            QApplication::setFont(f);
        }
    }

    void beallito_kepernyok()
    {
        for (const bool szolgaltato : {false, true}) {
            BeengedoWebmail w;
            AppBeallitas b;
            if (szolgaltato) {
                b.google.kliens = QStringLiteral("teszt");
                b.google.auth_url = QStringLiteral("https://127.0.0.1:1/auth");
                b.microsoft.kliens = QStringLiteral("teszt");
                b.microsoft.imap_host = QStringLiteral("outlook.office365.com");
            }
            auto a = uj(std::move(b), w);
            nezd(a.get(), "01_belepes");
            gomb(a.get(), "b_belep")->click();
            nezd(a.get(), "04_belepes_hianyos");
            QVERIFY(belep(*a, QStringLiteral("anna")));
            nezd(a.get(), "05_valasztas");

            gomb(a.get(), "b_gmail")->click();
            nezd(a.get(), szolgaltato ? "06_gmail_info_google" : "06_gmail_info");
            gomb(a.get(), "b_indit")->click();
            nezd(a.get(), "07_gmail_info_hianyos");
            gomb(a.get(), "b_appjelszo")->click(); // no browser opens: the address to copy
            nezd(a.get(), "07_gmail_info_masolas");
            gomb(a.get(), "b_vissza")->click();

            gomb(a.get(), "b_imap")->click();
            nezd(a.get(), "08_imap_beallitas");
            auto* sz = elem<QComboBox>(a.get(), "imap_szolgaltato");
            for (int i = 0; i < sz->count(); ++i) {
                sz->setCurrentIndex(i);
                nezd(a.get(), qPrintable(QStringLiteral("08_imap_beallitas ") + sz->currentText()));
            }
            gomb(a.get(), "b_indit")->click();
            nezd(a.get(), "09_imap_beallitas_hianyos");
            gomb(a.get(), "b_vissza")->click();

            gomb(a.get(), "b_tamogatas")->click();
            auto* t = a->findChild<QDialog*>(QStringLiteral("tamogatas_ablak"));
            QVERIFY(t);
            nezd(t, "10_tamogatas");
            t->close();

            gomb(a.get(), "b_sugo")->click();
            auto* s = a->findChild<QDialog*>(QStringLiteral("sugo_ablak"));
            QVERIFY(s);
            nezd(s, "22_sugo");
            s->close();
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The real export up to its folder choice, all folders and none chosen, then its abort.
    void mappa_valasztas()
    {
        HttpSzkript srv(webmail);
        QTemporaryDir tmp;
        AppBeallitas b;
        b.kliens.base = srv.base();
        b.kliens.ca_fajl = teszt_ca().ca;
        b.kliens.email_domain = QStringLiteral("citromail.hu");
        b.mentes = [&tmp](QWidget*, const QString&) { return tmp.filePath(QStringLiteral("levelek.zip")); };
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        auto a = std::make_unique<App>(std::move(b));
        a->show();
        QVERIFY(belep(*a, QStringLiteral("anna")));
        gomb(a.get(), "b_zip")->click();
        QVERIFY(QTest::qWaitFor([&] { return gomb(a.get(), "b_inditas") != nullptr; }, 20000));
        nezd(a.get(), "11_mappa_valasztas");
        gomb(a.get(), "b_egyik_sem")->click();
        nezd(a.get(), "12_mappa_valasztas_ures");
        gomb(a.get(), "b_megszakit")->click();
        QVERIFY(
            QTest::qWaitFor([&] { return szoveg(a.get(), "p_szazalek") == QStringLiteral("Megszakítva."); }, 20000));
        nezd(a.get(), "13_folyamat_megszakitva");
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The real Gmail import up to its folder choice, which tells the days at Gmail's cap (a
    // scripted IMAP server stands in for Gmail), with every folder chosen and with none.
    void mappa_valasztas_gmail()
    {
        HttpSzkript srv([](const Keres& r) { return webmail_mint(r, true); });
        ImapTarhely tarhely;
        ImapSzkript imap(tarhely.kezelo());
        tarhely.kiszolgal(imap);
        AppBeallitas b;
        b.kliens.base = srv.base();
        b.kliens.ca_fajl = teszt_ca().ca;
        b.kliens.email_domain = QStringLiteral("citromail.hu");
        b.gmail.host = QStringLiteral("localhost");
        b.gmail.port = imap.port();
        b.gmail.ca_fajl = teszt_ca().ca;
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        auto a = std::make_unique<App>(std::move(b));
        a->show();
        QVERIFY(belep(*a, QStringLiteral("anna")));
        gomb(a.get(), "b_gmail")->click();
        elem<QLineEdit>(a.get(), "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
        elem<QLineEdit>(a.get(), "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
        gomb(a.get(), "b_indit")->click();
        QVERIFY(QTest::qWaitFor([&] { return gomb(a.get(), "b_inditas") != nullptr; }, 20000));
        QVERIFY2(szoveg(a.get(), "valasztas_napok").contains(QStringLiteral(" kb. 3 nap.")),
                 qPrintable(szoveg(a.get(), "valasztas_napok")));
        nezd(a.get(), "23_mappa_valasztas_gmail");
        gomb(a.get(), "b_egyik_sem")->click();
        nezd(a.get(), "23_mappa_valasztas_gmail_ures");
        gomb(a.get(), "b_megszakit")->click();
        QVERIFY(
            QTest::qWaitFor([&] { return szoveg(a.get(), "p_szazalek") == QStringLiteral("Megszakítva."); }, 20000));
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The progress screen with a stand-in job: running, done with the contacts, failed, done
    // with a message missing.
    void folyamat_kepernyo()
    {
        BeengedoWebmail w;
        AppBeallitas b;
        auto futas = std::make_shared<std::atomic<int>>(0);
        b.gmail_munka = [futas](CitromailKliens&, const QString&, const QString&, UzenetSor& q, const Esemeny& stop) {
            const int n = ++*futas;
            q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: Beérkezett levelek (120 levél)")));
            if (n == 1) {
                q.tesz(Uzenet::max(120));
                q.tesz(Uzenet::progress(45, QStringLiteral("Beérkezett levelek: 45/120")));
                while (!stop.is_set())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (n == 2) {
                q.tesz(Uzenet::max(3));
                q.tesz(Uzenet::nevjegyek(7, QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n")));
                q.tesz(Uzenet::kesz(QStringLiteral("Kész! 3 levél átmásolva a Gmail „Citromail” címkéje alá.")));
            } else if (n == 3) {
                q.tesz(Uzenet::hiba(QStringLiteral("A Gmail nem fogadta el a bejelentkezést.")));
            } else {
                q.tesz(Uzenet::max(3));
                q.tesz(Uzenet::hianyos(1, QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.")));
            }
        };
        auto a = uj(std::move(b), w);
        QVERIFY(belep(*a, QStringLiteral("anna")));
        const char* allapotok[] = {"14_folyamat_fut", "16_folyamat_kesz_nevjegyek", "17_folyamat_hiba",
                                   "18_folyamat_hianyos"};
        for (const char* hol : allapotok) {
            if (!gomb(a.get(), "b_gmail")) {
                gomb(a.get(), "b_megszakit")->click();
                QVERIFY(QTest::qWaitFor([&] { return gomb(a.get(), "b_gmail") != nullptr; }, 10000));
            }
            gomb(a.get(), "b_gmail")->click();
            elem<QLineEdit>(a.get(), "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
            elem<QLineEdit>(a.get(), "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
            gomb(a.get(), "b_indit")->click();
            if (hol == allapotok[0]) {
                QVERIFY(QTest::qWaitFor(
                    [&] { return szoveg(a.get(), "p_szazalek").startsWith(QStringLiteral("45 / 120")); }, 10000));
                nezd(a.get(), hol);
                gomb(a.get(), "b_megszakit")->click();
                QVERIFY(QTest::qWaitFor([&] { return szoveg(a.get(), "p_szazalek") == QStringLiteral("Megszakítva."); },
                                        10000));
                nezd(a.get(), "13_folyamat_megszakitva");
            } else {
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        auto* g = gomb(a.get(), "b_megszakit");
                        return g && g->text() != QStringLiteral("Megszakítás");
                    },
                    10000));
                nezd(a.get(), hol);
            }
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }
};

QTEST_MAIN(ElrendezesTeszt)
#include "elrendezes_test.moc"
