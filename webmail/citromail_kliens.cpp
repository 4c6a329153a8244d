#include "webmail/citromail_kliens.h"

#include "webmail/js_parancsok.h"
#include "alap/proba.h"

#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <thread>

namespace varkonda {

QString nevelovel(const QString& szo)
{
    static const QString maganhangzok = QStringLiteral("aáeéiíoóöőuúüűAÁEÉIÍOÓÖŐUÚÜŰ");
    return (!szo.isEmpty() && maganhangzok.contains(szo.front()) ? QStringLiteral("az ") : QStringLiteral("a ")) + szo;
}

MunkamenetLejart::MunkamenetLejart() : std::runtime_error(LEJART_SZOVEG) {}

CitromailKliens::CitromailKliens(KliensBeallitas beallitas) : b(std::move(beallitas)) {}

CitromailKliens::~CitromailKliens()
{
    // Nothing of the password should outlive the window, not even in freed memory.
    user_.fill(QChar(0));
    pw_.fill(QChar(0));
}

HttpMunkamenet& CitromailKliens::munkamenet() const
{
    if (!s)
        throw std::runtime_error("Nincs citromailes bejelentkezés.");
    return *s;
}

void CitromailKliens::megszakito(Megszakito uj)
{
    // Kept here as well as in the session, because belepes() gives it to every session it creates
    // later.
    m = std::move(uj);
    if (s)
        s->megszakito(m);
}

// Runs proba until it returns true or Probak gives up. A false result and an HttpHiba count alike
// as a failed try, and for the latter ok takes the error's text. Other exceptions leave the loop
// at once, as does an abort during the pause.
bool CitromailKliens::probalkozik(QString& ok, const std::function<bool(QString&)>& proba)
{
    for (Probak p;;) {
        try {
            if (proba(ok))
                return true;
        } catch (const HttpHiba& e) {
            ok = QString::fromUtf8(e.what());
        }
        if (p.elbukott())
            return false;
        szunet(p.szunet_ms());
    }
}

void CitromailKliens::szunet(int ms)
{
    // A pause function in the settings replaces the real sleep; the abort is then checked only
    // after it returns.
    if (b.szunet) {
        b.szunet(ms);
        if (m && m())
            throw Megszakitva();
        return;
    }
    // In slices, so that an abort is noticed within a tenth of a second.
    const auto vege = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Checked before the time left, so even a wait of 0 ms notices an abort. A wait of 250 ms
        // sleeps about 100, 100 and 50 ms, with a check before each slice and one after the last.
        if (m && m())
            throw Megszakitva();
        const auto maradt =
            std::chrono::duration_cast<std::chrono::milliseconds>(vege - std::chrono::steady_clock::now());
        if (maradt.count() <= 0)
            return;
        std::this_thread::sleep_for(std::min(maradt, std::chrono::milliseconds(100)));
    }
}

bool CitromailKliens::ujra_belepes()
{
    if (user_.isEmpty())
        return false;
    // Copies, because belepes() writes user_ and pw_ while it still holds references to its
    // arguments.
    const QString u = user_, p = pw_;
    return belepes(u, p).first;
}

// An expired session shows itself either as the login page or as a session_error command in the
// script. A network error or a status other than 200 gives Hiba instead, so that the caller can
// tell a passing fault from a lost login.
CitromailKliens::Ebrenlet CitromailKliens::ebren_tart()
{
    if (!s)
        return Ebrenlet::Lejart;
    try {
        const HttpValasz v =
            s->get(b.base + QStringLiteral("?_task=mail&_action=keep-alive&_remote=1"), 30, ajax_fejlecek());
        if (login_oldal(v.body))
            return Ebrenlet::Lejart;
        // The answer is JSON; its "exec" member holds the script.
        const std::optional<QJsonValue> valasz = js_ertek(v.szoveg());
        // An answer that can't be parsed or has no "exec" leaves the script empty.
        const QString script = valasz ? valasz->toObject().value(QLatin1String("exec")).toString() : QString();
        for (const JsParancs& p : js_parancsok(script))
            if (p.nev == QLatin1String("session_error"))
                return Ebrenlet::Lejart;
        return v.status == 200 ? Ebrenlet::El : Ebrenlet::Hiba;
    } catch (const HttpHiba&) {
        return Ebrenlet::Hiba;
    }
}

QString CitromailKliens::host() const
{
    return QUrl(b.base).host();
}

std::pair<bool, QString> CitromailKliens::belepes(const QString& user, const QString& pw)
{
    // Everything happens on a new session; the fields change only when the attempt succeeds.
    std::unique_ptr<HttpMunkamenet> uj;
    HttpValasz oldal;
    try {
        uj = std::make_unique<HttpMunkamenet>(b.ca_fajl, b.hatarok);
        uj->megszakito(m);
        oldal = uj->get(b.base, 30);
    } catch (const Megszakitva&) {
        throw;
    } catch (const std::exception& e) {
        return {false, QStringLiteral("Nem sikerült csatlakozni a citromailhez:\n") + QString::fromUtf8(e.what())};
    }

    static const QRegularExpression token_minta(QStringLiteral("name=\"_token\"\\s+value=\"([^\"]+)\""));
    const QRegularExpressionMatch m = token_minta.match(oldal.szoveg());
    if (!m.hasMatch())
        return {false, QStringLiteral("A bejelentkező oldal megváltozott, nem található a token.")};

    const QByteArray urlap = urlenc_form({{QStringLiteral("_token"), m.captured(1)},
                                          {QStringLiteral("_task"), QStringLiteral("login")},
                                          {QStringLiteral("_action"), QStringLiteral("login")},
                                          {QStringLiteral("_timezone"), QStringLiteral("Europe/Budapest")},
                                          {QStringLiteral("_url"), QString()},
                                          {QStringLiteral("_user"), user},
                                          {QStringLiteral("_pass"), pw}});
    HttpValasz valasz;
    try {
        valasz = uj->post(b.base + QStringLiteral("?_task=login&_action=login"), urlap,
                          "application/x-www-form-urlencoded", 30);
    } catch (const Megszakitva&) {
        throw;
    } catch (const std::exception& e) {
        return {false, QStringLiteral("Hálózati hiba a bejelentkezésnél:\n") + QString::fromUtf8(e.what())};
    }

    if (!valasz.finalUrl.contains(QStringLiteral("_task=mail")))
        return {false, QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd a felhasználónevet és a jelszót "
                                      "(ugyanaz, amivel %1 oldalra belépsz).")
                           .arg(nevelovel(host()))};

    static const QRegularExpression url_token(QStringLiteral("_token=([^&#]+)"));
    const QRegularExpressionMatch t = url_token.match(valasz.finalUrl);
    s = std::move(uj);
    email_cim = user.contains(u'@') ? user : user + u'@' + b.email_domain;
    token = t.hasMatch() ? std::optional<QString>(t.captured(1)) : std::nullopt;
    // The redirect ends on the mail page, which says how long an idle session lives.
    const QString erkezett = valasz.szoveg();
    if (const auto e = env_ertek(erkezett, QStringLiteral("session_lifetime")))
        elettartam = e->toInt();
    erkezo.reset();
    if (valasz.status == 200 && levelezo_oldal(erkezett))
        erkezo = ErkezoOldal{erkezett, std::chrono::steady_clock::now()};
    if (&user != &user_) {
        user_ = user;
        pw_ = pw;
    }
    return {true, QStringLiteral("Sikeres bejelentkezés.")};
}

} // namespace varkonda
