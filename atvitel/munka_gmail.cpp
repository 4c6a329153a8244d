/*
 * Runs the Gmail copy as an IMAP copy with fixed profile and TLS mode. Both entry points convert
 * their settings through imap() and differ only in the source, webmail or archive.
 */
#include "atvitel/munka_gmail.h"

namespace varkonda {

// A field added to GmailBeallitas has no effect on the copy until it is carried over here.
ImapCelBeallitas GmailBeallitas::imap() const
{
    ImapCelBeallitas c;
    c.profil = CelProfil::Gmail;
    c.host = host;
    c.port = port;
    c.tls = ImapTls::Implicit;
    c.ca_fajl = ca_fajl;
    c.idokorlat_ms = idokorlat_ms;
    c.ujra_szunet_ms = ujra_szunet_ms;
    c.tetlen_ms = tetlen_ms;
    c.savok = savok;
    c.forras = forras;
    c.keret = keret;
    // Shares the token source, not a copy of it.
    c.token = token;
    return c;
}

void munka_gmail(CitromailKliens& kliens, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                 const Esemeny& leallit, const GmailBeallitas& gmail)
{
    munka_imap(kliens, gmail_cim, app_jelszo, q, leallit, gmail.imap());
}

void munka_gmail_archivum(const QString& archivum, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                          const Esemeny& leallit, const GmailBeallitas& gmail)
{
    munka_imap_archivum(archivum, gmail_cim, app_jelszo, q, leallit, gmail.imap());
}

} // namespace varkonda
