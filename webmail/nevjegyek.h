// The address book as the webmail exports it: one vCard file of every contact.
#pragma once

#include <QByteArray>
#include <QString>

namespace varkonda {

struct HttpValasz;

// The entry of the archive and the file name offered for the export.
inline constexpr char NEVJEGY_FAJL[] = "Névjegyek.vcf";

struct Nevjegyek {
    QByteArray vcf; // the export byte for byte as served; empty when the account has no contact
    int db = 0;     // the contacts in it
    QString hiba;   // set when the export could not be had: why, for the log and the final text

    bool jo() const { return hiba.isEmpty(); }
};

// An answer of the export request. A server error (429, 5xx) is left to the caller, who may ask
// again; every other answer that is not a complete vCard file is a failure with its reason.
// Throws MunkamenetLejart when the login page came instead.
Nevjegyek nevjegy_ertekel(const HttpValasz& v);

} // namespace varkonda
