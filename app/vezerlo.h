// The window's controller: owns the webmail client, the keep-alive and the running job, and
// knows which of its states the program is in. No widgets: the window asks it for things and
// follows its signals.
#pragma once

#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"
#include "webmail/ebrentarto.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace varkonda {

class Kapu;

class Vezerlo : public QObject {
    Q_OBJECT
  public:
    enum class Allapot {
        Kijelentkezve, // nobody is signed in; the client holds no session and no password
        Belepes,       // the login runs
        Bejelentkezve, // signed in, no job: the keep-alive runs
        MunkaFut,      // a job's thread has the client
        Bezarul,       // the window waits for the aborted job before it closes
    };
    using Munka = std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)>;

    // bezaras_varakozas_ms: how long closing waits for an aborted job that has not begun its
    // closing step.
    Vezerlo(KliensBeallitas kliens, std::chrono::milliseconds ebren_idokoz, int bezaras_varakozas_ms,
            QObject* szulo = nullptr);
    ~Vezerlo() override;

    Allapot allapot() const { return _allapot; }
    QString host() const;
    QString email_cim() const;
    // For the keep-alive's tests: how long the webmail keeps an idle session, what was sent.
    int elettartam_s() const;
    const EbrenTarto& ebren() const { return *_ebren; }

    // Signs in on a thread of its own; belepesVege tells the outcome.
    void belepes(const QString& user, const QString& jelszo);
    // Back at the login: the session and the password are forgotten.
    void kijelentkezes();
    // Starts the job on a thread of its own; its messages come as uzenetek, its end as munkaVege.
    // kilepes_kerdes: what closing the window asks while it runs.
    void munka_indit(Munka munka, const QString& kilepes_kerdes);
    // The job stops at its next abort test.
    void megszakit();
    // The job's thread has not ended yet (while running, and while closing waits for it).
    bool munka_fut() const { return szal_fut; }

    // Closing the window: true when it may close now. While a job runs, asks kerdes first; a
    // yes aborts the job and waits for it (bezarasIndul), and bezarhato tells when the wait is
    // over.
    bool bezarhat(const std::function<bool(const QString&)>& kerdes);

  signals:
    void belepesVege(bool ok, const QString& szoveg);
    // What the job posted since the last batch, in order.
    void uzenetek(const std::vector<varkonda::Uzenet>& u);
    // The job's closing step began while the window waits for it to close.
    void zaroLepes(const QString& miert);
    // The job's thread has ended; every message it posted has come before this.
    void munkaVege();
    void bezarasIndul();
    void bezarhato();

  private:
    void allapotba(Allapot uj);
    void urit();
    void szal_vege();
    void hatarido();

    KliensBeallitas kliens_beallitas;
    std::chrono::milliseconds ebren_idokoz;
    int bezaras_varakozas_ms;
    Allapot _allapot = Allapot::Kijelentkezve;
    std::shared_ptr<CitromailKliens> kliens;
    std::unique_ptr<EbrenTarto> _ebren;

    // The running job's: a new queue and abort flag for every job, so nothing of an earlier
    // one reaches a later one.
    std::shared_ptr<UzenetSor> q;
    std::shared_ptr<Esemeny> leallit;
    std::unique_ptr<Kapu> kapu;
    QString kilepes_kerdes;
    QString zaro_lepes; // the closing step last told
    bool szal_fut = false;
    bool kilephet = false; // the job has ended or the wait is over: closing goes through
};

} // namespace varkonda
