// The main window: header band, content area, footer; its operations build the screens.
#pragma once

#include "app/folytatas.h"
#include "app/vezerlo.h"
#include "ui/program_adatok.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QCloseEvent;
class QFrame;

namespace varkonda {

// What the window talks to and how it reaches the desktop: the controller's settings, and the
// browser and the modal dialogs. The program uses the defaults; tests replace them.
struct AppBeallitas : VezerloBeallitas {
    std::function<void(const QUrl&)> bongeszo;                          // default: QDesktopServices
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
    // The final box of a ZIP export that stopped early: true when the user continues it
    // ("Folytatás"); default: a message box (or uzenet_doboz, when set, that offers nothing).
    std::function<bool(QWidget* szulo, bool hiba, const QString& cim, const QString& szoveg)> reszleges_doboz;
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

protected:
    // Closing while a job runs asks first, then lets the job close its archive or log out.
    void closeEvent(QCloseEvent* e) override;

private:
    void mutat(Kepernyo* k);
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
    void reszleges_doboz(bool hiba, const QString& cim, const QString& szoveg, const QString& ut);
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
