// The newest message of every subscribed folder in one request: the webmail's search over all
// folders with the IMAP criterion "UID *", which matches the message with the highest uid of
// each folder. A new message always gets a uid above every uid its folder gave before, so a
// folder whose newest uid is the one a run saw last has gained nothing since.
#pragma once

#include "halozat/http_munkamenet.h"
#include "webmail/uid_lista.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace varkonda {

struct Legujabb {
    QString uid;
    MeretBecsles meret; // as the row shows it
};

// The folders' newest messages by folder id from a search answer; no value when the answer is
// not one that can be relied on: not JSON, an error, a search the webmail left unfinished, a
// folder with more than one row (the criterion was not applied), or rows that do not add up
// to the count (some are on further pages). A folder missing from the answer says nothing.
std::optional<QHash<QString, Legujabb>> legujabbak(const HttpValasz& v);
std::optional<QHash<QString, Legujabb>> legujabbak(const QJsonObject& valasz);

// One page of that answer (the webmail gives 20 rows a page): its rows, the search's count and
// id; no value on the same grounds as above, but rows fewer than the count are no fault here.
struct LegujabbOldal {
    QHash<QString, Legujabb> sorok;
    qint64 db = 0;
    QString keres; // the search's id, for its further pages
};
std::optional<LegujabbOldal> legujabb_oldal(const HttpValasz& v);
std::optional<LegujabbOldal> legujabb_oldal(const QJsonObject& valasz);

// The pages put together: every page of the same count, no folder twice, and rows that add up
// to the count; no value otherwise.
class LegujabbGyujto {
public:
    // False when the answer cannot be relied on (the whole search is then set aside).
    bool hozzaad(const std::optional<LegujabbOldal>& o);
    // Pages still to ask for: their number, from 2.
    std::optional<int> kovetkezo() const;
    const QString& keres() const { return keres_; }
    std::optional<QHash<QString, Legujabb>> eredmeny() const;

private:
    QHash<QString, Legujabb> sorok;
    std::optional<qint64> db;
    QString keres_;
    int oldalak = 0;
    bool rossz = false;
};

} // namespace varkonda
