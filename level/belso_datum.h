// The IMAP internal date of a message from its Date header.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace varkonda {

// The instant of an RFC 5322 date-time (obsolete forms accepted); no value when unusable.
// Without a zone, with -0000 or an unknown zone name the date is read as local time.
std::optional<QDateTime> rfc5322_datum(const QByteArray& ertek);

// "dd-Mon-yyyy hh:mm:ss +zzzz" (with the double quotes) in local time, from the message's
// first Date header; no value when there is none usable.
std::optional<QByteArray> belso_datum(const QByteArray& nyers);
// The same for an instant: no value when it is invalid or its year outside 1-9999.
std::optional<QByteArray> belso_datum(const QDateTime& pillanat);
// The instant of an internal date as a server gives it ("dd-Mon-yyyy hh:mm:ss +zzzz", the day
// perhaps space-padded, with or without the double quotes); no value when it is not one.
std::optional<QDateTime> belso_datum_olvas(const QByteArray& ertek);

} // namespace varkonda
