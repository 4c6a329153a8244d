/*
 * Runs HTTP requests through one libcurl multi handle, so that several can be under way at once,
 * and turns page bodies into text. A request becomes an easy handle with an Atvitel record in
 * indit(); halad() moves the transfers along, and lezar() turns a finished one into a Befejezett
 * with an answer or an error text. The blocking get() and post() take the same path: indit(), then
 * var(), which calls halad() until its own id turns up. Cookies, name lookups and TLS sessions
 * live in a share handle, so they outlast single requests. The request tables have no lock of
 * their own, so one thread must drive a session.
 */
#include "halozat/http_munkamenet.h"

#include "alap/karakterkeszlet.h"

#include <QStringDecoder>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
#include <mutex>

namespace varkonda {

namespace {

void curl_indit()
{
    // curl_global_init() has to come before other libcurl use and is needed once per process;
    // call_once also holds back a second session's constructor until the first has finished it.
    static std::once_flag f;
    std::call_once(f, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Parameter of a Content-Type value ("charset"), unquoted.
QByteArray parameter(const QByteArray& ct, const QByteArray& nev)
{
    const QList<QByteArray> reszek = ct.split(';');
    // Part 0 is the media type, so the search starts at 1. Only the header's side is lower-cased,
    // so nev must be given in lower case: from text/html; Charset="UTF-8" the name charset yields
    // UTF-8.
    for (int i = 1; i < reszek.size(); ++i) {
        const QByteArray r = reszek[i].trimmed();
        const int eq = r.indexOf('=');
        if (eq > 0 && r.left(eq).trimmed().toLower() == nev) {
            QByteArray v = r.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    // A missing parameter and one with an empty value look the same to the caller.
    return {};
}

} // namespace

QByteArray HttpValasz::mediaType() const
{
    return contentType.split(';').value(0).trimmed().toLower();
}

QString HttpValasz::szoveg() const
{
    return oldal_szoveg(body, contentType);
}

// A declared charset comes first, then the default of the media type, then recognition from the
// bytes. A charset that neither decoder knows does not end the search: JSON is then still read as
// UTF-8, and other types go to dekodol_felismert().
QString oldal_szoveg(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = parameter(contentType, "charset");
    if (!charset.isEmpty()) {
        QStringDecoder qd(charset.constData(), QStringDecoder::Flag::Default);
        if (qd.isValid())
            return qd.decode(body);
        // Reached only for names that Qt's decoder does not know.
        if (auto s = dekodol_engedekeny(body, charset))
            return *s;
    }
    const QByteArray media = contentType.split(';').value(0).trimmed().toLower();
    // Latin-1 stands in only when no charset was declared. A text page that names an unknown one
    // falls through to recognition instead.
    if (media.startsWith("text/") && charset.isEmpty())
        return QString::fromLatin1(body);
    if (media == "application/json" || media.endsWith("+json"))
        return QString::fromUtf8(body);
    return dekodol_felismert(body);
}

// Form encoding of the UTF-8 bytes: a space becomes a plus sign and a byte outside the unreserved
// set becomes %XX. For example "é 1" is C3 A9 20 31 in bytes and comes out as %C3%A9+1.
QByteArray urlenc(const QString& s)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray ki;
    for (const char ch : s.toUtf8()) {
        // Made unsigned first: with a signed char, a byte from 0x80 up would be negative and c >>
        // 4 would index before the start of hex.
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
    // One request from indit() until levesz(). libcurl holds bare pointers into it (post,
    // fejlecek, hibaszoveg and the record itself as callback data), so it must stay at one address
    // while the transfer runs; the unique_ptr in futok sees to that.
    struct Atvitel {
        CURL* h = nullptr;
        KeresId id = 0;
        // The address first asked for, not the one a redirect led to; lezar() needs its scheme to
        // explain a refused redirect.
        QByteArray url;
        QByteArray post;
        // Kept apart from post, since a POST may have an empty body.
        bool van_post = false;
        curl_slist* fejlecek = nullptr;
        QByteArray body;
        std::string ok; // why our own callbacks stopped the exchange
        char hibaszoveg[CURL_ERROR_SIZE] = {};
        std::chrono::steady_clock::time_point kezdet;
        const HttpHatarok* hatarok = nullptr;
    };

    QByteArray ca;
    HttpHatarok hatarok;
    CURLSH* megosztas = nullptr;
    CURLM* multi = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's own lock number.
    std::mutex zarak[CURL_LOCK_DATA_LAST];
    std::map<CURL*, std::unique_ptr<Atvitel>> futok;
    std::vector<CURL*> szabad; // handles kept for reuse
    // Finished requests not yet handed out, including those that var() came across while it waited
    // for another id.
    std::deque<Befejezett> befejezettek;
    KeresId kovetkezo = 0;
    Megszakito megszakito;
    std::atomic<bool> ebresztve{false};

    // Easy handles go first, then the multi handle, then the share, because libcurl refuses to
    // free a share still in use. The null checks matter when the constructor throws after only one
    // of the two was created: this destructor runs then too.
    ~Belso()
    {
        for (auto& [h, a] : futok) {
            curl_multi_remove_handle(multi, h);
            curl_slist_free_all(a->fejlecek);
            curl_easy_cleanup(h);
        }
        for (CURL* h : szabad)
            curl_easy_cleanup(h);
        if (multi)
            curl_multi_cleanup(multi);
        if (megosztas)
            curl_share_cleanup(megosztas);
    }

    static void zar(CURL*, curl_lock_data mi, curl_lock_access, void* ud) { static_cast<Belso*>(ud)->zarak[mi].lock(); }
    static void nyit(CURL*, curl_lock_data mi, void* ud) { static_cast<Belso*>(ud)->zarak[mi].unlock(); }

    // libcurl calls these from C: nothing may be thrown through them.
    static size_t gyujt(char* p, size_t meret, size_t db, void* ud)
    {
        auto* a = static_cast<Atvitel*>(ud);
        const size_t n = meret * db;
        try {
            // Counts the bytes after decompression, which the announced length does not show: a
            // small gzip answer can still grow past the limit.
            if (std::uint64_t(a->body.size()) + n > a->hatarok->meret_max) {
                a->ok = meret_szoveg(a->hatarok->meret_max);
                return n == 0 ? 1 : 0;
            }
            a->body.append(p, qsizetype(n));
            return n;
        } catch (...) {
            a->ok = "Nincs elég memória a válasz fogadásához.";
            return n == 0 ? 1 : 0;
        }
    }

    // Limits the total time in proportion to what has arrived; most is the number of bytes
    // downloaded so far. With a base of 60 s and 1000 bytes per second, 500000 bytes allow 60 +
    // 500 = 560 s. A non-zero return stops the transfer.
    static int folyamat(void* ud, curl_off_t, curl_off_t most, curl_off_t, curl_off_t)
    {
        auto* a = static_cast<Atvitel*>(ud);
        const auto eltelt = std::chrono::steady_clock::now() - a->kezdet;
        // The lower bound of 1 on the rate keeps a zero setting from dividing by zero.
        const auto szabad_s =
            std::uint64_t(a->hatarok->ido_alap_s) +
            std::uint64_t(std::max<curl_off_t>(most, 0)) / std::max<std::uint64_t>(a->hatarok->ido_bajt_per_s, 1);
        if (std::chrono::duration_cast<std::chrono::seconds>(eltelt).count() > std::int64_t(szabad_s)) {
            a->ok = "A válasz nem érkezett meg a méretéhez mért időn belül.";
            return 1;
        }
        return 0;
    }

    static std::string meret_szoveg(std::uint64_t max)
    {
        // The shift gives whole MiB, rounded down: 67108864 bytes read as 64.
        return QStringLiteral("A válasz nagyobb, mint %1 MiB, ezért a program nem fogadja el.")
            .arg(max >> 20)
            .toStdString();
    }

    CURL* uj_handle()
    {
        // The reset clears the options of the previous request but keeps the handle, so indit()
        // has to set every option again for each request.
        if (!szabad.empty()) {
            CURL* h = szabad.back();
            szabad.pop_back();
            curl_easy_reset(h);
            return h;
        }
        CURL* h = curl_easy_init();
        if (!h)
            throw HttpHiba("A HTTP-kliens nem indítható.");
        return h;
    }

    // Prepares a request and queues it; data moves only when halad() runs. A null body means GET,
    // while a pointer to an empty array is still a POST. Ids count up from 1, so the 0 that a
    // fresh Atvitel holds is not the first id.
    KeresId indit(const QString& url, int timeoutSec, const Fejlecek& fejlecek, const QByteArray* body,
                  const QByteArray& contentType)
    {
        auto a = std::make_unique<Atvitel>();
        a->id = ++kovetkezo;
        a->url = url.toUtf8();
        a->hatarok = &hatarok;
        for (const auto& [nev, ertek] : fejlecek)
            a->fejlecek = curl_slist_append(a->fejlecek, (nev + ": " + ertek).constData());
        // libcurl sends the form type itself and drops it, with the body, when a redirect turns
        // the POST into a GET; a header of our own would follow the redirect.
        if (body && contentType != "application/x-www-form-urlencoded")
            a->fejlecek = curl_slist_append(a->fejlecek, ("Content-Type: " + contentType).constData());
        if (body) {
            a->post = *body;
            a->van_post = true;
        }

        CURL* h = uj_handle();
        a->h = h;
        curl_easy_setopt(h, CURLOPT_PRIVATE, a.get());
        // Keeps libcurl from using signals for its time-outs, which would not suit a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, a->hibaszoveg);
        curl_easy_setopt(h, CURLOPT_SHARE, megosztas);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
        curl_easy_setopt(h, CURLOPT_USERAGENT, UA);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
        // 301/302/303 after a POST continue as GET without the body; 307/308 repeat both.
        curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Once encrypted, always encrypted: the password and the session cookies never travel
        // in the clear because a server sent us to an http:// address.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, a->url.startsWith("https:") ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
        // Schannel checks revocation as well, and by default fails when no CRL or OCSP answer
        // can be had (an offline responder, a captive portal, a test CA without either); like the
        // browsers it then goes on with the certificate otherwise verified.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
        // Naming a CA file replaces libcurl's default bundle; clearing the directory as well keeps
        // a built-in one from adding its roots beside it.
        if (!ca.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, gyujt);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, a.get());
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, folyamat);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, a.get());
        // libcurl leaves the progress callback uncalled by default; without this line folyamat()
        // would never check the time.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        // Refuses an answer whose announced length is already too large, before its body arrives;
        // gyujt() covers the rest. The cap at INT64_MAX keeps a huge unsigned limit from turning
        // negative in the signed curl_off_t.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         curl_off_t(std::min<std::uint64_t>(hatarok.meret_max, INT64_MAX)));
        // The time-out bounds the connection set-up and every wait for data.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(timeoutSec));
        // Under 1 byte per second for timeoutSec seconds counts as a stall. A slow transfer that
        // keeps moving passes here and is bounded by folyamat().
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(timeoutSec));
        curl_easy_setopt(h, CURLOPT_URL, a->url.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, a->fejlecek);
        if (a->van_post) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, a->post.constData());
            // The explicit size lets the body hold zero bytes; without it libcurl would measure
            // the data as a C string.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(a->post.size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        // The clock starts here, so time spent queued behind the connection limit counts towards
        // the allowance in folyamat().
        a->kezdet = std::chrono::steady_clock::now();
        if (curl_multi_add_handle(multi, h) != CURLM_OK) {
            curl_slist_free_all(a->fejlecek);
            szabad.push_back(h);
            throw HttpHiba("A HTTP-kérés nem indítható.");
        }
        const KeresId id = a->id;
        futok.emplace(h, std::move(a));
        return id;
    }

