// The address book export: which answers count as the webmail's vCard file, and the attempts
// the client makes before it gives up on it.
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"

#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QByteArray KETTO = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kovács Éva\r\nNOTE:a\\, b\\; c\r\nEND:VCARD\r\n"
                         "begin:vcard\r\nVERSION:3.0\r\nFN:Szőke Árpád\r\nEND:VCARD\r\n";

struct Eset {
    const char* mi;
    long status;
    QByteArray tipus;
    QByteArray body;
    int db;         // -1: a failure
    const char* ok; // the start of the failure's text
};

} // namespace

TEST(Nevjegyek, ValaszErtekelese)
{
    const std::vector<Eset> esetek = {
        {"two cards, any case", 200, "text/vcard; charset=UTF-8", KETTO, 2, ""},
        {"older media type", 200, "text/x-vcard", KETTO, 2, ""},
        {"no contact at all", 200, "text/vcard; charset=UTF-8", "", 0, ""},
        {"only a line end", 200, "text/vcard", "\r\n", 0, ""},
        {"error page", 200, "text/html; charset=UTF-8", "<html>Hiba</html>", -1,
         "vCard-fájl helyett más jött (text/html)"},
        {"no media type", 200, "", KETTO, -1, "vCard-fájl helyett más jött (típus nélkül)"},
        {"forbidden", 403, "text/html", "<html>tiltva</html>", -1, "a citromail 403 állapotkóddal válaszolt"},
        {"cut in a card", 200, "text/vcard", KETTO.left(KETTO.size() - 11), -1,
         "a névjegyfájl hiányos (2 névjegy kezdődik, 1 zárul le)"},
        {"vCard type, other text", 200, "text/vcard", "<html></html>", -1, "a névjegyfájl hiányos (0 névjegy"},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        const Nevjegyek n = nevjegy_ertekel(http_valasz(e.status, e.tipus, e.body));
        if (e.db < 0) {
            EXPECT_TRUE(n.hiba.startsWith(QString::fromUtf8(e.ok))) << n.hiba.toStdString();
            EXPECT_TRUE(n.vcf.isEmpty());
        } else {
            EXPECT_TRUE(n.jo()) << n.hiba.toStdString();
            EXPECT_EQ(n.db, e.db);
            EXPECT_EQ(n.vcf, e.db > 0 ? e.body : QByteArray());
        }
    }
    // The login page in place of the file: the session has ended, which the caller mends.
    EXPECT_THROW(
        nevjegy_ertekel(http_valasz(200, "text/html", "<form><input name=\"_user\"><input name=\"_pass\"></form>")),
        MunkamenetLejart);
}

// Server errors get three attempts with pauses, the token goes with the request, and the file
// comes byte for byte; a server that keeps failing leaves a failure that names its status.
TEST(Nevjegyek, HaromProbaSzerverhibaNal)
{
    struct Menet {
        std::vector<int> statuszok;
        int keres;
        int szunet;
        bool jo;
    };
    const std::vector<Menet> menetek = {
        {{200}, 1, 0, true},
        {{502, 429, 200}, 3, 2, true},
        {{503, 503, 503}, 3, 2, false},
        {{404}, 1, 0, false}, // no attempt mends a missing page
    };
    for (const Menet& m : menetek) {
        int n = 0;
        HttpSzkript srv([&](const Keres&) {
            const int st = m.statuszok[std::size_t(std::min<int>(n++, int(m.statuszok.size()) - 1))];
            return st == 200 ? Valasz::szoveg(KETTO, "text/vcard; charset=UTF-8")
                             : Valasz::szoveg("<html>hiba</html>", "text/html", st);
        });
        int szunetek = 0;
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        b.szunet = [&](int) { ++szunetek; };
        CitromailKliens k(b);
        KliensTeszt::munkamenet(k, QStringLiteral("t/k+n"));

        const Nevjegyek ny = k.nevjegyek();
        EXPECT_EQ(ny.jo(), m.jo) << ny.hiba.toStdString();
        EXPECT_EQ(ny.vcf, m.jo ? KETTO : QByteArray());
        EXPECT_EQ(int(srv.keresek().size()), m.keres);
        EXPECT_EQ(szunetek, m.szunet);
        EXPECT_EQ(srv.keresek().front().cel, "/?_task=addressbook&_action=export&_token=t%2Fk%2Bn");
        if (!m.jo) {
            EXPECT_TRUE(ny.hiba.contains(QString::number(m.statuszok.back()))) << ny.hiba.toStdString();
        }
    }
}

// Without the request token the webmail would answer a page, not the file: nothing is asked.
TEST(Nevjegyek, TokenNelkulNemKer)
{
    HttpSzkript srv([](const Keres&) { return Valasz::szoveg(KETTO, "text/vcard"); });
    KliensBeallitas b;
    b.base = srv.base();
    b.ca_fajl = teszt_ca().ca;
    CitromailKliens k(b);
    KliensTeszt::munkamenet(k);
    EXPECT_FALSE(k.nevjegyek().jo());
    EXPECT_TRUE(srv.keresek().empty());
}
