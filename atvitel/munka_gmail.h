#pragma once

#include "beallitasok.h"
#include "atvitel/imap_cel.h"
#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QString>

namespace varkonda {

struct GmailBeallitas {
    QString host = QString::fromUtf8(GMAIL_IMAP_HOST);
    quint16 port = GMAIL_IMAP_PORT;
    QString ca_fajl = QString::fromUtf8(CA_FAJL); // empty: the system's trust store
    int idokorlat_ms = 60000;
    int ujra_szunet_ms = 5000; // the pause before connecting again after a drop
    int tetlen_ms = 20000;     // as ImapCelBeallitas::tetlen_ms
    int savok = 4;             // as ImapCelBeallitas::savok
    ForrasBeallitas forras{};  // as ImapCelBeallitas::forras
    KeretVaras keret{};        // as ImapCelBeallitas::keret: Gmail's daily cap waited out
    // Signed in with a Google account instead of the app password (as ImapCelBeallitas::token).
    std::shared_ptr<TokenForras> token;

    // The IMAP copy with Gmail's profile: implicit TLS, labels for folders.
    ImapCelBeallitas imap() const;
};

// Copies every message of every folder into Gmail under "Citromail/{folder}".
void munka_gmail(CitromailKliens& kliens, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                 const Esemeny& leallit, const GmailBeallitas& gmail = {});
// The same from an archive this program made.
void munka_gmail_archivum(const QString& archivum, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                          const Esemeny& leallit, const GmailBeallitas& gmail = {});

} // namespace varkonda
