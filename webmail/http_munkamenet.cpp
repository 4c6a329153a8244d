#include "webmail/http_munkamenet.h"

#include "webmail/karakterkeszlet.h"

#include <QStringDecoder>
#include <curl/curl.h>

#include <mutex>

namespace varkonda {

namespace {

// The constructor calls this before it creates its first libcurl object. call_once keeps sessions
// created on several threads from running the global set-up twice.
void curl_indit()
{
    static std::once_flag f;
    std::call_once(f, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t gyujt(char* p, size_t meret, size_t db, void* cel)
{
    static_cast<QByteArray*>(cel)->append(p, qsizetype(meret * db));
    return meret * db;
}

struct Lista {
    curl_slist* l = nullptr;
    ~Lista() { curl_slist_free_all(l); }
};

// Parameter of a Content-Type value ("charset"), unquoted.
QByteArray parameter(const QByteArray& ct, const QByteArray& nev)
{
    const QList<QByteArray> reszek = ct.split(';');
    // Part 0 is the media type itself, so the search starts behind it. Only the header's side is
    // lower-cased: nev must be given in lower case.
    for (int i = 1; i < reszek.size(); ++i) {
        const QByteArray r = reszek[i].trimmed();
        const int eq = r.indexOf('=');
        if (eq > 0 && r.left(eq).trimmed().toLower() == nev) {
            QByteArray v = r.mid(eq + 1).trimmed();
            // The length check keeps a value of one lone quote from counting as both the opening
            // and the closing one.
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

} // namespace

QByteArray HttpValasz::mediaType() const
{
    // "Text/HTML; charset=utf-8" gives "text/html"; a missing header gives an empty value.
    return contentType.split(';').value(0).trimmed().toLower();
}

QString HttpValasz::szoveg() const
{
    return oldal_szoveg(body, contentType);
}

QString oldal_szoveg(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = parameter(contentType, "charset");
    if (!charset.isEmpty()) {
        QStringDecoder qd(charset.constData(), QStringDecoder::Flag::Default);
        if (qd.isValid())
            return qd.decode(body);
        if (auto s = dekodol_engedekeny(body, charset))
            return *s;
    }
    const QByteArray media = contentType.split(';').value(0).trimmed().toLower();
    if (media.startsWith("text/") && charset.isEmpty())
        return QString::fromLatin1(body);
    if (media == "application/json" || media.endsWith("+json"))
        return QString::fromUtf8(body);
    return dekodol_felismert(body);
}

// The encoding of HTML forms, over the UTF-8 bytes: a space becomes "+", and "á b" becomes
// "%C3%A1+b". In the path of a URL a "+" would stay a plus sign, so this suits form bodies and
// query values.
QByteArray urlenc(const QString& s)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray ki;
    for (const char ch : s.toUtf8()) {
        // Unsigned, because c >> 4 is an index below: a byte such as 0xC3 would be negative in a
        // signed char.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~')
            ki += char(c);
        else if (c == ' ')
            ki += '+';
        else {
            ki += '%';
            ki += hex[c >> 4];
            ki += hex[c & 15];
        }
    }
    return ki;
}

// The fields keep their order and repeated names stay, as in "a=1&a=2". No fields give an empty
// body.
QByteArray urlenc_form(const QList<QPair<QString, QString>>& mezok)
{
    QByteArray ki;
    for (const auto& [nev, ertek] : mezok) {
        if (!ki.isEmpty())
            ki += '&';
        ki += urlenc(nev) + '=' + urlenc(ertek);
    }
    return ki;
}

struct HttpMunkamenet::Belso {
    CURL* h = nullptr;
    char hibaszoveg[CURL_ERROR_SIZE] = {};
    QByteArray ca;

    HttpValasz keres(const QString& url, int timeoutSec, const Fejlecek& fejlecek, const QByteArray* body,
                     const QByteArray& contentType)
    {
        HttpValasz v;
        const QByteArray u = url.toUtf8();
        Lista lista;
        for (const auto& [nev, ertek] : fejlecek)
            lista.l = curl_slist_append(lista.l, (nev + ": " + ertek).constData());
        // libcurl sends the form type itself and drops it, with the body, when a redirect turns
        // the POST into a GET; a header of our own would follow the redirect.
        if (body && contentType != "application/x-www-form-urlencoded")
            lista.l = curl_slist_append(lista.l, ("Content-Type: " + contentType).constData());

        curl_easy_setopt(h, CURLOPT_URL, u.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista.l);
        if (body) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->constData());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        // The time-out bounds the connection set-up and every wait for data, not the exchange.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(timeoutSec));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(timeoutSec));
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &v.body);
        hibaszoveg[0] = 0;

        const CURLcode rc = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        if (rc != CURLE_OK) {
            std::string leiras = hibaszoveg[0] ? hibaszoveg : curl_easy_strerror(rc);
            throw HttpHiba(leiras);
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        v.status = status;
        char* ct = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
            v.contentType = ct;
        char* vegso = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &vegso) == CURLE_OK && vegso)
            v.finalUrl = QString::fromUtf8(vegso);
        return v;
    }
};

HttpMunkamenet::HttpMunkamenet(const QString& caFajl) : d(std::make_unique<Belso>())
{
    curl_indit();
    d->h = curl_easy_init();
    if (!d->h)
        throw HttpHiba("A HTTP-kliens nem indítható.");
    CURL* h = d->h;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d->hibaszoveg);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
    curl_easy_setopt(h, CURLOPT_USERAGENT, UA);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
    // 301/302/303 after a POST continue as GET without the body; 307/308 repeat both.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFajl.isEmpty()) {
        d->ca = caFajl.toLocal8Bit();
        curl_easy_setopt(h, CURLOPT_CAINFO, d->ca.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, gyujt);
}

HttpMunkamenet::~HttpMunkamenet()
{
    if (d->h)
        curl_easy_cleanup(d->h);
}

HttpValasz HttpMunkamenet::get(const QString& url, int timeoutSec, const Fejlecek& fejlecek)
{
    return d->keres(url, timeoutSec, fejlecek, nullptr, {});
}

HttpValasz HttpMunkamenet::post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                                int timeoutSec)
{
    return d->keres(url, timeoutSec, {}, &body, contentType);
}

} // namespace varkonda
