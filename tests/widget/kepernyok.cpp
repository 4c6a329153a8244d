// Pictures of every screen of the window at one size, for comparing the looks before and after a
// change: kepernyok FOLDER writes one PNG per screen there. Meant for a real X server
// (xvfb-run -a -s "-screen 0 1280x1024x24" kepernyok FOLDER; QT_SCALE_FACTOR=1.5 for the
// pictures in docs/kepernyok/150/); needs no network: a scripted
// webmail answers the login and the real ZIP export, stand-in jobs play the rest.
// Drives the window only through its widgets' object names, as a user would.
#include "app/app.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "support/http_szkript.h"
#include "support/imap_tarhely.h"
#include "support/modalis.h"
#include "support/teszt_ca.h"
#include "ui/forditas.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString kimenet;
int hibak = 0;

QByteArray ertek(const Keres& r, const char* kulcs)
{
    return QUrlQuery(QString::fromLatin1(r.cel.mid(r.cel.indexOf('?') + 1)))
        .queryItemValue(QString::fromLatin1(kulcs), QUrl::FullyDecoded)
        .toUtf8();
}

// A webmail with a login ("anna" / "jo jelszo", a slow answer so that the attempt can be seen)
// and three folders for the real export; meretes: its list rows tell sizes, 1,2 GB in all (12 of
// 90 MB, 5 of 30 MB), for Gmail's days.
Valasz webmail_mint(const Keres& r, bool meretes)
{
    if (r.modszer == "POST") {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const QUrlQuery q(QString::fromUtf8(r.body));
        if (q.queryItemValue("_user") == "anna" && q.queryItemValue("_pass") == "jo+jelszo")
            return Valasz::atiranyit(302, "/?_task=mail&_token=tok");
        return Valasz::szoveg("<html>login</html>", "text/html", 200);
    }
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

bool varj(const std::function<bool()>& f, qint64 ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!f()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets the layout and the paint settle, then writes the picture.
void kep(QWidget* w, const char* nev)
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    const QString ut = QDir(kimenet).filePath(QString::fromLatin1(nev) + QStringLiteral(".png"));
    if (!w->grab().save(ut)) {
        std::fprintf(stderr, "nem sikerült menteni: %s\n", qPrintable(ut));
        ++hibak;
    }
}

template <class T> T* elem(QWidget* w, const char* nev)
{
    T* t = nullptr;
    if (!varj([&] { return (t = w->findChild<T*>(QLatin1String(nev))) != nullptr && t->isVisible(); })) {
        std::fprintf(stderr, "nincs ilyen: %s\n", nev);
        std::exit(2);
    }
    return t;
}

QString cim(QWidget* w)
{
    auto* c = w->findChild<QLabel*>(QStringLiteral("cim"));
    return c && c->isVisible() ? c->text() : QString();
}

void cimre_var(QWidget* w, const QString& szoveg)
{
    if (!varj([&] { return cim(w) == szoveg; })) {
        std::fprintf(stderr, "a cím nem ez lett: %s (hanem %s)\n", qPrintable(szoveg), qPrintable(cim(w)));
        std::exit(2);
    }
}

const QString VALASZTAS = QStringLiteral("2. lépés — Mit szeretnél?");

void belep(App& a)
{
    elem<QLineEdit>(&a, "e_user")->setText(QStringLiteral("anna"));
    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("jo jelszo"));
    elem<QPushButton>(&a, "b_belep")->click();
    cimre_var(&a, VALASZTAS);
}

AppBeallitas alap(const HttpSzkript& srv, const QString& zip)
{
    AppBeallitas b;
    b.kliens.base = srv.base();
    b.kliens.ca_fajl = teszt_ca().ca;
    b.kliens.email_domain = QStringLiteral("citromail.hu");
    b.mentes = [zip](QWidget*, const QString&) { return zip; };
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    b.bongeszo = [](const QUrl&) { return true; };
    return b;
}

// At the window's own size: as it opens, grown to what each screen says.
void meret(App& a)
{
    a.move(0, 0);
    a.show();
    varj([&] { return a.isVisible(); });
}

