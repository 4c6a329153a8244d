// Small pieces that tests of every room need, knowing nothing of the program.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace varkonda::teszt {

// n bytes of repeatable noise from a seed: incompressible data of a known content.
QByteArray veletlen(qint64 n, std::uint64_t mag);
// A loopback port that nothing listens on, nor can until the program ends: a socket of the
// program holds it bound without listening, so a connection to it is refused.
quint16 zart_port();

} // namespace varkonda::teszt
