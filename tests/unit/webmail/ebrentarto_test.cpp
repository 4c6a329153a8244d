// Keeping the webmail session alive between jobs, against a scripted webmail.
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/ebrentarto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;
using namespace std::chrono_literals;

TEST(EbrenTarto, IntervalFollowsTheAnnouncedLifetime)
{
    EXPECT_EQ(ebrentartas_idokoz(600), 200s); // the usual ten minutes
    EXPECT_EQ(ebrentartas_idokoz(120), 40s);  // the shortest the webmail allows
    EXPECT_EQ(ebrentartas_idokoz(30), 30s);
    EXPECT_EQ(ebrentartas_idokoz(24 * 3600), 300s);
    EXPECT_EQ(ebrentartas_idokoz(0), 120s); // nothing announced
}

// The webmail's own keep-alive request goes out at the interval with the request token; a
// session that has ended is noted, not reported; stopping waits for no pending request.
TEST(EbrenTarto, SendsKeepAliveAndNotesAnEndedSession)
{
    std::atomic<bool> lejart{false}, lassu{false};
    HttpSzkript srv([&](const Keres& r) {
        if (lassu)
            std::this_thread::sleep_for(5s);
        EXPECT_TRUE(r.cel.contains("_action=keep-alive&_remote=1")) << r.cel.toStdString();
        EXPECT_EQ(r.fejlec("x-roundcube-request"), "tok");
        if (lejart)
            return Valasz::szoveg(R"({"action":"keep-alive","exec":"this.session_error(\"/?_task=login\");"})",
                                  "application/json");
        return Valasz::szoveg(R"({"action":"keep-alive","exec":""})", "application/json");
    });
    KliensBeallitas b;
    b.base = srv.base();
    b.ca_fajl = teszt_ca().ca;
    auto k = std::make_shared<CitromailKliens>(b);
    KliensTeszt::munkamenet(*k, QStringLiteral("tok"));

    EbrenTarto e(k, 50ms);
    e.indit();
    const auto var = [&](int legalabb) {
        for (int i = 0; i < 200 && e.kuldve() < legalabb; ++i)
            std::this_thread::sleep_for(20ms);
    };
    var(3);
    EXPECT_GE(e.kuldve(), 3);
    EXPECT_FALSE(e.lejart());
    lejart = true;
    const int most = e.kuldve();
    var(most + 2);
    EXPECT_TRUE(e.lejart());

    // A keep-alive on its way is cut short when a job needs the client.
    lassu = true;
    var(e.kuldve() + 1);
    const auto t0 = std::chrono::steady_clock::now();
    e.allj();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_FALSE(e.fut());
}
