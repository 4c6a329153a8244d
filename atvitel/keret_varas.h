// Waiting out a target's limit that passes by itself: Gmail's daily cap (about 500 MB a day;
// it lifts after an hour up to a day), a server's [LIMIT], a throttle that names its backoff.
// The uploads pause and go on after it instead of ending the run; the wait has a bound, after
// which the run ends as it would have without one.
#pragma once

#include "atvitel/imap_szoveg.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <optional>

namespace varkonda {

struct KeretVaras {
    qint64 szunet_ms = 60LL * 60 * 1000;         // between tries at a limit that names no time: an hour
    qint64 hatar_ms = 2LL * 24 * 60 * 60 * 1000; // in all, from the first refusal on; 0: no wait
    double skala = 1;                            // a suggested backoff is divided by it too
    // Every interval and bound divided by f (tests and bench_munka: --varakozas-skala).
    void varakozas_skala(double f)
    {
        if (f <= 0)
            return;
        skala = f;
        szunet_ms = std::max<qint64>(1, qint64(double(szunet_ms) / f));
        if (hatar_ms > 0)
            hatar_ms = std::max<qint64>(1, qint64(double(hatar_ms) / f));
    }
};

// The pause before the next try when the answer names a limit that passes by itself: a
// throttle's suggested backoff ("Suggested Backoff Time: 299609 milliseconds") divided by the
// scale; [LIMIT] and, at Gmail, [OVERQUOTA] (its daily cap) the settings' pause. At any other
// server [OVERQUOTA] is a full mailbox, which does not pass by itself. No value for anything
// else, [ALERT] included.
std::optional<qint64> kivarhato(const QString& szoveg, CelProfil p, const KeretVaras& k);

// The clock of one stretch of waiting: since when the target refuses, whether the bound has
// passed, and the text of the progress screen for each pause.
class KeretOra {
public:
    using Ora = std::chrono::steady_clock;

    explicit KeretOra(const KeretVaras& k) : k(k) {}

    // Whether a pause of ms may begin now, and how long it is then (cut at the bound). The
    // first refusal of a stretch starts its clock. No value: the bound has passed, or there is
    // no wait.
    std::optional<qint64> szunet(qint64 ms, Ora::time_point most = Ora::now());
    // An upload went through: the next refusal starts a new stretch.
    void sikerult() { ota.reset(); }
    bool var() const { return ota.has_value(); }

    // "Várakozás: …", for a pause of ms from now; the screen offers "Újra most" beside it.
    QString szoveg(const Szovegek& sz, const QString& valasz, qint64 ms) const;

private:
    const KeretVaras& k;
    std::optional<Ora::time_point> ota;
    std::optional<std::chrono::system_clock::time_point> ota_fal;
};

} // namespace varkonda