// The login, the choice and the setup screens, the support window, and the real export up to
// its folder choice and its abort.
void elso_ablak(const HttpSzkript& srv, const QString& zip)
{
    App a(alap(srv, zip));
    meret(a);
    kep(&a, "01_belepes");

    elem<QLineEdit>(&a, "e_user")->setText(QStringLiteral("anna"));
    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("rossz"));
    elem<QPushButton>(&a, "b_belep")->click();
    varj([&] { return !elem<QPushButton>(&a, "b_belep")->isEnabled(); });
    kep(&a, "02_belepes_folyamatban");
    varj([&] { return elem<QPushButton>(&a, "b_belep")->isEnabled(); });
    kep(&a, "03_belepes_hiba");
    elem<QLineEdit>(&a, "e_pass")->clear();
    elem<QPushButton>(&a, "b_belep")->click();
    kep(&a, "04_belepes_hianyos");

    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("jo jelszo"));
    elem<QPushButton>(&a, "b_belep")->click();
    cimre_var(&a, VALASZTAS);
    kep(&a, "05_valasztas");

    elem<QPushButton>(&a, "b_gmail")->click();
    elem<QLineEdit>(&a, "e_gmail");
    kep(&a, "06_gmail_info");
    elem<QPushButton>(&a, "b_indit")->click();
    kep(&a, "07_gmail_info_hianyos");
    elem<QPushButton>(&a, "b_vissza")->click();
    cimre_var(&a, VALASZTAS);

    elem<QPushButton>(&a, "b_imap")->click();
    elem<QLineEdit>(&a, "e_imap_host");
    kep(&a, "08_imap_beallitas");
    elem<QPushButton>(&a, "b_indit")->click();
    kep(&a, "09_imap_beallitas_hianyos");
    elem<QPushButton>(&a, "b_vissza")->click();
    cimre_var(&a, VALASZTAS);

    elem<QPushButton>(&a, "b_tamogatas")->click();
    auto* t = elem<QDialog>(&a, "tamogatas_ablak");
    kep(t, "10_tamogatas");
    t->close();
    varj([&] { return !a.findChild<QDialog*>(QStringLiteral("tamogatas_ablak")); });

    elem<QPushButton>(&a, "b_sugo")->click();
    auto* s = elem<QDialog>(&a, "sugo_ablak");
    kep(s, "22_sugo");
    s->close();
    varj([&] { return !a.findChild<QDialog*>(QStringLiteral("sugo_ablak")); });

    elem<QPushButton>(&a, "b_zip")->click();
    elem<QPushButton>(&a, "b_inditas");
    kep(&a, "11_mappa_valasztas");
    elem<QPushButton>(&a, "b_egyik_sem")->click();
    kep(&a, "12_mappa_valasztas_ures");
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
    kep(&a, "13_folyamat_megszakitva");
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);
}

