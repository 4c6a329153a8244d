// What the user reads about an IMAP target, in the words that fit it (Gmail has labels, any
// other server has folders): the sign-in's refusals and what to do about them, the ends of a
// run, the final message. Also the few readings of the server's words that decide which text
// comes.
#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "imap/imap_kapcsolat.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace varkonda {

// Gmail: app password, labels under "Citromail/" as Gmail names them, fixed hierarchy.
// Masik: any other server: its own namespace, delimiter and name encoding, folders subscribed.
enum class CelProfil { Gmail, Masik };

// A sign-in that did not work: the text for the user, and whether the server refused the name
// or the password (the screen then asks for the password again and keeps the rest), as
// against a connection that failed or a refusal that says to wait.
struct BelepesHiba {
    QString szoveg;
    bool elutasitva = false;
    bool halozati = false; // the connection could not be made: the network (ImapHiba::halozati)
};

struct Szovegek {
    QString alany, kis, benne, nek, vele, hozza; // "A Gmail", "a Gmail", "a Gmailben", "a Gmailnek", ...
    QString elutasitva;                          // the first line of a refused sign-in
    QString ellenorizd;                          // what to check when the server refused the credentials
    QString app_jelszo;                          // the server asks for an app password
    QString cim_mi, jelszo_mi;                   // what the LOGIN arguments are called
    QString mappat, mappa_nem_jott, mappaba_kerulnek, mappanevet;
    QString korlat_ok; // why a server stops taking messages
    QString kesobb;
    QString vegso; // "Kész! {n} levél átmásolva ...": the final text
    QString semmi; // the first line of a run that copied nothing
    QString bol;   // "a Gmailből"
};

const Szovegek& szovegek(CelProfil p);

// "Csatlakozás a Gmailhez...", or to the other server by its host.
QString csatlakozas_szoveg(CelProfil p, const QString& host);

// A server ends a run that goes past its limits in one of these ways ([OVERQUOTA], [ALERT],
// [LIMIT]).
bool korlat_kod(const QString& szoveg);
// What the server said, for the user: its text, or its bare status when it gave none.
QString valasz_szoveg(const ImapValasz& v);
// An APPEND refused because the connection has the mailbox selected read-only.
bool csak_olvashato(const QString& szoveg);
// A refusal of the folder's name itself, as against a failure of the server: no response code
// ("NO Invalid label name") or [CANNOT].
bool nevet_utasit_el(const QString& szoveg);
// The server refuses one more connection of the account, which is no fault of the password.
bool sok_kapcsolat(const QString& szavai);

// The user name or the password as the bytes of LOGIN; no value and the reason (mi: what it is
// called) when it cannot go.
std::optional<QByteArray> ascii(const QString& s, const QString& mi, QString& miert);

// A refused sign-in in the server's own words, and for the refusals known by their words what
// to do: a wrong password, too many connections and a password that can never work call for
// different things. Without words, what to check. Refused name or password unless the server
// said there are too many connections.
BelepesHiba elutasitas(const Szovegek& sz, const ImapValasz& v = {});

// The run cannot go on at the target; what() is the server's words or the reason, without
// counts.
class ImapLeallas : public std::runtime_error {
public:
    enum class Fajta { Korlat, Kapcsolat, Sorozat, Bejelentkezes, Szolgaltatas };
    ImapLeallas(Fajta f, const QString& reszlet) : std::runtime_error(reszlet.toStdString()), f(f) {}
    Fajta fajta() const { return f; }

private:
    Fajta f;
};

// The whole text of that end for the user. ott_van: "eddig {n} levél van ..."; szolgaltato: the
// name of the provider whose tokens the run signs in with.
QString leallas_szoveg(const Szovegek& sz, const ImapLeallas& e, const QString& ott_van, const QString& szolgaltato);

// What became of the messages handed to the target.
struct Szamlalas {
    qint64 atmasolt = 0, mar_ott = 0, sikertelen = 0, tul_nagy = 0;
};

// The final message of a run that got to its end: kesz, hianyos when messages or the address
// book are missing, hiba when it copied nothing. hatar: the server's APPENDLIMIT; nem_orzi:
// what the server did not keep, if anything.
Uzenet vegso_uzenet(const Szovegek& sz, const Szamlalas& n, const AtvitelForras& forras, const Nevjegyek& nj,
                    qint64 hatar, const QString& nem_orzi);

} // namespace varkonda
