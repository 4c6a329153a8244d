// Signing in at an IMAP target: the connection, the greeting, the capabilities and LOGIN with
// the password or AUTHENTICATE with the provider's token, on the main connection and on each
// one beside it, which must speak as the main one does. What the server said of itself on the
// way (its capabilities, its APPENDLIMIT, the name encoding) is kept for the run.
#pragma once

#include "atvitel/imap_cel.h"
#include "atvitel/imap_szoveg.h"
#include "atvitel/uzenet.h"
#include "imap/imap_kapcsolat.h"

#include <QByteArrayList>
#include <QString>
#include <memory>
#include <optional>

namespace varkonda {

class CelBelepes {
public:
    CelBelepes(const ImapCelBeallitas& c, const QString& felh, const QString& jelszo, const Esemeny& leallit);

    // A new connection into k, signed in: the main connection, or (tovabbi) one more beside it.
    // No value on success, else the text for the user. An abort is heard in every wait from
    // the first byte on (Megszakitva).
    std::optional<BelepesHiba> belep(std::unique_ptr<ImapKapcsolat>& k, bool tovabbi);
    // The main connection made again: a sign-in with a token takes a fresh one.
    std::optional<BelepesHiba> friss_belep(std::unique_ptr<ImapKapcsolat>& k);

    const QByteArrayList& kepessegek() const { return kepesseg; }
    // The largest message the server takes (APPENDLIMIT); 0: it named none.
    qint64 hatar() const { return hatar_; }
    // The main connection's folder names travel as UTF-8.
    bool utf8() const { return utf8_; }
    // The provider took the refresh token no more: only a new sign-in in the browser helps.
    const std::optional<QString>& ujra_kell() const { return ujra_kell_; }
    // The provider's sign-in service gave no token at the last sign-in.
    const std::optional<QString>& token_hiba() const { return token_hiba_; }

private:
    QString nem_csatlakozott() const;
    std::optional<BelepesHiba> jelszo_belepes(ImapKapcsolat& k);
    std::optional<BelepesHiba> token_belepes(ImapKapcsolat& k);

    const ImapCelBeallitas& c;
    const Szovegek& sz;
    QString felh, jelszo;
    const Esemeny& leallit;
    QByteArrayList kepesseg;
    qint64 hatar_ = 0;
    bool utf8_ = false;
    ImapValasz belepve;       // the answer to the sign-in, with the capabilities it may carry
    bool friss_token = false; // the next sign-in takes a fresh token (a connection made again)
    std::optional<QString> ujra_kell_, token_hiba_;
};

} // namespace varkonda
