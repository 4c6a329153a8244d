// The source of messages against a scripted webmail that can sign in, answer out of order,
// refuse, slow down, forget the session and die: what reaches the reader, in what order,
// and when the run stops.
#include "atvitel/alvasgatlo.h"
#include "atvitel/atvitel.h"
#include "atvitel/futtato.h"
#include "atvitel/level_forras.h"
#include "atvitel/munka_zip.h"
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"

#include "fixtures/zip/zip_teszt.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool CIM_FERTOTLENITO = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool CIM_FERTOTLENITO = true;
#else
constexpr bool CIM_FERTOTLENITO = false;
#endif
#else
constexpr bool CIM_FERTOTLENITO = false;
#endif

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace varkonda;
using namespace varkonda::teszt;
using namespace std::chrono_literals;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// A field of the request's query or, for a POST (the header view), of its form.
QByteArray ertek(const Keres& r, const char* kulcs)
{
    for (const QByteArray& resz : {r.cel.mid(r.cel.indexOf('?') + 1), r.body}) {
        const QUrlQuery q(QString::fromLatin1(resz));
        if (q.hasQueryItem(QString::fromLatin1(kulcs)))
            return q.queryItemValue(QString::fromLatin1(kulcs), QUrl::FullyDecoded).toUtf8();
    }
    return {};
}

QByteArray level(const QByteArray& uid)
{
    return "Subject: level " + uid + "\r\n\r\ntorzs " + uid + "\r\n";
}

const QByteArray LOGIN_OLDAL =
    "<html><form><input type=\"hidden\" name=\"_token\" value=\"belepo\"><input name=\"_user\">"
    "<input name=\"_pass\" type=\"password\"></form></html>";

// A webmail that signs in, lists and serves view source. `viewsource` may answer a message
// its own way (no value: the ordinary answer). Counts requests in flight at once.
struct Webmail {
    std::vector<std::pair<QByteArray, std::vector<QByteArray>>> fiok; // folder id, uids (newest first)
    std::function<std::optional<Valasz>(const Keres&)> viewsource;
    std::function<std::optional<Valasz>(const Keres&)> fejlec; // the header view ("headers")
    std::function<void(const Keres&)> lista_elott;
    std::function<std::optional<Valasz>(const Keres&)> lista;     // a list page its own way
    std::function<std::optional<Valasz>(const Keres&)> beallitas; // the settings page its own way
    std::function<std::optional<Valasz>(const Keres&)> oldal;     // any page but the sign-in its own way
    std::atomic<int> keresesek{0};                                // the searches for the newest messages
    bool egyszeri = false;                                        // every connection serves one request: none is reused
    std::atomic<int> munkamenet{1};                               // the session the cookie must name; raised to end it
    std::atomic<int> bejelentkezes{0};
    std::atomic<int> egyszerre{0}, legtobb{0};
    HttpSzkript srv{[this](const Keres& r) { return valasz(r); }};
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        b.szunet = [](int) {};
        return b;
    }()};

    explicit Webmail(std::vector<std::pair<QByteArray, std::vector<QByteArray>>> f) : fiok(std::move(f))
    {
        const auto [ok, uz] = k.belepes(QStringLiteral("teszt"), QStringLiteral("jelszo"));
        EXPECT_TRUE(ok) << uz.toStdString();
    }

    Valasz valasz(const Keres& r)
    {
        const int most = ++egyszerre;
        for (int l = legtobb; most > l && !legtobb.compare_exchange_weak(l, most);) {
        }
        Valasz v = kiszolgal(r);
        if (egyszeri)
            v.fejlecek.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
        --egyszerre;
        return v;
    }

    bool belepve(const Keres& r) const
    {
        return r.fejlec("cookie").contains("sess=" + QByteArray::number(munkamenet.load()));
    }

    Valasz kiszolgal(const Keres& r)
    {
        if (r.modszer == "POST" && ertek(r, "_action") != "headers") {
            ++bejelentkezes;
            Valasz v = Valasz::atiranyit(302, "/?_task=mail&_token=tok");
            v.fejlecek.append({"Set-Cookie", "sess=" + QByteArray::number(munkamenet.load()) + "; Path=/"});
            return v;
        }
        const QByteArray task = ertek(r, "_task"), action = ertek(r, "_action");
        if (task.isEmpty())
            return Valasz::szoveg(LOGIN_OLDAL);
        if (oldal)
            if (std::optional<Valasz> v = oldal(r))
                return *v;
        if (!belepve(r)) {
            if (action == "list")
                return Valasz::szoveg(R"({"action":"list","exec":"this.session_error(\"/?_task=login\");"})",
                                      "application/json");
            return Valasz::szoveg(LOGIN_OLDAL);
        }
        if (task == "settings") {
            if (beallitas)
                if (std::optional<Valasz> v = beallitas(r))
                    return *v;
            QByteArray sorok = "\"*\":[\"\",\"\",true]";
            for (const auto& [id, uidok] : fiok)
                sorok += ",\"" + id + "\":[\"" + id + "\",\"" + id + "\",false]";
            return Valasz::szoveg("<script>rcmail.set_env({\"task\":\"settings\",\"subscriptionrows\":{" + sorok +
                                  "}});</script>");
        }
        if (action.isEmpty()) {
            QByteArray lista;
            for (const auto& [id, uidok] : fiok)
                lista += (lista.isEmpty() ? "\"" : ",\"") + id + "\"";
            return Valasz::szoveg("<script>rcmail.set_env({\"task\":\"mail\",\"request_token\":\"tok\","
                                  "\"mailboxes_list\":[" +
                                  lista + "]});</script>");
        }
        // Every folder's newest message, a row each: "uid-folder".
        if (action == "search") {
            ++keresesek;
            QByteArray exec;
            int db = 0;
            for (const auto& [id, uidok] : fiok) {
                if (uidok.empty())
                    continue;
                exec += "this.add_message_row(\\\"" + uidok.front() + "-" + id +
                        "\\\",{\\\"size\\\":\\\"1 KB\\\"},{},false);";
                ++db;
            }
            return Valasz::szoveg("{\"action\":\"search\",\"env\":{\"messagecount\":" + QByteArray::number(db) +
                                      "},\"exec\":\"" + exec + "\"}",
                                  "application/json");
        }
        // An address book without contacts: a run here lacks nothing but what its messages lack.
        if (task == "addressbook" && action == "export")
            return Valasz::szoveg("", "text/vcard; charset=UTF-8");
        const QByteArray mbox = ertek(r, "_mbox");
        const std::vector<QByteArray>* uidok = nullptr;
        for (const auto& [id, l] : fiok)
            if (id == mbox)
                uidok = &l;
        if (!uidok)
            return Valasz::szoveg("nincs", "text/plain", 404);
        if (action == "list") {
            if (lista_elott)
                lista_elott(r);
            if (lista)
                if (std::optional<Valasz> v = lista(r))
                    return *v;
            QByteArray exec;
            for (const QByteArray& uid : *uidok)
                exec += "this.add_message_row(" + uid + ",{\\\"size\\\":\\\"1 KB\\\"},{},false);";
            return Valasz::szoveg("{\"env\":{\"pagecount\":1,\"messagecount\":" + QByteArray::number(uidok->size()) +
                                      "},\"exec\":\"" + exec + "\"}",
                                  "application/json");
        }
        // The header view, asked for the name of a message that failed: none by default.
        if (action == "headers") {
            if (fejlec)
                if (std::optional<Valasz> v = fejlec(r))
                    return *v;
            return Valasz::szoveg("nincs", "text/plain", 404);
        }
        if (viewsource)
            if (std::optional<Valasz> v = viewsource(r))
                return *v;
        return Valasz::szoveg(level(ertek(r, "_uid")), "text/plain");
    }

    int letoltesek(const QByteArray& uid = {})
    {
        int n = 0;
        for (const Keres& r : srv.keresek())
            n += ertek(r, "_action") == "viewsource" && (uid.isEmpty() || ertek(r, "_uid") == uid);
        return n;
    }
};

// Without a wait for a webmail that is gone: its stop rules alone (the waits have tests of
// their own).
ForrasBeallitas beallitas(int parhuzamos, int halott_s = 60)
{
    ForrasBeallitas b;
    b.parhuzamos = parhuzamos;
    b.halott_s = halott_s;
    b.szunet_ms = 5;
    b.varakozas_ms = 0;
    return b;
}

