#include "atvitel/cel_leltar.h"

namespace varkonda {

void CelLeltar::mappak(std::size_t db)
{
    cel_mappa.assign(db, QString());
    mappa_hiba.assign(db, QString());
}

void CelLeltar::felvesz(const QString& nev, CimkeTartalom t)
{
    darab.insert(nev, t.osszes());
    tartalom.insert(nev, std::move(t));
}

bool CelLeltar::osszevet(std::size_t i) const
{
    const auto it = tartalom.constFind(cel_mappa[i]);
    return it != tartalom.constEnd() && it->maradt() > 0;
}

bool CelLeltar::megvan(std::size_t i, const QByteArray& fejlec, const QByteArray* teljes, MeretBecsles meret)
{
    const auto it = tartalom.find(cel_mappa[i]);
    if (it == tartalom.end())
        return false;
    std::optional<qint64> pontos;
    if (teljes)
        pontos = crlf(*teljes).size();
    return it->felhasznal(level_kulcs(fejlec), meret, pontos);
}

} // namespace varkonda
