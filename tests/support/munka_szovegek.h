// The jobs' texts that several tests expect whole, made as the job makes them.
#pragma once

#include <QString>

namespace varkonda::teszt {

// The final text of a ZIP export that got to its end without everything: `hibas` messages
// missing, and the contacts too when nevjegy_hiba (nevjegy_ok: why); `bent` messages and
// `nevjegy_db` contacts went to the partial archive `ut`. korabbi: a file of the chosen name was
// there before.
QString zip_hianyos_szoveg(qint64 hibas, bool nevjegy_hiba, qint64 bent, qint64 nevjegy_db, const QString& ut,
                           bool korabbi, const QString& nevjegy_ok = {});

} // namespace varkonda::teszt
