// The main window: header band, content area, footer; its operations build the screens.
#pragma once

#include "app/folytatas.h"
#include "jobs/imap_cel.h"
#include "jobs/mappa_valaszto.h"
#include "jobs/munka_gmail.h"
#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QCloseEvent;
class QFrame;

namespace varkonda {

inline constexpr char VERZIO[] = "1.1";
inline constexpr char VERZIO_DATUM[] = "2026-07-24";
inline constexpr char KESZITO[] = "VELDURA";
inline constexpr char KETLEPCSOS_URL[] = "https://myaccount.google.com/signinoptions/two-step-verification";
inline constexpr char APPJELSZO_URL[] = "https://myaccount.google.com/apppasswords";
inline constexpr char TAMOGATAS_URL[] = "https://ko-fi.com/veldura";

// What the window talks to and how it reaches the desktop. The program uses the defaults;
// tests replace the addresses, the browser and the modal dialogs.
struct AppBeallitas {
    KliensBeallitas kliens;
    GmailBeallitas gmail;
    // The sign-in with the Google account in the browser: offered when the build names a client
    // id (tests give the testbed's provider); the trust store and time-outs of its requests.
    OAuthSzolgaltato google = google_szolgaltato();
    // The same for Outlook.com and Microsoft 365 on the other mailbox's screen.
    OAuthSzolgaltato microsoft = microsoft_szolgaltato();
    OAuthBeallitas oauth;
    std::function<void(const QUrl&)> bongeszo;                       // default: QDesktopServices
    std::function<QString(QWidget* szulo, const QString& alap)> mentes; // default: save dialog
    // Where the contacts go after a Gmail import; default: a save dialog for the vCard file.
    std::function<QString(QWidget* szulo, const QString& alap)> nevjegy_mentes;
    // Where the progress screen's log goes; default: a save dialog for a text file.
    std::function<QString(QWidget* szulo, const QString& alap)> naplo_mentes;
    std::function<void(QWidget* szulo, bool hiba, const QString& cim, const QString& szoveg)>
        uzenet_doboz;                                                // default: QMessageBox
    QByteArray qr_png_b64;                                           // empty: QR_B64
    // Stand-ins for the two jobs, for tests of the screens; empty: munka_zip and munka_gmail.
    std::function<void(CitromailKliens&, const QString& cel, UzenetSor&, const Esemeny&)> zip_munka;
    // The file "Félbehagyott mentés folytatása…" continues; default: an open dialog.
    std::function<QString(QWidget* szulo, const QString& alap)> folytatas_fajl;
    // A stand-in for the continuing export, for tests of the screens; empty: munka_zip_folytat.
    std::function<void(CitromailKliens&, const QString& meglevo, UzenetSor&, const Esemeny&)> zip_folytat_munka;
    std::function<void(CitromailKliens&, const QString& cim, const QString& jelszo, UzenetSor&, const Esemeny&)>
        gmail_munka;
    // The copy into another mailbox: its trust store and time-outs, and a stand-in job for tests.
    ImapCelBeallitas imap;
    std::function<void(CitromailKliens&, const ImapCelBeallitas&, const QString& felh, const QString& jelszo,
                       UzenetSor&, const Esemeny&)>
        imap_munka;
    // The question before closing the window while a job runs; default: a message box.
    std::function<bool(QWidget* szulo, const QString& szoveg)> kerdes;
    // Keep-alive interval; zero: from the session lifetime the webmail announced.
    std::chrono::milliseconds ebren_idokoz{0};
    // How long closing the window waits for an aborted job that has nothing to finish: once the
    // job has begun a step that must not be cut off (the archive, the logout), closing waits
    // for it without a limit.
    int bezaras_varakozas_ms = 10000;
};

// The save dialog of the ZIP destination: the chosen path, or empty when cancelled.
QString mentes_parbeszed(QWidget* szulo, const QString& alap);

// The save dialog of the contacts' vCard file: the chosen path, or empty when cancelled.
QString nevjegy_parbeszed(QWidget* szulo, const QString& alap);

// The save dialog of the log's text file: the chosen path, or empty when cancelled.
QString naplo_parbeszed(QWidget* szulo, const QString& alap);

class FolyamatKepernyo;
class Kepernyo;
class Vezerlo;

// The window keeps the header band, the content area and the footer; the screens come and go
// in the content area, built anew on every visit. The controller (app/vezerlo.h) does the work.
class App : public QMainWindow {
    Q_OBJECT
public:
    explicit App(AppBeallitas beallitas = {});
    ~App() override;

    // The screens, as the window's ways lead to them.
    void kepernyo_belepes();
    void kepernyo_valasztas();
    // The save dialog, then the export; or, where the chosen path or the files beside it hold
    // an archive that a stopped export left, the offer to continue it.
    void kepernyo_zip();
    // The archive to continue, chosen in an open dialog, read, then continued or refused.
    void kepernyo_zip_folytat();
    void kepernyo_gmail_info();
    void kepernyo_imap_beallitas();
    void tamogatas_ablak();

    // What closing the window asks while each kind of job runs.
    static const QString KILEPES_ZIP, KILEPES_GMAIL, KILEPES_IMAP;

protected:
    // Closing while a job runs asks first, then lets the job close its archive or log out.
    void closeEvent(QCloseEvent* e) override;

private:
    void mutat(Kepernyo* k);
    // The progress screen, then the job on the controller's worker. zipben: for a continued
    // archive, the messages it holds per folder id, which the folder choice shows.
    void munka_indit(const QString& cim, const QString& kilepes_kerdes, std::shared_ptr<MappaValaszto> valaszto,
                     std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)> munka,
                     const QHash<QString, qint64>& zipben = {});
    void zip_indit(const QString& cel);
    void zip_folytat_indit(const FolytathatoMentes& m);
    // Reads on a worker while the choice screen says so; kesz runs on this thread with the
    // result, unless the window or the screen has gone by then.
    template <class T> void olvas_hatterben(std::function<T()> munka, std::function<void(T)> kesz);
    void nevjegyek_ment(FolyamatKepernyo* k);
    void naplo_ment(FolyamatKepernyo* k);
    void hianyos_doboz(FolyamatKepernyo* k, const QString& cim, const QString& szoveg);
    void bongeszo_nyit(const QUrl& url);
    void uzenet_doboz(bool hiba, const QString& cim, const QString& szoveg);
    bool kerdes(const QString& szoveg);

    const AppBeallitas beallitas;
    Vezerlo* vezerlo;
    QFrame* tartalom;
    QPointer<Kepernyo> kepernyo;
};

// Fonts: "Segoe UI" and "Consolas" fall back to installed families of similar metrics.
void betuk_beallitasa();

} // namespace varkonda