std::vector<QString> olvas(UzenetSor& q)
{
    std::vector<QString> v;
    while (const auto x = q.vesz())
        v.push_back(x->nev() + u'|' +
                    (x->fajta == Uzenet::Fajta::Progress ? QString::number(x->szam) + u'|' : QString()) + x->szoveg);
    return v;
}

// Everything the source hands on, as "folder/uid:kind".
std::vector<QString> mind(LevelForras& f)
{
    std::vector<QString> v;
    while (std::optional<Beerkezett> b = f.kovetkezo()) {
        const ForrasMappa& m = f.mappak()[std::size_t(b->mappa)];
        QString t = m.id + u'/' + f.uid(*b);
        if (b->fajta == Beerkezett::Fajta::Level)
            EXPECT_EQ(b->nyers, level(f.uid(*b).toLatin1())) << t.toStdString();
        else
            t += QLatin1String(b->fajta == Beerkezett::Fajta::Hibas ? ":hibas" : ":megvan");
        v.push_back(t);
    }
    return v;
}

TEST(LevelForras, AnswersOutOfOrderAreHandedOnInListOrder)
{
    Webmail w({{"INBOX", {"8", "7", "6", "5", "4", "3", "2", "1"}}, {"Sajat", {"3", "2"}}});
    // The first messages of the list take longest: their answers come back last.
    w.viewsource = [](const Keres& r) -> std::optional<Valasz> {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * std::max(0, ertek(r, "_uid").toInt() - 3)));
        return std::nullopt;
    };
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(w.k, q, leallit, beallitas(4));
    f.terkepez(NevMod::Zip);
    EXPECT_EQ(f.ossz(), 10);
    f.indit();
    EXPECT_EQ(mind(f), (std::vector<QString>{"INBOX/8", "INBOX/7", "INBOX/6", "INBOX/5", "INBOX/4", "INBOX/3",
                                             "INBOX/2", "INBOX/1", "Sajat/3", "Sajat/2"}));
    EXPECT_GT(w.legtobb.load(), 1);
    EXPECT_LE(w.legtobb.load(), 4);
}

// 503 and 429 ask for less, and a broken connection may mean an overloaded server: from the
// first of them on, one request at a time, and the log says so once.
TEST(LevelForras, OverloadDropsToOneRequestInFlight)
{
    for (const int status : {503, 429, 0}) {
        SCOPED_TRACE(status);
        Webmail w({{"INBOX", {"9", "8", "7", "6", "5", "4", "3", "2", "1"}}});
        // libcurl itself sends a request again when a reused connection closes without an
        // answer; the broken connection has to be the program's to see.
        w.egyszeri = status == 0;
        std::atomic<bool> volt{false};
        std::atomic<int> utana_legtobb{0}, utana{0};
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            std::this_thread::sleep_for(30ms);
            if (ertek(r, "_uid") == "8" && !volt.exchange(true))
                return status ? Valasz::szoveg("tul sok", "text/html", status) : Valasz{200, {}, {}, true};
            if (volt) {
                const int n = ++utana;
                for (int l = utana_legtobb; n > l && !utana_legtobb.compare_exchange_weak(l, n);) {
                }
                std::this_thread::sleep_for(30ms);
                --utana;
            }
            return std::nullopt;
        };
        UzenetSor q;
        Esemeny leallit;
        LevelForras f(w.k, q, leallit, beallitas(4));
        f.terkepez(NevMod::Zip);
        f.indit();
        EXPECT_EQ(mind(f).size(), 9u);
        const std::vector<QString> log = olvas(q);
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             u("status|A citromail túlterheltnek látszik, ezért mostantól egyszerre csak egy levelet "
                               "kér le a program.")),
                  1);
        // Requests already on their way may finish; after them one at a time.
        EXPECT_LE(utana_legtobb.load(), 4);
        EXPECT_EQ(w.letoltesek("8"), 2);
    }
}

// One message's answers as the fetching meets them: the download form first, byte for byte;
// the plain view at once when the webmail refuses the download; three attempts against failed
// requests, server errors and answers that are no message, each attempt on both forms.
TEST(LevelForras, AttemptsAtOneMessage)
{
    const QByteArray nyers = "From: a@b\r\nSubject: x\r\n\r\nsor\t \r\n\r\n";
    const Valasz hiba_oldal = Valasz::szoveg("<html><body>Érvénytelen kérés</body></html>", "text/html", 403);
    struct Eset {
        const char* leiras;
        std::vector<Valasz> valaszok; // one per request, the last one repeated
        bool token;
        std::optional<QByteArray> vart; // no value: the message is missing
        bool pontos;
        QByteArray formak; // the requests in order: 'd' the download form, 's' the plain view
    };
    const Eset esetek[] = {
        {"the download form gives the bytes unchanged",
         {Valasz::szoveg(nyers, "text/plain; charset=ISO-8859-1")},
         true,
         nyers,
         true,
         "d"},
        {"without a token only the plain form",
         {Valasz::szoveg("uzenet", "application/octet-stream")},
         false,
         QByteArray("uzenet"),
         false,
         "s"},
        {"a refused download falls back at once",
         {hiba_oldal, Valasz::szoveg("uzenet", "text/plain")},
         true,
         QByteArray("uzenet"),
         false,
         "ds"},
        {"a server error on the download form is a failed attempt, not a refusal",
         {Valasz::szoveg("", "text/html", 503), Valasz::szoveg("uzenet", "text/plain")},
         true,
         QByteArray("uzenet"),
         true,
         "dd"},
        {"500, 500, 200",
         {Valasz::szoveg("x", "text/plain", 500), Valasz::szoveg("x", "text/plain", 500),
          Valasz::szoveg("uzenet", "text/plain")},
         true,
         QByteArray("uzenet"),
         true,
         "ddd"},
        {"429, then 200",
         {Valasz::szoveg("x", "text/plain", 429), Valasz::szoveg("uzenet", "text/plain")},
         true,
         QByteArray("uzenet"),
         true,
         "dd"},
        {"three empty bodies", {Valasz::szoveg("", "text/plain")}, true, std::nullopt, true, "ddd"},
        {"both forms refused is one failed attempt", {hiba_oldal}, true, std::nullopt, true, "dsdsds"},
        {"a failed request, then the message",
         {Valasz{200, {}, {}, true}, Valasz::szoveg("uzenet", "message/rfc822")},
         true,
         QByteArray("uzenet"),
         true,
         "dd"},
        {"no Content-Type at all is still a message",
         {Valasz{200, {}, "uzenet"}},
         true,
         QByteArray("uzenet"),
         true,
         "d"},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.leiras);
        std::mutex mx;
        std::size_t n = 0;
        QByteArray formak;
        Webmail w({{"INBOX", std::vector<QByteArray>{"7"}}});
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            std::lock_guard l(mx);
            formak += ertek(r, "_save").isEmpty() ? 's' : 'd';
            if (!ertek(r, "_save").isEmpty()) {
                EXPECT_EQ(r.cel, "/?_task=mail&_action=viewsource&_uid=7&_mbox=INBOX&_save=1&_token=tok");
            }
            return e.valaszok[std::min(n++, e.valaszok.size() - 1)];
        };
        UzenetSor q;
        Esemeny leallit;
        LevelForras f(w.k, q, leallit, beallitas(1));
        f.terkepez(NevMod::Zip);
        if (!e.token)
            KliensTeszt::token(w.k, std::nullopt);
        f.indit();
        const std::optional<Beerkezett> b = f.kovetkezo();
        ASSERT_TRUE(b);
        if (e.vart) {
            ASSERT_EQ(b->fajta, Beerkezett::Fajta::Level);
            EXPECT_EQ(b->nyers, *e.vart);
            EXPECT_EQ(b->pontos, e.pontos);
        } else {
            EXPECT_EQ(b->fajta, Beerkezett::Fajta::Hibas);
        }
        EXPECT_FALSE(f.kovetkezo());
        std::lock_guard l(mx);
        EXPECT_EQ(formak, e.formak);
    }
}

