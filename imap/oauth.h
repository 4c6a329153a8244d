// Signing in to a mailbox at the provider's own page instead of with a password (OAuth 2.0 for
// programs on the user's computer): the browser shows the provider's consent page, which sends
// the browser back to a one-shot listener on this computer with a code; the code, with the
// secret half of the PKCE pair, buys a refresh token and a short-lived access token. IMAP takes
// the access token in place of a password (XOAUTH2, OAUTHBEARER).
//
// Tokens live in memory only: they are never written to a file, a log, or a text for the user.
#pragma once

#include "beallitasok.h"
#include "alap/megszakitas.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace varkonda {

// A provider that lets programs in by its own sign-in page. A public client: no secret.
struct OAuthSzolgaltato {
    QString nev;       // "Google", "Microsoft": for the user's texts
    QString auth_url;  // the consent page
    QString token_url; // the token service
    QString kliens;    // the client id; empty: this build does not offer the provider
    QString hatokor;   // the scopes asked for, space-separated
    QString imap_host;
    quint16 imap_port = 993;
    bool elerheto() const { return !kliens.isEmpty(); }
};

// The providers as the build names them (CMake cache: VARKONDA_GOOGLE_*, VARKONDA_MICROSOFT_*).
OAuthSzolgaltato google_szolgaltato();
OAuthSzolgaltato microsoft_szolgaltato();

// The sign-in failed: what() is the Hungarian text for the user.
class OAuthHiba : public std::runtime_error {
public:
    explicit OAuthHiba(const QString& szoveg) : std::runtime_error(szoveg.toStdString()) {}
};

// The provider no longer takes the refresh token (revoked, expired, the password changed):
// only a new sign-in in the browser helps.
class OAuthUjraKell : public OAuthHiba {
public:
    using OAuthHiba::OAuthHiba;
};

struct OAuthBeallitas {
    QString ca_fajl = QString::fromUtf8(CA_FAJL); // empty: the system's trust store
    quint16 port = 0;                             // the loopback listener's port; 0: any free one
    int idokorlat_s = 30;                         // each request to the token service
    int bongeszo_ms = 600000;                     // how long the browser may take to come back
};

// Access tokens for one account: the one in hand while it stays good for a while, else a fresh
// one bought with the refresh token. Safe to use from several threads.
class TokenForras {
public:
    TokenForras(OAuthSzolgaltato sz, OAuthBeallitas b, QString fiok, QByteArray frissito, QByteArray hozzaferes,
                std::chrono::seconds ervenyes);
    TokenForras(const TokenForras&) = delete;
    TokenForras& operator=(const TokenForras&) = delete;

    // An access token that stays good long enough to sign in with; friss: a new one in any
    // case (a connection made again after a drop, or a token the server refused). Throws
    // OAuthUjraKell when the provider refuses the refresh token, OAuthHiba when it cannot be
    // reached, Megszakitva on an abort.
    QByteArray hozzaferes(bool friss, const Megszakito& m = {});
    // The account the tokens are for, as the user gave it (the sign-in name at IMAP).
    const QString& fiok() const { return fiok_; }
    const OAuthSzolgaltato& szolgaltato() const { return sz; }
    // How many fresh access tokens were bought since the sign-in.
    int frissitesek() const;

private:
    const OAuthSzolgaltato sz;
    const OAuthBeallitas b;
    const QString fiok_;
    mutable std::mutex mx;
    QByteArray frissito, token;
    std::chrono::steady_clock::time_point lejar;
    std::chrono::seconds elettartam;
    int frissitve = 0;
};

// The sign-in: a listener on 127.0.0.1, a PKCE pair and a random state; megnyit gets the
// consent page's address to open in the browser (it must not wait for the browser: the
// listener answers only once it returns). Then the wait for the browser to come back, the
// state checked, the code exchanged. fiok: the account as the user typed it (a hint for the
// provider's page, and the sign-in name at IMAP). Throws OAuthHiba with the text for the user,
// or Megszakitva at once when the abort says so.
std::shared_ptr<TokenForras> oauth_bejelentkezes(const OAuthSzolgaltato& sz, const QString& fiok,
                                                 const std::function<void(const QString&)>& megnyit,
                                                 const Megszakito& megszakito, const OAuthBeallitas& b = {});

// The initial responses of the two SASL mechanisms that carry a bearer token.
QByteArray xoauth2_valasz(const QString& fiok, const QByteArray& token);
QByteArray oauthbearer_valasz(const QString& fiok, const QByteArray& token);

} // namespace varkonda
