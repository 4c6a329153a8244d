// Charset conversion through ICU, for the charsets that QStringDecoder does not know.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace varkonda {

// Strict: no value when the charset is unknown or the bytes are invalid in it.
std::optional<QString> dekodol_szigoru(const QByteArray& bytes, const QByteArray& charset);
// Lenient: invalid bytes become U+FFFD; no value only when the charset is unknown.
std::optional<QString> dekodol_engedekeny(const QByteArray& bytes, const QByteArray& charset);
// Best guess for bytes of unknown charset: UTF-8 if valid, else ICU's detector, else Windows-1252.
QString dekodol_felismert(const QByteArray& bytes);

} // namespace varkonda
