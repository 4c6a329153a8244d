#include "ui/ido.h"

#include <algorithm>
#include <cmath>

namespace varkonda {

namespace {
constexpr double SULY = 0.02; // one message's share: about the last fifty messages count
constexpr qint64 MIN_LEVEL = 20;
constexpr qint64 MIN_MS = 10000;
} // namespace

void HatralevoIdo::meres(qint64 kesz, qint64 most_ms)
{
    if (kesz <= elozo_db) {
        return;
    }
    const qint64 uj = kesz - elozo_db;
    if (kesz < MIN_LEVEL) {
        // The first few messages say little each: their plain average is the starting point.
        ms_per_level = double(most_ms) / double(kesz);
    } else {
        // One message that takes many times the usual moves the average by little; a pace that
        // changes for good still wins within some dozens of messages.
        const double minta = std::min(double(most_ms - elozo_ms) / double(uj), 4 * ms_per_level);
        const double a = 1.0 - std::pow(1.0 - SULY, double(uj));
        ms_per_level += a * (minta - ms_per_level);
    }
    van = true;
    elozo_db = kesz;
    elozo_ms = most_ms;
    db = kesz;
    ms = most_ms;
}

std::optional<qint64> HatralevoIdo::hatra(qint64 ossz) const
{
    if (!van || db < MIN_LEVEL || ms < MIN_MS || ossz <= db)
        return std::nullopt;
    return qint64(ms_per_level * double(ossz - db));
}

QString hatralevo_szoveg(qint64 ms)
{
    const qint64 perc = (ms + 30000) / 60000;
    if (perc < 1)
        return QStringLiteral("még kevesebb, mint 1 perc");
    if (perc < 60)
        return QStringLiteral("még kb. %1 perc").arg(perc);
    const qint64 p = perc % 60;
    return p == 0 ? QStringLiteral("még kb. %1 óra").arg(perc / 60)
                  : QStringLiteral("még kb. %1 óra %2 perc").arg(perc / 60).arg(p);
}

QString idotartam_szoveg(qint64 ms)
{
    const qint64 mp = (ms + 500) / 1000;
    if (mp < 60)
        return QStringLiteral("%1 másodperc").arg(mp);
    if (mp < 3600)
        return mp % 60 == 0 ? QStringLiteral("%1 perc").arg(mp / 60)
                            : QStringLiteral("%1 perc %2 másodperc").arg(mp / 60).arg(mp % 60);
    const qint64 perc = (mp + 30) / 60;
    return perc % 60 == 0 ? QStringLiteral("%1 óra").arg(perc / 60)
                          : QStringLiteral("%1 óra %2 perc").arg(perc / 60).arg(perc % 60);
}

} // namespace varkonda
