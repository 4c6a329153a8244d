// The mapping of a webmail account for a run: the folder map, then every folder's uid list,
// several folders at a time and several pages of one folder side by side, the user's choice
// of folders after their first pages, and the folders the target holds whole taken from it
// while the webmail's search for every folder's newest message says nothing came to them.
#pragma once

#include "atvitel/forras.h"
#include "atvitel/level_forras.h"
#include "atvitel/ujra_belepes.h"
#include "atvitel/varakozas.h"
#include "atvitel/uzenet.h"
#include "alap/tisztit.h"
#include "webmail/citromail_kliens.h"

#include <functional>
#include <vector>

namespace varkonda {

class Terkepezo {
public:
    // b gives the list requests in flight (lista_parhuzamos) and the chooser (valaszto);
    // belepes signs in again when the session ends meanwhile.
    Terkepezo(CitromailKliens& k, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b, UjraBelepes& belepes);

    // Lists the folder map and every folder's uids, posting one line per folder in map order.
    // With a chooser, the first page of every folder comes first, the user chooses, and only
    // the chosen folders are listed further. Throws Megszakitva on abort, MunkamenetLejart
    // when the session ended and signing in again failed, and the webmail's failures with
    // their texts. A folder cel holds whole (Cel::meglevo_mappa) is listed only when the
    // webmail's search for the newest message of every folder says it changed, or does not
    // answer. A webmail gone while the lists are read is waited for as the fetching waits for
    // it; past the wait's bound the folder's failure says how long it waited.
    void terkepez(NevMod mod, const Cel* cel = nullptr);

    // The chosen folders in map order, with their lists; their messages in all; the folders
    // the user left out.
    const std::vector<ForrasMappa>& mappak() const { return mappa_lista; }
    qint64 ossz() const { return ossz_db; }
    qsizetype kihagyott() const { return kihagyott_db; }

private:
    struct Listazas;
    struct Kulon;
    // Drives the lists of the wanted folders, up to lista_parhuzamos requests in flight, until
    // each is complete (elso: until its first page has come). A page that keeps failing in a
    // way that passes by itself makes the lists wait (one request at a time while it lasts);
    // past the wait's bound the folder fails with the text that says how long it waited. Folders are taken up in map
    // order, each once the abort flag has been tested for it; a failure is thrown once every
    // folder before it is done, as a listing one after the other would have met it. After each
    // round jottek sees the folders that have come; it may throw.
    void listaz(std::vector<Listazas>& l, const std::vector<bool>& kell, bool elso, const std::function<void()>& jottek,
                Kulon* kulon = nullptr);

    CitromailKliens& k;
    UzenetSor& q;
    const Esemeny& leallit;
    ForrasBeallitas b;
    UjraBelepes& belepes;
    // A webmail gone while the lists are read is waited for, as the fetching waits for it.
    Varakozas var;
    std::vector<ForrasMappa> mappa_lista;
    qint64 ossz_db = 0;
    qsizetype kihagyott_db = 0;
};

} // namespace varkonda
