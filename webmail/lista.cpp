// Message lists through the webmail's AJAX list action, raw messages through view source.
#include "webmail/citromail_kliens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace varkonda {

namespace {

bool login_oldal(const QByteArray& body) { return body.contains("name=\"_pass\""); }

// Any JSON value, not only an object or an array: a scalar answer is "not an object", which
// is another failure than a page that does not parse at all.
QJsonValue json_ertek(const QString& szoveg)
{
    QJsonParseError hiba;
    const QJsonDocument d = QJsonDocument::fromJson((u'[' + szoveg + u']').toUtf8(), &hiba);
    if (hiba.error != QJsonParseError::NoError || !d.isArray() || d.array().size() != 1)
        throw std::runtime_error("A levéllista nem JSON.");
    return d.array().first();
}

std::runtime_error lista_hiba(const QString& mbox, const char* mi)
{
    return std::runtime_error(
        QStringLiteral("A(z) „%1” mappa levéllistája nem értelmezhető: %2").arg(mbox, QString::fromUtf8(mi)).toStdString());
}

// "pagecount" of page 1; no value when it is unusable.
std::optional<qint64> oldalszam(const QJsonObject& env)
{
    const QJsonValue v = env.value(QLatin1String("pagecount"));
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
    case QJsonValue::Bool:
        return 1;
    case QJsonValue::Double: {
        const double d = std::trunc(v.toDouble());
        if (d == 0)
            return 1;
        if (d >= double(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        if (d <= double(std::numeric_limits<qint64>::min()))
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QJsonValue::String: {
        const QString s = v.toString();
        if (s.isEmpty())
            return 1;
        static const QRegularExpression egesz(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = egesz.match(s);
        if (!m.hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        if (!ok)
            return m.captured(1).startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                                  : std::numeric_limits<qint64>::max();
        return n;
    }
    case QJsonValue::Array:
        if (v.toArray().isEmpty())
            return 1;
        return std::nullopt;
    case QJsonValue::Object:
        if (v.toObject().isEmpty())
            return 1;
        return std::nullopt;
    }
    return std::nullopt;
}

// The uids of one list page; no value when "exec" is present but not a text.
std::optional<QStringList> oldal_uidjai(const QJsonObject& oldal)
{
    const QJsonValue exec = oldal.value(QLatin1String("exec"));
    if (exec.isUndefined())
        return QStringList();
    if (!exec.isString())
        return std::nullopt;
    const QString szoveg = exec.toString();
    // The webmail answers a list request of an ended session with a call of session_error;
    // read as a page without rows, it would make a full folder look empty.
    if (szoveg.contains(QLatin1String("session_error(")))
        throw MunkamenetLejart();
    static const QRegularExpression sor(QStringLiteral("add_message_row\\(([0-9]+),"));
    QStringList uidok;
    for (auto it = sor.globalMatch(szoveg); it.hasNext();)
        uidok << it.next().captured(1);
    return uidok;
}

} // namespace

QByteArray mappa_url(const QString& mbox)
{
    for (qsizetype i = 0; i < mbox.size(); ++i) {
        const QChar c = mbox[i];
        if (c.isHighSurrogate() && i + 1 < mbox.size() && mbox[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            throw std::runtime_error("A mappa azonosítója nem írható le UTF-8 kódolással.");
    }
    static const char HEX[] = "0123456789ABCDEF";
    QByteArray ki;
    for (const char ch : mbox.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
            || c == '-' || c == '~' || c == '/') {
            ki += char(c);
        } else {
            ki += '%';
            ki += HEX[c >> 4];
            ki += HEX[c & 15];
        }
    }
    return ki;
}

Fejlecek CitromailKliens::_lista_hdr() const
{
    Fejlecek h{{"X-Requested-With", "XMLHttpRequest"}, {"Accept", "application/json, text/javascript, */*; q=0.01"}};
    if (token)
        h.append({"X-Roundcube-Request", token->toUtf8()});
    return h;
}

QJsonValue CitromailKliens::_lista_oldal(const QString& mbox, int page)
{
    if (!s)
        throw std::runtime_error("Nincs citromailes bejelentkezés.");
    // Without _remote=1 the webmail answers the list action with the HTML mail page.
    const QString url = b.base + QStringLiteral("?_task=mail&_action=list&_mbox=") + QString::fromLatin1(mappa_url(mbox))
        + QStringLiteral("&_page=") + QString::number(page) + QStringLiteral("&_remote=1&_unlock=loading1");
    const HttpValasz v = s->get(url, 30, _lista_hdr());
    if (login_oldal(v.body))
        throw MunkamenetLejart();
    return json_ertek(v.szoveg());
}

namespace {

// The listing itself; an ended session leaves it as MunkamenetLejart.
QStringList uidok_listaz(CitromailKliens& k, const QString& mbox)
{
    QJsonValue elso;
    try {
        elso = k._lista_oldal(mbox, 1);
    } catch (const MunkamenetLejart&) {
        throw;
    } catch (const std::exception&) {
        throw std::runtime_error(
            QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni.\n\nValószínűleg megváltozott a "
                           "citromail webes felülete. Kérlek jelezd a készítőnek, hogy frissítse az alkalmazást.")
                .arg(mbox)
                .toStdString());
    }

    if (!elso.isObject())
        throw lista_hiba(mbox, "a válasz nem JSON-objektum.");
    const QJsonObject oldal = elso.toObject();
    std::optional<QStringList> uidlista = oldal_uidjai(oldal);
    if (!uidlista)
        throw lista_hiba(mbox, "az „exec” tag nem szöveg.");

    qint64 oldalak = 1;
    const QJsonValue env = oldal.value(QLatin1String("env"));
    if (!env.isUndefined()) {
        if (!env.isObject())
            throw lista_hiba(mbox, "az „env” tag nem objektum.");
        const std::optional<qint64> n = oldalszam(env.toObject());
        if (!n)
            throw lista_hiba(mbox, "a „pagecount” érték használhatatlan.");
        oldalak = *n;
    }

    for (qint64 p = 2; p <= oldalak && p <= std::numeric_limits<int>::max(); ++p) {
        // A later page that fails is skipped: the pages before and after it still count.
        try {
            const QJsonValue v = k._lista_oldal(mbox, int(p));
            if (!v.isObject())
                continue;
            if (const auto u = oldal_uidjai(v.toObject()))
                *uidlista += *u;
        } catch (const MunkamenetLejart&) {
            throw;
        } catch (const std::exception&) {
        }
    }

    uidlista->removeDuplicates();
    return *uidlista;
}

} // namespace

QStringList CitromailKliens::uidok(const QString& mbox)
{
    try {
        return uidok_listaz(*this, mbox);
    } catch (const MunkamenetLejart&) {
        // For the jobs an ended session met while listing is an ordinary failure with this text.
        throw std::runtime_error(LEJART_SZOVEG);
    }
}

std::optional<QByteArray> CitromailKliens::level(const QString& mbox, const QString& uid)
{
    auto szunet = [this] {
        if (b.szunet)
            b.szunet();
        else
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };

    for (int proba = 0; proba < 3; ++proba) {
        try {
            if (!s)
                throw std::runtime_error("Nincs citromailes bejelentkezés.");
            const QString alap = b.base + QStringLiteral("?_task=mail&_action=viewsource&_uid=") + uid
                + QStringLiteral("&_mbox=") + QString::fromLatin1(mappa_url(mbox));
            // The download form gives the message byte for byte; the plain form rewrites line
            // ends. The plain one is the fallback when the webmail refuses the download.
            QStringList urlek;
            if (token)
                urlek << alap + QStringLiteral("&_save=1&_token=") + *token;
            urlek << alap;
            for (const QString& url : urlek) {
                const HttpValasz v = s->get(url, 60);
                if (v.mediaType() == "text/html") {
                    if (login_oldal(v.body))
                        throw MunkamenetLejart();
                    continue; // an error page: the next form, or a failed attempt
                }
                if (v.status == 200 && !v.body.isEmpty())
                    return v.body;
                break;
            }
        } catch (const MunkamenetLejart&) {
            throw;
        } catch (const std::exception&) {
            // A failed request is one failed attempt like a bad answer.
        }
        szunet();
    }
    return std::nullopt;
}

} // namespace varkonda
