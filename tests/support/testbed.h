// The running testbed (scripts/testbed): its env file, named by VARKONDA_TESTBED.
// End-to-end tests skip when no testbed is up, so unit runs work anywhere.
#pragma once

#include "webmail/citromail_kliens.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace varkonda::teszt {

struct Testbed {
    QMap<QString, QString> ertekek;
    QString operator[](const QString& kulcs) const { return ertekek.value(kulcs); }
    // A client for the testbed's webmail, trusting its CA.
    KliensBeallitas kliens() const;
    // The seed manifest (JSON).
    QJsonObject manifest() const;
    // Runs scripts/testbed with the arguments; returns its standard output (throws on failure).
    QByteArray parancs(const QStringList& args) const;
};

// No value when VARKONDA_TESTBED is not set.
std::optional<Testbed> testbed();

} // namespace varkonda::teszt

// In a GoogleTest body: skips the test when no testbed runs.
#define VARKONDA_TESTBED_KELL(tb)                                                                                   \
    auto tb##_opt = ::varkonda::teszt::testbed();                                                                  \
    if (!tb##_opt)                                                                                                 \
        GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";                                                \
    const ::varkonda::teszt::Testbed& tb = *tb##_opt
