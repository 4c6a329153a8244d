// Pictures of every screen of the window at one size, for comparing the looks before and after a
// change: kepernyok FOLDER writes one PNG per screen there. Meant for a real X server
// (xvfb-run -a -s "-screen 0 1280x1024x24" kepernyok FOLDER; QT_SCALE_FACTOR=1.5 for the
// pictures in docs/kepernyok/150/); needs no network: a scripted
// webmail answers the login and the real ZIP export, stand-in jobs play the rest.
// Drives the window only through its widgets' object names, as a user would.
#include "app/app.h"
#include "bejaras.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"
#include "support/http_szkript.h"
#include "support/modalis.h"
#include "support/teszt_ca.h"
#include "ui/forditas.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;
using namespace varkonda::teszt::bejaras;

namespace {

// Set once in main() from the argument, before the first window; kep() and the dialog pictures
// build their paths from it.
QString kimenet;
// Counts pictures and helper files that could not be written. These let the run go on and end in
// exit code 1, while a missing widget or a wrong title ends it at once with 2.
int hibak = 0;

// Lets the layout and the paint settle, then writes the picture; a state the walk comes to
// again keeps the picture of its first time.
void kep(QWidget* w, const char* nev)
{
    static QSet<QString> kesz;
    if (kesz.contains(QString::fromLatin1(nev)))
        return;
    kesz.insert(QString::fromLatin1(nev));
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
    belepes(a, kep);
    beallitok(a, kep);
    mappa_valasztas(a, kep);
}

// The progress screen with stand-in jobs: running (and the question before closing), finished
// with the contacts, failed, finished with a message missing.
void masodik_ablak(const HttpSzkript& srv, const QString& zip)
{
    AppBeallitas b = alap(srv, zip);
    b.gmail_munka = allapot_munka();
    App a(std::move(b));
    meret(a);
    belep(a);
    folyamat(a, kep, [&] {
        QImage kerdes;
        amikor_nyitva<QMessageBox>([&](QMessageBox* m) {
            kerdes = m->grab().toImage();
            m->reject();
        });
        a.close();
        if (kerdes.isNull() || !kerdes.save(QDir(kimenet).filePath(QStringLiteral("15_kilepes_kerdes.png"))))
            ++hibak;
    });
}

// Writes an archive as an export does (each entry naming its folder and uid); cut: killed before
// its central directory.
void archivum(const QString& ut, const QList<QPair<QByteArray, int>>& levelek, bool csonka, const QDateTime& ido)
{
    {
        // The inner block destroys the writer before the file is opened again below. Entries get
        // names such as "INBOX/12.eml".
        ZipIro z(fajl_kimenet(ut));
        for (const auto& [mappa, uid] : levelek) {
            const QByteArray t = "Subject: " + QByteArray::number(uid) + "\r\n\r\nlevel\r\n";
            z.hozzaad(QStringLiteral("%1/%2.eml").arg(QString::fromUtf8(mappa)).arg(uid), t,
                      azonosito(mappa, QByteArray::number(uid), t), ido);
        }
        z.zar();
    }
    QFile f(ut);
    // The order matters: the cut position is read while the archive is still whole, and the time
    // is set last, because resizing would change it. Setting it needs the open file.
    if (!f.open(QIODevice::ReadWrite) || (csonka && !f.resize(qint64(zip_olvas(ut).vege))) ||
        !f.setFileTime(ido, QFileDevice::FileModificationTime)) {
        std::fprintf(stderr, "nem sikerült: %s\n", qPrintable(ut));
        std::exit(2);
    }
}

// Continuing a stopped export: the offer of two archives beside the chosen path, the refusal of
// a file that is no ZIP, and the folder choice of the real continuing job.
void harmadik_ablak(const HttpSzkript& srv, const QString& mappa)
{
    // The chosen target itself is not created here; only the two partial archives lie beside it.
    const QString cel = QDir(mappa).filePath(QStringLiteral("citromail_levelek.zip"));
    QList<QPair<QByteArray, int>> inbox;
    for (int i = 12; i >= 1; --i)
        inbox.append({"INBOX", i});
    const QString atmeneti = cel + QStringLiteral(".reszleges-q7Rk2L");
    // Holds 14 of the webmail's 17 messages: all 12 of INBOX and Sent 5 and 4, leaving Sent 3, 2
    // and 1 to fetch. Fixed times keep what is shown of them equal between runs.
    archivum(atmeneti, inbox + QList<QPair<QByteArray, int>>{{"Sent", 5}, {"Sent", 4}}, true,
             QDateTime(QDate(2026, 3, 14), QTime(21, 47)));
    // A complete archive with only the first five entries, INBOX 12 down to 8, and an earlier time
    // than the cut one.
    archivum(QDir(mappa).filePath(QStringLiteral("citromail_levelek (részleges 2026-03-12 18-05).zip")),
             inbox.mid(0, 5), false, QDateTime(QDate(2026, 3, 12), QTime(18, 5)));
    const QString nem_zip = QDir(mappa).filePath(QStringLiteral("jegyzetek.zip"));
    {
        QFile f(nem_zip);
        if (!f.open(QIODevice::WriteOnly) || f.write("nem zip\n") != 8)
            ++hibak;
    }

    AppBeallitas b = alap(srv, cel);
    // The hook reads this variable by reference at each call, so changing it later switches the
    // file picked. It must outlive the window.
    QString folytatando = nem_zip;
    b.folytatas_fajl = [&folytatando](QWidget*, const QString&) { return folytatando; };
    App a(std::move(b));
    meret(a);
    belep(a);

    // Arms a handler for the next dialog, so it has to be called before the click that opens one.
    // The handler runs later and keeps only the two pointers, which is why string literals are
    // passed. Without the named button the dialog is rejected, so that it cannot block the run.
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
    // Both conditions are needed before the next click: the dialog gone and the choice screen
    // taking input again.
    varj([&] { return elem<QPushButton>(&a, "b_zip")->isEnabled() && !QApplication::activeModalWidget(); });

    parbeszed("20_folytatas_nem_zip", "b_megse");
    elem<QPushButton>(&a, "b_zip_folytat")->click();
    varj([&] { return elem<QPushButton>(&a, "b_zip")->isEnabled() && !QApplication::activeModalWidget(); });

    // The real continuing job up to its folder choice; the abort there leaves the file as it was.
    folytatando = atmeneti;
    // No dialog handler is armed this time: a usable archive leads straight to the folder choice.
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
    try {
        elso_ablak(srv, zip);
        masodik_ablak(srv, zip);
        {
            HttpSzkript meretes(meretes_webmail);
            GmailHelyett gmail;
            App a(gmail.beallitas(meretes, zip));
            meret(a);
            belep(a);
            gmail_mappa_valasztas(a, kep);
        }
        // A fixed folder: the refusal names the file's path, and the picture must not change.
        QDir ide(QDir::temp().filePath(QStringLiteral("varkonda-kepernyok")));
        ide.removeRecursively();
        QDir().mkpath(ide.path());
        harmadik_ablak(srv, ide.path());
        ide.removeRecursively();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
    std::fflush(nullptr);
    // A stand-in job's thread may still be winding down: the pictures are written, nothing waits.
    std::_Exit(hibak ? 1 : 0);
}
