// The main window: header band, content area, footer; its operations build the screens.
#pragma once

#include "vezerles/folytatas.h"
#include "vezerles/vezerlo.h"
#include "ui/ablak_jelzes.h"
#include "ui/gmail_info.h"
#include "ui/imap_beallitas.h"
#include "ui/mappa_valasztas.h"
#include "ui/program_adatok.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QCloseEvent;
class QFrame;
class QScrollArea;

namespace varkonda {

// What the window talks to and how it reaches the desktop: the controller's settings, and the
// browser and the modal dialogs. The program uses the defaults; tests replace them.
struct AppBeallitas : VezerloBeallitas {
    // Opens a page in the browser; false when none could be started. Default: QDesktopServices.
    std::function<bool(const QUrl&)> bongeszo;
    std::function<QString(QWidget* szulo, const QString& alap)> mentes; // default: save dialog
    // Where the contacts go after a Gmail import; default: a save dialog for the vCard file.
    std::function<QString(QWidget* szulo, const QString& alap)> nevjegy_mentes;
    // Where the progress screen's log goes; default: a save dialog for a text file.
    std::function<QString(QWidget* szulo, const QString& alap)> naplo_mentes;
    std::function<void(QWidget* szulo, bool hiba, const QString& cim, const QString& szoveg)>
        uzenet_doboz;      // default: QMessageBox
    QByteArray qr_png_b64; // empty: QR_B64
    // The file "Félbehagyott mentés folytatása…" continues; default: an open dialog.
    std::function<QString(QWidget* szulo, const QString& alap)> folytatas_fajl;
    // The question before closing the window while a job runs; default: a message box.
    std::function<bool(QWidget* szulo, const QString& szoveg)> kerdes;
    // Shows the archive in its folder ("Mappa megnyitása"); default: Windows' Explorer with the
    // file selected, elsewhere the folder through the desktop.
    std::function<void(const QString& fajl)> mappa_nyit;
    // The archive "Van már ZIP-mentésem…" copies into a mailbox; default: an open dialog.
    std::function<QString(QWidget* szulo, const QString& alap)> archivum_fajl;
    // The final box of an export that got to its end, with the offer to copy the archive into
    // a mailbox: true when the user takes it. Default: a message box with that button (or
    // uzenet_doboz, without the offer, where a test set only that).
    std::function<bool(QWidget* szulo, const QString& szoveg)> archivum_ajanlat;
    // The final box of a ZIP export that stopped early: true when the user continues it
    // ("Folytatás"); default: a message box (or uzenet_doboz, when set, that offers nothing).
    std::function<bool(QWidget* szulo, bool hiba, const QString& cim, const QString& szoveg)> reszleges_doboz;
    // The taskbar button and the request for attention; empty: the desktop's own
    // (rendszer_jelzes).
    std::shared_ptr<AblakJelzes> jelzes;
    // What Gmail takes in a day, which the folder choice turns into days; tests give less.
    qint64 gmail_napi_keret = GMAIL_NAPI_KERET;
};

// The save dialog of the ZIP destination: the chosen path, or empty when cancelled.
QString mentes_parbeszed(QWidget* szulo, const QString& alap);

// The save dialog of the contacts' vCard file: the chosen path, or empty when cancelled.
QString nevjegy_parbeszed(QWidget* szulo, const QString& alap);

// The save dialog of the log's text file: the chosen path, or empty when cancelled.
QString naplo_parbeszed(QWidget* szulo, const QString& alap);

// The open dialog of an archive to copy into a mailbox: the chosen path, or empty when cancelled.
QString archivum_parbeszed(QWidget* szulo, const QString& alap);

class FolyamatKepernyo;
class Kepernyo;
class Vezerlo;

// The window keeps the header band, the content area and the footer; the screens come and go
// in the content area, built anew on every visit. The controller (vezerles/vezerlo.h) does the work.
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
    // "Van már ZIP-mentésem…": the archive picked, then the mailbox cards with it as the source.
    void kepernyo_archivum();
    void tamogatas_ablak();
    // The short guide: opening the archive, Gmail, the app password.
    void sugo_ablak();

protected:
    // Closing while a job runs asks first, then lets the job close its archive or log out.
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void mutat(Kepernyo* k);
    // The window grows to what the screen in it says, as far as the desktop has room.
    void meretez();
    // The progress screen of the job the controller has started.
    void kepernyo_folyamat(const MunkaKeres& keres);
    void zip_indit(const QString& cel);
    void zip_folytat_indit(const FolytathatoMentes& m, const std::optional<QStringList>& kihagyott = std::nullopt);
    // The partial archive an early end left, continued at once with the same folder choice.
    void reszleges_folytat(const QString& ut);
    // The archive at ut cannot be continued, for the reason ok: the box that says so and offers
    // another file or a new export.
    void folytatas_elutasitva(const QString& ut, const QString& ok);
    // Reads on a worker while the choice screen says so; kesz runs on this thread with the
    // result, unless the window or the screen has gone by then.
    template <class T> void olvas_hatterben(std::function<T()> munka, std::function<void(T)> kesz);
    void nevjegyek_ment(FolyamatKepernyo* k);
    void naplo_ment(FolyamatKepernyo* k);
    void hianyos_doboz(FolyamatKepernyo* k, const QString& cim, const QString& szoveg);
    bool bongeszo_nyit(const QUrl& url);
    // The sign-in's consent page to the browser; where none opens, its address to copy.
    void belepes_oldal(const QUrl& url);
    void reszleges_doboz(bool hiba, const QString& cim, const QString& szoveg, const QString& ut);
    void uzenet_doboz(bool hiba, const QString& cim, const QString& szoveg);
    // The final box of an export that got to its end, with the offer to copy its archive.
    void zip_kesz_doboz(const MunkaKeres& keres, const QString& cim, const QString& szoveg);
    bool kerdes(const QString& szoveg);
    void mappa_nyit(const QString& fajl);
    // Where a file dialog starts: the folder used last in this run, else the Desktop or home.
    QString kezdo_mappa() const;
    void mappat_jegyez(const QString& fajl);

    const AppBeallitas beallitas;
    Vezerlo* vezerlo;
    // Shared with the connections of the progress screens, which may outlive this member.
    std::shared_ptr<AblakJelzes> jelzes;
    QFrame* tartalom;
    QScrollArea* gorgeto;
    bool meretezes_var = false;
    int meretezes_kor = 0; // growths in a row for one change of the screen
    QPointer<Kepernyo> kepernyo;
    // What the user typed on the setup screens, back on the next visit; forgotten at sign-out.
    GmailKepernyo::Mezok gmail_beirt;
    ImapKepernyo::Mezok imap_beirt;
    bool imap_beirva = false;
    // The last run's target refused the name or the password (its text): "Vissza" leads to
    // its setup screen, with the password cleared.
    QString cel_elutasitas;
    QString utolso_mappa; // the folder of the file last chosen in a dialog
    // The archive the mailbox cards copy from; empty: the webmail's account.
    QString archivum;
    bool archivum_belepes_nelkul = false; // picked on the login screen: back leads there
};

// Fonts: "Segoe UI" and "Consolas" fall back to installed families of similar metrics.
void betuk_beallitasa();

} // namespace varkonda
