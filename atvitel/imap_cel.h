// Copying the account into an IMAP mailbox: any provider's, with Gmail as one case of it
// (Gmail's labels are its folders). One code for both: the sign-in, the folders at the
// target, the skip of what they already hold, reconnecting, the stops, the uploads.
#pragma once

#include "beallitasok.h"
#include "imap/imap_kapcsolat.h"
#include "atvitel/imap_szoveg.h"
#include "atvitel/keret_varas.h"
#include "atvitel/level_forras.h"
#include "imap/oauth.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QString>
#include <algorithm>
#include <optional>

namespace varkonda {

struct ImapCelBeallitas {
    CelProfil profil = CelProfil::Masik;
    QString host;
    quint16 port = 993;
    ImapTls tls = ImapTls::Implicit;
    QString ca_fajl = QString::fromUtf8(CA_FAJL); // empty: the system's trust store
    int idokorlat_ms = 60000;
    int ujra_szunet_ms = 5000; // the pause before connecting again after a drop
    // A connection silent this long (the mapping, the user's choice) is asked whether it still
    // lives before the folders are made: servers end idle connections.
    int tetlen_ms = 20000;
    // Connections side by side for uploads whose literal waits for the server's continuation
    // request (a server without LITERAL+, such as Gmail, for messages over 4096 bytes): each
    // costs a round trip on its connection, and several connections overlap them. Gmail allows
    // 15 connections to an account; we stay well within that.
    int savok = 4;
    // Downloads as the export makes them (four in flight, one more fetched ahead): with the
    // uploads no longer waiting for each answer, fetching one at a time was the bound. Memory
    // stays within the messages fetched ahead, the one in hand and the uploads in flight
    // (at most 8 MiB, or one larger message alone).
    ForrasBeallitas forras{};
    KeretVaras keret{}; // the target's limits that pass by themselves, waited out
    // Signing in with the provider's tokens instead of the password (AUTHENTICATE OAUTHBEARER
    // or XOAUTH2); empty: LOGIN with the password. A fresh token for every new connection after
    // a drop.
    std::shared_ptr<TokenForras> token;
};

// Copies every message of every folder under the target's "Citromail" folder, one folder per
// webmail folder.
void munka_imap(CitromailKliens& kliens, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                const Esemeny& leallit, const ImapCelBeallitas& cel);

// The same from an archive this program made (ZipForras): the webmail is not asked for
// anything, and the target gets what a direct import of the account gives it.
void munka_imap_archivum(const QString& archivum, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                         const Esemeny& leallit, const ImapCelBeallitas& cel);

// Connects and signs in, then logs out: no value when that worked, else the text for the user
// (a wrong password, a server that cannot be reached, a certificate that does not check out)
// and whether the server refused the name or the password, not a connection that failed: the
// screen then asks for the password again and keeps the rest. Throws Megszakitva when leallit
// is set while it waits.
std::optional<BelepesHiba> imap_belepes_proba(const ImapCelBeallitas& cel, const QString& felhasznalo,
                                              const QString& jelszo, const Esemeny& leallit);

} // namespace varkonda