// The progress screen with stand-in jobs: running (and the question before closing), finished
// with the contacts, failed, finished with a message missing.
void masodik_ablak(const HttpSzkript& srv, const QString& zip)
{
    std::atomic<int> futas{0};
    AppBeallitas b = alap(srv, zip);
    b.gmail_munka = [&](CitromailKliens&, const QString&, const QString&, UzenetSor& q, const Esemeny& stop) {
        const int n = ++futas;
        q.tesz(Uzenet::status(QStringLiteral("Bejelentkezés a Gmailbe...")));
        q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: Beérkezett (120 levél)")));
        if (n == 1) {
            q.tesz(Uzenet::max(120));
            q.tesz(Uzenet::progress(45, QStringLiteral("Beérkezett/45")));
            while (!stop.is_set())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            q.tesz(Uzenet::status(QStringLiteral("Megszakítva. Az eddig átmásolt 45 levél a Gmailben van.")));
        } else if (n == 2) {
            q.tesz(Uzenet::max(3));
            q.tesz(Uzenet::progress(3, QStringLiteral("Beérkezett/3")));
            q.tesz(Uzenet::nevjegyek(7, QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n")));
            q.tesz(Uzenet::kesz(QStringLiteral("Kész! 3 levél átmásolva a Gmailbe.")));
        } else if (n == 3) {
            q.tesz(Uzenet::hiba(QStringLiteral("A Gmail nem fogadta el a bejelentkezést.")));
        } else {
            q.tesz(Uzenet::max(3));
            q.tesz(Uzenet::progress(1, QStringLiteral("Beérkezett/1")));
            q.tesz(Uzenet::status(
                QStringLiteral("Sikertelen letöltés (3 próba után): Beérkezett/2 — „Számla 2026. március”")));
            q.tesz(Uzenet::progress(3, QStringLiteral("Beérkezett/3")));
            q.tesz(Uzenet::hianyos(
                1, QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből. 2 levél átmásolva a Gmail "
                                  "„Citromail” címkéje alá.\n\n1 levelet nem sikerült átmásolni. A listájuk a "
                                  "naplóban található.")));
        }
    };
    App a(std::move(b));
    meret(a);
    belep(a);

    const auto gmail = [&] {
        elem<QPushButton>(&a, "b_gmail")->click();
        elem<QLineEdit>(&a, "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
        elem<QLineEdit>(&a, "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
        elem<QPushButton>(&a, "b_indit")->click();
    };
    gmail();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text().startsWith(QStringLiteral("45 / 120")); });
    kep(&a, "14_folyamat_fut");

    QImage kerdes;
    amikor_nyitva<QMessageBox>([&](QMessageBox* m) {
        kerdes = m->grab().toImage();
        m->reject();
    });
    a.close();
    if (kerdes.isNull() || !kerdes.save(QDir(kimenet).filePath(QStringLiteral("15_kilepes_kerdes.png"))))
        ++hibak;

    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);

    gmail();
    elem<QPushButton>(&a, "b_nevjegyek");
    kep(&a, "16_folyamat_kesz_nevjegyek");
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);

    gmail();
    varj([&] { return elem<QPushButton>(&a, "b_megszakit")->text() == QStringLiteral("Vissza"); });
    kep(&a, "17_folyamat_hiba");
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);

    gmail();
    varj([&] { return elem<QPushButton>(&a, "b_megszakit")->text() == QStringLiteral("Bezárás"); });
    kep(&a, "18_folyamat_hianyos");
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);
}

// Writes an archive as an export does (each entry naming its folder and uid); cut: killed before
// its central directory.
void archivum(const QString& ut, const QList<QPair<QByteArray, int>>& levelek, bool csonka, const QDateTime& ido)
{
    {
        ZipIro z(fajl_kimenet(ut));
        for (const auto& [mappa, uid] : levelek) {
            const QByteArray t = "Subject: " + QByteArray::number(uid) + "\r\n\r\nlevel\r\n";
            z.hozzaad(QStringLiteral("%1/%2.eml").arg(QString::fromUtf8(mappa)).arg(uid), t,
                      azonosito(mappa, QByteArray::number(uid), t), ido);
        }
        z.zar();
    }
    QFile f(ut);
    if (!f.open(QIODevice::ReadWrite) || (csonka && !f.resize(qint64(zip_olvas(ut).vege))) ||
        !f.setFileTime(ido, QFileDevice::FileModificationTime)) {
        std::fprintf(stderr, "nem sikerült: %s\n", qPrintable(ut));
        std::exit(2);
    }
}

