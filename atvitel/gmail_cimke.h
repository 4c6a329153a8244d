// What a Gmail label already holds, read without downloading whole messages, and the
// comparison that lets a later run skip what an earlier one copied. Nothing is kept between
// runs: the label itself is the record.
#pragma once

#include "imap/imap_kapcsolat.h"
#include "webmail/uid_lista.h"

#include <QByteArray>
#include <QHash>
#include <optional>
#include <vector>

namespace varkonda {

// A message as far as telling it apart needs: its Message-ID with its Date, or, without a
// Message-ID, a digest of its header section; and its size.
struct LevelKulcs {
    QByteArray azonosito; // Message-ID without white space; empty when there is none
    QByteArray datum;     // Date on one line, white space collapsed
    QByteArray kivonat;   // digest of the header section's visible ASCII characters
    qint64 meret = -1;    // exact size in the label; -1 unknown
};

// From a header section (the message's own, or the webmail's view of it).
LevelKulcs level_kulcs(const QByteArray& fejlec);

class CimkeTartalom {
public:
    void hozzaad(LevelKulcs k);
    // Entries not matched yet, and all of them.
    qsizetype maradt() const { return maradek; }
    qsizetype osszes() const { return qsizetype(elemek.size()); }
    // Finds an entry not matched yet that is this message, and marks it matched: the label
    // holds as many copies as it holds, no more. The size is either the message's own
    // (pontos, once CR LF line ends) or the range the webmail's list gives.
    bool felhasznal(const LevelKulcs& level, MeretBecsles becsles, std::optional<qint64> pontos);

private:
    std::vector<LevelKulcs> elemek;
    std::vector<bool> hasznalt;
    QHash<QByteArray, std::vector<qsizetype>> index; // Message-ID, or the digest without one
    qsizetype maradek = 0;
};

// EXAMINE and FETCH of a label, from message number tol on. No value when the label cannot be
// opened; throws ImapHiba when the connection fails.
std::optional<CimkeTartalom> cimke_olvas(ImapKapcsolat& imap, const QByteArray& cimke, qint64 tol = 1);

} // namespace varkonda
