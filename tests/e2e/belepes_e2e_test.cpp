// Login against the real webmail of the testbed.
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "webmail/citromail_kliens.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace varkonda;

// Both tests log in with the testbed's account, once as configured and once with an altered
// password, and compare the returned flag and text with what the client then holds.
TEST(BelepesValodi, SikeresBelepesTokennel)
{
    VARKONDA_TESTBED_KELL(tb);
    CitromailKliens k(tb.kliens());
    const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
    ASSERT_TRUE(ok) << uz.toStdString();
    EXPECT_EQ(uz, QStringLiteral("Sikeres bejelentkezés."));
    // Both are dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(k.email_cim && KliensTeszt::token(k));
    const QString user = tb["TESTBED_USER"];
    // A user name without an @ is expected to be completed with the testbed's domain.
    EXPECT_EQ(*k.email_cim, user.contains('@') ? user : user + '@' + tb["TESTBED_EMAIL_DOMAIN"]);

    // The token from the login redirect is the one the mail page works with.
    const QString oldal = k.munkamenet().get(tb["TESTBED_BASE"] + "?_task=mail", 30).szoveg();
    const auto m = QRegularExpression(QStringLiteral("\"request_token\"\\s*:\\s*\"([^\"]+)\"")).match(oldal);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(*KliensTeszt::token(k), m.captured(1));
}

TEST(BelepesValodi, RosszJelszo)
{
    VARKONDA_TESTBED_KELL(tb);
    CitromailKliens k(tb.kliens());
    // The appended character makes the password wrong whatever the configured one is.
    const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"] + "x");
    EXPECT_FALSE(ok);
    EXPECT_EQ(uz, QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd a felhasználónevet és a jelszót "
                                 "(ugyanaz, amivel a localhost oldalra belépsz)."));
    // Fails if even one of the three is left set.
    EXPECT_FALSE(k.bejelentkezve() || k.email_cim || KliensTeszt::token(k));
}
