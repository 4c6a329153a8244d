// The running testbed (scripts/testbed): its env file, named by VARKONDA_TESTBED.
// End-to-end tests skip when no testbed is up, so unit runs work anywhere.
#pragma once

#include "jobs/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // Seeds the rich account again unless the manifest already describes it (another run may
    // have left a generated bulk account behind).
    void gazdag_fiok() const;
    // A client logged in to the webmail; throws with the login's text when it fails.
    std::unique_ptr<CitromailKliens> belepett(const QString& user, const QString& pass) const;
    // The Gmail stand-in: emptied, and read back as JSON (scripts/testbed gmail-dump).
    void gmail_urit() const;
    QJsonObject gmail_dump() const;
    // Ends the webmail session whose request token this is, at the webmail's side (its row in
    // the session store goes), as an expiry would; the client learns of it on its next request.
    void munkamenet_megszuntet(const QString& token) const;
};

// Runs python3 -c kod with the arguments and parses its standard output as JSON (throws on failure).
QJsonValue python_json(const QString& kod, const QStringList& args = {}, const QByteArray& bemenet = {});

// The program always has an application object while a job runs; tests that run a job without
// a window create one (once, for the whole process) with this.
void qt_alkalmazas();

// Runs a job under the runner on a thread of its own, as the window starts it, and returns its
// messages in order. `figyelo`, when given, sees each message on this thread as it arrives.
std::vector<Uzenet> munka_futtat(const std::function<void(UzenetSor&)>& munka,
                                 const std::function<void(const Uzenet&)>& figyelo = {});

// Every message waiting on the queue, in the order posted.
std::vector<Uzenet> kiurit(UzenetSor& q);

// Lower-case hexadecimal SHA-256.
QString sha256_hex(const QByteArray& adat);

// The folder of that IMAP name in a manifest (an empty object when there is none).
QJsonObject manifest_mappa(const QJsonObject& manifest, const QString& nev);

// No value when VARKONDA_TESTBED is not set.
std::optional<Testbed> testbed();

} // namespace varkonda::teszt

// In a GoogleTest body: skips the test when no testbed runs.
#define VARKONDA_TESTBED_KELL(tb)                                                                                   \
    auto tb##_opt = ::varkonda::teszt::testbed();                                                                  \
    if (!tb##_opt)                                                                                                 \
        GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";                                                \
    const ::varkonda::teszt::Testbed& tb = *tb##_opt
