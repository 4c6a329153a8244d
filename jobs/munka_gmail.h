#pragma once

#include "beallitasok.h"
#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QString>

namespace varkonda {

struct GmailBeallitas {
    QString host = QString::fromUtf8(GMAIL_IMAP_HOST);
    quint16 port = GMAIL_IMAP_PORT;
    QString ca_fajl; // empty: the system's trust store
    int idokorlat_ms = 60000;
};

// Copies every message of every folder into Gmail under "Citromail/{folder}".
void munka_gmail(CitromailKliens& kliens, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                 const Esemeny& leallit, const GmailBeallitas& gmail = {});

} // namespace varkonda
