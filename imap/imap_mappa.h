// Where the copy lands on the target server and how its folder names are written there: the
// server's own hierarchy delimiter and personal namespace, the name encoding it accepts, and
// the names each target refuses made acceptable before anything is created.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace varkonda {

// The copy's top folder under the personal namespace.
inline constexpr char CEL_MAPPA[] = "Citromail";

struct ImapHierarchia {
    QString elotag;          // the personal namespace's prefix, e.g. "INBOX." or ""
    QChar elvalaszto = u'/'; // the hierarchy delimiter
    bool utf8 = false;       // names travel as UTF-8 (UTF8=ACCEPT enabled), else modified UTF-7

    // The top folder, and a folder below it.
    QString felso() const { return elotag + QLatin1String(CEL_MAPPA); }
    // A flat server has no levels: the name is joined with "_".
    QString alatta(const QString& nev) const
    {
        return felso() + (elvalaszto.isNull() ? QChar(u'_') : elvalaszto) + nev;
    }
};

// The personal namespace of an untagged NAMESPACE response (RFC 2342): the prefix and the
// delimiter of its first entry. No value when the response has none or cannot be read; a
// namespace without a delimiter (NIL) is a flat one, given as a null QChar.
std::optional<std::pair<QString, QChar>> szemelyes_nevter(const QByteArrayList& nem_cimkezett);

// The delimiter from the answer to LIST "" "": a null QChar for a flat server; no value when
// the answer holds no LIST response.
std::optional<QChar> lista_elvalaszto(const QByteArrayList& nem_cimkezett);

// A Gmail label name as Gmail takes it: white space at the ends dropped and runs of it made one
// space ("[CANNOT] Folder contains excess whitespace"), and a name that Gmail keeps for its own
// labels given " (mappa)".
QString gmail_cimkenev(const QString& nev);

// A folder name for a server with this delimiter: the delimiter inside the name would make a
// level of its own, so it becomes "_" ("-" where "_" is the delimiter).
QString elvalaszto_nelkul(const QString& nev, QChar elvalaszto);

// The names of all folders on the target, in order: first each made acceptable to the target
// (gmail: gmail_cimkenev; otherwise elvalaszto_nelkul), then the uniqueness rule of the names
// in the result, so that every folder keeps a folder of its own.
QStringList cel_nevek(const QStringList& nevek, bool gmail, QChar elvalaszto);

// A mailbox name on the wire: modified UTF-7 (or UTF-8 when utf8), as an IMAP string. Throws
// std::invalid_argument, with a text for the log, on a name with a line break or NUL.
QByteArray mappa_sztring(const QString& nev, bool utf8);

} // namespace varkonda
