// Small pieces that several tests need.
#pragma once

#include "webmail/http_munkamenet.h"

#include <QByteArray>
#include <cstdint>

namespace varkonda::teszt {

// n bytes of repeatable noise from a seed: incompressible data of a known content.
QByteArray veletlen(qint64 n, std::uint64_t mag);
// A loopback port that nothing listens on (it was free a moment ago).
quint16 zart_port();
// An answer as the HTTP layer hands it on, for the readers of answers.
HttpValasz http_valasz(long status, const QByteArray& tipus, const QByteArray& body);

} // namespace varkonda::teszt