    // Takes the handle out of the multi handle and keeps it for reuse.
    std::unique_ptr<Atvitel> levesz(CURL* h)
    {
        // h must be a key of futok, since the result of the search is used unchecked.
        auto it = futok.find(h);
        std::unique_ptr<Atvitel> a = std::move(it->second);
        futok.erase(it);
        // The handle leaves the multi handle before its header list is freed and its pointers into
        // the record are cleared, so no running transfer can still read them.
        curl_multi_remove_handle(multi, h);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        // libcurl keeps the names given as cookie files in a list that curl_easy_reset() forgets
        // without freeing; emptying it here frees it. The cookies themselves live in the shared
        // store, which this leaves alone.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
        curl_slist_free_all(a->fejlecek);
        a->fejlecek = nullptr;
        szabad.push_back(h);
        return a;
    }

    // Turns a finished transfer into its result: valasz is set on success, hiba on failure.
    // Success means that an answer arrived, whatever its status, so a 404 comes back as a valasz
    // with status 404.
    Befejezett lezar(CURL* h, CURLcode rc)
    {
        Befejezett b;
        std::unique_ptr<Atvitel> a = levesz(h);
        b.id = a->id;
        if (rc != CURLE_OK) {
            // Our callbacks' own reason comes first, as the code libcurl returns for them says
            // only that a callback stopped the transfer.
            if (!a->ok.empty())
                b.hiba = QString::fromStdString(a->ok);
            else if (rc == CURLE_FILESIZE_EXCEEDED)
                b.hiba = QString::fromStdString(meret_szoveg(hatarok.meret_max));
            else if (rc == CURLE_UNSUPPORTED_PROTOCOL && a->url.startsWith("https:"))
                b.hiba = QStringLiteral("A kiszolgáló titkosítatlan (http) címre irányított át; ezt a program nem "
                                        "követi, hogy a jelszó és a munkamenet ne menjen át titkosítás nélkül.");
            else
                b.hiba = QString::fromUtf8(a->hibaszoveg[0] ? a->hibaszoveg : curl_easy_strerror(rc));
            return b;
        }
        // levesz() has put h among the free handles, but it is reset only when uj_handle() takes
        // it again, so its details can still be read. The strings belong to the handle and are
        // copied here.
        HttpValasz v;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        v.status = status;
        char* ct = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
            v.contentType = ct;
        char* vegso = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &vegso) == CURLE_OK && vegso)
            v.finalUrl = QString::fromUtf8(vegso);
        v.body = std::move(a->body);
        b.valasz = std::move(v);
        return b;
    }

    // Drives the transfers until something finishes, ms has passed or felebreszt() is called; the
    // last two give an empty list. With ms at 0 or below it makes a single pass without waiting.
    // Results put back by var() are returned on the first pass.
    std::vector<Befejezett> halad(int ms)
    {
        const auto hatarido = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
        for (;;) {
            int fut = 0;
            curl_multi_perform(multi, &fut);
            int maradt = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &maradt)) {
                // The two fields are copied as arguments before lezar() starts, because removing
                // the handle from the multi handle makes m invalid.
                if (m->msg == CURLMSG_DONE)
                    befejezettek.push_back(lezar(m->easy_handle, m->data.result));
            }
            if (!befejezettek.empty()) {
                std::vector<Befejezett> ki(std::make_move_iterator(befejezettek.begin()),
                                           std::make_move_iterator(befejezettek.end()));
                befejezettek.clear();
                return ki;
            }
            // Asked only when there is nothing to hand over, so finished answers are not lost to
            // an interruption.
            if (megszakito && megszakito())
                throw Megszakitva();
            const auto maradek =
                std::chrono::duration_cast<std::chrono::milliseconds>(hatarido - std::chrono::steady_clock::now());
            if (maradek.count() <= 0)
                return {};
            // exchange() uses the wake-up, so that one ends one call. If results were returned
            // above, the flag stays set for the next call.
            if (ebresztve.exchange(false))
                return {};
            // Waits are cut to 100 ms so that megszakito is asked regularly: halad(250) with no
            // traffic waits about 100, 100 and 50 ms.
            curl_multi_poll(multi, nullptr, 0, int(std::min<qint64>(maradek.count(), 100)), nullptr);
            if (ebresztve.exchange(false))
                return {};
        }
    }

    HttpValasz egy(const QString& url, int timeoutSec, const Fejlecek& fejlecek, const QByteArray* body,
                   const QByteArray& contentType)
    {
        return var(indit(url, timeoutSec, fejlecek, body, contentType));
    }

    // Waits for one request and throws HttpHiba if it failed. id must belong to a request that is
    // running or not yet collected; for any other, only an exception from halad() ends the loop.
    // Waiting for 5 while 4 finishes first puts 4 back for the next halad().
    HttpValasz var(const KeresId id)
    {
        // Answers to requests started with indit() that end meanwhile wait for a later halad();
        // held aside until then, so that this loop keeps waiting instead of seeing them again.
        std::vector<Befejezett> masoke;
        const auto visszatesz = [&] {
            for (Befejezett& b : masoke)
                befejezettek.push_back(std::move(b));
        };
        for (;;) {
            std::vector<Befejezett> v;
            try {
                // An empty list, from the deadline or a wake-up, simply starts another round.
                v = halad(100);
            } catch (...) {
                // Nobody will collect this request after the exception, so it is dropped, while
                // other finished ones are kept.
                elvet(id);
                visszatesz();
                throw;
            }
            std::optional<Befejezett> sajat;
            for (Befejezett& b : v) {
                if (b.id == id)
                    sajat = std::move(b);
                else
                    masoke.push_back(std::move(b));
            }
            if (sajat) {
                visszatesz();
                if (!sajat->valasz)
                    throw HttpHiba(sajat->hiba.toStdString());
                return std::move(*sajat->valasz);
            }
        }
    }

    // Drops a request whether running or finished; an unknown id changes nothing. The return after
    // levesz() is needed, as that call erases the element the iterator points to.
    void elvet(KeresId id)
    {
        for (auto it = futok.begin(); it != futok.end(); ++it) {
            if (it->second->id == id) {
                levesz(it->first);
                return;
            }
        }
        std::erase_if(befejezettek, [id](const Befejezett& b) { return b.id == id; });
    }
};

