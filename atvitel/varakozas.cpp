/*
 * Keeps the state of one wait: since when it lasts, how many probes failed, and when the next may
 * go. The caller reports each failure to hiba(), holds its next attempt until kovetkezo(), and
 * reports an answer to siker(). Nothing here sleeps or starts a request.
 */
#include "atvitel/varakozas.h"

#include <QDateTime>

#include <algorithm>

namespace varkonda {

QString Varakozas::ora(Fal::time_point t)
{
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count())
        .toString(QStringLiteral("HH:mm:ss"));
}

Varakozas::Varakozas(UzenetSor& q, const ForrasBeallitas& b)
    : q(q), elso_ms(std::max(1, b.varakozas_elso_ms)), leghosszabb_ms(std::max(1, b.varakozas_leghosszabb_ms)),
      var_ms(b.varakozas_ms), most_kert(b.ujra_most)
{
}

int Varakozas::szunet_ms(int n) const
{
    // With 5 s first and 60 s longest, n = 0, 1, 2, 3, 4 gives 5, 10, 20, 40 and 60 s (80 cut to
    // the longest). Doubling stops at the longest, so a large n cannot overflow ms.
    qint64 ms = elso_ms;
    for (int i = 0; i < n && ms < leghosszabb_ms; ++i)
        ms *= 2;
    return int(std::min<qint64>(ms, leghosszabb_ms));
}

bool Varakozas::hiba(Ora::time_point most, Fal::time_point fal)
{
    if (var_ms <= 0)
        return false;
    if (!ota) {
        ota = most;
        ota_fal = fal;
        kor = 0;
    } else {
        ++kor;
    }
    // Measured on the steady clock, so that setting the system clock moves only the times in the
    // text, not the bound. Seconds are rounded up: 60 200 ms is reported as 61.
    const qint64 eltelt = std::chrono::duration_cast<std::chrono::milliseconds>(most - *ota).count();
    if (eltelt >= var_ms)
        throw WebmailHalott(0, 0, std::max<qint64>(1, (eltelt + 999) / 1000));
    // The last pause ends at the bound: the run ends when it was meant to, not a pause later.
    const int szunet = int(std::min<qint64>(szunet_ms(kor), var_ms - eltelt));
    kov = most + std::chrono::milliseconds(szunet);
    q.tesz(Uzenet::status(
        QStringLiteral("Várakozás: a citromail nem érhető el (%1 óta). Újrapróbálás %2-kor; a program magától "
                       "folytatja, amint újra válaszol.")
            .arg(ora(ota_fal), ora(fal + std::chrono::milliseconds(szunet)))));
    return true;
}

void Varakozas::siker()
{
    if (!ota)
        return;
    ota.reset();
    q.tesz(Uzenet::status(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")));
}

bool Varakozas::ujra_most(Ora::time_point most)
{
    if (!most_kert || !most_kert->is_set())
        return false;
    if (!ota)
        return false;
    most_kert->clear();
    // kor stays as it is: if this early attempt fails, the pauses go on growing from where they
    // were.
    kov = most;
    return true;
}

QString Varakozas::mennyi_ideje(qint64 mp)
{
    // Whole units, rounded down: 119 gives seconds, 150 gives 2 minutes, 7200 gives 2 hours.
    return mp < 120    ? QStringLiteral("%1 másodperce").arg(mp)
           : mp < 7200 ? QStringLiteral("%1 perce").arg(mp / 60)
                       : QStringLiteral("%1 órája").arg(mp / 3600);
}

} // namespace varkonda
