#include "app/vezerlo.h"

#include "app/kapu.h"
#include "jobs/futtato.h"

#include <QTimer>
#include <atomic>
#include <thread>
#include <utility>

namespace varkonda {

Vezerlo::Vezerlo(KliensBeallitas kb, std::chrono::milliseconds idokoz, int varakozas_ms, QObject* szulo)
    : QObject(szulo), kliens_beallitas(std::move(kb)), ebren_idokoz(idokoz),
      bezaras_varakozas_ms(varakozas_ms), kliens(std::make_shared<CitromailKliens>(kliens_beallitas)),
      _ebren(std::make_unique<EbrenTarto>(kliens, ebren_idokoz)) {
    setObjectName(QStringLiteral("vezerlo"));
}

Vezerlo::~Vezerlo() {
    _ebren->allj();
}

QString Vezerlo::host() const {
    return kliens->host();
}

QString Vezerlo::email_cim() const {
    return kliens->email_cim.value_or(QString());
}

int Vezerlo::elettartam_s() const {
    return kliens->elettartam_s();
}

// Leaving and entering a state is where the keep-alive starts and stops and where the
// credentials go: nowhere else.
void Vezerlo::allapotba(Allapot uj) {
    const Allapot regi = _allapot;
    if (regi == uj) return;
    _allapot = uj;
    if (regi == Allapot::Bejelentkezve)
        _ebren->allj(); // from here on a job's thread alone, or nobody, uses the client
    switch (uj) {
    case Allapot::Kijelentkezve:
        if (kliens->bejelentkezve()) {
            // A job's thread that still winds down keeps its own share of the old client.
            kliens = std::make_shared<CitromailKliens>(kliens_beallitas);
            _ebren = std::make_unique<EbrenTarto>(kliens, ebren_idokoz);
        }
        break;
    case Allapot::Bejelentkezve:
        if (kliens->bejelentkezve()) _ebren->indit();
        break;
    case Allapot::Bezarul:
        leallit->set();
        QTimer::singleShot(bezaras_varakozas_ms, this, [this] { hatarido(); });
        emit bezarasIndul();
        break;
    case Allapot::Belepes:
    case Allapot::MunkaFut:
        break;
    }
}

void Vezerlo::belepes(const QString& user, const QString& jelszo) {
    if (_allapot != Allapot::Kijelentkezve) return;
    allapotba(Allapot::Belepes);
    hatterben<std::pair<bool, QString>>(
        this,
        [k = kliens, user, jelszo] {
            try {
                return k->belepes(user, jelszo);
            } catch (const std::exception&) {
                return std::pair<bool, QString>{false, QStringLiteral("Megszakítva.")};
            }
        },
        [this](std::pair<bool, QString> e) {
            allapotba(e.first ? Allapot::Bejelentkezve : Allapot::Kijelentkezve);
            emit belepesVege(e.first, e.second);
        });
}

void Vezerlo::kijelentkezes() {
    if (_allapot == Allapot::Bejelentkezve) allapotba(Allapot::Kijelentkezve);
}

void Vezerlo::munka_indit(Munka munka, const QString& kerdes) {
    if (munka_fut() || _allapot == Allapot::Belepes) return;
    allapotba(Allapot::MunkaFut);
    q = std::make_shared<UzenetSor>();
    leallit = std::make_shared<Esemeny>();
    kapu = std::make_unique<Kapu>(this);
    kilepes_kerdes = kerdes;
    zaro_lepes.clear();
    kilephet = false;
    szal_fut = true;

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
    std::thread([munka = std::move(munka), k = kliens, sor = q, stop = leallit, kp = *kapu, this] {
        biztonsagos([&] { munka(*k, *sor, *stop); }, *sor);
        kp.kuld([this] { szal_vege(); });
    }).detach();
}

void Vezerlo::urit() {
    if (!q) return;
    std::vector<Uzenet> uj;
    while (std::optional<Uzenet> u = q->vesz())
        uj.push_back(std::move(*u));
    if (!uj.empty()) emit uzenetek(uj);
    const QString z = q->zaro_lepes();
    if (_allapot == Allapot::Bezarul && !z.isEmpty() && z != zaro_lepes) {
        zaro_lepes = z;
        emit zaroLepes(z);
    }
}

void Vezerlo::szal_vege() {
    urit();
    q->figyelo({});
    kapu->bezar();
    szal_fut = false;
    if (_allapot == Allapot::Bezarul) {
        // No keep-alive any more: the window is about to go.
        emit munkaVege();
        kilephet = true;
        emit bezarhato();
        return;
    }
    allapotba(Allapot::Bejelentkezve);
    emit munkaVege();
}

void Vezerlo::megszakit() {
    if (munka_fut()) leallit->set();
}

bool Vezerlo::bezarhat(const std::function<bool(const QString&)>& kerdes) {
    if (kilephet || !munka_fut()) {
        _ebren->allj();
        return true;
    }
    if (_allapot == Allapot::Bezarul || !kerdes(kilepes_kerdes)) return false;
    // The job may have ended while the question was open: then there is nothing to wait for.
    if (kilephet || !munka_fut()) {
        _ebren->allj();
        return true;
    }
    allapotba(Allapot::Bezarul);
    urit(); // a closing step already begun is told at once
    return false;
}

// A job that has begun its closing step (the archive, the logout) is waited for however long
// that takes; otherwise the wait is bounded, for nothing is lost there.
void Vezerlo::hatarido() {
    if (_allapot != Allapot::Bezarul || kilephet || !q->zaro_lepes().isEmpty()) return;
    urit();
    kilephet = true;
    emit bezarhato();
}

} // namespace varkonda