// The session ends in the middle: the source signs in again with the same credentials and
// fetches the same message again; nothing is lost and nothing comes twice.
TEST(LevelForras, EndedSessionIsSignedInAgainOnce)
{
    Webmail w({{"INBOX", {"6", "5", "4", "3", "2", "1"}}});
    w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
        if (ertek(r, "_uid") == "4" && w.munkamenet == 1)
            w.munkamenet = 2; // the webmail forgets the session from this request on
        if (!w.belepve(r))
            return Valasz::szoveg(LOGIN_OLDAL);
        return std::nullopt;
    };
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(w.k, q, leallit, beallitas(2));
    f.terkepez(NevMod::Zip);
    f.indit();
    EXPECT_EQ(mind(f), (std::vector<QString>{"INBOX/6", "INBOX/5", "INBOX/4", "INBOX/3", "INBOX/2", "INBOX/1"}));
    EXPECT_EQ(w.bejelentkezes.load(), 2);
    const std::vector<QString> log = olvas(q);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        u("status|A citromailes munkamenet lejárt; a program újra bejelentkezett, és folytatja.")),
              log.end());
}

// A session that ends again before anything has worked since the last sign-in, or a sign-in
// that fails, stops the run instead of looping.
TEST(LevelForras, SecondEndWithoutProgressStops)
{
    Webmail w({{"INBOX", {"3", "2", "1"}}});
    w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
        if (ertek(r, "_uid") == "2")
            ++w.munkamenet; // every session ends at this message
        return w.belepve(r) ? std::nullopt : std::optional<Valasz>(Valasz::szoveg(LOGIN_OLDAL));
    };
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(w.k, q, leallit, beallitas(1));
    f.terkepez(NevMod::Zip);
    f.indit();
    std::vector<QString> kapott;
    EXPECT_THROW(
        {
            while (auto b = f.kovetkezo())
                kapott.push_back(f.uid(*b));
        },
        MunkamenetLejart);
    EXPECT_EQ(kapott, std::vector<QString>{"3"});
    EXPECT_EQ(w.bejelentkezes.load(), 2);
}

namespace {

// The one partial archive an early end left in d, or a text that says there is none.
QString reszleges(const QTemporaryDir& d)
{
    const QStringList l = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
    if (l.size() != 1 || !l[0].startsWith(QStringLiteral("m (részleges ")))
        return QStringLiteral("(no one partial archive: ") + l.join(u',') + u')';
    return QDir(d.path()).filePath(l[0]);
}
// What follows where the archive is: why not under the chosen name, and how to continue it.
// The end of the text of an export that stopped early, after the partial archive's path: why
// the chosen name waits, and how to go on (from where the fault lies).
const QString NEVET = QStringLiteral("\n\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig az "
                                     "összes levelet jelentse.\n\n");
const QString FOLYTASD = QStringLiteral("folytasd a mentést: a „Folytatás” gomb (vagy később a „Félbehagyott mentés "
                                        "folytatása…”) csak a hiányzó leveleket tölti le, és ha minden megvan, a "
                                        "ZIP-fájl megkapja a választott nevet.");
const QString TOVABB = NEVET + QStringLiteral("Ellenőrizd az internetkapcsolatot, és ") + FOLYTASD;
const QString TOVABB_HIBA =
    NEVET + QStringLiteral("A hiba a citromailnél van, nem a te gépeden. Várj egy kicsit, és ") + FOLYTASD;

} // namespace

// A webmail that has gone: the export stops after five messages in a row, with a readable
// archive and honest counts; the messages before the failures are all in it.
TEST(LevelForras, DeadWebmailStopsTheExport)
{
    struct Eset {
        const char* mi;
        std::function<Valasz()> valasz;
        // The final text's start and end: a webmail that answers with errors is not the connection.
        QString vart;
        QString vege;
    };
    const Eset esetek[] = {
        {"502 from the web server", [] { return Valasz::szoveg("<html>502 Bad Gateway</html>", "text/html", 502); },
         u("A citromail hibát jelez (502): 5 levél egymás után nem jött le"), TOVABB_HIBA},
        {"connection closed",
         [] {
             return Valasz{200, {}, {}, true};
         },
         u("A citromail nem érhető el: 5 levél egymás után nem jött le"), TOVABB},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<QByteArray> uidok;
        for (int i = 30; i >= 1; --i)
            uidok.push_back(QByteArray::number(i));
        Webmail w({{"INBOX", uidok}});
        // The webmail dies after the third message of the list, whatever order the requests
        // in flight arrive in.
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            if (ertek(r, "_uid").toInt() <= 27)
                return e.valasz();
            return std::nullopt;
        };
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("m.zip");
        UzenetSor q;
        Esemeny leallit;
        const auto t0 = std::chrono::steady_clock::now();
        biztonsagos([&] { munka_zip(w.k, cel, q, leallit, beallitas(4)); }, q);
        std::printf("[ mérés ] halott webmail → a munka vége: %.2f s (%s)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), e.mi);
        const std::vector<QString> v = olvas(q);
        ASSERT_FALSE(v.empty());
        const QString ut = reszleges(tmp);
        EXPECT_EQ(v.back(), "hiba|" + e.vart +
                                u(", ezért a mentés megállt. A(z) 30 levélből 3 van a részleges ZIP-fájlban, 27 "
                                  "hiányzik belőle:\n") +
                                ut + e.vege);
        // Each failure in the log; the progress line never names one as where the run is.
        EXPECT_EQ(std::count_if(v.begin(), v.end(),
                                [](const QString& s) {
                                    return s.startsWith(QLatin1String("status|")) &&
                                           s.contains(QStringLiteral("— nem jött le"));
                                }),
                  5);
        EXPECT_EQ(std::count_if(v.begin(), v.end(),
                                [](const QString& s) {
                                    return s.startsWith(QLatin1String("progress|")) &&
                                           s.contains(QStringLiteral("nem jött le"));
                                }),
                  0);
        // Nothing after the fifth failure was tried more than it had been when the stop came.
        EXPECT_LT(w.letoltesek(), 3 + 5 * 3 + 4 * 3 + 1);
        EXPECT_EQ(kulso_olvasok_hibai(ut, 3), QStringList());
    }
}

// Nothing but failures for the set time (here a second, in the program a minute) ends the run
// even before five messages have failed in a row.
TEST(LevelForras, AMinuteWithoutSuccessStops)
{
    Webmail w({{"INBOX", {"9", "8", "7", "6", "5", "4", "3", "2", "1"}}});
    w.viewsource = [](const Keres& r) -> std::optional<Valasz> {
        if (ertek(r, "_uid") == "9")
            return std::nullopt;
        std::this_thread::sleep_for(300ms);
        return Valasz::szoveg("", "text/html", 504);
    };
    QTemporaryDir tmp;
    UzenetSor q;
    Esemeny leallit;
    ForrasBeallitas b = beallitas(4, 1);
    b.szunet_ms = 200;
    biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, b); }, q);
    const std::vector<QString> v = olvas(q);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back(), "hiba|" +
                            u("A citromail egy perce csak hibát jelez (504), ezért a mentés megállt. A(z) 9 levélből 1 "
                              "van a részleges ZIP-fájlban, 8 hiányzik belőle:\n") +
                            reszleges(tmp) + TOVABB_HIBA);
}

// Messages that fail on their own (the webmail answers, but without the message) are no sign
// of a dead webmail: the run goes on past any number of them.
TEST(LevelForras, MissingMessagesDoNotStopTheRun)
{
    std::vector<QByteArray> uidok;
    for (int i = 12; i >= 1; --i)
        uidok.push_back(QByteArray::number(i));
    Webmail w({{"INBOX", uidok}});
    w.viewsource = [](const Keres& r) -> std::optional<Valasz> {
        if (ertek(r, "_uid").toInt() > 2)
            return Valasz::szoveg("", "text/plain"); // deleted meanwhile: 200 and nothing
        return std::nullopt;
    };
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(w.k, q, leallit, beallitas(4));
    f.terkepez(NevMod::Zip);
    f.indit();
    const std::vector<QString> v = mind(f);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v.back(), "INBOX/1");
}

// The download form refused with an error page: the plain view comes instead, and the reader
// learns that its line ends are not the original ones.
TEST(LevelForras, PlainViewIsMarkedNotByteExact)
{
    Webmail w({{"INBOX", {"2", "1"}}});
    w.viewsource = [](const Keres& r) -> std::optional<Valasz> {
        if (ertek(r, "_uid") == "2" && !ertek(r, "_save").isEmpty())
            return Valasz::szoveg("<html>KÉRÉS ELLENŐRZÉS SIKERTELEN</html>");
        return std::nullopt;
    };
    QTemporaryDir tmp;
    UzenetSor q;
    Esemeny leallit;
    biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, beallitas(2)); }, q);
    const std::vector<QString> v = olvas(q);
    EXPECT_NE(std::find(v.begin(), v.end(),
                        u("status|Nem bájtra pontos: Erkezettek/2 csak a webmail egyszerű forrásnézetében jött le, a "
                          "sorvégeit a webmail átírta.")),
              v.end());
    EXPECT_EQ(v.back().left(5), u("kesz|"));
}

