// The folders of a run made at an IMAP target, all in one round trip: the top folder and one
// folder below it per webmail folder, each CREATEd (an existing folder answers NO too) and
// EXAMINEd, whose answer tells whether the folder is there and how many messages it holds;
// then the subscriptions of those that are. The commands and the reading of their answers;
// the connection is the caller's.
#pragma once

#include "imap/imap_kapcsolat.h"
#include "imap/imap_mappa.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace varkonda {

// The personal namespace and the delimiter: NAMESPACE where the server has it (kepessegek),
// else the delimiter that LIST "" "" names, with no prefix. Sets them in hier.
void hierarchia(ImapKapcsolat& imap, const QByteArrayList& kepessegek, ImapHierarchia& hier);

class MappaKeszites {
public:
    // One folder's place at the target.
    struct Mappa {
        QString nev;
        QByteArray s; // on the wire; empty: the name cannot be sent
        QString miert;
        bool van = false;
        // A folder that is not there because the server refused its name (its messages go to
        // the top folder), not for another reason (they go nowhere).
        bool nev_elutasitva = true;
        qint64 db = 0; // the messages it holds
    };

    // The webmail folders' names made the target's (cel_nevek) below the top folder.
    MappaKeszites(const ImapHierarchia& hier, const QStringList& nevek, bool gmail);

    const QString& felso() const { return felso_; }
    // CREATE of the top folder, then CREATE and EXAMINE of each folder whose name can be sent.
    QByteArrayList parancsok() const;
    // The answers to parancsok(), in order. korlat_bucsu: the server said goodbye with a limit,
    // which makes a refused CREATE a limit too (throws ImapLeallas). Returns the subscriptions
    // to send (none for Gmail, whose labels need none).
    QByteArrayList valaszok(const std::vector<ImapKapcsolat::Kotegben>& v, bool korlat_bucsu);
    // After valaszok(): whether a folder was EXAMINEd, and the one the connection has selected
    // then (empty: none, the last EXAMINE failed).
    bool examine_ment() const { return examine; }
    const QByteArray& kivalasztva() const { return kivalasztott; }

    std::vector<Mappa>& mappak() { return all; }

private:
    bool gmail;
    QString felso_;
    std::optional<QByteArray> felso_s;
    std::vector<Mappa> all;
    bool examine = false;
    QByteArray kivalasztott;
};

} // namespace varkonda
