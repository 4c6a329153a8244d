// Small pieces that several tests need.
#pragma once

#include "halozat/http_munkamenet.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace varkonda::teszt {

// n bytes of repeatable noise from a seed: incompressible data of a known content.
QByteArray veletlen(qint64 n, std::uint64_t mag);
// A loopback port that nothing listens on, nor can until the program ends: a socket of the
// program holds it bound without listening, so a connection to it is refused.
quint16 zart_port();
// An answer as the HTTP layer hands it on, for the readers of answers.
HttpValasz http_valasz(long status, const QByteArray& tipus, const QByteArray& body);

// The final text of a ZIP export that got to its end without everything: `hibas` messages
// missing, and the contacts too when nevjegy_hiba (nevjegy_ok: why); `bent` messages and
// `nevjegy_db` contacts went to the partial archive `ut`. korabbi: a file of the chosen name was
// there before.
QString zip_hianyos_szoveg(qint64 hibas, bool nevjegy_hiba, qint64 bent, qint64 nevjegy_db, const QString& ut,
                           bool korabbi, const QString& nevjegy_ok = {});

} // namespace varkonda::teszt
