#include "segedek.h"

#include <QTcpServer>
#include <algorithm>
#include <cstring>
#include <random>

namespace varkonda::teszt {

QByteArray veletlen(qint64 n, std::uint64_t mag)
{
    QByteArray b(n, Qt::Uninitialized);
    std::mt19937_64 g(mag);
    for (qint64 i = 0; i < n; i += 8) {
        const std::uint64_t v = g();
        std::memcpy(b.data() + i, &v, size_t(std::min<qint64>(8, n - i)));
    }
    return b;
}

quint16 zart_port()
{
    QTcpServer t;
    t.listen(QHostAddress::LocalHost, 0);
    const quint16 p = t.serverPort();
    t.close();
    return p;
}

HttpValasz http_valasz(long status, const QByteArray& tipus, const QByteArray& body)
{
    HttpValasz v;
    v.status = status;
    v.contentType = tipus;
    v.body = body;
    return v;
}

} // namespace varkonda::teszt
