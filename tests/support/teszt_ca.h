// A certificate authority made for the tests, once per test process, with openssl.
#pragma once

#include <QString>

namespace varkonda::teszt {

struct TesztCA {
    QString mappa;
    QString ca;                                // trusted by the client under test
    QString cert, kulcs;                       // localhost, 127.0.0.1; issued by ca
    QString rossz_host_cert, rossz_host_kulcs; // issued by ca for another host name
    QString idegen_cert, idegen_kulcs;         // localhost, but self-signed: not trusted
};

const TesztCA& teszt_ca();

} // namespace varkonda::teszt
