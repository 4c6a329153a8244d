/*
 * Runs the browser sign-in on a blocking loop in the calling thread, then keeps the resulting
 * tokens fresh. oauth_bejelentkezes listens on the loopback address before it hands out the
 * consent address, picks the matching answer out of whatever connects, and trades its code for
 * tokens. Both that trade and the later refreshes in TokenForras::hozzaferes go through
 * token_keres, which turns the service's refusals into exceptions with text for the user. The
 * state and the PKCE verifier live only as locals of one sign-in; the tokens live on in the
 * TokenForras, guarded by its mutex. The last two functions wrap an access token for IMAP.
 */
#include "imap/oauth.h"

#include "halozat/http_munkamenet.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace varkonda {

OAuthSzolgaltato google_szolgaltato()
{
    // The values fill the struct by position, so their order must follow its fields. The name is
    // more than display text: oauth_bejelentkezes compares it with "Google" to choose an extra
    // parameter.
    return {QStringLiteral("Google"),
            QString::fromUtf8(GOOGLE_AUTH_URL),
            QString::fromUtf8(GOOGLE_TOKEN_URL),
            QString::fromUtf8(GOOGLE_CLIENT_ID),
            QString::fromUtf8(GOOGLE_SCOPE),
            QString::fromUtf8(GMAIL_IMAP_HOST),
            quint16(GMAIL_IMAP_PORT)};
}

OAuthSzolgaltato microsoft_szolgaltato()
{
    return {QStringLiteral("Microsoft"),
            QString::fromUtf8(MICROSOFT_AUTH_URL),
            QString::fromUtf8(MICROSOFT_TOKEN_URL),
            QString::fromUtf8(MICROSOFT_CLIENT_ID),
            QString::fromUtf8(MICROSOFT_SCOPE),
            QString::fromUtf8(MICROSOFT_IMAP_HOST),
            quint16(MICROSOFT_IMAP_PORT)};
}