// An abort does not wait for what is slow: a download that would take half a minute, the pause
// before a next attempt, a folder list that is slow to come. The request in flight is dropped
// and nothing further is asked.
TEST(LevelForras, AbortCutsEveryWaitShort)
{
    struct Eset {
        const char* mi;
        bool listanal; // the abort comes while the folder is listed
        std::function<std::optional<Valasz>(const Keres&, Esemeny&)> viewsource;
    };
    const Eset esetek[] = {
        {"a long download", false,
         [](const Keres&, Esemeny& l) -> std::optional<Valasz> {
             l.set();
             std::this_thread::sleep_for(3s);
             return std::nullopt;
         }},
        {"the pause before the next attempt", false,
         [](const Keres&, Esemeny& l) -> std::optional<Valasz> {
             l.set();
             return Valasz::szoveg("", "text/html", 502);
         }},
        {"a slow folder list", true, nullptr},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        Esemeny leallit;
        Webmail w({{"INBOX", std::vector<QByteArray>{"1"}}});
        if (e.viewsource)
            w.viewsource = [&](const Keres& r) { return e.viewsource(r, leallit); };
        if (e.listanal)
            w.lista_elott = [&](const Keres&) {
                leallit.set();
                std::this_thread::sleep_for(3s);
            };
        QTemporaryDir tmp;
        UzenetSor q;
        ForrasBeallitas b = beallitas(1);
        b.szunet_ms = 20000;
        const auto t0 = std::chrono::steady_clock::now();
        biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, b); }, q);
        const double mp = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("[ mérés ] megszakítás → a munka vége: %.2f s (%s)\n", mp, e.mi);
        const std::vector<QString> v = olvas(q);
        if (e.listanal) {
            EXPECT_EQ(v, std::vector<QString>{}); // ended before its first mapping line, without an archive
            EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        } else {
            ASSERT_FALSE(v.empty());
            EXPECT_EQ(v.back(),
                      u("status|Megszakítva. Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl."));
            EXPECT_EQ(w.letoltesek(), 1); // no second attempt, no waiting for the slow one
        }
    }
}

// A message that did not come is named for the user by its folder, subject and date (from its
// header view, asked once after the failure), with why in words that tell a webmail's error from
// a missing connection; the folder id and uid follow for support. The progress line goes on
// with the last message that came.
TEST(LevelForras, MissingMessageNamedInPlainWords)
{
    const QByteArray fej = "{\"exec\":\"this.set_headers(\\\"Subject: =?UTF-8?Q?Sz=C3=A1mla_m=C3=A1jus?=\\\\nDate: "
                           "Fri, 12 May 2023 10:15:00 +0200\\\\nFrom: a@b.hu\\\");\"}";
    struct Eset {
        const char* mi;
        std::function<Valasz()> valasz;
        bool fejlec; // the header view answers
        QString sor; // what follows "status|INBOX: "
        int fejlec_keres;
    };
    const Eset esetek[] = {
        {"server error, header view there", [] { return Valasz::szoveg("<html>500</html>", "text/html", 500); }, true,
         u("„Számla május” (2023. 05. 12.) — nem jött le, a citromail hibát jelzett (500)  [INBOX/8]"), 1},
        {"server error, no header view", [] { return Valasz::szoveg("<html>502</html>", "text/html", 502); }, false,
         u("a(z) 2. levél — nem jött le, a citromail hibát jelzett (502)  [INBOX/8]"), 1},
        {"no connection: no header view asked",
         [] {
             return Valasz{200, {}, {}, true};
         },
         true,
         u("a(z) 2. levél — nem jött le, mert nem sikerült kapcsolódni a citromailhez (nézd meg az "
           "internetkapcsolatot)  [INBOX/8, "),
         0},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", {"9", "8", "7"}}});
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            if (ertek(r, "_uid") == "8")
                return e.valasz();
            return std::nullopt;
        };
        std::atomic<int> fejlecek{0};
        w.fejlec = [&](const Keres& r) -> std::optional<Valasz> {
            ++fejlecek;
            EXPECT_EQ(ertek(r, "_uid"), "8");
            if (!e.fejlec)
                return std::nullopt;
            return Valasz::szoveg(fej, "application/json");
        };
        QTemporaryDir tmp;
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.szunet_ms = 1;
        biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, b); }, q);
        const std::vector<QString> v = olvas(q);
        QStringList hibak, haladas;
        for (const QString& s : v) {
            if (s.contains(QStringLiteral("nem jött le")) && s.startsWith(QStringLiteral("status|")))
                hibak << s;
            if (s.startsWith(QStringLiteral("progress|")))
                haladas << s;
        }
        ASSERT_EQ(hibak.size(), 1) << QStringList(v.begin(), v.end()).join('\n').toStdString();
        EXPECT_TRUE(hibak[0].contains(QStringLiteral(": ") + e.sor)) << hibak[0].toStdString();
        EXPECT_EQ(fejlecek.load(), e.fejlec_keres);
        // The bar's count goes on through the failure; the line names the last message that came.
        ASSERT_EQ(haladas.size(), 3) << haladas.join('\n').toStdString();
        EXPECT_EQ(haladas[1], QStringLiteral("progress|2|") + haladas[0].mid(11));
        EXPECT_TRUE(haladas[2].startsWith(QStringLiteral("progress|3|"))) << haladas.join('\n').toStdString();
    }
}

// The same answers end the same way: when the last five messages fail, the run gets to its end
// (lacking them) however far the fetching has got when the reader meets them; five failures in
// a row with a message still to come stop it. Twenty runs each.
TEST(LevelForras, SameAnswersEndTheSameWay)
{
    struct Eset {
        const char* mi;
        int elso, utolso; // the failing positions in the list, from 1
        QString vege;
    };
    const Eset esetek[] = {
        {"the last five fail", 6, 10, u("hianyos|A mentés nem teljes: 5 levél hiányzik a ZIP-ből.")},
        {"five fail before the last", 5, 9, u("hiba|A citromail hibát jelez (502): 5 levél egymás után nem jött le")},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        for (int kor = 0; kor < 20; ++kor) {
            Webmail w({{"INBOX", {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}}});
            w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
                const int hely = 11 - ertek(r, "_uid").toInt();
                if (hely >= e.elso && hely <= e.utolso)
                    return Valasz::szoveg("<html>502 Bad Gateway</html>", "text/html", 502);
                return std::nullopt;
            };
            QTemporaryDir tmp;
            UzenetSor q;
            Esemeny leallit;
            biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, beallitas(4)); }, q);
            const std::vector<QString> v = olvas(q);
            ASSERT_FALSE(v.empty());
            EXPECT_TRUE(v.back().startsWith(e.vege)) << kor << ": " << v.back().toStdString();
        }
    }
}

namespace {

// The process's resident memory, after the allocator has given back what it can.
qint64 rss()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS p{};
    return GetProcessMemoryInfo(GetCurrentProcess(), &p, sizeof p) ? qint64(p.WorkingSetSize) : 0;
#else
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
#endif
}

} // namespace

