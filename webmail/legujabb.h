// The newest message of every subscribed folder in one request: the webmail's search over all
// folders with the IMAP criterion "UID *", which matches the message with the highest uid of
// each folder. A new message always gets a uid above every uid its folder gave before, so a
// folder whose newest uid is the one a run saw last has gained nothing since.
#pragma once

#include "webmail/http_munkamenet.h"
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

} // namespace varkonda
