#include "vezerles/vezerlo.h"

#include "vezerles/kapu.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_zip.h"

#include <QTimer>
#include <atomic>
#include <thread>
#include <utility>

namespace varkonda {

Vezerlo::Vezerlo(VezerloBeallitas beallitas, QObject* szulo)
    : QObject(szulo), b(std::move(beallitas)), kliens(std::make_shared<CitromailKliens>(b.kliens)),
      ebren_(std::make_unique<EbrenTarto>(kliens, b.ebren_idokoz))
{
    setObjectName(QStringLiteral("vezerlo"));
}

Vezerlo::~Vezerlo()
{
    ebren_->allj();
    // A sign-in that waits for the browser has nobody to answer any more.
    if (cel_leallit)
        cel_leallit->set();
    // It notices within a wait slice of its connection; a worker that hangs past that is left.
    for (int i = 0; i < 500 && *cel_dolgozik > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

const QString Vezerlo::KILEPES_ZIP = QStringLiteral(
    "Még fut a mentés. Ha most kilépsz, megszakad; az eddig letöltött levelek megmaradnak a ZIP-ben.\n\nKilépsz?");
const QString Vezerlo::KILEPES_GMAIL = QStringLiteral(
    "Még fut az átmásolás. Ha most kilépsz, megszakad; az eddig átmásolt levelek megmaradnak a Gmailben, és egy "
    "újabb átmásolás kihagyja őket.\n\nKilépsz?");
const QString Vezerlo::KILEPES_IMAP = QStringLiteral("Még fut az átmásolás. Ha most kilépsz, megszakad; az eddig "
                                                     "átmásolt levelek megmaradnak az új levelezőben, és "
                                                     "egy újabb átmásolás kihagyja őket.\n\nKilépsz?");

QString Vezerlo::host() const
{
    return kliens->host();
}

QString Vezerlo::email_cim() const
{
    return kliens->email_cim.value_or(QString());
}

int Vezerlo::elettartam_s() const
{
    return kliens->elettartam_s();
}

namespace {
// The states in which the webmail session waits for the user and must be kept alive.
bool ebren_kell(Vezerlo::Allapot a)
{
    return a == Vezerlo::Allapot::Bejelentkezve || a == Vezerlo::Allapot::CelBelepes;
}
} // namespace

// Leaving and entering a state is where the keep-alive starts and stops and where the
// credentials go: nowhere else.
void Vezerlo::allapotba(Allapot uj)
{
    const Allapot regi = allapot_;
    if (regi == uj)
        return;
    allapot_ = uj;
    if (ebren_kell(regi) && !ebren_kell(uj))
        ebren_->allj(); // from here on a job's thread alone, or nobody, uses the client
    switch (uj) {
    case Allapot::Kijelentkezve:
        if (kliens->bejelentkezve()) {
            // A job's thread that still winds down keeps its own share of the old client.
            kliens = std::make_shared<CitromailKliens>(b.kliens);
            ebren_ = std::make_unique<EbrenTarto>(kliens, b.ebren_idokoz);
        }
        break;
    case Allapot::Bejelentkezve:
    case Allapot::CelBelepes:
        if (!ebren_kell(regi) && kliens->bejelentkezve())
            ebren_->indit();
        break;
    case Allapot::Bezarul:
        leallit->set();
        QTimer::singleShot(b.bezaras_varakozas_ms, this, [this] { hatarido(); });
        emit bezarasIndul();
        break;
    case Allapot::Belepes:
    case Allapot::MunkaFut:
        break;
    }
}

void Vezerlo::belepes(const QString& user, const QString& jelszo)
{
    if (allapot_ != Allapot::Kijelentkezve)
        return;
    allapotba(Allapot::Belepes);
    hatterben<Kimenetel>(
        this,
        [k = kliens, user, jelszo] {
            try {
                const auto [ok, szoveg] = k->belepes(user, jelszo);
                return ok ? Kimenetel::kesz() : Kimenetel::hibas(szoveg);
            } catch (const Megszakitva&) {
                return Kimenetel::megszakitva();
            } catch (...) {
                return Kimenetel::hibas(kivetel_szoveg());
            }
        },
        [this](Kimenetel e) {
            allapotba(e.sikeres() ? Allapot::Bejelentkezve : Allapot::Kijelentkezve);
            emit belepesVege(e);
        });
}

void Vezerlo::kijelentkezes()
{
    if (allapot_ == Allapot::CelBelepes) {
        cel_leallit->set();
        ++cel_belepes_sorszam; // its answer is dropped
    }
    if (allapot_ == Allapot::Bejelentkezve || allapot_ == Allapot::CelBelepes)
        allapotba(Allapot::Kijelentkezve);
}

void Vezerlo::indit(const MunkaKeres& keres)
{
    if (munka_fut() || allapot_ == Allapot::Belepes || allapot_ == Allapot::CelBelepes)
        return;
    if (keres.cel == MunkaKeres::Cel::Imap || keres.belepes == MunkaKeres::Belepes::Szolgaltato)
        cel_belepes(keres);
    else
        munka_indit(keres, nullptr);
}

ImapCelBeallitas Vezerlo::imap_cel(const ImapSzerver& sz) const
{
    ImapCelBeallitas c = b.imap;
    c.profil = CelProfil::Masik;
    c.host = sz.host;
    c.port = sz.port;
    c.tls = sz.tls;
    return c;
}

// The sign-in at the provider's page (the consent page opens in the window's thread, through
// the gate) and, for the other mailbox, the sign-in test with the password or the token; on a
// worker, for both wait on the network and the browser.
void Vezerlo::cel_belepes(const MunkaKeres& keres)
{
    allapotba(Allapot::CelBelepes);
    cel_leallit = std::make_shared<Esemeny>();
    const int sorszam = ++cel_belepes_sorszam;
    struct Eredmeny {
        Kimenetel kimenet;
        std::shared_ptr<TokenForras> token;
    };
    const bool oauth = keres.belepes == MunkaKeres::Belepes::Szolgaltato;
    const bool imap = keres.cel == MunkaKeres::Cel::Imap;
    const Kapu ide(this);
    ++*cel_dolgozik;
    hatterben<Eredmeny>(
        this,
        [this, sz = keres.cel == MunkaKeres::Cel::Gmail ? b.google : b.microsoft, ob = b.oauth, oauth, imap,
         cel = imap ? imap_cel(keres.szerver) : ImapCelBeallitas{}, fiok = keres.fiok, jelszo = keres.jelszo,
         stop = cel_leallit, ide, fut = cel_dolgozik]() -> Eredmeny {
            // Counted off once everything of this worker, its connection included, is gone.
            struct Vege {
                std::atomic<int>& n;
                ~Vege() { --n; }
            } vege{*fut};
            Eredmeny e;
            try {
                if (oauth)
                    // Only through the gate: it runs nothing once the controller has gone.
                    e.token = oauth_bejelentkezes(
                        sz, fiok,
                        [this, ide](const QString& url) { ide.kuld([this, url] { emit bongeszoKert(QUrl(url)); }); },
                        [stop] { return stop->is_set(); }, ob);
                if (imap) {
                    ImapCelBeallitas c = cel;
                    c.token = e.token;
                    if (const auto h = imap_belepes_proba(c, fiok, oauth ? QString() : jelszo, *stop))
                        e.kimenet = Kimenetel::hibas(h->szoveg, h->elutasitva);
                }
            } catch (const Megszakitva&) {
                e.kimenet = Kimenetel::megszakitva();
            } catch (...) {
                e.kimenet = Kimenetel::hibas(kivetel_szoveg());
            }
            if (!e.kimenet.sikeres())
                e.token.reset();
            ide.kuld([ide] { ide.bezar(); });
            return e;
        },
        [this, keres, sorszam](Eredmeny e) {
            if (sorszam != cel_belepes_sorszam || allapot_ != Allapot::CelBelepes)
                return; // cancelled meanwhile: the screen has been told
            if (!e.kimenet.sikeres()) {
                allapotba(Allapot::Bejelentkezve);
                emit celBelepesVege(e.kimenet);
                return;
            }
            munka_indit(keres, std::move(e.token));
        });
}

void Vezerlo::cel_belepes_megszakit()
{
    if (allapot_ != Allapot::CelBelepes)
        return;
    cel_leallit->set();
    ++cel_belepes_sorszam; // the worker's answer, whenever it comes, is dropped
    allapotba(Allapot::Bejelentkezve);
    emit celBelepesVege(Kimenetel::megszakitva());
}

Vezerlo::Munka Vezerlo::munka(const MunkaKeres& keres, std::shared_ptr<TokenForras> token) const
{
    ForrasBeallitas forras;
    forras.valaszto = valaszto;
    ujra_most_->clear(); // a click for an earlier job is no click for this one
    forras.ujra_most = ujra_most_;
    switch (keres.cel) {
    case MunkaKeres::Cel::Zip:
        return [f = b.zip_munka, ut = keres.ut, forras](CitromailKliens& k, UzenetSor& sor, const Esemeny& stop) {
            if (f)
                f(k, ut, sor, stop);
            else
                munka_zip(k, ut, sor, stop, forras);
        };
    case MunkaKeres::Cel::ZipFolytatas:
        // The job reads the archive again: what it continues is the file as it stands then.
        return
            [f = b.zip_folytat_munka, ut = keres.ut, forras](CitromailKliens& k, UzenetSor& sor, const Esemeny& stop) {
                if (f)
                    f(k, ut, sor, stop);
                else
                    munka_zip_folytat(k, ut, sor, stop, forras);
            };
    case MunkaKeres::Cel::Gmail: {
        GmailBeallitas gmail = b.gmail;
        gmail.token = std::move(token);
        gmail.forras.valaszto = valaszto;
        gmail.forras.ujra_most = ujra_most_;
        return [f = b.gmail_munka, gmail, cim = keres.fiok, jelszo = keres.jelszo,
                archivum = keres.archivum](CitromailKliens& k, UzenetSor& sor, const Esemeny& stop) {
            if (f)
                f(k, cim, jelszo, sor, stop);
            else if (!archivum.isEmpty())
                munka_gmail_archivum(archivum, cim, jelszo, sor, stop, gmail);
            else
                munka_gmail(k, cim, jelszo, sor, stop, gmail);
        };
    }
    case MunkaKeres::Cel::Imap: {
        ImapCelBeallitas cel = imap_cel(keres.szerver);
        cel.token = std::move(token);
        cel.forras.valaszto = valaszto;
        cel.forras.ujra_most = ujra_most_;
        return [f = b.imap_munka, cel, felh = keres.fiok,
                jelszo = keres.belepes == MunkaKeres::Belepes::Jelszo ? keres.jelszo : QString(),
                archivum = keres.archivum](CitromailKliens& k, UzenetSor& sor, const Esemeny& stop) {
            if (f)
                f(k, cel, felh, jelszo, sor, stop);
            else if (!archivum.isEmpty())
                munka_imap_archivum(archivum, felh, jelszo, sor, stop, cel);
            else
                munka_imap(k, felh, jelszo, sor, stop, cel);
        };
    }
    }
    return {};
}

void Vezerlo::munka_indit(const MunkaKeres& keres, std::shared_ptr<TokenForras> token)
{
    if (munka_fut())
        return;
    allapotba(Allapot::MunkaFut);
    q = std::make_shared<UzenetSor>();
    leallit = std::make_shared<Esemeny>();
    valaszto = std::make_shared<MappaValaszto>();
    kapu = std::make_unique<Kapu>(this);
    switch (keres.cel) {
    case MunkaKeres::Cel::Zip:
    case MunkaKeres::Cel::ZipFolytatas:
        kilepes_kerdes = KILEPES_ZIP;
        break;
    case MunkaKeres::Cel::Gmail:
        kilepes_kerdes = KILEPES_GMAIL;
        break;
    case MunkaKeres::Cel::Imap:
        kilepes_kerdes = KILEPES_IMAP;
        break;
    }
    zaro_lepes.clear();
    kilephet = false;
    szal_fut = true;
    elore_kihagyott = keres.kihagyott;
    kihagyott_.clear();
    Munka m = munka(keres, std::move(token));
    emit munkaIndult(keres);

    // One call into this thread per batch of messages, however many the job posts meanwhile.
    auto jelezve = std::make_shared<std::atomic<bool>>(false);
    q->figyelo([k = *kapu, jelezve, this] {
        if (!jelezve->exchange(true))
            k.kuld([this, jelezve] {
                jelezve->store(false);
                urit();
            });
    });
    // The worker holds its own shares: the window may close while the job still runs, and the
    // program ends without waiting for it.
    std::thread([m = std::move(m), k = kliens, sor = q, stop = leallit, kp = *kapu, this] {
        biztonsagos([&] { m(*k, *sor, *stop); }, *sor);
        kp.kuld([this] { szal_vege(); });
    }).detach();
}

void Vezerlo::mappak_valaszt(const std::vector<bool>& be)
{
    if (!valaszto || !munka_fut())
        return;
    kihagyott_.clear();
    const std::vector<AjanlottMappa> a = valaszto->ajanlat();
    for (std::size_t i = 0; i < a.size() && i < be.size(); ++i)
        if (!be[i])
            kihagyott_ << a[i].id;
    valaszto->valaszt(be);
}

void Vezerlo::urit()
{
    if (!q)
        return;
    std::vector<Uzenet> uj;
    while (std::optional<Uzenet> u = q->vesz()) {
        if (u->fajta != Uzenet::Fajta::Mappak) {
            uj.push_back(std::move(*u));
            continue;
        }
        // The offer goes to the window between what came before it and what comes after.
        if (!uj.empty())
            emit uzenetek(std::exchange(uj, {}));
        if (elore_kihagyott) {
            std::vector<bool> be;
            for (const AjanlottMappa& m : valaszto->ajanlat())
                be.push_back(!elore_kihagyott->contains(m.id));
            mappak_valaszt(be);
            continue;
        }
        emit mappaValasztas(valaszto->ajanlat());
    }
    if (!uj.empty())
        emit uzenetek(uj);
    const QString z = q->zaro_lepes();
    if (allapot_ == Allapot::Bezarul && !z.isEmpty() && z != zaro_lepes) {
        zaro_lepes = z;
        emit zaroLepes(z);
    }
}

void Vezerlo::szal_vege()
{
    urit();
    q->figyelo({});
    kapu->bezar();
    szal_fut = false;
    if (allapot_ == Allapot::Bezarul) {
        // No keep-alive any more: the window is about to go.
        emit munkaVege();
        kilephet = true;
        emit bezarhato();
        return;
    }
    allapotba(Allapot::Bejelentkezve);
    emit munkaVege();
}

void Vezerlo::megszakit()
{
    if (munka_fut())
        leallit->set();
}

void Vezerlo::ujra_most()
{
    if (munka_fut())
        ujra_most_->set();
}

bool Vezerlo::bezarhat(const std::function<bool(const QString&)>& kerdes)
{
    if (kilephet || !munka_fut()) {
        ebren_->allj();
        return true;
    }
    if (allapot_ == Allapot::Bezarul || !kerdes(kilepes_kerdes))
        return false;
    // The job may have ended while the question was open: then there is nothing to wait for.
    if (kilephet || !munka_fut()) {
        ebren_->allj();
        return true;
    }
    allapotba(Allapot::Bezarul);
    urit(); // a closing step already begun is told at once
    return false;
}

// A job that has begun its closing step (the archive, the logout) is waited for however long
// that takes; otherwise the wait is bounded, for nothing is lost there.
void Vezerlo::hatarido()
{
    if (allapot_ != Allapot::Bezarul || kilephet || !q->zaro_lepes().isEmpty())
        return;
    urit();
    kilephet = true;
    emit bezarhato();
}

} // namespace varkonda
