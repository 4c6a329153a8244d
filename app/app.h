// The main window: header band, content area, footer; its operations build the screens.
#pragma once

#include "jobs/munka_gmail.h"
#include "jobs/uzenet.h"
#include "ui/ido.h"
#include "webmail/citromail_kliens.h"
#include "webmail/ebrentarto.h"

#include <QElapsedTimer>

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;

namespace varkonda {

inline constexpr char VERZIO[] = "1.1";
inline constexpr char VERZIO_DATUM[] = "2026-07-24";
inline constexpr char KESZITO[] = "VELDURA";
inline constexpr char SZIN_HATTER[] = "#f7f7fb";
inline constexpr char SZIN_FEJ[] = "#2d6cdf";
inline constexpr char KETLEPCSOS_URL[] = "https://myaccount.google.com/signinoptions/two-step-verification";
inline constexpr char APPJELSZO_URL[] = "https://myaccount.google.com/apppasswords";
inline constexpr char TAMOGATAS_URL[] = "https://ko-fi.com/veldura";

// What the window talks to and how it reaches the desktop. The program uses the defaults;
// tests replace the addresses, the browser and the modal dialogs.
struct AppBeallitas {
    KliensBeallitas kliens;
    GmailBeallitas gmail;
    std::function<void(const QUrl&)> bongeszo;                       // default: QDesktopServices
    std::function<QString(QWidget* szulo, const QString& alap)> mentes; // default: save dialog
    // Where the contacts go after a Gmail import; default: a save dialog for the vCard file.
    std::function<QString(QWidget* szulo, const QString& alap)> nevjegy_mentes;
    std::function<void(QWidget* szulo, bool hiba, const QString& cim, const QString& szoveg)>
        uzenet_doboz;                                                // default: QMessageBox
    QByteArray qr_png_b64;                                           // empty: QR_B64
    // Stand-ins for the two jobs, for tests of the screens; empty: munka_zip and munka_gmail.
    std::function<void(CitromailKliens&, const QString& cel, UzenetSor&, const Esemeny&)> zip_munka;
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

class App : public QMainWindow {
    Q_OBJECT
public:
    explicit App(AppBeallitas beallitas = {});
    ~App() override;

    void tamogatas_ablak();
    void _tisztit();
    void _cim(const QString& szoveg, const QString& alcim = {});
    void kepernyo_belepes();
    void teny_belepes();
    void _varj_belepes();
    void kepernyo_valasztas();
    void kepernyo_zip();
    void kepernyo_gmail_info();
    void kepernyo_gmail_futtat();
    void kepernyo_imap_beallitas();
    void kepernyo_imap_futtat();
    void _folyamat_ui();
    void _megszakit();
    void _log(const QString& sor);
    void _varj_folyamat();
    // The final screen's offer to save the contacts that the job handed over.
    void _nevjegy_gomb();
    void _nevjegyek_ment();

    // The job-start sequence: progress screen, cleared abort flag, one background worker.
    // kilepes_kerdes: what closing the window asks while this job runs.
    void _munka_indit(const QString& cim, const QString& alcim, const QString& kilepes_kerdes,
                      std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)> munka);
    static const QString KILEPES_ZIP, KILEPES_GMAIL;
    bool _munka_fut() const;

    // The webmail session is kept alive whenever a user is signed in and no job runs.
    void _ebren(bool be);

    // For the whole run.
    std::shared_ptr<CitromailKliens> kliens;
    std::shared_ptr<UzenetSor> q;
    std::shared_ptr<Esemeny> leallit;
    std::shared_ptr<std::atomic<bool>> worker; // set once the job's thread has finished
    QFrame* tartalom = nullptr;
    QPushButton* b_tamogatas = nullptr;
    std::shared_ptr<QPixmap> _qr_ref;
    const AppBeallitas beallitas;

    // Login screen.
    QPointer<QLineEdit> e_user;
    QPointer<QLineEdit> e_pass;
    QPointer<QCheckBox> mutat;
    QPointer<QPushButton> b_belep;
    QPointer<QLabel> allapot;
    bool _belepes_fut = false;

    // Gmail setup screen.
    QPointer<QLineEdit> e_gmail;
    QPointer<QLineEdit> e_appjelszo;
    QPointer<QLabel> allapot2;

    // Setup screen of another mailbox.
    QPointer<QLineEdit> e_imap_host, e_imap_port, e_imap_user, e_imap_jelszo;
    QPointer<QComboBox> imap_tls;
    QPointer<QPushButton> b_imap_indit;
    QPointer<QLabel> allapot3;

    // Progress screen.
    QPointer<QProgressBar> pb;
    QPointer<QLabel> p_szazalek;
    QPointer<QPlainTextEdit> log;
    QPointer<QPushButton> b_megszakit;
    std::optional<qint64> _maxdb;
    int _folyamat_gen = 0; // a poll of an earlier progress screen recognises itself as stale
    QElapsedTimer _munka_ora;   // since the job started
    qint64 _atvitel_kezdete = -1; // ms at "max"
    HatralevoIdo _hatralevo;
    QString _kilepes_kerdes;
    QByteArray _nevjegyek; // the vCard file a Gmail import brought, until the user saves it
    qint64 _nevjegy_db = 0;
    QPointer<QPushButton> b_nevjegyek;

    // The folder choice between the mapping and the transfer (ui/mappa_valasztas.cpp): a new
    // chooser for every job start, which the job fills and the screen answers.
    std::shared_ptr<MappaValaszto> _uj_valaszto();
    void _mappa_valasztas();
    void _mappa_valasztas_vege();
    std::shared_ptr<MappaValaszto> _valaszto;
    QPointer<QFrame> valasztas_panel;

    // Keep-alive and the way out.
    std::unique_ptr<EbrenTarto> ebren;
    bool _ebren_kell = false;
    bool _kilephet = false;   // the job has finished or the wait is over: closing goes through
    bool _bezarul = false;    // closing waits for the aborted job

    // The browser and the modal boxes, through the injectable hooks.
    void bongeszo_nyit(const QUrl& url);
    void uzenet_doboz(bool hiba, const QString& cim, const QString& szoveg);
    bool kerdes(const QString& szoveg);

protected:
    // Closing while a job runs asks first, then lets the job close its archive or log out.
    void closeEvent(QCloseEvent* e) override;

private:
    void _bezaras_var();
    QElapsedTimer _bezaras_ora;
    QString _zaro_lepes; // the job's closing step last logged while the window waits for it
};

// Fonts: "Segoe UI" and "Consolas" fall back to installed families of similar metrics.
void betuk_beallitasa();

} // namespace varkonda