// An abort while four large downloads are on their way: once the reader has its answer, the
// session holds no request of the run, their connections are closed, and the memory their
// bodies took is given back.
TEST(LevelForras, AbortDropsTheDownloadsInFlight)
{
    constexpr qint64 MERET = qint64(24) << 20;
#ifndef _WIN32
    // glibc raises its mmap threshold after the first large block is freed, and later bodies then
    // come from the heap, where what is given back may stay in the process's size. A fixed
    // threshold keeps every body in a mapping of its own, so the size shows what is still held.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const QByteArray torzs(MERET, 'x');
    Webmail w({{"INBOX", {"4", "3", "2", "1"}}});
    // Each answer promises more than it sends and then stalls: the downloads stay in flight,
    // holding what came.
    w.viewsource = [&](const Keres&) -> std::optional<Valasz> {
        Valasz v = Valasz::szoveg(torzs, "text/plain");
        v.fejlecek.append({"Content-Length", QByteArray::number(MERET + (8 << 20))});
        v.tart_ms = 60000;
        return v;
    };
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(w.k, q, leallit, beallitas(4));
    f.terkepez(NevMod::Zip);
    const qint64 elotte = rss();
    f.indit();
    // Every body has left the server; what the client holds shows in its memory.
    for (int i = 0; i < 600 && w.srv.tartott() < 4; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(w.srv.tartott(), 4);
    std::this_thread::sleep_for(300ms);
    const qint64 csucs = rss();
    leallit.set();
    EXPECT_THROW(f.kovetkezo(), Megszakitva);
    EXPECT_EQ(w.k.munkamenet().futo(), 0u);
    // The server sees its connections closed.
    for (int i = 0; i < 100 && w.srv.tartott() > 0; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.srv.tartott(), 0);
    // The server's threads let go of their sockets a moment later; the memory is watched until
    // most of it has come back, or for a few seconds.
    qint64 utana = 0;
    for (int i = 0; i < 100; ++i) {
        utana = rss();
        if (utana - elotte < 2 * MERET)
            break;
        std::this_thread::sleep_for(50ms);
    }
    std::printf("[ mérés ] memória: előtte %lld MiB, négy letöltés közben %lld MiB, megszakítás után %lld MiB\n",
                elotte >> 20, csucs >> 20, utana >> 20);
    EXPECT_GT(csucs - elotte, 3 * MERET) << "the downloads were not in flight";
    // Held, the four bodies alone would take 4 * MERET; what stays is the allocator's and the
    // test server's own. AddressSanitizer keeps freed memory in quarantine on purpose, so there
    // the process's size says nothing about what the session still holds.
    if (!CIM_FERTOTLENITO) {
        EXPECT_LT(utana - elotte, 3 * MERET);
    }
}

// Folders named F01, F02, ... with n messages each, uids counting down from n.
std::vector<std::pair<QByteArray, std::vector<QByteArray>>> mappak(int db, int n)
{
    std::vector<std::pair<QByteArray, std::vector<QByteArray>>> f;
    for (int i = 1; i <= db; ++i) {
        std::vector<QByteArray> uidok;
        for (int u = n; u >= 1; --u)
            uidok.push_back(QByteArray::number(u));
        f.push_back({QByteArray("F") + (i < 10 ? "0" : "") + QByteArray::number(i), uidok});
    }
    return f;
}

std::vector<QString> terkep_sorok(int db, int n, const std::vector<int>& kihagy = {})
{
    std::vector<QString> v;
    for (int i = 1; i <= db; ++i)
        if (std::find(kihagy.begin(), kihagy.end(), i) == kihagy.end())
            v.push_back(u("status|Mappa feltérképezve: F%1 (%2 levél)").arg(i, 2, 10, QChar(u'0')).arg(n));
    return v;
}

// The lists of several folders are on their way at once, and still the mapping lines come in
// the folder order; a folder whose list fails stops the run after the lines of the folders
// before it, with its own text, as when one folder was listed after the other.
TEST(LevelForras, MappingListsSeveralFoldersAtOnceInFolderOrder)
{
    {
        Webmail w(mappak(9, 2));
        // The first folders answer last.
        w.lista_elott = [](const Keres& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (10 - ertek(r, "_mbox").mid(1).toInt())));
        };
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.lista_parhuzamos = 4;
        LevelForras f(w.k, q, leallit, b);
        f.terkepez(NevMod::Zip);
        EXPECT_EQ(f.ossz(), 18);
        EXPECT_EQ(olvas(q), terkep_sorok(9, 2));
        EXPECT_GT(w.legtobb.load(), 1);
        EXPECT_LE(w.legtobb.load(), 4);
    }
    {
        Webmail w(mappak(6, 1));
        w.lista = [](const Keres& r) -> std::optional<Valasz> {
            if (ertek(r, "_mbox") == "F03")
                return Valasz::szoveg("<html>nem lista</html>");
            return std::nullopt;
        };
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.lista_parhuzamos = 4;
        LevelForras f(w.k, q, leallit, b);
        try {
            f.terkepez(NevMod::Zip);
            ADD_FAILURE() << "the failed list did not stop the mapping";
        } catch (const WebmailHiba& e) {
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).startsWith(u("A(z) „F03” mappa levéllistáját nem sikerült lekérdezni.")))
                << e.what();
        }
        EXPECT_EQ(olvas(q), terkep_sorok(2, 1));
    }
}

// A target that holds every folder of the account whole as far as its own record goes.
struct Tarto : Cel {
    QHash<QString, MeglevoMappa> egesz;
    NevMod nev_mod() const override { return NevMod::Zip; }
    const MeglevoMappa* meglevo_mappa(const QString& id) const override
    {
        const auto it = egesz.constFind(id);
        return it == egesz.cend() ? nullptr : &*it;
    }
    bool van_meglevo() const override { return !egesz.isEmpty(); }
    void elokeszit(const std::vector<ForrasMappa>&) override {}
    void atvesz(Beerkezett&, AtvitelForras&) override {}
    std::optional<Uzenet> levelek_utan(const AtvitelForras&) override { return std::nullopt; }
    void nevjegyek(const Nevjegyek&) override {}
    QString lezar(bool) override { return {}; }
    QString megszakitva_nevjegyeknel() override { return {}; }
    QString megallt() override { return {}; }
    QString ujrainditas() const override { return {}; }
    Uzenet vegso(const AtvitelForras&, const Nevjegyek&) override { return Uzenet::status({}); }
};

