// IMAP's modified UTF-7 mailbox names (RFC 3501, 5.1.3).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace varkonda {

// No value when the text is not valid modified UTF-7.
std::optional<QString> mutf7_dekodol(const QString& nev);
QByteArray mutf7_kodol(const QString& nev);

} // namespace varkonda
