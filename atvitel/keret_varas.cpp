/*
 * Turns a target's refusal into a bounded pause: kivarhato reads the wanted length from the
 * answer, KeretOra::szunet cuts it to what is left of the bound, and szoveg words it for the user.
 * No value from either of the first two means no wait.
 */
#include "atvitel/keret_varas.h"

#include "atvitel/varakozas.h"

#include <QRegularExpression>

namespace varkonda {

std::optional<qint64> kivarhato(const QString& szoveg, CelProfil p, const KeretVaras& k)
{
    static const QRegularExpression fojtas(QStringLiteral("Suggested Backoff Time: *([0-9]{1,12}) *milliseconds"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A named backoff wins over the codes below; 299609 ms at skala 1000 gives 299, and never less
    // than 1.
    if (const QRegularExpressionMatch m = fojtas.match(szoveg); m.hasMatch())
        return std::max<qint64>(1, qint64(double(m.captured(1).toLongLong()) / std::max(k.skala, 1e-9)));
    const QString s = szoveg.trimmed().toUpper();
    if (s.startsWith(QLatin1String("[LIMIT]")) || (p == CelProfil::Gmail && s.startsWith(QLatin1String("[OVERQUOTA"))))
        return k.szunet_ms;
    return std::nullopt;
}

std::optional<qint64> KeretOra::szunet(qint64 ms, Ora::time_point most)
{
    if (k.hatar_ms <= 0)
        return std::nullopt;
    if (!ota) {
        // The steady clock measures the bound, so a changed system time cannot stretch it; the
        // wall time is only for display.
        ota = most;
        ota_fal = std::chrono::system_clock::now();
    }
    const qint64 eltelt = std::chrono::duration_cast<std::chrono::milliseconds>(most - *ota).count();
    if (eltelt >= k.hatar_ms)
        return std::nullopt;
    // With 48 hours allowed and 47.5 gone, an hour's pause becomes 30 minutes.
    return std::max<qint64>(1, std::min(ms, k.hatar_ms - eltelt));
}

QString KeretOra::szoveg(const Szovegek& sz, const QString& valasz, qint64 ms) const
{
    const auto ora = &Varakozas::ora;
    const auto most = std::chrono::system_clock::now();
    // One arg call fills all five places, so a "%1" in the server's answer stays as it is.
    return QStringLiteral("Várakozás: %1 most nem fogad több levelet (%2 óta). Újrapróbálás %3-kor; a program "
                          "magától folytatja, amint újra fogad. %4 válasza: %5")
        .arg(sz.kis, ora(ota_fal.value_or(most)), ora(most + std::chrono::milliseconds(ms)), sz.alany, valasz);
}

} // namespace varkonda
