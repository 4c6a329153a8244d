// The webmail client as the tests reach it: a session without the login pages for a scripted
// webmail, the request token it works with, one folder's list read on its own, and answers made
// up for its readers.
#pragma once

#include "webmail/citromail_kliens.h"

#include <QString>
#include <memory>
#include <optional>

namespace varkonda {

struct KliensTeszt {
    // Puts k on a new session that trusts the test CA, with token as its request token, as a
    // sign-in would; a scripted webmail has no login pages to go through.
    static void munkamenet(CitromailKliens& k, std::optional<QString> token = std::nullopt);
    static void token(CitromailKliens& k, std::optional<QString> t) { k.token = std::move(t); }
    static const std::optional<QString>& token(const CitromailKliens& k) { return k.token; }
};

namespace teszt {

// Every uid of one folder, page after page, each page with the attempts of a run (Probak) and
// the client's pauses; megjegyzes: the reading's line for the log. The runs read lists through
// LevelForras, several at a time; this reads one alone, for what a single list shows. Throws
// as a run's listing does: MunkamenetLejart, WebmailHiba naming the folder, Megszakitva.
UidLista lista_olvas(CitromailKliens& k, const QString& mbox, QString* megjegyzes = nullptr);

// An answer as the HTTP layer hands it on, for the webmail's readers of answers.
HttpValasz http_valasz(long status, const QByteArray& tipus, const QByteArray& body);

} // namespace teszt
} // namespace varkonda