namespace {

// Random bytes as base64url without padding: 32 bytes give the 43 characters that PKCE asks
// for at least.
QByteArray veletlen(int bajt)
{
    QByteArray b(bajt, Qt::Uninitialized);
    // system() draws on the operating system's secure generator, not a seeded one. Each call
    // yields 32 bits, of which the low 8 are kept.
    QRandomGenerator* g = QRandomGenerator::system();
    for (char& c : b)
        c = char(g->generate() & 0xff);
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString fiokja(const OAuthSzolgaltato& sz)
{
    return QStringLiteral("%1-fiók").arg(sz.nev);
}

// One answer of the token service: the tokens, or the reason it gave none.
struct TokenValasz {
    // frissito stays empty when the answer brings no refresh token. A refusal is not stored here:
    // token_keres throws it.
    QByteArray hozzaferes, frissito;
    std::chrono::seconds ervenyes{3600};
};

// Serves both grants with one POST. frissites only decides what invalid_grant means: a dead
// refresh token (OAuthUjraKell) or a rejected sign-in code (plain OAuthHiba). OAuthUjraKell
// derives from OAuthHiba, so a caller that tells them apart must catch it first.
TokenValasz token_keres(const OAuthSzolgaltato& sz, const OAuthBeallitas& b,
                        const QList<QPair<QString, QString>>& mezok, const Megszakito& m, bool frissites)
{
    HttpMunkamenet http(b.ca_fajl);
    http.megszakito(m);
    HttpValasz v;
    // Only HttpHiba is translated; other exceptions pass through to the caller unchanged.
    try {
        v = http.post(sz.token_url, urlenc_form(mezok), "application/x-www-form-urlencoded", b.idokorlat_s);
    } catch (const HttpHiba& e) {
        throw OAuthHiba(QStringLiteral("Nem sikerült elérni a %1 bejelentkezési szolgáltatását: %2")
                            .arg(sz.nev, QString::fromUtf8(e.what())));
    }
    // A body that is not a JSON object becomes an empty object here, so it needs no check of its
    // own: it has neither token nor error and ends at the last throw with the HTTP status.
    const QJsonObject o = QJsonDocument::fromJson(v.body).object();
    if (v.status == 200 && o.value(QLatin1String("access_token")).isString()) {
        TokenValasz t;
        t.hozzaferes = o.value(QLatin1String("access_token")).toString().toUtf8();
        t.frissito = o.value(QLatin1String("refresh_token")).toString().toUtf8();
        // A missing expires_in, or one sent as a string, counts as 3600 seconds. Zero and negative
        // values are raised to 1 on the next line.
        const int s = o.value(QLatin1String("expires_in")).toInt(3600);
        t.ervenyes = std::chrono::seconds(std::max(s, 1));
        return t;
    }
    const QString hiba = o.value(QLatin1String("error")).toString();
    if (hiba == QLatin1String("invalid_grant")) {
        if (frissites)
            throw OAuthUjraKell(
                QStringLiteral("A %1 bejelentkezése lejárt vagy visszavonták, ezért a program nem fér hozzá "
                               "tovább a postafiókhoz. Jelentkezz be újra a %1-fiókkal.")
                    .arg(sz.nev));
        throw OAuthHiba(QStringLiteral("A %1 nem fogadta el a bejelentkezést (a visszakapott kód érvénytelen "
                                       "vagy már felhasznált). Próbáld újra a bejelentkezést.")
                            .arg(sz.nev));
    }
    if (!hiba.isEmpty())
        throw OAuthHiba(QStringLiteral("A %1 bejelentkezési szolgáltatása hibát jelzett (%2). Próbáld újra "
                                       "később.")
                            .arg(sz.nev, hiba));
    throw OAuthHiba(QStringLiteral("A %1 bejelentkezési szolgáltatása érthetetlen választ adott (HTTP %2). "
                                   "Próbáld újra később.")
                        .arg(sz.nev)
                        .arg(v.status));
}

// The page the browser shows once it came back: the user's work there is done either way.
void oldalt_kuld(QTcpSocket& s, int status, const QString& cim, const QString& szoveg)
{
    // Both texts go in through one arg() call, so a "%2" inside the title would not be taken for a
    // placeholder. Escaping keeps them from being read as markup.
    const QByteArray test = QStringLiteral("<!doctype html><html lang=\"hu\"><head><meta charset=\"utf-8\">"
                                           "<title>Varkonda</title></head><body style=\"font-family:sans-serif;"
                                           "margin:3em\"><h1>%1</h1><p>%2</p></body></html>")
                                .arg(cim.toHtmlEscaped(), szoveg.toHtmlEscaped())
                                .toUtf8();
    // Content-Length must count UTF-8 bytes, not characters, which is why the page is encoded
    // before its size is taken: "ó" counts as two.
    QByteArray valasz =
        "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(test.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + test;
    s.write(valasz);
    QElapsedTimer t;
    t.start();
    // write() only queues the data and no event loop runs here to send it, so it is pushed out by
    // hand. The limit of about two seconds keeps a browser that stops reading from holding up the
    // sign-in.
    while (s.bytesToWrite() > 0 && t.elapsed() < 2000)
        s.waitForBytesWritten(100);
    s.disconnectFromHost();
    // The disconnect may already be complete at this point, and waiting on an unconnected socket
    // is an error in Qt.
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(200);
}

// The request line's target of one HTTP request on the listener; empty when none came whole
// within a few seconds (a browser's speculative connection that says nothing).
QByteArray keres_cel(QTcpSocket& s, const Megszakito& m)
{
    QByteArray fej;
    QElapsedTimer t;
    t.start();
    // Waits come in slices of 100 ms so that an abort is noticed quickly. The size limit is tested
    // between reads, so the last read may carry fej past 16384 bytes.
    while (!fej.contains("\r\n\r\n") && fej.size() < 16384 && t.elapsed() < 5000) {
        if (m && m())
            throw Megszakitva();
        if (s.bytesAvailable() > 0 || s.waitForReadyRead(100))
            fej += s.readAll();
        else if (s.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    // Only the first line has to be complete; headers cut off by the time or size limit do not
    // matter. "GET /?code=a&state=b HTTP/1.1" splits into three parts and gives
    // "/?code=a&state=b".
    const int sorvege = fej.indexOf("\r\n");
    if (sorvege < 0)
        return {};
    const QList<QByteArray> reszek = fej.left(sorvege).split(' ');
    if (reszek.size() != 3 || reszek[0] != "GET")
        return {};
    return reszek[1];
}

} // namespace

// The lifetime counts from construction, so the object should be made right after the token answer
// arrives.
TokenForras::TokenForras(OAuthSzolgaltato sz, OAuthBeallitas b, QString fiok, QByteArray frissito,
                         QByteArray hozzaferes, std::chrono::seconds ervenyes)
    : sz(std::move(sz)), b(std::move(b)), fiok_(std::move(fiok)), frissito(std::move(frissito)),
      token(std::move(hozzaferes)), lejar(std::chrono::steady_clock::now() + ervenyes), elettartam(ervenyes)
{
}

QByteArray TokenForras::hozzaferes(bool friss, const Megszakito& m)
{
    // The lock is held through the network request too. Threads that arrive during a refresh wait
    // for it and then take the new token, unless they pass friss, which makes each of them buy its
    // own.
    std::lock_guard l(mx);
    // A token used for a sign-in must outlast it; one with less than half its life (or five
    // minutes) left is replaced beforehand, so no sign-in meets an expired one.
    const auto tartalek = std::min<std::chrono::seconds>(elettartam / 2, std::chrono::minutes(5));
    // With a life of 3600 s the reserve is 300 s, so the token is handed out for its first 3300 s;
    // with 400 s the reserve is 200 s.
    if (!friss && !token.isEmpty() && std::chrono::steady_clock::now() + tartalek < lejar)
        return token;
    // A sign-in that brought no refresh token still works until its first access token nears its
    // end or friss is asked for; then it stops here.
    if (frissito.isEmpty())
        throw OAuthUjraKell(QStringLiteral("A %1 nem adott tartós hozzáférést, ezért a program nem fér hozzá "
                                           "tovább a postafiókhoz. Jelentkezz be újra a %1-fiókkal.")
                                .arg(sz.nev));
    const TokenValasz t = token_keres(sz, b,
                                      {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                       {QStringLiteral("refresh_token"), QString::fromUtf8(frissito)},
                                       {QStringLiteral("client_id"), sz.kliens}},
                                      m, true);
    // Reached only on success: token_keres throws otherwise, and the old token, expiry and refresh
    // token stay as they were.
    token = t.hozzaferes;
    elettartam = t.ervenyes;
    lejar = std::chrono::steady_clock::now() + t.ervenyes;
    // A provider may hand out a new refresh token with each use; the old one then stops working.
    if (!t.frissito.isEmpty())
        frissito = t.frissito;
    ++frissitve;
    return token;
}

int TokenForras::frissitesek() const
{
    std::lock_guard l(mx);
    return frissitve;
}

std::shared_ptr<TokenForras> oauth_bejelentkezes(const OAuthSzolgaltato& sz, const QString& fiok,
                                                 const std::function<void(const QString&)>& megnyit,
                                                 const Megszakito& megszakito, const OAuthBeallitas& b)
{
    if (!sz.elerheto())
        throw OAuthHiba(QStringLiteral("Ez a programváltozat nem tud bejelentkezni a %1 oldalán.").arg(sz.nev));
    QTcpServer szerver;
    // With port 0 the system picks a free port, so the real one is known only from serverPort()
    // after this call. The server is a local object, so every throw below closes it.
    if (!szerver.listen(QHostAddress::LocalHost, b.port))
        throw OAuthHiba(QStringLiteral("A bejelentkezéshez a program nem tudott figyelni a gépen (127.0.0.1:%1): "
                                       "%2. Zárd be a programot, amely ezt használja, vagy próbáld újra.")
                            .arg(b.port)
                            .arg(szerver.errorString()));
    // The token request must repeat this address exactly as the consent page got it, so both use
    // this one string.
    const QString vissza = QStringLiteral("http://127.0.0.1:%1/").arg(szerver.serverPort());
    // 48 bytes give 64 characters, within PKCE's range of 43 to 128. The verifier itself never
    // goes through the browser; only its hash does.
    const QByteArray ellenorzo = veletlen(48);
    // The hash is taken over the verifier's text, not over the 48 bytes behind it, because the
    // text is what the provider receives and hashes. The 32-byte digest becomes 43 characters.
    const QByteArray kihivas = QCryptographicHash::hash(ellenorzo, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray allapot = veletlen(24);

    QUrl url(sz.auth_url);
    // Starting from the address's own query keeps parameters that auth_url may already carry.
    QUrlQuery q(url);
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("client_id"), sz.kliens);
    q.addQueryItem(QStringLiteral("redirect_uri"), vissza);
    q.addQueryItem(QStringLiteral("scope"), sz.hatokor);
    q.addQueryItem(QStringLiteral("state"), QString::fromLatin1(allapot));
    q.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(kihivas));
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    if (!fiok.isEmpty())
        q.addQueryItem(QStringLiteral("login_hint"), fiok);
    // Google gives a refresh token only when asked for lasting access.
    if (sz.nev == QLatin1String("Google"))
        q.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    // QUrlQuery leaves '+' and '/' as they are; a scope with them must reach the page intact.
    url.setQuery(q.query(QUrl::FullyEncoded).replace(u'+', QLatin1String("%2B")));
    // The listener is already open, so a browser that comes back before the loop starts waits in
    // its queue.
    megnyit(url.toString(QUrl::FullyEncoded));

    QElapsedTimer t;
    t.start();
    QString kod;
    for (;;) {
        if (megszakito && megszakito())
            throw Megszakitva();
        if (t.elapsed() > b.bongeszo_ms)
            throw OAuthHiba(QStringLiteral("A böngészőből nem jött vissza válasz %1 percen belül. Próbáld újra a "
                                           "bejelentkezést.")
                                .arg(b.bongeszo_ms / 60000));
        if (!szerver.hasPendingConnections() && !szerver.waitForNewConnection(100))
            continue;
        // The server owns the socket as its child, but the unique_ptr deletes it at the end of
        // each turn, before the server goes, so connections don't pile up during a long wait.
        std::unique_ptr<QTcpSocket> s(szerver.nextPendingConnection());
        if (!s)
            continue;
        const QByteArray cel = keres_cel(*s, megszakito);
        const QUrl u(QString::fromLatin1(cel));
        const QUrlQuery v(u);
        // A browser asks for other things too (an icon); only the answer to this sign-in counts.
        if (cel.isEmpty() || u.path() != QLatin1String("/") ||
            (!v.hasQueryItem(QStringLiteral("code")) && !v.hasQueryItem(QStringLiteral("error")))) {
            oldalt_kuld(*s, 404, QStringLiteral("Nincs itt semmi"),
                        QStringLiteral("Ezt a címet a Varkonda használja."));
            continue;
        }
        // An answer with another state is not this sign-in's (an old tab, another program, a
        // page that guessed the port): it is told so like any stray request, and the wait for
        // the right one goes on.
        if (v.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != allapot) {
            oldalt_kuld(*s, 404, QStringLiteral("Ez a válasz nem ehhez a bejelentkezéshez tartozik"),
                        QStringLiteral("A Varkonda a saját bejelentkezésére vár. Ha most jelentkeztél be, "
                                       "kezdd újra a programból."));
            continue;
        }
        // The state was checked first, so an error from some other page or tab cannot end this
        // sign-in.
        if (v.hasQueryItem(QStringLiteral("error"))) {
            const QString hiba = v.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
            // The page goes out before the throw, since unwinding destroys the socket and the
            // browser would be left without an answer.
            oldalt_kuld(*s, 200, QStringLiteral("A bejelentkezés elmaradt"),
                        QStringLiteral("Bezárhatod ezt a lapot, és visszatérhetsz a Varkondába."));
            if (hiba == QLatin1String("access_denied"))
                throw OAuthHiba(QStringLiteral("A %1 oldalán nem engedélyezted a hozzáférést, így a program nem "
                                               "fér hozzá a postafiókhoz. Ha mégis szeretnéd, jelentkezz be újra, "
                                               "és engedélyezd.")
                                    .arg(fiokja(sz)));
            throw OAuthHiba(
                QStringLiteral("A %1 nem engedte a bejelentkezést (%2). Próbáld újra.").arg(sz.nev, hiba.left(80)));
        }
        // Decoded, so that the form carries the code itself: "4%2Fab" in the address becomes
        // "4/ab".
        kod = v.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        // The browser is answered before the code is exchanged, so a failure at the token service
        // shows up only in the program.
        oldalt_kuld(*s, 200, QStringLiteral("Sikeres bejelentkezés"),
                    QStringLiteral("Bezárhatod ezt a lapot, és visszatérhetsz a Varkondába."));
        break;
    }
    szerver.close();

    // The provider hashes code_verifier and compares it with the challenge sent earlier, which
    // ties the code to this run.
    const TokenValasz tv = token_keres(sz, b,
                                       {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                        {QStringLiteral("code"), kod},
                                        {QStringLiteral("redirect_uri"), vissza},
                                        {QStringLiteral("client_id"), sz.kliens},
                                        {QStringLiteral("code_verifier"), QString::fromLatin1(ellenorzo)}},
                                       megszakito, false);
    return std::make_shared<TokenForras>(sz, b, fiok, tv.frissito, tv.hozzaferes, tv.ervenyes);
}

QByteArray xoauth2_valasz(const QString& fiok, const QByteArray& token)
{
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
    // "\x01auth" would begin with the character 0x1A. The result is raw, with no base64 applied
    // here.
    return "user=" + fiok.toUtf8() +
           "\x01"
           "auth=Bearer " +
           token + "\x01\x01";
}

QByteArray oauthbearer_valasz(const QString& fiok, const QByteArray& token)
{
    // The authorization identity in the GS2 header: ',' and '=' escaped.
    QByteArray nev = fiok.toUtf8();
    // '=' has to be replaced first, or the "=2C" made from a comma would itself turn into "=3D2C".
    // "a,b=c" becomes "a=2Cb=3Dc".
    nev.replace("=", "=3D").replace(",", "=2C");
    // The leading "n" says that the client does not use channel binding; the comma after the name
    // closes the GS2 header.
    return "n,a=" + nev +
           ",\x01"
           "auth=Bearer " +
           token + "\x01\x01";
}

} // namespace varkonda