// Continuing a stopped export: the offer of two archives beside the chosen path, the refusal of
// a file that is no ZIP, and the folder choice of the real continuing job.
// The real Gmail import up to its folder choice, with the days at Gmail's cap; a scripted IMAP
// server stands in for Gmail.
void gmail_ablak(const HttpSzkript& srv, const QString& zip)
{
    ImapTarhely tarhely;
    ImapSzkript imap(tarhely.kezelo());
    tarhely.kiszolgal(imap);
    AppBeallitas b = alap(srv, zip);
    b.gmail.host = QStringLiteral("localhost");
    b.gmail.port = imap.port();
    b.gmail.ca_fajl = teszt_ca().ca;
    App a(std::move(b));
    meret(a);
    belep(a);
    elem<QPushButton>(&a, "b_gmail")->click();
    elem<QLineEdit>(&a, "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
    elem<QLineEdit>(&a, "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
    elem<QPushButton>(&a, "b_indit")->click();
    elem<QPushButton>(&a, "b_inditas");
    kep(&a, "23_mappa_valasztas_gmail");
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
}

void harmadik_ablak(const HttpSzkript& srv, const QString& mappa)
{
    const QString cel = QDir(mappa).filePath(QStringLiteral("citromail_levelek.zip"));
    QList<QPair<QByteArray, int>> inbox;
    for (int i = 12; i >= 1; --i)
        inbox.append({"INBOX", i});
    const QString atmeneti = cel + QStringLiteral(".reszleges-q7Rk2L");
    archivum(atmeneti, inbox + QList<QPair<QByteArray, int>>{{"Sent", 5}, {"Sent", 4}}, true,
             QDateTime(QDate(2026, 3, 14), QTime(21, 47)));
    archivum(QDir(mappa).filePath(QStringLiteral("citromail_levelek (részleges 2026-03-12 18-05).zip")),
             inbox.mid(0, 5), false, QDateTime(QDate(2026, 3, 12), QTime(18, 5)));
    const QString nem_zip = QDir(mappa).filePath(QStringLiteral("jegyzetek.zip"));
    {
        QFile f(nem_zip);
        if (!f.open(QIODevice::WriteOnly) || f.write("nem zip\n") != 8)
            ++hibak;
    }

    AppBeallitas b = alap(srv, cel);
    QString folytatando = nem_zip;
    b.folytatas_fajl = [&folytatando](QWidget*, const QString&) { return folytatando; };
    App a(std::move(b));
    meret(a);
    belep(a);

    const auto parbeszed = [](const char* nev, const char* gomb) {
        amikor_nyitva<QDialog>([nev, gomb](QDialog* d) {
            if (!d->grab().save(QDir(kimenet).filePath(QString::fromLatin1(nev) + QStringLiteral(".png"))))
                ++hibak;
            if (auto* g = d->findChild<QPushButton*>(QLatin1String(gomb)))
                g->click();
            else
                d->reject();
        });
    };
    parbeszed("19_folytatas_kerdes", "b_megse");
    elem<QPushButton>(&a, "b_zip")->click();
    varj([&] { return elem<QPushButton>(&a, "b_zip")->isEnabled() && !QApplication::activeModalWidget(); });

    parbeszed("20_folytatas_nem_zip", "b_megse");
    elem<QPushButton>(&a, "b_zip_folytat")->click();
    varj([&] { return elem<QPushButton>(&a, "b_zip")->isEnabled() && !QApplication::activeModalWidget(); });

    // The real continuing job up to its folder choice; the abort there leaves the file as it was.
    folytatando = atmeneti;
    elem<QPushButton>(&a, "b_zip_folytat")->click();
    elem<QPushButton>(&a, "b_inditas");
    kep(&a, "21_mappa_valasztas_folytatas");
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "használat: kepernyok MAPPA\n");
        return 2;
    }
    magyar_qt_forditas();
    kimenet = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(kimenet);
    QTemporaryDir tmp;
    const QString zip = tmp.filePath(QStringLiteral("levelek.zip"));
    HttpSzkript srv(webmail);
    elso_ablak(srv, zip);
    masodik_ablak(srv, zip);
    {
        HttpSzkript meretes([](const Keres& r) { return webmail_mint(r, true); });
        gmail_ablak(meretes, zip);
    }
    {
        // A fixed folder: the refusal names the file's path, and the picture must not change.
        QDir ide(QDir::temp().filePath(QStringLiteral("varkonda-kepernyok")));
        ide.removeRecursively();
        QDir().mkpath(ide.path());
        harmadik_ablak(srv, ide.path());
        ide.removeRecursively();
    }
    std::fflush(nullptr);
    // A stand-in job's thread may still be winding down: the pictures are written, nothing waits.
    std::_Exit(hibak ? 1 : 0);
}