// The first pages of the first folders go out beside the folder settings page, and are taken
// up by their lists, not asked again. A folder the target holds whole comes from the target
// when the webmail's newest message of it is the one the target saw last: the search for it
// goes out beside the settings page instead, alone (a list request ends the webmail's search,
// and its next page would answer with the inbox's list), and only the other folders are listed.
// A session that ends meanwhile takes these requests with it; they are asked again on the new
// session.
TEST(LevelForras, RequestsBesideTheSettingsPage)
{
    struct Eset {
        const char* mi;
        bool tarto;
        bool lejar;
    } esetek[] = {
        {"a whole export", false, false}, {"A held whole", true, false}, {"A held, the session ends", true, true}};
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::atomic<int> listak_eddig{0};
        std::atomic<bool> beallitas_kesz{false};
        std::atomic<int> lista_a_keres_mellett{0};
        Webmail w({{"A", {"3", "2", "1"}}, {"B", {"5", "4"}}});
        w.lista_elott = [&](const Keres&) {
            ++listak_eddig;
            if (e.tarto && !beallitas_kesz)
                ++lista_a_keres_mellett;
        };
        std::atomic<bool> mellette{false};
        w.beallitas = [&](const Keres&) -> std::optional<Valasz> {
            if (e.lejar) {
                if (w.munkamenet == 1) {
                    w.munkamenet = 2;
                    return Valasz::szoveg(LOGIN_OLDAL);
                }
                return std::nullopt;
            }
            // The answer waits for what goes beside it.
            const auto megjott = [&] { return e.tarto ? w.keresesek > 0 : listak_eddig > 1; };
            for (int i = 0; i < 500 && !megjott(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            mellette = megjott();
            beallitas_kesz = true;
            return std::nullopt;
        };
        Tarto t;
        if (e.tarto) {
            MeglevoMappa m;
            m.legujabb = QStringLiteral("3");
            m.meret = 1000;
            for (const char* uid : {"3", "2", "1"})
                m.uidok.hozzaad(QString::fromLatin1(uid));
            t.egesz.insert(QStringLiteral("A"), m);
        }
        UzenetSor q;
        Esemeny leallit;
        LevelForras f(w.k, q, leallit, beallitas(1));
        f.terkepez(NevMod::Zip, &t);
        ASSERT_EQ(f.mappak().size(), 2u);
        EXPECT_EQ(f.mappak()[0].uidok.size(), 3);
        EXPECT_EQ(f.ossz(), 5);
        std::map<QByteArray, int> listak;
        for (const Keres& r : w.srv.keresek())
            if (ertek(r, "_action") == "list")
                ++listak[ertek(r, "_mbox")];
        EXPECT_EQ(w.bejelentkezes.load(), e.lejar ? 2 : 1);
        if (e.lejar) {
            // What went out on the first session may or may not have reached the webmail.
            EXPECT_EQ(listak.count("A"), 0u);
            EXPECT_GE(listak["B"], 1);
            continue;
        }
        EXPECT_TRUE(mellette);
        EXPECT_EQ(lista_a_keres_mellett.load(), 0);
        EXPECT_EQ(w.keresesek.load(), e.tarto ? 1 : 0);
        EXPECT_EQ(listak,
                  e.tarto ? (std::map<QByteArray, int>{{"B", 1}}) : (std::map<QByteArray, int>{{"A", 1}, {"B", 1}}));
    }
}

// A large folder's pages after the first are asked for side by side, not a round trip each,
// and still come out in the list's order; answers that arrive out of turn wait for the pages
// before them. A message that arrives while the pages are read (the count moves) makes the
// reading start again, and the pages asked ahead for the old reading count for nothing.
TEST(LevelForras, PagesOfOneFolderGoSideBySideAndKeepTheirOrder)
{
    for (const bool erkezik : {false, true}) {
        SCOPED_TRACE(erkezik ? "a message arrives during the reading" : "a quiet folder");
        std::mutex mx;
        std::vector<QByteArray> uidok; // newest first
        Webmail w(mappak(1, 0));
        for (int u = 95; u >= 1; --u)
            uidok.push_back(QByteArray::number(u));
        bool jott = false;
        // Later pages answer first.
        w.lista_elott = [](const Keres& r) { std::this_thread::sleep_for(2ms * (12 - ertek(r, "_page").toInt())); };
        w.lista = [&](const Keres& r) -> std::optional<Valasz> {
            const int oldal = ertek(r, "_page").toInt();
            std::lock_guard<std::mutex> z(mx);
            if (erkezik && oldal == 3 && !jott) {
                jott = true;
                uidok.insert(uidok.begin(), "96");
            }
            QByteArray exec;
            for (std::size_t i = std::size_t(oldal - 1) * 10; i < std::min(uidok.size(), std::size_t(oldal) * 10); ++i)
                exec += "this.add_message_row(" + uidok[i] + ",{\\\"size\\\":\\\"1 KB\\\"},{},false);";
            return Valasz::szoveg("{\"env\":{\"pagecount\":" + QByteArray::number((uidok.size() + 9) / 10) +
                                      ",\"messagecount\":" + QByteArray::number(uidok.size()) + "},\"exec\":\"" + exec +
                                      "\"}",
                                  "application/json");
        };
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.lista_parhuzamos = 4;
        LevelForras f(w.k, q, leallit, b);
        f.terkepez(NevMod::Zip);
        ASSERT_EQ(f.mappak().size(), 1u);
        QStringList vart;
        for (const QByteArray& u : uidok)
            vart << QString::fromLatin1(u);
        EXPECT_EQ(f.mappak()[0].uidok.lista(), vart);
        EXPECT_GT(w.legtobb.load(), 1);
        EXPECT_LE(w.legtobb.load(), 4);
    }
}

// With a chooser the first page of every folder gives the figures the choice shows; the
// folders left out are not listed further and do not reach the transfer, and the final
// text counts them. An abort while the choice waits ends the mapping.
TEST(LevelForras, ChoiceLeavesFoldersOutAfterTheirFirstPage)
{
    Webmail w(mappak(4, 3));
    UzenetSor q;
    Esemeny leallit;
    ForrasBeallitas b = beallitas(2);
    b.valaszto = std::make_shared<MappaValaszto>();
    std::vector<AjanlottMappa> ajanlat;
    std::thread felhasznalo([&] {
        while ((ajanlat = b.valaszto->ajanlat()).empty())
            std::this_thread::sleep_for(10ms);
        b.valaszto->valaszt({true, false, true, false});
    });
    LevelForras f(w.k, q, leallit, b);
    f.terkepez(NevMod::Zip);
    felhasznalo.join();

    ASSERT_EQ(ajanlat.size(), 4u);
    EXPECT_EQ(ajanlat[1].id, u("F02"));
    EXPECT_EQ(ajanlat[1].db, 3);
    // Three rows of "1 KB": somewhere between 3 × 1024 and 3 × 1535 bytes.
    ASSERT_TRUE(ajanlat[1].meret);
    EXPECT_GE(*ajanlat[1].meret, 3 * 1024);
    EXPECT_LT(*ajanlat[1].meret, 3 * 1536);
    std::vector<QString> sorok{u("mappak|"), u("status|Kimarad, mert nem jelölted ki: F02"),
                               u("status|Kimarad, mert nem jelölted ki: F04")};
    for (const QString& s : terkep_sorok(4, 3, {2, 4}))
        sorok.push_back(s);
    EXPECT_EQ(olvas(q), sorok);
    EXPECT_EQ(f.ossz(), 6);
    EXPECT_EQ(f.kihagyott(), 2);
    EXPECT_EQ(f.kihagyott_szoveg(), u("\n\n2 mappa kimaradt, mert nem jelölted ki."));
    int listak = 0;
    for (const Keres& r : w.srv.keresek())
        listak += ertek(r, "_action") == "list" && (ertek(r, "_mbox") == "F02" || ertek(r, "_mbox") == "F04");
    EXPECT_EQ(listak, 2); // their first pages only
    f.indit();
    EXPECT_EQ(mind(f), (std::vector<QString>{"F01/3", "F01/2", "F01/1", "F03/3", "F03/2", "F03/1"}));

    // The abort while the choice waits.
    UzenetSor q2;
    Esemeny leallit2;
    ForrasBeallitas b2 = beallitas(2);
    b2.valaszto = std::make_shared<MappaValaszto>();
    std::thread megszakito([&] {
        while (b2.valaszto->ajanlat().empty())
            std::this_thread::sleep_for(10ms);
        leallit2.set();
    });
    LevelForras f2(w.k, q2, leallit2, b2);
    EXPECT_THROW(f2.terkepez(NevMod::Zip), Megszakitva);
    megszakito.join();
}

TEST(EgyediNev, LaterCollisionsGetANumberCaseIgnored)
{
    struct Eset {
        NevMod mod;
        QStringList be, ki;
    };
    const QString hosszu(120, u'x');
    const Eset esetek[] = {
        {NevMod::Zip, {"a_b", "a_b", "A_B", "a_b (2)", "Munka"}, {"a_b", "a_b (2)", "A_B (3)", "a_b (2) (2)", "Munka"}},
        {NevMod::Gmail, {"Erkezettek", "erkezettek", "ERKEZETTEK"}, {"Erkezettek", "erkezettek (2)", "ERKEZETTEK (3)"}},
        // The ZIP name stays within 120 characters with its number; a label name has no such limit.
        {NevMod::Zip, {hosszu, hosszu}, {hosszu, QString(116, u'x') + " (2)"}},
        {NevMod::Gmail, {hosszu, hosszu}, {hosszu, hosszu + " (2)"}},
        {NevMod::Zip, {u("Számlák"), u("SZÁMLÁK")}, {u("Számlák"), u("SZÁMLÁK (2)")}},
    };
    for (const Eset& e : esetek) {
        QStringList foglalt, ki;
        for (const QString& n : e.be)
            ki << egyedi_nev(n, foglalt, e.mod);
        EXPECT_EQ(ki, e.ki);
    }
}

// Archives are unpacked on Windows too: folder names it cannot create get their Windows form
// before the numbering; Gmail's labels keep the webmail's names.
TEST(LevelForras, ZipFolderNamesWindowsCanCreate)
{
    Webmail w({{"CON", {"1"}}, {"con_", {"1"}}, {"Szamlak.", {"1"}}});
    const std::pair<NevMod, QStringList> esetek[] = {
        {NevMod::Zip, {"CON_", "con_ (2)", "Szamlak_"}},
        {NevMod::Gmail, {"CON", "con_", "Szamlak."}},
    };
    for (const auto& [mod, vart] : esetek) {
        UzenetSor q;
        Esemeny leallit;
        LevelForras f(w.k, q, leallit, beallitas(1));
        f.terkepez(mod);
        QStringList nevek;
        for (const ForrasMappa& m : f.mappak())
            nevek << m.nev;
        EXPECT_EQ(nevek, vart);
    }
}

} // namespace

