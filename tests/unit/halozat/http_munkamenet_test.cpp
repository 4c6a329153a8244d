// The HTTP session against a scripted HTTPS server: cookies, redirects, TLS checks, decoding,
// the bounds of an answer, aborts, and several requests at once.
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "halozat/http_munkamenet.h"

#include <QSslSocket>
#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <zlib.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Compresses in a single deflate call: the buffer is sized for the worst case first, so Z_FINISH
// can end the stream in one pass, and is then cut to what was written.
QByteArray gzip(const QByteArray& adat)
{
    z_stream z{};
    // Window bits 15 select the largest window; adding 16 makes zlib write a gzip header and
    // trailer instead of its own, which is what Content-Encoding: gzip announces.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound takes the initialised stream, since the bound depends on its settings, so
    // deflateInit2 must come first.
    QByteArray ki(int(deflateBound(&z, adat.size())) + 32, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(adat.data()));
    z.avail_in = uInt(adat.size());
    z.next_out = reinterpret_cast<Bytef*>(ki.data());
    z.avail_out = uInt(ki.size());
    deflate(&z, Z_FINISH);
    // Drops the unused tail; without this, zero bytes would follow the gzip trailer in the body.
    ki.resize(int(z.total_out));
    deflateEnd(&z);
    return ki;
}

using Ora = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The error texts compared below contain accented Hungarian letters, so what() is read as UTF-8
// and not as Latin-1.
QString sz(const char* s)
{
    return QString::fromUtf8(s);
}

