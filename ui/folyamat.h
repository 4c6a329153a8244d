// The progress screen: the bar, the line under it, the log with the button that saves it, and
// the button that aborts the job or, once it has ended, leads back. Follows the job's messages
// as the window hands them over.
#pragma once

#include "atvitel/mappa_valaszto.h"
#include "ui/ablak_jelzes.h"
#include "ui/ido.h"
#include "ui/kepernyo.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace varkonda {

class MappaValasztas;

class FolyamatKepernyo : public Kepernyo {
    Q_OBJECT
public:
    // zipben: for an archive that is continued, the messages it holds per folder id, which the
    // folder choice shows.
    FolyamatKepernyo(const QString& cim, const QString& alcim, const QHash<QString, qint64>& zipben = {},
                     QWidget* szulo = nullptr);

    // Tells the taskbar's state as the screen stands, whatever was told before (for a window
    // that has just joined talcaValtozott).
    void talca_ujra();

    // The target's daily cap, which the folder choice turns into days (Gmail); none by default.
    void napi_keret(qint64 bajt) { keret = bajt; }

    // A batch of the job's messages, as they came.
    void uzenetek(const std::vector<Uzenet>& u);
    // The job's folders wait for the user's choice; the answer is mappakValasztva.
    void mappa_valasztas(const std::vector<AjanlottMappa>& mappak);
    // The job's thread has ended.
    void vege();
    // Closing the window waits for the job, and for this step of it.
    void bezarul();
    void zaro_lepes(const QString& miert);
    void naplo(const QString& sor);

    // The whole log as the box shows it.
    QString naplo_szoveg() const;

    // The archive's folder can be opened ("Mappa megnyitása"): once an export has written it.
    void mappa_gomb();
    // The guide to opening the archive ("Hogyan nyisd meg?"), beside it.
    void sugo_gomb();

    // The contacts that the job handed over, for the user to save.
    const QByteArray& nevjegyek() const { return nevjegyek_; }
    qint64 nevjegy_db() const { return nevjegy_db_; }

signals:
    // What the taskbar button should show now; told on every change.
    void talcaValtozott(varkonda::TalcaAllapot allapot, qint64 kesz, qint64 osszes);
    // The job has ended or waits for the user: the window should be looked at.
    void figyelemKert();
    void megszakitKert();
    // "Újra most" while the job waits for the webmail.
    void ujraMostKert();
    // One flag per offered folder.
    void mappakValasztva(const std::vector<bool>& be);
    // The job has ended and the user goes back to the choice.
    void visszaKert();
    void nevjegyMentesKert();
    void mappaMegnyitasKert();
    void sugoKert();
    void naploMentesKert();
    // The box that tells the end of the job.
    void dobozKert(bool hiba, const QString& cim, const QString& szoveg);
    // The end of a job that lacks messages or the address book: a box of its own, which offers
    // to save the log that names them.
    void hianyosDobozKert(const QString& cim, const QString& szoveg);
    // The end of a ZIP export that stopped early and left the partial archive ut: a box of its
    // own, which offers to continue it at once. Told once the job's thread has ended, so that
    // the continuation can start.
    void reszlegesDobozKert(bool hiba, const QString& cim, const QString& szoveg, const QString& ut);

private:
    // False once the message has ended the job's screen.
    bool uzenet(const Uzenet& u, qint64& utolso_kesz);
    void megszakit();
    void mappa_valasztas_vege();
    void veget_ert(const QString& felirat);
    // The final message or the thread's end; false when the screen has ended already.
    bool fut() const;
    void megallit();
    void nevjegy_gomb();
    // Tells the taskbar's state when it differs from what was told last.
    void talca(TalcaAllapot a, qint64 kesz = 0, qint64 osszes = 0);
    // The state of a job that runs: paused while it waits, the bar once the total is known.
    void talca_fut();

    QProgressBar* pb;
    QLabel* p_szazalek;
    QPlainTextEdit* log;
    QPushButton* b_naplo;
    QPushButton* b_megszakit;
    QPushButton* b_ujra_most;
    QPointer<MappaValasztas> valasztas_panel;
    QHash<QString, qint64> zipben;
    std::optional<qint64> keret;
    bool varakozik = false; // the last message was a wait ("Várakozás: ...")
    struct {
        TalcaAllapot allapot = TalcaAllapot::Nincs;
        qint64 kesz = -1, osszes = -1;
    } talca_;

    std::optional<qint64> maxdb;
    QElapsedTimer munka_ora;     // since the job started
    qint64 atvitel_kezdete = -1; // ms at "max"
    HatralevoIdo hatralevo;
    QByteArray nevjegyek_;
    qint64 nevjegy_db_ = 0;
    // The partial archive the job left, with the text that told it; the box waits for the
    // thread's end.
    QString folytathato, folytathato_szoveg;
    bool folytathato_hiba = false;
    void reszleges_doboz();

    // Where the screen stands; the one button's text and whether it can be pressed follow it.
    enum class Allapot {
        Fut,         // "Megszakítás" aborts the job
        Megszakitas, // the abort was asked for; the job has not ended yet
        Bezarul,     // the window closes once the job has ended
        Vegzett,     // the final message came; the thread is still ending
        VisszaVar,   // the user asked to go back before the thread had ended
        Lezarult,    // the job and its thread have ended: the button leads back
    };
    Allapot allapot = Allapot::Fut;
};

} // namespace varkonda
