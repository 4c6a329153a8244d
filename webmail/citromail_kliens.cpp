#include "webmail/citromail_kliens.h"

#include <QRegularExpression>
#include <QUrl>

namespace varkonda {

MunkamenetLejart::MunkamenetLejart() : std::runtime_error(LEJART_SZOVEG) {}

CitromailKliens::CitromailKliens(KliensBeallitas beallitas) : b(std::move(beallitas)) {}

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
        uj = std::make_unique<HttpMunkamenet>(b.ca_fajl);
        oldal = uj->get(b.base, 30);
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
    } catch (const std::exception& e) {
        return {false, QStringLiteral("Hálózati hiba a bejelentkezésnél:\n") + QString::fromUtf8(e.what())};
    }

    if (!valasz.finalUrl.contains(QStringLiteral("_task=mail")))
        return {false, QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd a felhasználónevet és a jelszót "
                                      "(ugyanaz, amivel az ") +
                           host() + QStringLiteral("-ra belépsz).")};

    static const QRegularExpression url_token(QStringLiteral("_token=([^&#]+)"));
    const QRegularExpressionMatch t = url_token.match(valasz.finalUrl);
    s = std::move(uj);
    email_cim = user.contains(u'@') ? user : user + u'@' + b.email_domain;
    token = t.hasMatch() ? std::optional<QString>(t.captured(1)) : std::nullopt;
    return {true, QStringLiteral("Sikeres bejelentkezés.")};
}

} // namespace varkonda