// A webmail gone in the middle of an export (refused or broken connections, server errors) is
// waited for: the export says what it waits for and when it tries next, probes at growing
// intervals or at once on "Újra most", and goes on once the webmail answers, every message
// once in the archive. A wait past its bound is the honest end with the messages so far.
TEST(LevelForras, GoneWebmailIsWaitedFor)
{
    struct Eset {
        const char* mi;
        std::function<Valasz()> valasz;
        int elso_ms, bound_ms;
        int visszajon; // the webmail answers again at this wait message (0: never); -1: "Újra most" at the first
        QString vege;
    };
    const Eset esetek[] = {
        {"refused, back after three probes",
         [] {
             return Valasz{200, {}, {}, true};
         },
         20, 60000, 3, u("kesz|Kész!")},
        {"server errors, back on Újra most", [] { return Valasz::szoveg("<html>503</html>", "text/html", 503); },
         600000, 3600000, -1, u("kesz|Kész!")},
        {"429, never back within the bound", [] { return Valasz::szoveg("", "text/html", 429); }, 20, 300, 0,
         u("hiba|A citromail ")},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<QByteArray> uidok;
        for (int i = 30; i >= 1; --i)
            uidok.push_back(QByteArray::number(i));
        std::atomic<bool> vissza_jott{false};
        Webmail w({{"INBOX", uidok}});
        // Gone after the third message of the list, whatever order the requests in flight take.
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            if (ertek(r, "_uid").toInt() <= 27 && !vissza_jott.load())
                return e.valasz();
            return std::nullopt;
        };
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("m.zip");
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(4);
        b.varakozas_elso_ms = e.elso_ms;
        b.varakozas_leghosszabb_ms = e.elso_ms * 4;
        b.varakozas_ms = e.bound_ms;
        std::mutex m;
        std::vector<QString> v;
        int varakozasok = 0;
        q.figyelo([&] {
            std::lock_guard l(m);
            while (const auto x = q.vesz()) {
                v.push_back(x->nev() + u'|' +
                            (x->fajta == Uzenet::Fajta::Progress ? QString::number(x->szam) + u'|' : QString()) +
                            x->szoveg);
                if (x->szoveg.startsWith(u("Várakozás: a citromail nem érhető el ("))) {
                    ++varakozasok;
                    if (e.visszajon == -1 && varakozasok == 1) {
                        vissza_jott = true;
                        b.ujra_most->set();
                    } else if (varakozasok == e.visszajon) {
                        vissza_jott = true;
                    }
                }
            }
        });
        biztonsagos([&] { munka_zip(w.k, cel, q, leallit, b); }, q);
        std::lock_guard l(m);
        ASSERT_FALSE(v.empty());
        EXPECT_TRUE(v.back().startsWith(e.vege)) << v.back().toStdString();
        EXPECT_GE(varakozasok, std::max(1, e.visszajon));
        static const QRegularExpression szoveg(u("^status\\|Várakozás: a citromail nem érhető el \\([0-9]{2}:[0-9]{2}:"
                                                 "[0-9]{2} óta\\)\\. Újrapróbálás [0-9]{2}:[0-9]{2}:[0-9]{2}-kor; a "
                                                 "program magától folytatja, amint újra válaszol\\.$"));
        for (const QString& s : v) {
            if (s.contains(u("Várakozás"))) {
                EXPECT_TRUE(szoveg.match(s).hasMatch()) << s.toStdString();
            }
        }
        const bool vissza = e.visszajon != 0;
        EXPECT_EQ(std::count(v.begin(), v.end(), u("status|A citromail újra válaszol; a munka folytatódik.")),
                  vissza ? 1 : 0);
        // Nothing was given up while it waited.
        EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const QString& s) { return s.contains(QLatin1String("HIBA")); }),
                  0);
        if (vissza) {
            EXPECT_EQ(kulso_olvasok_hibai(cel, 30), QStringList());
        } else {
            // How long it waited, in whole seconds: at least the bound, however slow the machine.
            static const QRegularExpression vege(
                u("^hiba\\|A citromail [1-9][0-9]* másodperce nem válaszol \\(a program addig várt rá\\), ezért a "
                  "mentés megállt\\. A\\(z\\) [0-9]+ levélből 3 van a részleges ZIP-fájlban"));
            EXPECT_TRUE(vege.match(v.back()).hasMatch()) << v.back().toStdString();
            EXPECT_EQ(kulso_olvasok_hibai(reszleges(tmp), 3), QStringList());
        }
    }
}

namespace {

// The system's part of the keep-awake, counted.
struct SzamoltGatlo {
    std::atomic<int> tiltva{0}, feloldva{0};
    std::atomic<bool> tart{false};
};

class SzamlaloGatlo final : public AlvasGatlo {
public:
    explicit SzamlaloGatlo(SzamoltGatlo& sz) : sz(sz) {}
    bool tilt(const QString&) override
    {
        ++sz.tiltva;
        sz.tart = true;
        return true;
    }
    void felold() override
    {
        ++sz.feloldva;
        sz.tart = false;
    }

private:
    SzamoltGatlo& sz;
};

} // namespace

// The computer is kept awake while the run lasts and let go at every ending: a complete run,
// one the webmail stops, an abort.
TEST(LevelForras, KeepAwakeWhileTheRunLastsAndLetGoAtEveryEnding)
{
    enum class Vege { Kesz, Halott, Megszakitva };
    const struct {
        const char* mi;
        Vege vege;
        QString eleje;
    } esetek[] = {
        {"complete", Vege::Kesz, u("kesz|")},
        {"webmail gone", Vege::Halott, u("hiba|A citromail hibát jelez (503)")},
        {"aborted", Vege::Megszakitva, u("status|Megszakítva.")},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        SzamoltGatlo sz;
        alvasgatlo_gyar([&sz] { return std::make_unique<SzamlaloGatlo>(sz); });
        // Declared before the scripted webmail, which outlives neither: a download still in
        // flight when the job ends is answered on the server's thread until the server goes.
        Esemeny leallit;
        std::atomic<bool> kozben_tartva{true};
        Webmail w({{"INBOX", {"9", "8", "7", "6", "5", "4", "3", "2", "1"}}});
        w.viewsource = [&](const Keres& r) -> std::optional<Valasz> {
            if (!sz.tart.load())
                kozben_tartva = false;
            if (e.vege == Vege::Halott && ertek(r, "_uid").toInt() <= 6)
                return Valasz::szoveg("", "text/html", 503);
            if (e.vege == Vege::Megszakitva && ertek(r, "_uid").toInt() <= 6)
                leallit.set();
            return std::nullopt;
        };
        QTemporaryDir tmp;
        UzenetSor q;
        biztonsagos([&] { munka_zip(w.k, tmp.filePath("m.zip"), q, leallit, beallitas(4)); }, q);
        alvasgatlo_gyar({});
        const std::vector<QString> v = olvas(q);
        ASSERT_FALSE(v.empty());
        EXPECT_TRUE(v.back().startsWith(e.eleje)) << v.back().toStdString();
        EXPECT_TRUE(kozben_tartva.load());
        EXPECT_EQ(sz.tiltva.load(), 1);
        EXPECT_EQ(sz.feloldva.load(), 1);
    }
}

