// How long a job still needs and how long it took, in plain words.
#pragma once

#include <QString>
#include <optional>

namespace varkonda {

// The time left, from a moving average of the time per message: each message moves it by a
// small share only, so one huge message does not make the figure jump.
class HatralevoIdo {
public:
    // kesz messages done after ms milliseconds of the transfer.
    void meres(qint64 kesz, qint64 ms);
    // Milliseconds left for ossz messages; no value until enough is done for a steady figure.
    std::optional<qint64> hatra(qint64 ossz) const;

private:
    qint64 elozo_db = 0, elozo_ms = 0, db = 0, ms = 0;
    double ms_per_level = 0;
    bool van = false;
};

// "még kevesebb, mint 1 perc", "még kb. 4 perc", "még kb. 1 óra 20 perc".
QString hatralevo_szoveg(qint64 ms);
// "35 másodperc", "4 perc 12 másodperc", "1 óra 5 perc".
QString idotartam_szoveg(qint64 ms);

} // namespace varkonda
