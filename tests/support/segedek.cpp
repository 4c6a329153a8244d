#include "segedek.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace varkonda::teszt {

QByteArray veletlen(qint64 n, std::uint64_t mag)
{
    QByteArray b(n, Qt::Uninitialized);
    std::mt19937_64 g(mag);
    // Fills eight bytes at a time and cuts the last piece to fit: for n = 20 the copies are 8, 8
    // and 4 bytes. The same seed gives the same bytes on machines of the same byte order.
    for (qint64 i = 0; i < n; i += 8) {
        const std::uint64_t v = g();
        std::memcpy(b.data() + i, &v, size_t(std::min<qint64>(8, n - i)));
    }
    return b;
}

quint16 zart_port()
{
    // A port found free and let go could be taken a moment later, by a listener of a test beside
    // this one or as the source port of a connection, as the kernel hands out the same range
    // for both. Kept bound (exclusively, never listening) it is taken by nobody, and a connect
    // is refused. A plain socket, not a Qt one: it is closed as the process ends, when no event
    // loop is left to close a QObject in.
    static struct Foglalt {
        std::vector<std::uintptr_t> s;
        ~Foglalt()
        {
            for (const std::uintptr_t x : s)
#ifdef _WIN32
                closesocket(SOCKET(x));
#else
                close(int(x));
#endif
        }
    } foglalva;
#ifdef _WIN32
    static const bool wsa = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    const SOCKET fd = wsa ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    const bool van = fd != INVALID_SOCKET;
    if (van) {
        const BOOL igen = TRUE;
        setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&igen), sizeof igen);
    }
#else
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const bool van = fd >= 0;
#endif
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    if (!van || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (van)
#ifdef _WIN32
            closesocket(fd);
#else
            close(fd);
#endif
        throw std::runtime_error("no loopback port could be bound for a closed port");
    }
    foglalva.s.push_back(std::uintptr_t(fd));
    return ntohs(a.sin_port);
}

} // namespace varkonda::teszt
