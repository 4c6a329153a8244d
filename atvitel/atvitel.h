// The transfer that both jobs are: the mapping of the account, the target readied for its
// folders, every message handed to the target, the address book, the close, and every way a
// run can end, each handled here once and told in the target's own words.
#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varkonda {

// The target can take nothing more (the disk failed, the server stopped taking messages).
// what() is the whole text for the user; the target has closed itself as far as it could.
class CelLeallt : public std::runtime_error {
public:
    explicit CelLeallt(const QString& szoveg) : std::runtime_error(szoveg.toStdString()) {}
};

// Where a run's messages go: the ZIP archive or an IMAP mailbox.
class Cel {
public:
    virtual ~Cel() = default;

    // How folder names are made unique at the target.
    virtual NevMod nev_mod() const = 0;
    // Asked while the account is mapped: the folder with this id when the target holds all of
    // it, as far as its own record goes; nullptr when the folder must be listed.
    virtual const MeglevoMappa* meglevo_mappa(const QString& /*id*/) const { return nullptr; }
    // Whether meglevo_mappa gives any folder at all: asked before the folder map is known.
    virtual bool van_meglevo() const { return false; }
    // Once the folder map is known and holds messages: the target made ready for it. Throws
    // CelLeallt, Megszakitva, or a failure with its text.
    virtual void elokeszit(const std::vector<ForrasMappa>& mappak) = 0;

    // Already there? Asked on the fetching thread before a message is fetched in full.
    // Whether this folder's messages are compared with what the target holds.
    virtual bool osszevet(qsizetype /*mappa*/) const { return false; }
    // Whether this folder's messages cannot go anywhere at the target: they are handed on as
    // Kihagyott without being fetched.
    virtual bool kihagy(qsizetype /*mappa*/) const { return false; }
    // Whether the target holds this message already by its folder id and uid, and a size
    // within what the list's figure (meret) allows: it is handed on as MarOtt without being
    // fetched at all.
    virtual bool megvan_uid(qsizetype /*mappa*/, const QString& /*uid*/, MeretBecsles /*meret*/) const { return false; }
    // With the header section as the webmail shows it and the size its list gives, or with the
    // whole message when the header view failed: true when the target holds it already.
    virtual bool megvan(qsizetype /*mappa*/, const QByteArray& /*fejlec*/, const QByteArray* /*teljes*/,
                        MeretBecsles /*meret*/)
    {
        return false;
    }

    // One message as the source hands it on (Level, MarOtt or Kihagyott), reported as progress
    // through forras.jelent. Throws CelLeallt.
    virtual void atvesz(Beerkezett& b, AtvitelForras& forras) = 0;
    // Before the source reports a message itself (one it could not fetch): every message handed
    // on before it is reported first, so that the reports keep the processing order. Throws
    // CelLeallt.
    virtual void kiurit() {}
    // After the last message: the final message when the run ends here, before the address
    // book (nothing reached the target that would keep it).
    virtual std::optional<Uzenet> levelek_utan(const AtvitelForras& forras) = 0;
    // The address book, once the messages are in. Throws CelLeallt.
    virtual void nevjegyek(const Nevjegyek& n) = 0;
    // Closes the target: teljes when the run got to its end with every message of every chosen
    // folder and the address book. Returns the sentence that says where the messages are.
    // Throws CelLeallt.
    virtual QString lezar(bool teljes) = 0;

    // The texts of the endings. Those that tell where the messages are close the target first.
    // The abort while the address book comes.
    virtual QString megszakitva_nevjegyeknel() = 0;
    // What follows "ezért" when the webmail stops the run: the run stopped, and where its
    // messages are.
    virtual QString megallt() = 0;
    // What the user does next: "indítsd újra ...".
    virtual QString ujrainditas() const = 0;
    // Once closed after an early end: the file that a later run can continue, if any.
    virtual QString folytathato() const { return {}; }
    // The final message of a run that got to its end: "kesz" when nothing is missing,
    // "hianyos" when messages or the address book are, "hiba" when it brought nothing.
    virtual Uzenet vegso(const AtvitelForras& forras, const Nevjegyek& n) = 0;
};

// Every message of every folder into cel. Posts one final message for every ending it knows
// (nothing for an abort while mapping); any other failure is thrown, cel closed by its owner.
void atvitel(CitromailKliens& kliens, Cel& cel, UzenetSor& q, const Esemeny& leallit, const ForrasBeallitas& b);
// The same from any source: the webmail's, an archive's.
void atvitel(AtvitelForras& forras, Cel& cel, UzenetSor& q);

} // namespace varkonda
