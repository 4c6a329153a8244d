// Whether an IMAP server keeps what was sent. Some servers drop the \Seen flag or the date given
// with APPEND, or change the bytes of a header. One message copied in a run (the Minta) is read
// back once the uploads are done: what the server did to it, it does to all, and the user is
// told once. The copy goes on either way.
#pragma once

#include "imap/imap_kapcsolat.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace varkonda {

struct Minta {
    QByteArray s, azonosito, datum, fejlec; // folder on the wire, quoted Message-ID, date given, header section
    qint64 meret = 0;
    QByteArray uid; // from the answer's APPENDUID; empty: looked for by its Message-ID
};

// The message just stored in s as a sample, if it can be found again: by the uid the answer
// (valasz) gave, or by its Message-ID. No value without a Message-ID or a date.
std::optional<Minta> minta(const QByteArray& s, const QByteArray& uzenet, const QByteArray& datum,
                           const QString& valasz);

// Reads the sample back on imap (EXAMINE of its folder, which the connection has selected
// afterwards): the sentence for the user that says what the server did not keep, empty when it
// kept all or the sample could not be read. Never throws.
QString visszaolvas(ImapKapcsolat& imap, const Minta& m) noexcept;

} // namespace varkonda
