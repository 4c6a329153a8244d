// The connections of an IMAP target side by side. Where a literal must wait for the server's
// continuation request (no LITERAL+, or a message over LITERAL-'s 4096 bytes, as with Gmail),
// nothing else can go on that connection meanwhile: each such upload costs a round trip. Up to
// a number of connections take them in turn, so that the round trips overlap. Each one speaks
// as the main one does; they are opened as needed. Also what each connection has selected,
// since some servers refuse an APPEND into the mailbox the same connection has selected
// read-only.
#pragma once

#include "atvitel/imap_szoveg.h"
#include "atvitel/uzenet.h"
#include "imap/imap_kapcsolat.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varkonda {

class Savok {
public:
    // Signs one more connection in, into k.
    using Belep = std::function<std::optional<BelepesHiba>(std::unique_ptr<ImapKapcsolat>&)>;
    // legtobb: the connections at most; kepessegek: the server's, as the sign-in keeps them.
    Savok(int legtobb, const QByteArrayList& kepessegek, Belep tovabbi, UzenetSor& q, const Szovegek& sz);

    // The main connection (number 0), where the sign-in puts it.
    std::unique_ptr<ImapKapcsolat>& fo() { return imap; }
    ImapKapcsolat& sav(int i) { return i == 0 ? *imap : *tobbi[std::size_t(i - 1)]; }
    const ImapKapcsolat* sav_ha_van(int i) const;
    ImapKapcsolat* sav_ha_van(int i);
    int db() const { return 1 + int(tobbi.size()); }

    // The connection for the next upload: one where no literal waits (the main one first),
    // else a new one for a literal that will wait too, else the one whose literal has waited
    // longest (legregebbi, asked only then), once it has gone. egy_sav: the main one only.
    int valaszt(qint64 meret, bool egy_sav, const std::function<int()>& legregebbi);
    // No more connections than there are, for the rest of the run.
    void eleg() { tobbi_eleg = true; }

    // A goodbye on any connection that names a limit ([OVERQUOTA], [ALERT], [LIMIT]), and its
    // text.
    bool korlat_bucsu() const { return korlat_bucsu_szoveg().has_value(); }
    std::optional<QString> korlat_bucsu_szoveg() const;
    // Closes those that said goodbye.
    void bucsuzottakat_bont();
    // The connections beside the main one closed, with a logout where one goes.
    void tobbit_zar();
    // Those beside the main one forgotten (a drop ended them), to come again when needed.
    void tobbit_elenged() { tobbi.clear(); }
    // Every connection closed at once, before the main one signs in again.
    void bont();
    // LOGOUT on every connection as far as it goes, then closed.
    void kijelentkezik() noexcept;

    // The mailbox connection k has (or may have) selected read-only, and none.
    void kivalasztva(const ImapKapcsolat* k, const QByteArray& s) { valasztott.insert(k, s); }
    void elhagyva(const ImapKapcsolat* k) { valasztott.remove(k); }
    bool van_kivalasztva(const ImapKapcsolat* k) const { return valasztott.contains(k); }
    // Leaves s if k has it selected: UNSELECT where the server has it, else CLOSE, which after
    // EXAMINE expunges nothing.
    void kivalasztast_elhagy(ImapKapcsolat& k, const QByteArray& s);
    QByteArray elhagyo_parancs() const { return kepessegek.contains("UNSELECT") ? "UNSELECT" : "CLOSE"; }

private:
    std::optional<int> uj_sav();

    int legtobb;
    const QByteArrayList& kepessegek;
    Belep tovabbi;
    UzenetSor& q;
    const Szovegek& sz;
    std::unique_ptr<ImapKapcsolat> imap;
    std::vector<std::unique_ptr<ImapKapcsolat>> tobbi; // beside it, for the uploads
    bool tobbi_eleg = false;                           // the server would not have one more
    QHash<const ImapKapcsolat*, QByteArray> valasztott;
};

} // namespace varkonda
