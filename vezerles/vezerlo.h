// The window's controller: owns the webmail client, the keep-alive, the sign-in at the target,
// and the running job with its abort and its folder choice, and knows which of its states the
// program is in. QtCore only: the window tells it what the user asked for and follows its
// signals.
#pragma once

#include "atvitel/imap_cel.h"
#include "atvitel/mappa_valaszto.h"
#include "atvitel/munka_gmail.h"
#include "imap/oauth.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"
#include "webmail/ebrentarto.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varkonda {

class Kapu;

// How work done on a thread for the window ended, in one shape for every such work: done,
// failed with the text for the user, or cancelled by the user (there is nothing to tell).
struct Kimenetel {
    enum class Mod { Kesz, Hiba, Megszakitva };
    Mod mod = Mod::Kesz;
    QString hiba; // Hiba: the text for the user
    // Hiba: the server refused the name or the password, as against a connection that failed:
    // the screen asks for the password again and keeps the rest.
    bool elutasitva = false;

    static Kimenetel kesz() { return {Mod::Kesz, {}}; }
    static Kimenetel hibas(const QString& szoveg, bool elutasitva = false) { return {Mod::Hiba, szoveg, elutasitva}; }
    static Kimenetel megszakitva() { return {Mod::Megszakitva, {}}; }
    bool sikeres() const { return mod == Mod::Kesz; }
};

// The server of the other mailbox as the user named it.
struct ImapSzerver {
    QString host;
    quint16 port = 993;
    ImapTls tls = ImapTls::Implicit;
};

// What the user asked for, in plain terms: which target, where, and signed in how.
struct MunkaKeres {
    enum class Cel { Zip, ZipFolytatas, Gmail, Imap };
    // Jelszo: the target takes the password (or needs none); Szolgaltato: the user signs in at
    // the provider's own page (Google for Gmail, Microsoft for the other mailbox) first.
    enum class Belepes { Jelszo, Szolgaltato };

    Cel cel = Cel::Zip;
    QString ut;     // Zip: the file to write; ZipFolytatas: the archive to continue
    QString fiok;   // Gmail: the address; Imap: the user name
    QString jelszo; // with Belepes::Jelszo
    Belepes belepes = Belepes::Jelszo;
    ImapSzerver szerver; // Imap
    // ZipFolytatas: the messages the archive held per folder id when it was offered, which the
    // folder choice shows.
    QHash<QString, qint64> zipben;
    // Gmail, Imap: the archive the messages come from instead of the webmail (no sign-in there
    // is needed); empty: the webmail's account.
    QString archivum;
    // ZipFolytatas right after the run it continues: the folder ids that run left out. The
    // folder choice is then answered the same way without asking (a folder that came since is
    // chosen).
    std::optional<QStringList> kihagyott;
};

// The addresses and trust stores of every peer, the time-outs, and stand-ins for the jobs in
// tests of the screens. The program uses the defaults.
struct VezerloBeallitas {
    KliensBeallitas kliens;
    GmailBeallitas gmail;
    // The sign-in with the Google account in the browser: offered when the build names a client
    // id (tests give the testbed's provider); the trust store and time-outs of its requests.
    OAuthSzolgaltato google = google_szolgaltato();
    // The same for Outlook.com and Microsoft 365 on the other mailbox's screen.
    OAuthSzolgaltato microsoft = microsoft_szolgaltato();
    OAuthBeallitas oauth;
    // The copy into another mailbox: its trust store and time-outs.
    ImapCelBeallitas imap;
    // Stand-ins for the jobs, for tests of the screens; empty: the program's own jobs.
    std::function<void(CitromailKliens&, const QString& cel, UzenetSor&, const Esemeny&)> zip_munka;
    std::function<void(CitromailKliens&, const QString& meglevo, UzenetSor&, const Esemeny&)> zip_folytat_munka;
    std::function<void(CitromailKliens&, const QString& cim, const QString& jelszo, UzenetSor&, const Esemeny&)>
        gmail_munka;
    std::function<void(CitromailKliens&, const ImapCelBeallitas&, const QString& felh, const QString& jelszo,
                       UzenetSor&, const Esemeny&)>
        imap_munka;
    // Keep-alive interval; zero: from the session lifetime the webmail announced.
    std::chrono::milliseconds ebren_idokoz{0};
    // How long closing the window waits for an aborted job that has nothing to finish: once the
    // job has begun a step that must not be cut off (the archive, the logout), closing waits
    // for it without a limit.
    int bezaras_varakozas_ms = 10000;
};

