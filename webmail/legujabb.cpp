#include "webmail/legujabb.h"

#include "webmail/citromail_kliens.h"
#include "webmail/js_parancsok.h"
#include "webmail/lista.h"

#include <QUrl>

namespace varkonda {

std::optional<QHash<QString, Legujabb>> legujabbak(const HttpValasz& v)
{
    const std::optional<LegujabbOldal> o = legujabb_oldal(v);
    if (!o || qint64(o->sorok.size()) != o->db)
        return std::nullopt;
    return o->sorok;
}

std::optional<QHash<QString, Legujabb>> legujabbak(const QJsonObject& valasz)
{
    const std::optional<LegujabbOldal> o = legujabb_oldal(valasz);
    if (!o || qint64(o->sorok.size()) != o->db)
        return std::nullopt;
    return o->sorok;
}

std::optional<LegujabbOldal> legujabb_oldal(const HttpValasz& v)
{
    // Read as a list page is read; whatever would fail a list page only sets this answer aside.
    if (v.status != 200)
        return std::nullopt;
    try {
        QString miert;
        bool json_hiba = false;
        const std::optional<QJsonObject> o = CitromailKliens::lista_ertekel(QString(), v, miert, json_hiba);
        return o ? legujabb_oldal(*o) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool LegujabbGyujto::hozzaad(const std::optional<LegujabbOldal>& o)
{
    ++oldalak;
    if (!o || (db && *db != o->db) || (oldalak > 1 && o->sorok.isEmpty()))
        rossz = true;
    if (rossz)
        return false;
    db = o->db;
    if (oldalak == 1)
        keres_ = o->keres;
    for (auto it = o->sorok.cbegin(); it != o->sorok.cend(); ++it) {
        if (sorok.contains(it.key()))
            rossz = true; // a folder on two pages: the search changed under the paging
        sorok.insert(it.key(), *it);
    }
    if (qint64(sorok.size()) > *db)
        rossz = true;
    return !rossz;
}

std::optional<int> LegujabbGyujto::kovetkezo() const
{
    if (rossz || !db || qint64(sorok.size()) >= *db || keres_.isEmpty() || oldalak >= 1000)
        return std::nullopt;
    return oldalak + 1;
}

std::optional<QHash<QString, Legujabb>> LegujabbGyujto::eredmeny() const
{
    if (rossz || !db || qint64(sorok.size()) != *db)
        return std::nullopt;
    return sorok;
}

std::optional<LegujabbOldal> legujabb_oldal(const QJsonObject& valasz)
{
    const QJsonValue env = valasz.value(QLatin1String("env"));
    const QJsonValue exec = valasz.value(QLatin1String("exec"));
    if (!env.isObject() || !exec.isString())
        return std::nullopt;
    const std::optional<qint64> db = lista_uzenetszam(env.toObject());
    if (!db)
        return std::nullopt;
    LegujabbOldal ki_oldal;
    ki_oldal.db = *db;
    ki_oldal.keres = env.toObject().value(QLatin1String("search_request")).toString();
    QHash<QString, Legujabb>& ki = ki_oldal.sorok;
    for (const JsParancs& c : js_parancsok(exec.toString())) {
        if (c.nev == QLatin1String("session_error") || c.nev == QLatin1String("continue_search"))
            return std::nullopt;
        if (c.nev == QLatin1String("display_message") && c.args.size() >= 2 &&
            js_sztring(c.args[1]) == QStringLiteral("error"))
            return std::nullopt;
        if (c.nev != QLatin1String("add_message_row") || c.args.isEmpty())
            continue;
        // Rows of a search over several folders are "uid-folder id".
        const std::optional<QString> azon = js_sztring(c.args[0]);
        if (!azon)
            return std::nullopt;
        const qsizetype kotojel = azon->indexOf(u'-');
        if (kotojel <= 0 || kotojel + 1 == azon->size())
            return std::nullopt;
        const QString uid = azon->left(kotojel), mappa = azon->mid(kotojel + 1);
        if (!uid_alak(uid))
            return std::nullopt;
        if (ki.contains(mappa))
            return std::nullopt;
        Legujabb l{uid, {}};
        if (c.args.size() >= 2)
            if (const auto oszlopok = js_ertek(c.args[1]); oszlopok && oszlopok->isObject())
                l.meret = meret_becsles(oszlopok->toObject().value(QLatin1String("size")).toString());
        ki.insert(mappa, l);
    }
    return ki_oldal;
}

QString CitromailKliens::legujabbak_url() const
{
    return b.base + QStringLiteral("?_task=mail&_action=search&_q=&_filter=UID%20*&_scope=all&_mbox=INBOX&_remote=1"
                                   "&_unlock=loading1");
}

HttpMunkamenet::KeresId CitromailKliens::legujabbak_indit()
{
    return munkamenet().indit(legujabbak_url(), 30, ajax_fejlecek());
}

HttpMunkamenet::KeresId CitromailKliens::legujabbak_oldal_indit(const QString& keres, int oldal)
{
    const QString url = b.base + QStringLiteral("?_task=mail&_action=list&_search=%1&_page=%2&_remote=1&_mbox=INBOX")
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(keres)))
                                     .arg(oldal);
    return munkamenet().indit(url, 30, ajax_fejlecek());
}

} // namespace varkonda