// Waits until felt() holds, at most ms milliseconds; whether it came.
bool varj(const std::function<bool()>& felt, int ms)
{
    // The steady clock keeps the deadline in place when the system's time is changed.
    const auto vege = Ora::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so it is asked at least once even when ms is 0.
    while (!felt()) {
        if (Ora::now() > vege)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Lets the handlers that hold an answer go when the test ends, however it ends; declared after
// the server, so that the server's threads are free before it is destroyed.
struct Elengedo {
    // Held by reference: the flag must outlive this object, so it is declared before it.
    std::atomic<bool>& jel;
    ~Elengedo() { jel = true; }
};

// The head of a request on a raw connection.
void fejet_olvas(QSslSocket& s)
{
    // Trimming turns a line of bare CR LF into an empty one, which is the blank line that ends the
    // head.
    while (!sort_olvas(s).trimmed().isEmpty()) {
    }
}

QString cim(const TlsKiszolgalo& srv)
{
    return QStringLiteral("https://localhost:%1/").arg(srv.port());
}

// /redir/N redirects N more times, then answers 200.
Valasz lanc(const Keres& r)
{
    // Asked for /redir/2, the client is sent to /redir/1, then /redir/0, and gets "vege" there:
    // two redirects, three requests.
    const QByteArray cel = r.cel;
    if (cel.startsWith("/redir/")) {
        // Skips the seven characters of "/redir/". Text that is no number gives 0 and so ends the
        // chain.
        const int n = cel.mid(7).toInt();
        if (n > 0)
            return Valasz::atiranyit(302, "/redir/" + QByteArray::number(n - 1));
        return Valasz::szoveg("vege");
    }
    return Valasz::szoveg("?", "text/plain", 404);
}

} // namespace

TEST(HttpMunkamenet, CookieSetOnRedirectIsSentBackAndUserAgentOnEveryRequest)
{
    // Any path but /set echoes the Cookie header it received, so the body of the final answer
    // shows what the client sent.
    HttpSzkript srv([](const Keres& r) {
        if (r.cel == "/set") {
            Valasz v = Valasz::atiranyit(302, "/check");
            v.fejlecek.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sess=abc123; Path=/; Secure; HttpOnly")));
            return v;
        }
        return Valasz::szoveg("cookie=" + r.fejlec("cookie"), "text/plain");
    });
    HttpMunkamenet s(teszt_ca().ca);
    const HttpValasz v = s.get(srv.base() + "set", 10);
    EXPECT_EQ(v.status, 200);
    // The first "cookie=" comes from the echo. Only the name and value return to the server; Path,
    // Secure and HttpOnly stay with the client.
    EXPECT_EQ(v.body, "cookie=sess=abc123");
    EXPECT_EQ(v.finalUrl, srv.base() + "check");
    // Both requests are on record here, /set and the redirected /check, so the header is checked
    // on the one that the redirect caused too.
    for (const Keres& r : srv.keresek())
        EXPECT_EQ(r.fejlec("user-agent"), QByteArray(UA));
    // A new session starts with an empty cookie store.
    HttpMunkamenet masik(teszt_ca().ca);
    EXPECT_EQ(masik.get(srv.base() + "check", 10).body, "cookie=");
}

TEST(HttpMunkamenet, ThirtyRedirectsAreFollowedTheThirtyFirstFails)
{
    HttpSzkript srv(lanc);
    HttpMunkamenet s(teszt_ca().ca);
    // Exactly at the limit: /redir/30 takes 30 redirects and 31 requests, the last one for
    // /redir/0.
    EXPECT_EQ(s.get(srv.base() + "redir/30", 10).body, "vege");
    try {
        s.get(srv.base() + "redir/31", 10);
        FAIL() << "a 31st redirect must fail";
    } catch (const HttpHiba& e) {
        // The text must name the limit, so another failure of the same type is not taken for this
        // one.
        EXPECT_NE(std::string(e.what()).find("30"), std::string::npos) << e.what();
    }
}

TEST(HttpMunkamenet, RedirectAfterPostFollowsTheStatusRules)
{
    HttpSzkript srv([](const Keres& r) {
        bool szam = false;
        // "/post/307" gives 307 and a redirect with that status. "/post/next" gives no number, so
        // the target of the redirect falls through to the echo.
        const int status = r.cel.mid(6).toInt(&szam);
        if (r.cel.startsWith("/post/") && szam)
            return Valasz::atiranyit(status, "next");
        return Valasz::szoveg(r.modszer + " " + r.body + " " + r.fejlec("content-type"), "text/plain");
    });
    struct Eset {
        int status;
        QByteArray vart;
    };
    // After 301, 302 and 303 the method has become GET, and body and content type are both empty:
    // only the two separating spaces remain. 307 and 308 repeat the POST with its body and its
    // type.
    const Eset esetek[] = {{301, "GET  "},
                           {302, "GET  "},
                           {303, "GET  "},
                           {307, "POST a=1 application/x-www-form-urlencoded"},
                           {308, "POST a=1 application/x-www-form-urlencoded"}};
    for (const Eset& e : esetek) {
        // A new session for each status, so that nothing from one case can affect the next.
        HttpMunkamenet s(teszt_ca().ca);
        const HttpValasz v =
            s.post(srv.base() + "post/" + QString::number(e.status), "a=1", "application/x-www-form-urlencoded", 10);
        EXPECT_EQ(v.body, e.vart) << e.status;
        // "next" replaces the last segment of /post/301, giving /post/next.
        EXPECT_EQ(v.finalUrl, srv.base() + "post/next") << "relative Location resolved, status " << e.status;
    }
}

TEST(HttpMunkamenet, CertificateMustBeTrustedAndMatchTheHost)
{
    auto ok = [](const Keres&) { return Valasz::szoveg("ok"); };
    // These two servers differ from the good one below only in the certificate and key they
    // present, so a refusal can only be about those.
    HttpSzkript idegen(ok, teszt_ca().idegen_cert, teszt_ca().idegen_kulcs);
    HttpSzkript rossz_host(ok, teszt_ca().rossz_host_cert, teszt_ca().rossz_host_kulcs);
    // The session that refuses both servers is the one that accepts the good server at the end,
    // which shows that its own setup is not the cause of the refusals.
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_THROW(s.get(idegen.base(), 10), HttpHiba);
    EXPECT_THROW(s.get(rossz_host.base(), 10), HttpHiba);
    // The system store does not know the test CA either (under Wine it does: teszt_ca.cpp).
    HttpSzkript jo(ok);
    if (qEnvironmentVariableIsEmpty("VARKONDA_TESZT_CA_TAROLOBA")) {
        // Built without a CA argument, so the system's store decides.
        HttpMunkamenet rendszer;
        EXPECT_THROW(rendszer.get(jo.base(), 10), HttpHiba);
    }
#ifdef _WIN32
    // With a CA file, the Windows libcurl checks the host name itself and knows DNS names only;
    // without one (the shipped program), Schannel checks it.
    EXPECT_EQ(s.get(jo.base(), 10).body, "ok");
#else
    // Reached by address here, so the certificate must match an IP address as well as a name.
    EXPECT_EQ(s.get(jo.base_ip(), 10).body, "ok");
#endif
}

TEST(HttpMunkamenet, GzipBodiesAreDecodedAndRequestHeadersOverride)
{
    // Accented text shows that the decoded body comes back byte for byte; the repeats give the
    // compressor something to shorten.
    const QByteArray szoveg = QByteArray("árvíztűrő tükörfúrógép ").repeated(200);
    HttpSzkript srv([&](const Keres& r) {
        Valasz v{200, {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Encoding", "gzip"}}, gzip(szoveg)};
        v.fejlecek.append(qMakePair(QByteArray("X-Accept"), QByteArray(r.fejlec("accept"))));
        return v;
    });
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_EQ(s.get(srv.base(), 10).body, szoveg);
    s.get(srv.base(), 10, {{"Accept", "application/json"}});
    const auto k = srv.keresek();
    // Searched for and not compared whole, since other encodings may be offered beside gzip.
    EXPECT_NE(k[0].fejlec("accept-encoding").indexOf("gzip"), -1);
    // Index 1 is the second get: the two ran one after the other, so the record is in the order of
    // the calls.
    EXPECT_EQ(k[1].fejlec("accept"), "application/json");
}

TEST(HttpMunkamenet, ConnectionRefusedIsAFailure)
{
    // The inner block starts a server only to learn a port that was free, and destroys it at once,
    // so that nothing listens there when the session connects.
    quint16 port;
    {
        HttpSzkript srv(lanc);
        port = srv.port();
    }
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_THROW(s.get(QStringLiteral("https://localhost:%1/").arg(port), 5), HttpHiba);
}

TEST(HttpMunkamenet, BodyPastTheSizeBoundFailsAsThatRequest)
{
    constexpr qint64 MIB = 1 << 20;
    const QByteArray pontosan(MIB, 'a');
    // Tiny on the wire and one byte too long once decoded: only a check of the decoded size can
    // notice it.
    const QByteArray egy_bajttal_tobb = gzip(QByteArray(MIB + 1, 'a'));
    const QByteArray bomba = gzip(QByteArray(64 * MIB, '\0')); // some 64 KiB on the wire
    auto tomoritett = [](const QByteArray& body) {
        return Valasz{200, {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}}, body};
    };
    HttpSzkript srv([&](const Keres& r) {
        if (r.cel == "/pontosan")
            return Valasz::szoveg(pontosan, "text/plain");
        if (r.cel == "/pontosan-gzip")
            return tomoritett(gzip(pontosan));
        // Unlike the compressed cases, this body has its full size on the wire, so its length
        // alone gives it away.
        if (r.cel == "/hossz")
            return Valasz::szoveg(pontosan + 'a', "text/plain");
        if (r.cel == "/egy-bajttal-tobb")
            return tomoritett(egy_bajttal_tobb);
        if (r.cel == "/bomba")
            return tomoritett(bomba);
        return Valasz::szoveg("ok", "text/plain");
    });
    // An answer without a length that never ends (stops by itself after 256 MiB).
    std::atomic<bool> vege{false};
    TlsKiszolgalo vegtelen([&](QSslSocket& s) {
        fejet_olvas(s);
        // With neither a length nor chunks, the body ends where the connection does, so the client
        // cannot know its size beforehand.
        ir(s, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        const QByteArray darab(64 * 1024, 'x');
        // 4096 pieces of 64 KiB make the 256 MiB. The loop ends sooner when the client hangs up or
        // the test sets the flag.
        for (int i = 0; i < 4096 && !vege && s.state() == QAbstractSocket::ConnectedState; ++i)
            ir(s, darab);
    });
    Elengedo elengedo{vege};

    HttpHatarok h;
    // Only the size bound is changed; the other bounds keep their defaults.
    h.meret_max = MIB;
    HttpMunkamenet s(teszt_ca().ca, h);
    // The bound is inclusive: exactly 1 MiB passes, sent plain or compressed.
    EXPECT_EQ(s.get(srv.base() + "pontosan", 10).body, pontosan);
    EXPECT_EQ(s.get(srv.base() + "pontosan-gzip", 10).body, pontosan);

    const std::pair<const char*, QString> tul[] = {
        {"a declared length one byte past the bound", srv.base() + "hossz"},
        {"a decoded body one byte past the bound", srv.base() + "egy-bajttal-tobb"},
        {"a gzip bomb", srv.base() + "bomba"},
        {"an endless body without a length", cim(vegtelen)},
    };
    for (const auto& [leiras, url] : tul) {
        try {
            s.get(url, 10);
            // ADD_FAILURE lets the test go on, where FAIL would return from it, so the remaining
            // cases are still tried.
            ADD_FAILURE() << leiras << ": accepted";
        } catch (const HttpHiba& e) {
            // The text must give the bound itself, 1 << 20 bytes, as "1 MiB"; a time-out or a lost
            // connection would not.
            EXPECT_TRUE(sz(e.what()).contains(sz("1 MiB"))) << leiras << ": " << e.what();
        }
        // Only that request failed: the session goes on.
        EXPECT_EQ(s.get(srv.base() + "ok", 10).body, "ok") << leiras;
    }
}

TEST(HttpMunkamenet, DripFedAnswerEndsAtTheTimeBound)
{
    std::atomic<bool> vege{false};
    TlsKiszolgalo csepeg([&](QSslSocket& s) {
        fejet_olvas(s);
        // The declared 100000 bytes keep the client waiting for more: at one byte every 50 ms they
        // take 5000 seconds.
        ir(s, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
        // A byte every 50 ms: never slow enough for the low-speed check, never done.
        for (int i = 0; i < 100000 && !vege && s.state() == QAbstractSocket::ConnectedState; ++i) {
            ir(s, "x");
            std::this_thread::sleep_for(50ms);
        }
    });
    Elengedo elengedo{vege};
    HttpHatarok h;
    // Some 20 bytes arrive each second against a rate of 1 << 20, so the time allowed stays
    // practically at this base.
    h.ido_alap_s = 1;
    h.ido_bajt_per_s = 1 << 20; // the few bytes that come buy no time
    HttpMunkamenet s(teszt_ca().ca, h);
    const auto kezdet = Ora::now();
    try {
        s.get(cim(csepeg), 30);
        ADD_FAILURE() << "accepted";
    } catch (const HttpHiba& e) {
        // Compared whole, so that no other failure of the same type can pass for the time bound.
        EXPECT_EQ(sz(e.what()), sz("A válasz nem érkezett meg a méretéhez mért időn belül."));
    }
    EXPECT_LT(Ora::now() - kezdet, 30s) << "only a bound against a hang: the answer would take 80 minutes";
}

TEST(HttpMunkamenet, RedirectFromHttpsToPlainHttpIsRefusedBeforeAnyConnection)
{
    QTcpServer sima;
    // Port 0 lets the system choose a free port. Nothing below makes sense without the listener,
    // hence an ASSERT.
    ASSERT_TRUE(sima.listen(QHostAddress::LocalHost, 0));
    const QByteArray hova = "http://127.0.0.1:" + QByteArray::number(sima.serverPort()) + "/?_task=login";
    HttpSzkript srv([&](const Keres& r) {
        // Only the path /307 answers with 307; the other two requests get a 302 to the same plain
        // address.
        Valasz v = Valasz::atiranyit(r.cel == "/307" ? 307 : 302, hova);
        v.fejlecek.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sess=titok; Path=/")));
        return v;
    });
    HttpMunkamenet s(teszt_ca().ca);
    // Kept as functions so that a GET and both kinds of POST go through the same checks.
    const std::function<HttpValasz()> keresek[] = {
        [&] { return s.get(srv.base() + "302", 10); },
        // 307 would send the form with the password again.
        [&] { return s.post(srv.base() + "307", "_user=anna&_pass=titok", "application/x-www-form-urlencoded", 10); },
        [&] { return s.post(srv.base() + "302", "_user=anna&_pass=titok", "application/x-www-form-urlencoded", 10); },
    };
    for (const auto& keres : keresek) {
        try {
            keres();
            ADD_FAILURE() << "the redirect was followed";
        } catch (const HttpHiba& e) {
            EXPECT_TRUE(sz(e.what()).contains(sz("titkosítatlan (http)"))) << e.what();
        }
    }
    // One request on record for each call: the refusal came after the redirect was read, and
    // nothing was tried again.
    EXPECT_EQ(srv.keresek().size(), 3u);
    EXPECT_FALSE(sima.waitForNewConnection(200)) << "a request reached the plain listener";

    // The listener does notice a request sent to it, so its silence above means something.
    const HttpMunkamenet::KeresId id = s.indit(QString::fromLatin1(hova), 5);
    bool jott = false;
    // Session and listener share this thread, so they take turns: halad moves the request on, then
    // the listener looks for it. 100 rounds of at most 40 ms give about 4 seconds.
    for (int i = 0; i < 100 && !jott; ++i) {
        s.halad(20);
        jott = sima.waitForNewConnection(20);
    }
    EXPECT_TRUE(jott);
    // Nobody answers on the plain listener, so the request is dropped and not waited for.
    s.elvet(id);
}

TEST(HttpMunkamenet, AbortCheckStopsASlowRequestAtOnce)
{
    std::atomic<bool> enged{false};
    HttpSzkript srv([&](const Keres& r) {
        // The answer is held for 20 seconds at most, or until the flag is set, so a missed abort
        // shows as a slow test and not as an endless one.
        if (r.cel == "/lassu")
            varj([&] { return enged.load(); }, 20000);
        return Valasz::szoveg("ok", "text/plain");
    });
    Elengedo elengedo{enged};
    HttpMunkamenet s(teszt_ca().ca);
    auto megszakit_utana = [&](std::chrono::milliseconds ms) {
        const auto mikor = Ora::now() + ms;
        // The moment is captured by value, as the local is gone when the session calls the check.
        // Once it has passed, the check keeps returning true.
        s.megszakito([mikor] { return Ora::now() >= mikor; });
    };

    // One request: dropped when the abort comes.
    megszakit_utana(300ms);
    auto kezdet = Ora::now();
    EXPECT_THROW(s.get(srv.base() + "lassu", 30), Megszakitva);
    EXPECT_LT(Ora::now() - kezdet, 2s) << "only a bound against a hang: the server holds the answer for 20 s";
    // An aborted get takes its own request away; the caller has no id to drop it by.
    EXPECT_EQ(s.futo(), 0u);

    // Several at once: they keep running until the caller drops them.
    megszakit_utana(300ms);
    // The check was replaced just before this: the moment of the first one has passed, so it would
    // abort at once.
    const HttpMunkamenet::KeresId id = s.indit(srv.base() + "lassu", 30);
    kezdet = Ora::now();
    EXPECT_THROW(s.halad(20000), Megszakitva);
    EXPECT_LT(Ora::now() - kezdet, 2s) << "only a bound against a hang";
    // Unlike get, halad leaves the request in the session when it throws; it counts as running
    // until elvet.
    EXPECT_EQ(s.futo(), 1u);
    s.elvet(id);
    EXPECT_EQ(s.futo(), 0u);

    // Without the abort the session works as before.
    s.megszakito({});
    // Handlers of the two dropped requests may still be waiting; this lets them go.
    enged = true;
    EXPECT_EQ(s.get(srv.base() + "gyors", 10).body, "ok");
}

TEST(HttpMunkamenet, SeveralRequestsRunAtOnceShareTheCookiesAndEndEachOnItsOwn)
{
    // Six connections are more than the three requests need, two are fewer, so the second round
    // shows that the limit is kept.
    for (const int kapcsolatok : {6, 2}) {
        // Total arrivals, handlers inside at this moment, and the peak of the latter. They are
        // declared before the server, whose threads use them.
        std::atomic<int> erkezett{0}, aktiv{0}, legtobb{0};
        HttpSzkript srv([&](const Keres& r) {
            if (r.cel == "/belep") {
                Valasz v = Valasz::szoveg("ok", "text/plain");
                v.fejlecek.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sess=abc; Path=/; Secure")));
                return v;
            }
            if (r.cel.startsWith("/egyutt/")) {
                // Each waits for the others: only requests that really run at once all meet.
                const int most = ++aktiv;
                // Raises the peak without a lock. A failed exchange reloads l, so the comparison
                // is made again; the loop ends once the peak is at least this thread's count.
                for (int l = legtobb; most > l && !legtobb.compare_exchange_weak(l, most);) {
                }
                ++erkezett;
                // With two connections the third request cannot arrive until one handler leaves,
                // so the first two wait here, for up to 2 seconds, before a connection is freed.
                varj([&] { return erkezett >= 3; }, 2000);
                // Must come before the answer goes out: the next request on the freed connection
                // could otherwise be counted beside this one, and the peak would read too high.
                --aktiv;
                Valasz v = Valasz::szoveg(r.fejlec("cookie"), "text/plain");
                // mid(8) leaves the number after "/egyutt/", so each answer sets a cookie of its
                // own: t0, t1 or t2.
                v.fejlecek.append(qMakePair(QByteArray("Set-Cookie"), "t" + r.cel.mid(8) + "=1; Path=/; Secure"));
                return v;
            }
            if (r.cel == "/bont")
                return Valasz{200, {}, {}, true};
            return Valasz::szoveg(r.fejlec("cookie"), "text/plain");
        });
        HttpMunkamenet s(teszt_ca().ca);
        s.kapcsolatok(kapcsolatok);
        // Finished before the others start, so that the cookie is already stored when they are
        // sent.
        ASSERT_EQ(s.get(srv.base() + "belep", 10).body, "ok");

        std::set<HttpMunkamenet::KeresId> egyutt;
        for (int i = 0; i < 3; ++i)
            egyutt.insert(s.indit(srv.base() + "egyutt/" + QString::number(i), 10));
        const HttpMunkamenet::KeresId bont = s.indit(srv.base() + "bont", 10);
        EXPECT_EQ(egyutt.size(), 3u);
        EXPECT_FALSE(egyutt.count(bont));
        // The three and the broken one. With two connections, those still waiting for a free one
        // are counted too.
        EXPECT_EQ(s.futo(), 4u);

        std::map<HttpMunkamenet::KeresId, HttpMunkamenet::Befejezett> kesz;
        const auto hatar = Ora::now() + 30s;
        while (kesz.size() < 4 && Ora::now() < hatar) {
            // emplace refuses an id it already holds, so a result handed out twice is noticed.
            for (HttpMunkamenet::Befejezett& b : s.halad(200))
                EXPECT_TRUE(kesz.emplace(b.id, b).second) << "reported twice: " << b.id;
        }
        // An ASSERT, since the lookups with at() below would throw for a missing id.
        ASSERT_EQ(kesz.size(), 4u) << kapcsolatok;
        for (const HttpMunkamenet::KeresId id : egyutt) {
            const HttpMunkamenet::Befejezett& b = kesz.at(id);
            ASSERT_TRUE(b.valasz) << b.hiba.toStdString();
            EXPECT_EQ(b.valasz->status, 200);
            EXPECT_TRUE(b.valasz->body.contains("sess=abc")) << b.valasz->body.toStdString();
        }
        // The failure is carried in its own result and not thrown, so it does not hide the answers
        // of the others.
        EXPECT_FALSE(kesz.at(bont).valasz);
        EXPECT_FALSE(kesz.at(bont).hiba.isEmpty());
        // With a limit of 6 the peak is 3, all requests together; with a limit of 2 it is exactly
        // 2, so the connections allowed are also used.
        EXPECT_EQ(legtobb, std::min(kapcsolatok, 3)) << "connections to one host: " << kapcsolatok;
        EXPECT_EQ(s.futo(), 0u);

        // What the answers set is there for the next request.
        const QByteArray suti = s.get(srv.base() + "mutat", 10).body;
        for (const char* nev : {"sess=abc", "t0=1", "t1=1", "t2=1"})
            EXPECT_TRUE(suti.contains(nev)) << nev << " in " << suti.toStdString();
    }
}

namespace {

// A quick request and a slow one; the slow one answers once the quick one is answered and
// the client had time to take the answer in, or when the test lets it go.
struct GyorsEsLassu {
    // Member order matters: the flags come before the server and elengedo after it, so on
    // destruction the waiting handler is let go first, then the server ends, then the flags.
    std::atomic<bool> gyors_kesz{false}, enged{false};
    HttpSzkript srv{[this](const Keres& r) {
        if (r.cel == "/lassu") {
            varj([this] { return gyors_kesz.load(); }, 5000);
            // The flag is set before the quick answer is even sent, so this pause covers its way
            // to the client.
            std::this_thread::sleep_for(200ms);
            varj([this] { return enged.load(); }, 5000);
            return Valasz::szoveg("lassu", "text/plain");
        }
        gyors_kesz = true;
        return Valasz::szoveg("gyors", "text/plain");
    }};
    Elengedo elengedo{enged};
};

} // namespace

TEST(HttpMunkamenet, GetWhileOthersRunKeepsTheirResultsForHalad)
{
    GyorsEsLassu w;
    // Set from the start, so the slow answer depends only on the quick one and the pause.
    w.enged = true;
    HttpMunkamenet s(teszt_ca().ca);
    const HttpMunkamenet::KeresId gyors = s.indit(w.srv.base() + "gyors", 10);
    // The quick request finishes while get is waiting for its own; get must neither return that
    // result nor lose it.
    EXPECT_EQ(s.get(w.srv.base() + "lassu", 10).body, "lassu");
    // A finished request counts until its result is collected.
    EXPECT_EQ(s.futo(), 1u);
    std::vector<HttpMunkamenet::Befejezett> v;
    for (int i = 0; i < 50 && v.empty(); ++i)
        v = s.halad(200);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].id, gyors);
    ASSERT_TRUE(v[0].valasz);
    EXPECT_EQ(v[0].valasz->body, "gyors");
    EXPECT_EQ(s.futo(), 0u);
}

TEST(HttpMunkamenet, GetWhileAnotherRequestWaitsUncollectedStillHearsTheAbort)
{
    GyorsEsLassu w;
    HttpMunkamenet s(teszt_ca().ca);
    // The id is not kept, because the result is left uncollected on purpose: the abort must be
    // heard in just that state.
    s.indit(w.srv.base() + "gyors", 10);
    const auto mikor = Ora::now() + 500ms;
    // Half a second gives the quick answer time to come in, so the abort falls while a finished
    // result is lying in the session.
    s.megszakito([mikor] { return Ora::now() >= mikor; });
    const auto kezdet = Ora::now();
    try {
        s.get(w.srv.base() + "lassu", 30);
        ADD_FAILURE() << "the abort went unheard until the answer came";
    } catch (const Megszakitva&) {
    }
    EXPECT_LT(Ora::now() - kezdet, 3s) << "only a bound against a hang: the server holds the answer for 5 s";
}

TEST(OldalSzoveg, CharsetRules)
{
    struct Eset {
        QByteArray body, contentType;
        QString vart;
    };
    // The byte F5 is õ in ISO-8859-1, so its row shows that ISO-8859-2 is really used. Without a
    // charset, text/html reads C3 A9 as two letters, while the JSON row reads it as one. In the
    // last row a byte that is invalid in UTF-8 becomes U+FFFD; its literal is split because "b"
    // would otherwise be read as part of the hex escape.
    const Eset esetek[] = {
        {"\xc3\xa9", "text/html; charset=UTF-8", QStringLiteral("é")},
        {"\xe9", "text/html; charset=\"iso-8859-1\"", QStringLiteral("é")},
        {"\xf5", "text/plain; charset=iso-8859-2", QStringLiteral("ő")},
        {"\xc3\xa9", "text/html", QStringLiteral("Ã©")}, // text without charset: ISO-8859-1
        {"\xc3\xa9", "application/json", QStringLiteral("é")},
        {"\xc3\xa9", "application/octet-stream", QStringLiteral("é")}, // detected as UTF-8
        {"a\xff"
         "b",
         "text/html; charset=utf-8", QStringLiteral("a\uFFFDb")},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(oldal_szoveg(e.body, e.contentType), e.vart) << e.contentType.constData();
}

TEST(UrlEnc, FormEncoding)
{
    // An empty value keeps its equals sign, and the order of the fields stays. A space becomes
    // "+", so a real plus must become %2B; ß is encoded as its two UTF-8 bytes, C3 9F, and "~" is
    // left as it is.
    EXPECT_EQ(urlenc_form({{"_url", ""}, {"_user", "a b@c.hu"}, {"_pass", "p&ß~x=1/+"}}),
              "_url=&_user=a+b%40c.hu&_pass=p%26%C3%9F~x%3D1%2F%2B");
}
