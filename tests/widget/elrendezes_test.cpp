// Every screen fits what it says: in each state the window shows (as the pictures in
// docs/kepernyok/ do), at the window's own size, no visible widget is cut by its parent or the
// window, none overlaps a sibling, and no label or button is smaller than its text. ctest runs
// it at 100 %, 125 % and 150 % (QT_SCALE_FACTOR) and with a wider font (VARKONDA_SZELES_BETU).
#include "ablak_seged.h"
#include "bejaras.h"
#include "ui/tamogatas.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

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

    // The login and the setup screens, the support window and the help, as the pictures walk
    // them, without and with the sign-in of the providers; the login also with nothing typed,
    // the Gmail screen's address to copy when no browser opens, the other mailbox's screen with
    // each provider chosen.
    void beallito_kepernyok()
    {
        for (const bool szolgaltato : {false, true}) {
            HttpSzkript srv(bejaras::webmail);
            QTemporaryDir tmp;
            AppBeallitas b = bejaras::alap(srv, tmp.filePath(QStringLiteral("levelek.zip")));
            b.bongeszo = [](const QUrl&) { return false; };
            if (szolgaltato) {
                b.google.kliens = QStringLiteral("teszt");
                b.google.auth_url = QStringLiteral("https://127.0.0.1:1/auth");
                b.microsoft.kliens = QStringLiteral("teszt");
                b.microsoft.imap_host = QStringLiteral("outlook.office365.com");
            }
            App a(std::move(b));
            a.show();
            const QString utotag = szolgaltato ? QStringLiteral(" (szolgáltatókkal)") : QString();
            const auto nezo = [&](QWidget* w, const char* hol) {
                const QString nev = QString::fromLatin1(hol);
                nezd(w, qPrintable(nev + utotag));
                if (nev == QLatin1String("01_belepes")) {
                    gomb(&a, "b_belep")->click();
                    nezd(&a, qPrintable(QStringLiteral("04_belepes_hianyos, semmi sincs beírva") + utotag));
                } else if (nev == QLatin1String("07_gmail_info_hianyos")) {
                    gomb(&a, "b_appjelszo")->click(); // no browser opens: the address to copy
                    nezd(&a, qPrintable(QStringLiteral("07_gmail_info_masolas") + utotag));
                } else if (nev == QLatin1String("08_imap_beallitas")) {
                    auto* sz = elem<QComboBox>(&a, "imap_szolgaltato");
                    for (int i = 0; i < sz->count(); ++i) {
                        sz->setCurrentIndex(i);
                        nezd(&a, qPrintable(QStringLiteral("08_imap_beallitas ") + sz->currentText() + utotag));
                    }
                }
            };
            try {
                bejaras::belepes(a, nezo);
                bejaras::beallitok(a, nezo);
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The real export up to its folder choice, all folders and none chosen, then its abort.
    void mappa_valasztas()
    {
        HttpSzkript srv(bejaras::webmail);
        QTemporaryDir tmp;
        App a(bejaras::alap(srv, tmp.filePath(QStringLiteral("levelek.zip"))));
        a.show();
        try {
            bejaras::belep(a);
            bejaras::mappa_valasztas(a, [this](QWidget* w, const char* hol) { nezd(w, hol); });
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The real Gmail import up to its folder choice, which tells the days at Gmail's cap (a
    // scripted IMAP server stands in for Gmail), with every folder chosen and with none.
    void mappa_valasztas_gmail()
    {
        HttpSzkript srv(bejaras::meretes_webmail);
        bejaras::GmailHelyett gmail;
        QTemporaryDir tmp;
        App a(gmail.beallitas(srv, tmp.filePath(QStringLiteral("levelek.zip"))));
        a.show();
        try {
            bejaras::belep(a);
            bejaras::gmail_mappa_valasztas(a, [this](QWidget* w, const char* hol) {
                if (QByteArrayView(hol) == "23_mappa_valasztas_gmail") {
                    const QString napok = bejaras::elem<QLabel>(w, "valasztas_napok")->text();
                    if (!napok.contains(QStringLiteral(" kb. 3 nap.")))
                        hibas << QStringLiteral("a napok: ") + napok;
                }
                nezd(w, hol);
            });
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }

    // The progress screen with a stand-in job: running, stopped, done with the contacts,
    // failed, done with a message missing.
    void folyamat_kepernyo()
    {
        BeengedoWebmail w;
        AppBeallitas b;
        b.gmail_munka = bejaras::allapot_munka();
        auto a = uj(std::move(b), w);
        QVERIFY(belep(*a, QStringLiteral("anna")));
        try {
            bejaras::folyamat(*a, [this](QWidget* w, const char* hol) { nezd(w, hol); });
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY2(hibas.isEmpty(), qPrintable(hibas.join(u'\n')));
    }
};

QTEST_MAIN(ElrendezesTeszt)
#include "elrendezes_test.moc"
