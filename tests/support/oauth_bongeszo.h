// What the user's browser does with a provider's sign-in page, for the tests and the headless
// driver: the consent page opened, its form posted with "allow" or "deny", and the provider's
// redirect followed back to the program's listener. Plain libcurl, no cookies, no redirects
// followed on its own, so a test can see and change each step.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace varkonda::teszt {

struct BongeszoValasz {
    long status = 0;
    QString hely;    // the Location header, when there was one
    QByteArray test; // the page
};

// One GET or POST (form) with the CA file trusted; throws std::runtime_error when no answer came.
BongeszoValasz bongeszo_keres(const QString& url, const QString& ca, const QByteArray* urlap = nullptr);

// The consent page at url opened and its form posted; the address the provider sends the
// browser to (the program's listener, with the code or the refusal). Throws std::runtime_error
// when the page is not a consent form or no redirect comes. fiok: another account than the
// page offers, as a user who signs in with the wrong one.
QString oauth_dontes(const QString& url, const QString& ca, bool enged, const QString& fiok = {});

// The whole round: the decision, then the redirect followed; the listener's answer.
BongeszoValasz oauth_bongeszo(const QString& url, const QString& ca, bool enged, const QString& fiok = {});

} // namespace varkonda::teszt