class Vezerlo : public QObject {
    Q_OBJECT
public:
    enum class Allapot {
        Kijelentkezve, // nobody is signed in; the client holds no session and no password
        Belepes,       // the login runs
        Bejelentkezve, // signed in, no job: the keep-alive runs
        CelBelepes,    // the sign-in at the target (the provider's page, the IMAP test) runs;
                       // the keep-alive too, for the browser may take minutes
        MunkaFut,      // a job's thread has the client
        Bezarul,       // the window waits for the aborted job before it closes
    };
    using Munka = std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)>;

    explicit Vezerlo(VezerloBeallitas beallitas = {}, QObject* szulo = nullptr);
    ~Vezerlo() override;

    Allapot allapot() const { return allapot_; }
    QString host() const;
    QString email_cim() const;
    // For the keep-alive's tests: how long the webmail keeps an idle session, what was sent.
    int elettartam_s() const;
    const EbrenTarto& ebren() const { return *ebren_; }

    // Signs in on a thread of its own; belepesVege tells the outcome.
    void belepes(const QString& user, const QString& jelszo);
    // Back at the login: the session and the password are forgotten, and a sign-in at the
    // target that still waits is cancelled.
    void kijelentkezes();

    // What the user asked for, when signed in and nothing else runs: a sign-in at the target
    // first where the request needs one (celBelepesVege tells a failure), then the job on a
    // thread of its own (munkaIndult, then its messages as uzenetek and mappaValasztas, its end
    // as munkaVege).
    void indit(const MunkaKeres& keres);
    // The sign-in at the target stops where it waits ("Mégse", or its screen was left).
    void cel_belepes_megszakit();
    // The job stops at its next abort test.
    void megszakit();
    // "Újra most": a job that waits for the webmail asks again at once.
    void ujra_most();
    // The user's answer to mappaValasztas: one flag per offered folder.
    void mappak_valaszt(const std::vector<bool>& be);
    // The job's thread has not ended yet (while running, and while closing waits for it).
    bool munka_fut() const { return szal_fut; }
    // The folder ids the last job's folder choice left out.
    const QStringList& kihagyott_mappak() const { return kihagyott_; }

    // Closing the window: true when it may close now. While a job runs, asks kerdes first; a
    // yes aborts the job and waits for it (bezarasIndul), and bezarhato tells when the wait is
    // over.
    bool bezarhat(const std::function<bool(const QString&)>& kerdes);

    // What closing the window asks while each kind of job runs.
    static const QString KILEPES_ZIP, KILEPES_GMAIL, KILEPES_IMAP;

signals:
    void belepesVege(const varkonda::Kimenetel& k);
    // The provider's page to open in the browser.
    void bongeszoKert(const QUrl& url);
    // The sign-in at the target failed or was cancelled; no job started.
    void celBelepesVege(const varkonda::Kimenetel& k);
    // The job asked for begins: its screen may come.
    void munkaIndult(const varkonda::MunkaKeres& keres);
    // What the job posted since the last batch, in order.
    void uzenetek(const std::vector<varkonda::Uzenet>& u);
    // The job's folders wait for the user's choice (mappak_valaszt).
    void mappaValasztas(const std::vector<varkonda::AjanlottMappa>& mappak);
    // The job's closing step began while the window waits for it to close.
    void zaroLepes(const QString& miert);
    // The job's thread has ended; every message it posted has come before this.
    void munkaVege();
    void bezarasIndul();
    void bezarhato();

private:
    void allapotba(Allapot uj);
    void munka_indit(const MunkaKeres& keres, std::shared_ptr<TokenForras> token);
    void cel_belepes(const MunkaKeres& keres);
    Munka munka(const MunkaKeres& keres, std::shared_ptr<TokenForras> token) const;
    ImapCelBeallitas imap_cel(const ImapSzerver& sz) const;
    void urit();
    void szal_vege();
    void hatarido();

    const VezerloBeallitas b;
    Allapot allapot_ = Allapot::Kijelentkezve;
    std::shared_ptr<CitromailKliens> kliens;
    std::unique_ptr<EbrenTarto> ebren_;

    // The sign-in at the target that runs: its abort flag, and its number, so that the answer
    // of one cancelled and asked again is dropped.
    std::shared_ptr<Esemeny> cel_leallit;
    // Sign-ins at a target whose worker still runs: told to stop, each ends within moments, and
    // the destructor waits for that, so that none outlives the controller it was started for.
    std::shared_ptr<std::atomic<int>> cel_dolgozik = std::make_shared<std::atomic<int>>(0);
    int cel_belepes_sorszam = 0;

    // The running job's: a new queue, abort flag and folder choice for every job, so nothing
    // of an earlier one reaches a later one.
    std::shared_ptr<UzenetSor> q;
    std::shared_ptr<Esemeny> leallit;
    std::shared_ptr<MappaValaszto> valaszto;
    std::shared_ptr<Esemeny> ujra_most_ = std::make_shared<Esemeny>(); // handed to every job's source
    std::unique_ptr<Kapu> kapu;
    QString kilepes_kerdes;
    QString zaro_lepes; // the closing step last told
    bool szal_fut = false;
    std::optional<QStringList> elore_kihagyott; // the running job's choice, given beforehand
    QStringList kihagyott_;
    bool kilephet = false; // the job has ended or the wait is over: closing goes through
};

} // namespace varkonda
