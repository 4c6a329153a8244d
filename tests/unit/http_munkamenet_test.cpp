// The HTTP session against a scripted HTTPS server: cookies, redirects, TLS checks, decoding.
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/http_munkamenet.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Sizes the output for the worst case, compresses everything with one Z_FINISH call, and cuts the
// buffer to the bytes written.
QByteArray gzip(const QByteArray& adat)
{
    z_stream z{};
    // The 16 added to the window bits asks for the gzip format; 15 alone would give a zlib stream.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray ki(int(deflateBound(&z, adat.size())) + 32, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(adat.data()));
    z.avail_in = uInt(adat.size());
    z.next_out = reinterpret_cast<Bytef*>(ki.data());
    z.avail_out = uInt(ki.size());
    deflate(&z, Z_FINISH);
    ki.resize(int(z.total_out));
    deflateEnd(&z);
    return ki;
}

// /redir/N redirects N more times, then answers 200.
Valasz lanc(const Keres& r)
{
    const QByteArray cel = r.cel;
    if (cel.startsWith("/redir/")) {
        // /redir/1 gives 1 and leads to /redir/0, which answers 200. Anything that is not a number
        // counts as 0.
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
    HttpSzkript srv([](const Keres& r) {
        // The cookie comes with the redirect itself, so it must be stored before the redirect is
        // followed to be seen at /check.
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
    EXPECT_EQ(v.body, "cookie=sess=abc123");
    EXPECT_EQ(v.finalUrl, srv.base() + "check");
    for (const Keres& r : srv.keresek())
        EXPECT_EQ(r.fejlec("user-agent"), QByteArray(UA));
    // A new session starts with an empty cookie store.
    HttpMunkamenet masik(teszt_ca().ca);
    // /check is asked for directly here, so a cookie could only come from the other session; the
    // echo stays empty.
    EXPECT_EQ(masik.get(srv.base() + "check", 10).body, "cookie=");
}

TEST(HttpMunkamenet, ThirtyRedirectsAreFollowedTheThirtyFirstFails)
{
    HttpSzkript srv(lanc);
    HttpMunkamenet s(teszt_ca().ca);
    // The last count that is allowed; one more must end in the exception below.
    EXPECT_EQ(s.get(srv.base() + "redir/30", 10).body, "vege");
    try {
        s.get(srv.base() + "redir/31", 10);
        FAIL() << "a 31st redirect must fail";
    } catch (const HttpHiba& e) {
        EXPECT_NE(std::string(e.what()).find("30"), std::string::npos) << e.what();
    }
}

TEST(HttpMunkamenet, RedirectAfterPostFollowsTheStatusRules)
{
    HttpSzkript srv([](const Keres& r) {
        bool szam = false;
        // Removes "/post/" and reads the status from the rest. "/post/next" has no number there
        // and gets the echo.
        const int status = r.cel.mid(6).toInt(&szam);
        if (r.cel.startsWith("/post/") && szam)
            return Valasz::atiranyit(status, "next");
        return Valasz::szoveg(r.modszer + " " + r.body + " " + r.fejlec("content-type"), "text/plain");
    });
    struct Eset {
        int status;
        QByteArray vart;
    };
    // Two spaces after GET mean an empty body and no content type: both are dropped with the POST,
    // except after 307 and 308.
    const Eset esetek[] = {{301, "GET  "},
                           {302, "GET  "},
                           {303, "GET  "},
                           {307, "POST a=1 application/x-www-form-urlencoded"},
                           {308, "POST a=1 application/x-www-form-urlencoded"}};
    for (const Eset& e : esetek) {
        HttpMunkamenet s(teszt_ca().ca);
        const HttpValasz v =
            s.post(srv.base() + "post/" + QString::number(e.status), "a=1", "application/x-www-form-urlencoded", 10);
        EXPECT_EQ(v.body, e.vart) << e.status;
        // The final address must be absolute although the server sent only "next".
        EXPECT_EQ(v.finalUrl, srv.base() + "post/next") << "relative Location resolved, status " << e.status;
    }
}

TEST(HttpMunkamenet, CertificateMustBeTrustedAndMatchTheHost)
{
    auto ok = [](const Keres&) { return Valasz::szoveg("ok"); };
    // Same answer as the good server, different certificate: the request must fail before that
    // answer is accepted.
    HttpSzkript idegen(ok, teszt_ca().idegen_cert, teszt_ca().idegen_kulcs);
    HttpSzkript rossz_host(ok, teszt_ca().rossz_host_cert, teszt_ca().rossz_host_kulcs);
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_THROW(s.get(idegen.base(), 10), HttpHiba);
    EXPECT_THROW(s.get(rossz_host.base(), 10), HttpHiba);
    // The system store does not know the test CA either.
    HttpSzkript jo(ok);
    // No CA is passed, so trust comes from the system's store alone.
    HttpMunkamenet rendszer;
    EXPECT_THROW(rendszer.get(jo.base(), 10), HttpHiba);
    // The session that refused the two others accepts this server, and by its IP address.
    EXPECT_EQ(s.get(jo.base_ip(), 10).body, "ok");
}

TEST(HttpMunkamenet, GzipBodiesAreDecodedAndRequestHeadersOverride)
{
    const QByteArray szoveg = QByteArray("árvíztűrő tükörfúrógép ").repeated(200);
    HttpSzkript srv([&](const Keres& r) {
        // The body is compressed, so the comparison below holds only if the session has decoded
        // it.
        Valasz v{200, {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Encoding", "gzip"}}, gzip(szoveg)};
        v.fejlecek.append(qMakePair(QByteArray("X-Accept"), QByteArray(r.fejlec("accept"))));
        return v;
    });
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_EQ(s.get(srv.base(), 10).body, szoveg);
    // Only the recorded request matters here, so the answer is ignored.
    s.get(srv.base(), 10, {{"Accept", "application/json"}});
    const auto k = srv.keresek();
    // The first get passed no headers: the session offers gzip by itself.
    EXPECT_NE(k[0].fejlec("accept-encoding").indexOf("gzip"), -1);
    EXPECT_EQ(k[1].fejlec("accept"), "application/json");
}

TEST(HttpMunkamenet, ConnectionRefusedIsAFailure)
{
    // Filled in by a server that ends with the block, so that the port is a real one with no
    // listener left behind it.
    quint16 port;
    {
        HttpSzkript srv(lanc);
        port = srv.port();
    }
    HttpMunkamenet s(teszt_ca().ca);
    EXPECT_THROW(s.get(QStringLiteral("https://localhost:%1/").arg(port), 5), HttpHiba);
}

TEST(OldalSzoveg, CharsetRules)
{
    struct Eset {
        QByteArray body, contentType;
        QString vart;
    };
    // The declared charset wins, quoted or not. Without one, text/html falls back to ISO-8859-1,
    // and the other two types still give é. An invalid UTF-8 byte is replaced by U+FFFD and does
    // not make the decoding fail.
    const Eset esetek[] = {
        {"\xc3\xa9", "text/html; charset=UTF-8", QStringLiteral("é")},
        {"\xe9", "text/html; charset=\"iso-8859-1\"", QStringLiteral("é")},
        {"\xf5", "text/plain; charset=iso-8859-2", QStringLiteral("ő")},
        {"\xc3\xa9", "text/html", QStringLiteral("Ã©")}, // text without charset: ISO-8859-1
        {"\xc3\xa9", "application/json", QStringLiteral("é")},
        {"\xc3\xa9", "application/octet-stream", QStringLiteral("é")}, // detected as UTF-8
        {"a\xff" "b", "text/html; charset=utf-8", QStringLiteral("a\uFFFDb")},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(oldal_szoveg(e.body, e.contentType), e.vart) << e.contentType.constData();
}

TEST(UrlEnc, FormEncoding)
{
    // "&", "=", "/" and "+" inside a value must be escaped, or they would be read as part of the
    // form's own syntax.
    EXPECT_EQ(urlenc_form({{"_url", ""}, {"_user", "a b@c.hu"}, {"_pass", "p&ß~x=1/+"}}),
              "_url=&_user=a+b%40c.hu&_pass=p%26%C3%9F~x%3D1%2F%2B");
}
