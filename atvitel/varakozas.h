// The wait for a webmail that is gone (no route, no name, refused, timed out) or answers only
// with server errors (5xx, 429): such a failure passes by itself more often than not (a Wi-Fi
// hiccup, a router restarting, an overloaded server), so the mapping and the fetching of a run
// ask again at growing intervals instead of ending, say so on the status line, take "Újra
// most", and end honestly once the wait has lasted its bound (ForrasBeallitas::varakozas_*).
#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/uzenet.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace varkonda {

class Varakozas {
public:
    using Ora = std::chrono::steady_clock;
    using Fal = std::chrono::system_clock;

    // b gives the intervals, the bound and "Újra most"; the texts go to q.
    Varakozas(UzenetSor& q, const ForrasBeallitas& b);

    // Whether a wait is allowed at all (a bound above 0).
    bool engedett() const { return var_ms > 0; }
    // Whether a wait is on.
    bool var() const { return ota.has_value(); }

    // A failure that passes by itself, once the caller's attempts are used up, or a probe of a
    // wait that failed: the wait begins, or goes on with the pause doubled (from the first up
    // to the longest), and the status line says since when and when the next attempt goes.
    // False when no wait is allowed: the failure counts as it would without one. Throws
    // WebmailHalott (with how long it waited) once the wait has lasted its bound.
    bool hiba(Ora::time_point most = Ora::now(), Fal::time_point fal = Fal::now());
    // When the next attempt of the wait may go.
    Ora::time_point kovetkezo() const { return kov; }
    // Something was answered: a wait that was on ends, and the status line says so.
    void siker();
    // "Újra most" while a wait is on: the next attempt may go at once (true), and the request
    // is taken. Outside a wait it is left as it is.
    bool ujra_most(Ora::time_point most = Ora::now());

    // The pause before the next attempt after n failed probes of one wait (0: its first).
    int szunet_ms(int n) const;
    // How long something lasted in the user's words: "12 másodperce", "5 perce", "2 órája".
    static QString mennyi_ideje(qint64 mp);
    // A moment of a wait as its status line gives it: "14:05:09".
    static QString ora(Fal::time_point t);

private:
    UzenetSor& q;
    int elso_ms, leghosszabb_ms;
    qint64 var_ms;
    std::shared_ptr<Esemeny> most_kert;
    std::optional<Ora::time_point> ota;
    Fal::time_point ota_fal;
    Ora::time_point kov{};
    int kor = 0;
};

} // namespace varkonda
