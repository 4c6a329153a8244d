// The client of the Citromail webmail: login, folders, message lists and raw messages.
#pragma once

#include "beallitasok.h"
#include "webmail/http_munkamenet.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varkonda {

// The webmail answered a request with its login page: the webmail session has ended.
class MunkamenetLejart : public std::runtime_error {
public:
    MunkamenetLejart();
};

// The text shown when a list or the mail page shows that the session has ended.
inline constexpr char LEJART_SZOVEG[] =
    "A citromailes bejelentkezés lejárt.\n\nLépj vissza, jelentkezz be újra, és indítsd újra a műveletet.";

// Where the client connects. The shipped program uses the build-time defaults; tests inject others.
struct KliensBeallitas {
    QString base = QString::fromUtf8(BASE);
    QString email_domain = QString::fromUtf8(EMAIL_DOMAIN);
    QString ca_fajl;                 // empty: the system's trust store
    std::function<void()> szunet;    // the pause after a failed view-source attempt; empty: 1 second
};

// Folder id (as the webmail writes it) and display name, in processing order.
struct Mappa {
    QString id;
    QString nev;
    bool operator==(const Mappa&) const = default;
};
using MappaTerkep = std::vector<Mappa>;

class CitromailKliens {
public:
    explicit CitromailKliens(KliensBeallitas beallitas = {});

    // Never throws: every failure is a false flag with the text for the user.
    std::pair<bool, QString> belepes(const QString& user, const QString& pw);

    // Throws on a failed page request, a malformed escape, or the login page (LEJART_SZOVEG).
    MappaTerkep mappak();

    Fejlecek _lista_hdr() const;
    QJsonValue _lista_oldal(const QString& mbox, int page);
    // Throws std::runtime_error with the text for the user.
    QStringList uidok(const QString& mbox);
    // No value after three failed attempts; throws MunkamenetLejart on the login page.
    std::optional<QByteArray> level(const QString& mbox, const QString& uid);

    const KliensBeallitas& beallitas() const { return b; }
    QString host() const; // host name of the base URL

    std::unique_ptr<HttpMunkamenet> s;
    std::optional<QString> email_cim;
    std::optional<QString> token;

private:
    KliensBeallitas b;
};

// Percent-encoding of a folder id in request URLs: "/" kept, upper-case hex.
// Throws std::runtime_error when the id has no UTF-8 form (a lone surrogate).
QByteArray mappa_url(const QString& mbox);

// The folder ids found in the mail page's text, before sorting (primary source, fallbacks,
// default list). Throws std::runtime_error on a malformed escape.
QStringList mappa_azonositok(const QString& oldal);
// Sorts and names the ids: the folder map.
MappaTerkep mappa_terkep(const QStringList& azonositok);
// Escape decoding of one quoted name of the folder list. Throws std::runtime_error.
QString escape_dekodol(const QString& nyers);
// Display name of a folder id.
QString megjelenitett_nev(const QString& id);
int rendezes(const QString& id);
// Fixed display names of the well-known folder ids; also the default folder list, in this order.
extern const std::array<std::pair<const char*, const char*>, 8> SZEP_NEVEK;

} // namespace varkonda
