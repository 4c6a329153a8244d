/*
 * Turns the answer to the all-folders search into a map from folder id to its newest message, and
 * builds and starts that request. The answer is accepted whole or not at all: one doubtful row or
 * a count that does not match gives no value. An accepted answer with no rows gives an empty map,
 * which is different from no value.
 */
#include "webmail/legujabb.h"

#include "webmail/citromail_kliens.h"
#include "webmail/js_parancsok.h"
#include "webmail/lista.h"

namespace varkonda {

std::optional<QHash<QString, Legujabb>> legujabbak(const HttpValasz& v)
{
    // Read as a list page is read; whatever would fail a list page only sets this answer aside.
    if (v.status != 200)
        return std::nullopt;
    try {
        QString miert;
        bool json_hiba = false;
        // The folder name serves error texts alone, so an empty one will do; the reason and the
        // JSON flag are dropped with the answer.
        const std::optional<QJsonObject> o = CitromailKliens::lista_ertekel(QString(), v, miert, json_hiba);
        return o ? legujabbak(*o) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QHash<QString, Legujabb>> legujabbak(const QJsonObject& valasz)
{
    const QJsonValue env = valasz.value(QLatin1String("env"));
    const QJsonValue exec = valasz.value(QLatin1String("exec"));
    if (!env.isObject() || !exec.isString())
        return std::nullopt;
    const std::optional<qint64> db = lista_uzenetszam(env.toObject());
    if (!db)
        return std::nullopt;
    QHash<QString, Legujabb> ki;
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
        // The first hyphen splits, since a uid has none: "12-a-b" is uid 12 in folder "a-b". The
        // test below refuses a missing hyphen, an empty uid and an empty folder.
        const qsizetype kotojel = azon->indexOf(u'-');
        if (kotojel <= 0 || kotojel + 1 == azon->size())
            return std::nullopt;
        const QString uid = azon->left(kotojel), mappa = azon->mid(kotojel + 1);
        if (!uid_alak(uid))
            return std::nullopt;
        if (ki.contains(mappa))
            return std::nullopt;
        Legujabb l{uid, {}};
        // A row without a readable size still counts; its estimate just keeps its default.
        if (c.args.size() >= 2)
            if (const auto oszlopok = js_ertek(c.args[1]); oszlopok && oszlopok->isObject())
                l.meret = meret_becsles(oszlopok->toObject().value(QLatin1String("size")).toString());
        ki.insert(mappa, l);
    }
    // With a count of 3 and rows for 2 folders, the answer is set aside.
    if (qint64(ki.size()) != *db)
        return std::nullopt;
    return ki;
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

} // namespace varkonda