// A webmail gone while the lists are read (refusing, or answering only with server errors)
// is waited for as the fetching waits for it: the mapping says so, asks again for what is
// missing once it answers (a session that lapsed meanwhile signed in to again), and every
// folder comes whole, with no page that had answered asked again; past the bound the
// mapping ends with how long it waited.
TEST(LevelForras, MappingWaitsForAGoneWebmail)
{
    struct Eset {
        const char* mi;
        std::function<Valasz()> valasz;
        int elso_ms, bound_ms;
        int visszajon;   // the webmail answers again at this wait message (0: never); -1: "Újra most" at the first
        bool lejart;     // its session has ended when it is back
        int kozben_kell; // list pages answered before it goes
    };
    const Eset esetek[] = {
        {"refused, back after three probes",
         [] {
             return Valasz{200, {}, {}, true, 0};
         },
         20, 60000, 3, false, 4},
        {"server errors, back on Újra most", [] { return Valasz::szoveg("<html>503</html>", "text/html", 503); },
         600000, 3600000, -1, false, 1},
        {"429, back with the session ended", [] { return Valasz::szoveg("", "text/html", 429); }, 20, 60000, 2, true,
         7},
        {"refused, never back within the bound",
         [] {
             return Valasz{200, {}, {}, true, 0};
         },
         20, 300, 0, false, 4},
    };
    constexpr int MAPPAK = 5, LEVELEK = 25, OLDAL = 10;
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::mutex mx;
        std::map<std::pair<QByteArray, int>, int> valaszolt; // list pages answered, by folder and page
        int kiszolgalt = 0;
        std::atomic<bool> elment{false}, vissza{false};
        Webmail w(mappak(MAPPAK, LEVELEK));
        w.lista = [&](const Keres& r) -> std::optional<Valasz> {
            const QByteArray mbox = ertek(r, "_mbox");
            const int oldal = ertek(r, "_page").toInt();
            std::lock_guard z(mx);
            if (elment && !vissza)
                return e.valasz();
            if (kiszolgalt++ == e.kozben_kell)
                elment = true;
            ++valaszolt[{mbox, oldal}];
            QByteArray exec;
            for (int i = (oldal - 1) * OLDAL; i < std::min(LEVELEK, oldal * OLDAL); ++i)
                exec += "this.add_message_row(" + QByteArray::number(LEVELEK - i) +
                        ",{\\\"size\\\":\\\"1 KB\\\"},{},false);";
            return Valasz::szoveg("{\"env\":{\"pagecount\":" + QByteArray::number((LEVELEK + OLDAL - 1) / OLDAL) +
                                      ",\"messagecount\":" + QByteArray::number(LEVELEK) + "},\"exec\":\"" + exec +
                                      "\"}",
                                  "application/json");
        };
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.lista_parhuzamos = 4;
        b.varakozas_elso_ms = e.elso_ms;
        b.varakozas_leghosszabb_ms = e.elso_ms * 4;
        b.varakozas_ms = e.bound_ms;
        std::mutex m;
        std::vector<QString> v;
        int varakozasok = 0;
        q.figyelo([&] {
            std::lock_guard l(m);
            while (const auto x = q.vesz()) {
                v.push_back(x->nev() + u'|' + x->szoveg);
                if (!x->szoveg.startsWith(u("Várakozás: a citromail nem érhető el (")))
                    continue;
                ++varakozasok;
                const bool most = e.visszajon == -1 && varakozasok == 1;
                if (most || varakozasok == e.visszajon) {
                    if (e.lejart)
                        ++w.munkamenet;
                    std::lock_guard z(mx);
                    vissza = true;
                }
                if (most)
                    b.ujra_most->set();
            }
        });
        LevelForras f(w.k, q, leallit, b);
        std::optional<std::string> hiba;
        try {
            f.terkepez(NevMod::Zip);
        } catch (const WebmailHiba& x) {
            hiba = x.what();
        }
        std::lock_guard l(m);
        EXPECT_GE(varakozasok, std::max(1, e.visszajon));
        static const QRegularExpression szoveg(u("^status\\|Várakozás: a citromail nem érhető el \\([0-9]{2}:[0-9]{2}:"
                                                 "[0-9]{2} óta\\)\\. Újrapróbálás [0-9]{2}:[0-9]{2}:[0-9]{2}-kor; a "
                                                 "program magától folytatja, amint újra válaszol\\.$"));
        for (const QString& s : v) {
            if (s.contains(u("Várakozás"))) {
                EXPECT_TRUE(szoveg.match(s).hasMatch()) << s.toStdString();
            }
        }
        if (e.visszajon == 0) {
            ASSERT_TRUE(hiba) << "the mapping went on past the bound";
            static const QRegularExpression vege(
                u("^A citromail [1-9][0-9]* másodperce nem válaszol \\(a program addig várt rá\\), ezért a\\(z\\) "
                  "„F0[1-5]” "
                  "mappa levéllistáját nem sikerült lekérdezni\\.\n\nA mentés még el sem kezdődött"));
            EXPECT_TRUE(vege.match(QString::fromStdString(*hiba)).hasMatch()) << *hiba;
            continue;
        }
        ASSERT_FALSE(hiba) << *hiba;
        EXPECT_EQ(std::count(v.begin(), v.end(), u("status|A citromail újra válaszol; a munka folytatódik.")), 1);
        EXPECT_EQ(w.bejelentkezes.load(), e.lejart ? 2 : 1);
        // Every folder whole, in order.
        ASSERT_EQ(f.mappak().size(), std::size_t(MAPPAK));
        QStringList vart;
        for (int i = LEVELEK; i >= 1; --i)
            vart << QString::number(i);
        for (const ForrasMappa& x : f.mappak())
            EXPECT_EQ(x.uidok.lista(), vart) << x.id.toStdString();
        EXPECT_EQ(f.ossz(), MAPPAK * LEVELEK);
        // Every page answered once: none that had come was asked for again.
        std::lock_guard z(mx);
        EXPECT_EQ(valaszolt.size(), std::size_t(MAPPAK * 3));
        for (const auto& [hol, db] : valaszolt)
            EXPECT_EQ(db, 1) << hol.first.toStdString() << " page " << hol.second;
    }
}

// The webmail gone after the sign-in, as the folder settings page is asked for: the mapping
// waits for it and asks again rather than going on with the subscribed folders alone; a
// settings page that fails while the mail page comes is taken as today (the webmail is there),
// and past the bound the mapping ends with how long it waited.
TEST(LevelForras, MappingWaitsForTheFolderPage)
{
    struct Eset {
        const char* mi;
        std::function<Valasz()> valasz;
        int bound_ms;
        int visszajon; // the webmail answers again at this wait message (0: never); -1: not gone, only the
                       // settings page fails
    };
    const Eset esetek[] = {
        {"refused, back at the second probe",
         [] {
             return Valasz{200, {}, {}, true, 0};
         },
         60000, 2},
        {"server errors, back at the first", [] { return Valasz::szoveg("", "text/html", 502); }, 60000, 1},
        {"a page that is not the settings", [] { return Valasz::szoveg("nincs", "text/html", 404); }, 60000, -1},
        {"only the settings page failing", [] { return Valasz::szoveg("", "text/html", 502); }, 60000, -1},
        {"refused past the bound",
         [] {
             return Valasz{200, {}, {}, true, 0};
         },
         300, 0},
    };
    const QString nem_teljes = u("status|A citromail nem adta meg a teljes mappalistát");
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::atomic<bool> vissza{false};
        Webmail w(mappak(3, 2));
        w.oldal = [&](const Keres& r) -> std::optional<Valasz> {
            const bool beall = ertek(r, "_task") == "settings";
            if (vissza || (!beall && (e.visszajon < 0 || !ertek(r, "_action").isEmpty())))
                return std::nullopt;
            return e.valasz();
        };
        UzenetSor q;
        Esemeny leallit;
        ForrasBeallitas b = beallitas(1);
        b.varakozas_elso_ms = 20;
        b.varakozas_leghosszabb_ms = 80;
        b.varakozas_ms = e.bound_ms;
        std::mutex m;
        std::vector<QString> v;
        int varakozasok = 0;
        q.figyelo([&] {
            std::lock_guard l(m);
            while (const auto x = q.vesz()) {
                v.push_back(x->nev() + u'|' + x->szoveg);
                if (x->szoveg.startsWith(u("Várakozás: a citromail nem érhető el (")) && ++varakozasok == e.visszajon)
                    vissza = true;
            }
        });
        LevelForras f(w.k, q, leallit, b);
        std::optional<std::string> hiba;
        try {
            f.terkepez(NevMod::Zip);
        } catch (const WebmailHiba& x) {
            hiba = x.what();
        }
        std::lock_guard l(m);
        if (e.visszajon == 0) {
            ASSERT_TRUE(hiba) << "the mapping went on past the bound";
            static const QRegularExpression vege(u("^A citromail [1-9][0-9]* másodperce nem válaszol \\(a program "
                                                   "addig várt rá\\), ezért a mappák listája nem olvasható\\.\n\nA "
                                                   "mentés még el sem kezdődött"));
            EXPECT_TRUE(vege.match(QString::fromStdString(*hiba)).hasMatch()) << *hiba;
            EXPECT_GE(varakozasok, 1);
            continue;
        }
        ASSERT_FALSE(hiba) << *hiba;
        EXPECT_EQ(varakozasok, std::max(0, e.visszajon));
        EXPECT_EQ(std::count_if(v.begin(), v.end(), [&](const QString& s) { return s.startsWith(nem_teljes); }),
                  e.visszajon < 0 ? 1 : 0);
        EXPECT_EQ(std::count(v.begin(), v.end(), u("status|A citromail újra válaszol; a munka folytatódik.")),
                  e.visszajon > 0 ? 1 : 0);
        EXPECT_EQ(f.ossz(), 6);
        ASSERT_EQ(f.mappak().size(), 3u);
    }
}