HttpMunkamenet::HttpMunkamenet(const QString& caFajl, HttpHatarok hatarok) : d(std::make_unique<Belso>())
{
    curl_indit();
    d->ca = caFajl.toLocal8Bit();
    d->hatarok = hatarok;
    d->megosztas = curl_share_init();
    d->multi = curl_multi_init();
    if (!d->megosztas || !d->multi)
        throw HttpHiba("A HTTP-kliens nem indítható.");
    // One cookie store for every connection of the session; name lookups and TLS sessions are
    // shared too, so a further connection costs no full handshake.
    curl_share_setopt(d->megosztas, CURLSHOPT_LOCKFUNC, &Belso::zar);
    curl_share_setopt(d->megosztas, CURLSHOPT_UNLOCKFUNC, &Belso::nyit);
    // The callbacks get this pointer back for as long as the share exists; Belso sits behind a
    // unique_ptr, so its address does not change.
    curl_share_setopt(d->megosztas, CURLSHOPT_USERDATA, d.get());
    curl_share_setopt(d->megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(d->megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(d->megosztas, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    kapcsolatok(6);
}

HttpMunkamenet::~HttpMunkamenet() = default;

HttpValasz HttpMunkamenet::get(const QString& url, int timeoutSec, const Fejlecek& fejlecek)
{
    return d->egy(url, timeoutSec, fejlecek, nullptr, {});
}

HttpValasz HttpMunkamenet::post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                                int timeoutSec)
{
    return d->egy(url, timeoutSec, {}, &body, contentType);
}

void HttpMunkamenet::megszakito(Megszakito m)
{
    d->megszakito = std::move(m);
}

HttpValasz HttpMunkamenet::var(KeresId id)
{
    return d->var(id);
}

// Requests beyond n to one host wait in libcurl's queue. The cache of open connections holds twice
// n but at least 8: 6 gives 12 and 3 gives 8. Values below 1 count as 1.
void HttpMunkamenet::kapcsolatok(int n)
{
    n = std::max(n, 1);
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(n));
    curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, long(std::max(2 * n, 8)));
}

