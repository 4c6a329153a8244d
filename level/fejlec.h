// Reading the few headers the jobs need from a raw message, and the archive entry names.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace varkonda {

// The header section of a whole message, as a target compares it: everything before its first
// empty line (LF or CRLF), the line end of its last header kept; the whole message when it has
// no empty line.
QByteArray fejresz(const QByteArray& nyers);

// Raw value of the first header of that name (case-insensitive), folding kept, or no value.
std::optional<QByteArray> fejlec_ertek(const QByteArray& nyers, const QByteArray& nev);

// RFC 2047 decoding of a Subject value. A value with raw 8-bit bytes is not decoded: each such
// byte becomes U+FFFD and encoded words stay as written. Throws std::runtime_error on an
// unknown charset, invalid bytes in the declared charset or a B word that does not decode.
QString rfc2047_dekodol(const QByteArray& ertek);

// "{display}/{index}_{date}_{subject}.eml" for the message at position index (from 1); when the
// Subject or Date cannot be read, the subject part is "level" and the date part empty.
QString bejegyzes_nev(const QString& mappa, qint64 index, const QByteArray& nyers);

} // namespace varkonda
