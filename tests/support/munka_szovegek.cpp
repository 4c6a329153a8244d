/*
 * Builds the closing message of an incomplete ZIP export from its parts: what is missing, where
 * the partial archive is, what became of the chosen name, and the reasons.
 */
#include "munka_szovegek.h"

namespace varkonda::teszt {

QString zip_hianyos_szoveg(qint64 hibas, bool nevjegy_hiba, qint64 bent, qint64 nevjegy_db, const QString& ut,
                           bool korabbi, const QString& nevjegy_ok)
{
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    // With hibas 0 the contacts are taken as the missing part, so the caller must then pass
    // nevjegy_hiba true; otherwise their reason is left out below.
    QString t = hibas == 0      ? u("A mentés nem teljes: a névjegyek hiányoznak a ZIP-ből.")
                : !nevjegy_hiba ? u("A mentés nem teljes: %1 levél hiányzik a ZIP-ből.").arg(hibas)
                                : u("A mentés nem teljes: %1 levél és a névjegyek hiányoznak a ZIP-ből.").arg(hibas);
    // The path is filled in last: a "%1" within a file name would otherwise be replaced by a later
    // arg.
    t += nevjegy_db > 0 ? u("\n\nA letöltött %1 levél és %2 névjegy egy részleges ZIP-fájlba került:\n%3")
                              .arg(bent)
                              .arg(nevjegy_db)
                              .arg(ut)
                        : u("\n\nA letöltött %1 levél egy részleges ZIP-fájlba került:\n%2").arg(bent).arg(ut);
    t += korabbi ? u("\n\nA választott néven álló korábbi fájl érintetlen maradt: a helyére csak teljes mentés "
                     "kerülhet.")
                 : u("\n\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig az összes levelet "
                     "jelentse.");
    if (hibas > 0)
        t += u("\n\nA hiányzó %1 levelet nem sikerült letölteni; a listájuk a naplóban található.").arg(hibas);
    if (nevjegy_hiba)
        t += u("\n\nA névjegyeket nem sikerült letölteni: %1.").arg(nevjegy_ok);
    return t + u("\n\nIndítsd újra a mentést később: ha minden lejön, az a ZIP-fájl kapja meg a választott nevet.");
}

} // namespace varkonda::teszt