HttpMunkamenet::KeresId HttpMunkamenet::indit(const QString& url, int timeoutSec, const Fejlecek& fejlecek)
{
    return d->indit(url, timeoutSec, fejlecek, nullptr, {});
}

HttpMunkamenet::KeresId HttpMunkamenet::indit_post(const QString& url, const QByteArray& body,
                                                   const QByteArray& contentType, int timeoutSec,
                                                   const Fejlecek& fejlecek)
{
    return d->indit(url, timeoutSec, fejlecek, &body, contentType);
}

std::vector<HttpMunkamenet::Befejezett> HttpMunkamenet::halad(int ms)
{
    return d->halad(ms);
}

void HttpMunkamenet::elvet(KeresId id)
{
    d->elvet(id);
}

// May be called from another thread: the flag is atomic and libcurl allows curl_multi_wakeup()
// there. The flag is set first, so that the woken halad() finds it and returns instead of polling
// again.
void HttpMunkamenet::felebreszt()
{
    d->ebresztve = true;
    curl_multi_wakeup(d->multi);
}

// Drops running and finished requests alike but leaves the shared cookies, so the session itself
// goes on. Each levesz() erases the first element, hence the fresh begin() every time.
void HttpMunkamenet::elvet_mind()
{
    while (!d->futok.empty())
        d->levesz(d->futok.begin()->first);
    d->befejezettek.clear();
}

// Counts finished requests not yet collected as well: 3 running and 1 put back by var() give 4.
std::size_t HttpMunkamenet::futo() const
{
    return d->futok.size() + d->befejezettek.size();
}

} // namespace varkonda
