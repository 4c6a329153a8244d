#include "atvitel/imap_szoveg.h"

#include <gtest/gtest.h>

using namespace varkonda;

// A refused sign-in says whether the name or the password was refused, for the screen that
// then asks for the password again: not when the server only says to wait because too many
// connections are open, whatever its words. The text keeps the server's words.
TEST(Elutasitas, RefusedCredentialsAsAgainstTooManyConnections)
{
    const struct {
        const char* mi;
        const char* szavai;
        bool elutasitva;
    } esetek[] = {
        {"no words", "", true},
        {"wrong password", "[AUTHENTICATIONFAILED] Invalid credentials (Failure)", true},
        {"app password asked", "[ALERT] Application-specific password required", true},
        {"basic authentication off", "LOGIN failed. Basic authentication is disabled", true},
        {"too many simultaneous connections", "[ALERT] Too many simultaneous connections. (Failure)", false},
        {"too many connections, lower case", "[UNAVAILABLE] too many connections from your account", false},
    };
    for (const CelProfil p : {CelProfil::Gmail, CelProfil::Masik}) {
        const Szovegek& sz = szovegek(p);
        for (const auto& e : esetek) {
            SCOPED_TRACE(std::string(e.mi) + (p == CelProfil::Gmail ? " (gmail)" : " (other)"));
            const BelepesHiba h = elutasitas(sz, {"NO", QString::fromLatin1(e.szavai)});
            EXPECT_EQ(h.elutasitva, e.elutasitva);
            EXPECT_TRUE(h.szoveg.startsWith(sz.elutasitva + QStringLiteral("\n\n")));
            EXPECT_TRUE(h.szoveg.contains(QString::fromLatin1(e.szavai)));
        }
    }
}
