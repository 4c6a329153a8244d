// The ZIP export job against a scripted webmail, with the real client and the real archive
// on disk, read back by independent ZIP readers.
#include "support/kliens_teszt.h"
#include "support/munka_szovegek.h"
#include "support/segedek.h"
#include "atvitel/futtato.h"
#include "atvitel/munka_zip.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"

#include "fixtures/zip/zip_teszt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <thread>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

QByteArray query_ertek(const Keres& r, const char* kulcs)
{
    const QByteArray q = r.cel.mid(r.cel.indexOf('?') + 1);
    for (const QByteArray& par : q.split('&'))
        if (par.startsWith(QByteArray(kulcs) + '='))
            return QByteArray::fromPercentEncoding(par.mid(qsizetype(qstrlen(kulcs)) + 1));
    return {};
}

const QByteArray LOGIN_OLDAL =
    "<html><form method=\"post\"><input name=\"_user\"><input name=\"_pass\" type=\"password\"></form></html>";

// One message of the scripted account: its raw source, or how its fetch goes wrong.
struct Level {
    QByteArray uid;
    QByteArray nyers;
    enum { Jo, Hibas, Lejart } mod = Jo;
    int kesik_ms = 0; // the answer comes this late
};
struct Mappa_ {
    QByteArray id;
    std::vector<Level> levelek;
    bool lista_hibas = false; // page 1 of its list is an HTML page
};

// A logged-in client against a scripted webmail that serves the mail page, the list action
// and view source for one account. esemeny() sees every request before it is answered.
struct Webmail {
    std::vector<Mappa_> fiok;
    // The address book export: an empty file is an address book without contacts.
    QByteArray vcf;
    int nevjegy_status = 200;
    QByteArray nevjegy_tipus = "text/vcard; charset=UTF-8";
    std::function<void(const Keres&)> esemeny = [](const Keres&) {};
    HttpSzkript srv{[this](const Keres& r) { return valasz(r); }};
    int szunetek = 0;
    CitromailKliens k{[this] {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        b.szunet = [this](int) { ++szunetek; };
        return b;
    }()};

    explicit Webmail(std::vector<Mappa_> f) : fiok(std::move(f)) { KliensTeszt::munkamenet(k, QStringLiteral("tok")); }

    const Mappa_* mappa(const QByteArray& id) const
    {
        for (const Mappa_& m : fiok)
            if (m.id == id)
                return &m;
        return nullptr;
    }

    Valasz valasz(const Keres& r)
    {
        esemeny(r);
        const QByteArray action = query_ertek(r, "_action");
        if (query_ertek(r, "_task") == "addressbook" && action == "export")
            return Valasz::szoveg(vcf, nevjegy_tipus, nevjegy_status);
        if (query_ertek(r, "_task") == "settings") {
            // The folder settings name every folder; none of these is protected or virtual.
            QByteArray sorok = "\"*\":[\"\",\"\",true]";
            for (const Mappa_& m : fiok)
                sorok += ",\"" + m.id + "\":[\"" + m.id + "\",\"" + m.id + "\",false]";
            return Valasz::szoveg("<html><script>rcmail.set_env({\"task\":\"settings\",\"subscriptionrows\":{" + sorok +
                                  "}});</script></html>");
        }
        if (action.isEmpty()) {
            QByteArray lista;
            for (const Mappa_& m : fiok)
                lista += (lista.isEmpty() ? "\"" : ",\"") + m.id + "\"";
            return Valasz::szoveg("<html><script>rcmail.set_env({\"task\":\"mail\",\"request_token\":\"tok\","
                                  "\"mailboxes_list\":[" +
                                  lista + "]});</script></html>");
        }
        const Mappa_* m = mappa(query_ertek(r, "_mbox"));
        if (!m)
            return Valasz::szoveg("<html>nincs ilyen mappa</html>", "text/html", 404);
        if (action == "list") {
            if (m->lista_hibas)
                return Valasz::szoveg("<html>hiba</html>");
            QByteArray exec;
            for (const Level& l : m->levelek)
                exec += "this.add_message_row(" + l.uid + ",{\\\"subject\\\":\\\"x\\\"},{},false);";
            return Valasz::szoveg("{\"action\":\"list\",\"env\":{\"pagecount\":1},\"exec\":\"" + exec + "\"}",
                                  "application/json; charset=UTF-8");
        }
        for (const Level& l : m->levelek) {
            if (l.uid != query_ertek(r, "_uid"))
                continue;
            if (l.kesik_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(l.kesik_ms));
            switch (l.mod) {
            case Level::Jo:
                return Valasz::szoveg(l.nyers, "text/plain");
            case Level::Hibas:
                return Valasz::szoveg("", "text/plain", 500);
            case Level::Lejart:
                return Valasz::szoveg(LOGIN_OLDAL, "text/html; charset=UTF-8");
            }
        }
        return Valasz::szoveg("", "text/plain", 404);
    }
};

// The messages of a run, one text each: "max|n", "progress|n|szoveg", "hianyos|n|szoveg",
// "kind|szoveg".
std::vector<QString> uzenetek(UzenetSor& q)
{
    std::vector<QString> v;
    while (const auto x = q.vesz()) {
        if (x->fajta == Uzenet::Fajta::Max)
            v.push_back("max|" + QString::number(x->szam));
        else if (x->fajta == Uzenet::Fajta::Progress || x->fajta == Uzenet::Fajta::Hianyos)
            v.push_back(x->nev() + QLatin1Char('|') + QString::number(x->szam) + QLatin1Char('|') + x->szoveg);
        else
            v.push_back(x->nev() + QLatin1Char('|') + x->szoveg);
        if (!x->folytathato.isEmpty())
            v.back() += QStringLiteral("|folytathato=") + x->folytathato;
    }
    return v;
}

// How a text of an early end goes on: where the user continues the archive.
const QString FOLYTATAS = QStringLiteral("a „Folytatás” gomb (vagy később a „Félbehagyott mentés folytatása…”) "
                                         "csak a hiányzó leveleket tölti le, és ha minden megvan, a ZIP-fájl "
                                         "megkapja a választott nevet.");
const QString UJ_NEV = QStringLiteral("\n\nA választott nevet csak a teljes mentés kapja meg, hogy az a név mindig "
                                      "az összes levelet jelentse.");

// The one partial archive beside the chosen name "mentes.zip" in d, or a text that says none.
QString reszleges_fajl(const QTemporaryDir& d)
{
    static const QRegularExpression re(
        QStringLiteral("^mentes \\(részleges \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\)\\.zip$"));
    QStringList l = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
    l.removeOne(QStringLiteral("mentes.zip"));
    if (l.size() != 1 || !re.match(l[0]).hasMatch())
        return QStringLiteral("(no one partial archive: ") + l.join(u',') + u')';
    return QDir(d.path()).filePath(l[0]);
}

QString st(const QString& t)
{
    return "status|" + t;
}
QString mappa_sor(const QString& nev, int n)
{
    return st(u("Mappa feltérképezve: %1 (%2 levél)").arg(nev).arg(n));
}
QString pr(int n, const QString& t)
{
    return "progress|" + QString::number(n) + "|" + t;
}

QByteArray sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// The one partial archive in the folder besides `kiveve`: its path, or empty when there is not
// exactly one, or it is not named as partial.
QString reszleges(const QTemporaryDir& d, const QString& kiveve = {})
{
    QStringList l = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
    l.removeAll(kiveve);
    static const QRegularExpression nev(
        QStringLiteral("^.+ \\(részleges \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\)\\.zip$"));
    if (l.size() != 1 || !nev.match(l[0]).hasMatch()) {
        ADD_FAILURE() << l.join(u' ').toStdString();
        return {};
    }
    return d.filePath(l[0]);
}

// The final text of a ZIP export that got to its end without everything, as a line.
QString hianyos_szoveg(qint64 hibas, bool nevjegy_hiba, qint64 bent, qint64 nevjegy_db, const QString& ut, bool korabbi,
                       const QString& nevjegy_ok = {})
{
    return "hianyos|" + QString::number(hibas) + "|" +
           zip_hianyos_szoveg(hibas, nevjegy_hiba, bent, nevjegy_db, ut, korabbi, nevjegy_ok);
}

// Four downloads in flight as in the program, with short pauses between attempts, and no wait
// for a webmail that is gone (tests/unit/atvitel/level_forras_test.cpp has the waits).
ForrasBeallitas gyors(int parhuzamos = 4)
{
    ForrasBeallitas b;
    b.parhuzamos = parhuzamos;
    b.szunet_ms = 10;
    b.varakozas_ms = 0;
    return b;
}

// Runs the job as the progress screen does: under the runner.
std::vector<QString> futtat(Webmail& w, const QString& cel, Esemeny& leallit, ForrasBeallitas fb = gyors())
{
    UzenetSor q;
    biztonsagos([&] { munka_zip(w.k, cel, q, leallit, fb); }, q);
    return uzenetek(q);
}

// What a folder holds besides the archive: no temporary file is left behind.
QStringList mappa_tartalma(const QTemporaryDir& d)
{
    return QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
}

int letoltesek(Webmail& w, const QByteArray& uid)
{
    int n = 0;
    for (const Keres& r : w.srv.keresek())
        n += query_ertek(r, "_action") == "viewsource" && query_ertek(r, "_uid") == uid;
    return n;
}

// Python's reading of the archive: entry names in order, each with its content's digest.
std::vector<std::pair<QString, QByteArray>> tartalom(const QString& ut)
{
    QString hiba;
    const auto o = python_olvas(ut, true, &hiba);
    EXPECT_TRUE(o) << hiba.toStdString();
    std::vector<std::pair<QString, QByteArray>> v;
    if (!o)
        return v;
    EXPECT_EQ(o->testzip, QString());
    for (const OlvasottBejegyzes& b : o->bejegyzesek) {
        v.emplace_back(b.nev, b.sha256);
        EXPECT_FALSE(b.konyvtar) << b.nev.toStdString();
        EXPECT_EQ(b.modszer, 8);
        const QByteArray n = b.nev.toUtf8();
        const bool ascii = std::all_of(n.cbegin(), n.cend(), [](char c) { return uchar(c) < 0x80; });
        EXPECT_EQ(b.flag, ascii ? 0 : 0x800) << b.nev.toStdString();
    }
    return v;
}

QByteArray fajl(const QString& ut)
{
    QFile f(ut);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(nincs fájl)");
}

const QByteArray M11 = "Date: Fri, 3 Jul 2026 10:15:00 +0200\r\n"
                       "Subject: =?utf-8?q?=C3=81rv=C3=ADzt=C5=B1r=C5=91?=\r\n\r\nSzia!\r\n";
const QByteArray M12 = "Subject: Re: hello\n\nsorvege LF\n";
const QByteArray M14 = "X-A: 1\r\rnyers \xff\xfe bajtok\r";

// The whole road: mapping lines, total, one progress per message (a failed fetch counted and
// logged), the final text, and an archive that holds every fetched message byte for byte
// under its name, with no trace of an empty folder. The failed message keeps the archive from
// the chosen name.
TEST(MunkaZip, TeljesMentes)
{
    Webmail w({
        {"INBOX", {{"11", M11}, {"12", M12}, {"13", {}, Level::Hibas}, {"14", M14}}},
        {"Sent", {}},
        {"a/b", {{"1", "Subject: x\r\n\r\nelso"}}},
        {"a_b", {{"1", "Subject: x\r\n\r\nmasodik"}}},
        {"..", {{"7", "Subject: y\r\n\r\npontok"}}},
    });
    QTemporaryDir tmp;
    const QString cel = tmp.filePath("mentes.zip");
    Esemeny leallit;
    const QString pontok = megjelenitett_nev("..");

    const std::vector<QString> kapott = futtat(w, cel, leallit);
    const QString ut = reszleges(tmp);
    EXPECT_EQ(kapott, (std::vector<QString>{
                          mappa_sor("Erkezettek", 4),
                          mappa_sor("Kuldottek", 0),
                          mappa_sor("a_b", 1),
                          mappa_sor("a_b (2)", 1),
                          mappa_sor(pontok, 1),
                          "max|7",
                          pr(1, "Erkezettek: 1/4"),
                          pr(2, "Erkezettek: 2/4"),
                          st(u("Erkezettek: a(z) 3. levél — nem jött le, a citromail hibát jelzett (500)  "
                               "[INBOX/13]")),
                          pr(3, "Erkezettek: 2/4"),
                          pr(4, "Erkezettek: 4/4"),
                          pr(5, "a_b: 1/1"),
                          pr(6, "a_b (2): 1/1"),
                          pr(7, pontok + ": 1/1"),
                          st(u("Névjegyek letöltése...")),
                          st(u("A citromailes címjegyzékben nincs névjegy.")),
                          hianyos_szoveg(1, false, 6, 0, ut, false),
                      }));
    EXPECT_EQ(letoltesek(w, "13"), 3); // the failed message had its three attempts
    EXPECT_FALSE(QFile::exists(cel));

    const std::vector<std::pair<QString, QByteArray>> vart = {
        {u("Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_Árvíztűrő.eml"), sha(M11)},
        {u("Erkezettek/0002_nevtelen_Re_ hello.eml"), sha(M12)},
        {u("Erkezettek/0004_nevtelen_nincs_targy.eml"), sha(M14)},
        {u("a_b/0001_nevtelen_x.eml"), sha("Subject: x\r\n\r\nelso")},
        {u("a_b (2)/0001_nevtelen_x.eml"), sha("Subject: x\r\n\r\nmasodik")},
        {pontok + u("/0001_nevtelen_y.eml"), sha("Subject: y\r\n\r\npontok")},
    };
    EXPECT_EQ(tartalom(ut), vart);
    QStringList nevek;
    for (const auto& [nev, h] : vart) {
        nevek << nev;
        for (const QString& tag : nev.split('/'))
            EXPECT_TRUE(tag != "." && tag != "..") << nev.toStdString();
    }
    EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(vart.size()), nevek), QStringList());
}

// Endings before the transfer phase create no file; one that is there stays untouched.
TEST(MunkaZip, AtvitelElottNemKeszulFajl)
{
    struct Eset {
        const char* mi;
        std::vector<Mappa_> fiok;
        QByteArray leallit_listanal; // the abort comes while this folder is listed
        std::function<std::vector<QString>(const QString& base)> vart;
    };
    const Eset esetek[] = {
        {"every folder empty",
         {{"INBOX", {}}, {"Sajat", {}}},
         {},
         [](const QString& base) {
             return std::vector<QString>{mappa_sor("Erkezettek", 0), mappa_sor("Sajat", 0),
                                         "hiba|" + URES_UZENET(base)};
         }},
        {"abort while the second folder is listed",
         {{"INBOX", {{"1", "a"}}}, {"Sajat", {{"2", "b"}}}, {"Masik", {{"3", "c"}}}},
         "Sajat",
         // The listing in progress is cut short: an abort does not wait for a slow webmail.
         [](const QString&) { return std::vector<QString>{mappa_sor("Erkezettek", 1)}; }},
        {"listing of the third folder fails",
         {{"INBOX", {{"1", "a"}}}, {"Sajat", {{"2", "b"}}}, {"Masik", {}, true}},
         {},
         [](const QString&) {
             return std::vector<QString>{
                 mappa_sor("Erkezettek", 1), mappa_sor("Sajat", 1),
                 "hiba|" + u("A(z) „Masik” mappa levéllistáját nem sikerült lekérdezni.\n\nValószínűleg megváltozott a "
                             "citromail webes felülete. Kérlek jelezd a készítőnek, hogy frissítse az alkalmazást.")};
         }},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w(e.fiok);
        Esemeny leallit;
        std::atomic<bool> elso_lista{false};
        w.esemeny = [&](const Keres& r) {
            if (query_ertek(r, "_action") != "list")
                return;
            if (query_ertek(r, "_mbox") == "INBOX")
                elso_lista = true;
            if (!e.leallit_listanal.isEmpty() && query_ertek(r, "_mbox") == e.leallit_listanal) {
                // The lists are asked several at a time: the first folder's, asked with this one,
                // has come by the time of the abort, as it had when one came after the other.
                while (!elso_lista)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                leallit.set();
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
        };
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("mentes.zip");
        {
            QFile f(cel);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("regi");
        }
        EXPECT_EQ(futtat(w, cel, leallit), e.vart(w.srv.base()));
        EXPECT_EQ(fajl(cel), "regi");
        EXPECT_EQ(mappa_tartalma(tmp), QStringList{"mentes.zip"});
        for (const Keres& r : w.srv.keresek())
            EXPECT_NE(query_ertek(r, "_action"), "viewsource");
    }
}

// Ways out of the transfer phase without "kesz": the archive is closed with every message
// written before, and is complete and readable; it goes beside the chosen name, which stays
// free, and the final text names it, counts what it holds and what it lacks, and says how to
// continue it.
TEST(MunkaZip, MegszakadtAtvitelOlvashatoZipetHagy)
{
    const std::vector<Level> levelek = {{"1", "Subject: a\r\n\r\n1"},
                                        {"2", "Subject: b\r\n\r\n2"},
                                        {"3", "Subject: c\r\n\r\n3"},
                                        {"4", "Subject: d\r\n\r\n4"}};
    struct Eset {
        const char* mi;
        bool megszakit; // abort during the second fetch; otherwise the third meets the login page
        std::function<QString(const QString& ut)> vege;
    };
    const QString HOL = u("A(z) 4 levélből 2 van a részleges ZIP-fájlban, 2 hiányzik belőle:\n");
    const Eset esetek[] = {
        {"abort", true,
         [&](const QString& ut) {
             return st(u("Megszakítva. ") + HOL + ut + UJ_NEV + u("\n\nA mentés folytatható: ") + FOLYTATAS +
                       u("|folytathato=") + ut);
         }},
        {"session expired and no sign-in possible", false,
         [&](const QString& ut) {
             return "hiba|" +
                    u("A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért a mentés "
                      "megállt. ") +
                    HOL + ut + UJ_NEV + u("\n\nLépj vissza, jelentkezz be újra, és folytasd a mentést: ") + FOLYTATAS +
                    u("|folytathato=") + ut;
         }},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<Level> l = levelek;
        if (!e.megszakit)
            l[2].mod = Level::Lejart;
        else
            l[2].kesik_ms = 500; // the abort comes while the third message is on its way
        Webmail w({{"INBOX", l}});
        Esemeny leallit;
        w.esemeny = [&](const Keres& r) {
            if (e.megszakit && query_ertek(r, "_uid") == "3")
                leallit.set();
        };
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("mentes.zip");
        // One download at a time and one message fetched ahead: the third is asked for only once
        // the second has been taken, so the abort it brings lands after the second is written.
        // With more fetched ahead, where the abort lands among the downloads is up to timing.
        ForrasBeallitas eggyel = gyors(1);
        eggyel.elore = 1;
        const std::vector<QString> v = futtat(w, cel, leallit, e.megszakit ? eggyel : gyors());
        const QString ut = reszleges_fajl(tmp);
        EXPECT_FALSE(QFileInfo::exists(cel));
        EXPECT_EQ(v, (std::vector<QString>{mappa_sor("Erkezettek", 4), "max|4", pr(1, "Erkezettek: 1/4"),
                                           pr(2, "Erkezettek: 2/4"), e.vege(ut)}));
        const std::vector<std::pair<QString, QByteArray>> bent = {
            {"Erkezettek/0001_nevtelen_a.eml", sha(levelek[0].nyers)},
            {"Erkezettek/0002_nevtelen_b.eml", sha(levelek[1].nyers)}};
        EXPECT_EQ(tartalom(ut), bent);
        EXPECT_EQ(kulso_olvasok_hibai(ut, 2), QStringList());
    }
}

// A run in which every fetch fails saved nothing: it ends in failure, leaves no archive, and a
// file that stood at the chosen path stays as it was.
TEST(MunkaZip, MindenLetoltesHibas)
{
    for (const bool volt : {false, true}) {
        SCOPED_TRACE(volt);
        Webmail w({{"INBOX", {{"1", "x", Level::Hibas}, {"2", "x", Level::Hibas}}}});
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("ures.zip");
        if (volt) {
            QFile f(cel);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("regi");
        }
        Esemeny leallit;
        const std::vector<QString> v = futtat(w, cel, leallit);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back(), "hiba|" +
                                u("A(z) 2 levél közül egyet sem sikerült letölteni. Egyetlen levél sem került a "
                                  "ZIP-be, ezért nem maradt ZIP-fájl") +
                                (volt ? u("; a választott néven álló korábbi fájl érintetlen maradt.") : u(".")) +
                                u("\n\nA levelek listája a naplóban található. Ellenőrizd az internetkapcsolatot, és "
                                  "indítsd újra a mentést."));
        EXPECT_EQ(mappa_tartalma(tmp), volt ? QStringList{"ures.zip"} : QStringList());
        if (volt) {
            EXPECT_EQ(fajl(cel), "regi");
        }
    }
}

// An export that stops early never takes the place of the file at the chosen path: that file
// stays byte for byte, and the readable partial archive goes beside it under a name that says
// so, named in the final text. With nothing there, the partial archive goes beside the chosen
// name just the same; with no message in it, it is not kept at all.
TEST(MunkaZip, ReszlegesNemIrjaFelulAKorabbit)
{
    std::vector<Level> levelek;
    for (int i = 1; i <= 40; ++i)
        levelek.push_back(
            {QByteArray::number(i), "Subject: " + QByteArray::number(i) + "\r\n\r\n" + veletlen(3000, i)});
    const QString MEGALLT = u("A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért a "
                              "mentés megállt. ");
    const QString UTANA = u("\n\nLépj vissza, jelentkezz be újra, és indítsd újra a mentést.");
    const QString FOLYTASD = u("\n\nLépj vissza, jelentkezz be újra, és folytasd a mentést: ") + FOLYTATAS;
    struct Eset {
        const char* mi;
        bool korabbi; // a good archive of the whole account stands at the chosen path
        int megall;   // the session ends at this message (1: before any message is in)
    };
    const Eset esetek[] = {
        {"a good archive stands there", true, 31},
        {"nothing stands there", false, 31},
        {"no message came, a good archive stands there", true, 1},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("mentes.zip");
        Esemeny leallit;
        QByteArray elotte;
        if (e.korabbi) {
            Webmail jo({{"INBOX", levelek}});
            ASSERT_EQ(futtat(jo, cel, leallit).back().left(5), "kesz|");
            elotte = fajl(cel);
        }
        std::vector<Level> l = levelek;
        l[size_t(e.megall - 1)].mod = Level::Lejart;
        Webmail w({{"INBOX", l}});
        const std::vector<QString> v = futtat(w, cel, leallit);
        ASSERT_FALSE(v.empty());
        const qint64 bent = e.megall - 1;
        QStringList fajlok = mappa_tartalma(tmp);
        if (e.korabbi) {
            EXPECT_EQ(fajl(cel), elotte); // byte for byte
            ASSERT_TRUE(fajlok.removeOne("mentes.zip"));
        }
        if (bent == 0) {
            EXPECT_EQ(v.back(),
                      "hiba|" + MEGALLT +
                          u("Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl; a választott néven "
                            "álló korábbi fájl érintetlen maradt.") +
                          UTANA);
            EXPECT_EQ(fajlok, QStringList());
            continue;
        }
        ASSERT_EQ(fajlok.size(), 1);
        const QString ut = reszleges_fajl(tmp);
        EXPECT_EQ(ut, tmp.filePath(fajlok[0]));
        EXPECT_EQ(v.back(),
                  "hiba|" + MEGALLT + u("A(z) 40 levélből 30 van a részleges ZIP-fájlban, 10 hiányzik belőle:\n") + ut +
                      (e.korabbi ? u("\n\nA választott néven álló korábbi fájl érintetlen maradt.") : UJ_NEV) +
                      FOLYTASD + u("|folytathato=") + ut);
        const auto t = tartalom(ut);
        ASSERT_EQ(qint64(t.size()), bent);
        for (qint64 i = 0; i < bent; ++i)
            EXPECT_EQ(t[size_t(i)].second, sha(levelek[size_t(i)].nyers));
        EXPECT_EQ(kulso_olvasok_hibai(ut, bent), QStringList());
    }
}

// A run that gets to its end while messages failed all their attempts, or without the address
// book, is no complete archive: it never takes the chosen name. A complete archive standing
// there keeps its bytes; the partial one beside it holds every message that came, each byte for
// byte; every missing message is named in the log and counted in the final message.
TEST(MunkaZip, HianyosFutasNemKapjaAValasztottNevet)
{
    const QByteArray vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kovács Éva\r\nEND:VCARD\r\n";
    std::vector<Level> levelek;
    for (int i = 1; i <= 24; ++i)
        levelek.push_back(
            {QByteArray::number(i), "Subject: " + QByteArray::number(i) + "\r\n\r\n" + veletlen(2000, i)});
    struct Eset {
        const char* mi;
        bool korabbi;           // a complete archive of the account stands at the chosen path
        std::vector<int> hibas; // these messages fail every attempt (never five in a row)
        bool nevjegy_hiba;
    };
    const Eset esetek[] = {
        {"messages lost over a complete archive", true, {3, 11, 12, 24}, false},
        {"messages lost, nothing stands there", false, {3, 11, 12, 24}, false},
        {"messages and the address book lost", true, {7}, true},
        {"only the address book lost", true, {}, true},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("mentes.zip");
        Esemeny leallit;
        QByteArray elotte;
        if (e.korabbi) {
            Webmail jo({{"INBOX", levelek}});
            jo.vcf = vcf;
            ASSERT_EQ(futtat(jo, cel, leallit).back(), "kesz|" + u("Kész! 24 levél és 1 névjegy mentve ide:\n") + cel);
            elotte = fajl(cel);
        }
        std::vector<Level> l = levelek;
        for (int i : e.hibas)
            l[size_t(i - 1)].mod = Level::Hibas;
        Webmail w({{"INBOX", l}});
        w.vcf = e.nevjegy_hiba ? QByteArray("<html>Bad gateway</html>") : vcf;
        w.nevjegy_status = e.nevjegy_hiba ? 502 : 200;
        w.nevjegy_tipus = e.nevjegy_hiba ? "text/html" : "text/vcard; charset=UTF-8";
        const std::vector<QString> v = futtat(w, cel, leallit);
        ASSERT_FALSE(v.empty());

        if (e.korabbi)
            EXPECT_EQ(fajl(cel), elotte); // byte for byte
        else
            EXPECT_FALSE(QFile::exists(cel));
        const QString ut = reszleges(tmp, e.korabbi ? QStringLiteral("mentes.zip") : QString());
        ASSERT_FALSE(ut.isEmpty());
        const qint64 bent = qint64(levelek.size() - e.hibas.size());
        EXPECT_EQ(v.back(), hianyos_szoveg(qint64(e.hibas.size()), e.nevjegy_hiba, bent, e.nevjegy_hiba ? 0 : 1, ut,
                                           e.korabbi, u("a citromail 502 állapotkóddal válaszolt")));

        std::vector<std::pair<QString, QByteArray>> vart;
        for (const Level& x : levelek) {
            const int i = x.uid.toInt();
            const bool hibas = std::find(e.hibas.begin(), e.hibas.end(), i) != e.hibas.end();
            // Named in the log, however many there were.
            EXPECT_EQ(std::count_if(v.begin(), v.end(),
                                    [&](const QString& s) {
                                        return s.startsWith(st(u("Erkezettek: "))) &&
                                               s.endsWith(u(" — nem jött le, a citromail hibát jelzett (500)  "
                                                            "[INBOX/%1]")
                                                              .arg(i));
                                    }),
                      hibas ? 1 : 0)
                << i;
            if (!hibas)
                vart.emplace_back(u("Erkezettek/%1_nevtelen_%2.eml").arg(i, 4, 10, QLatin1Char('0')).arg(i),
                                  sha(x.nyers));
        }
        if (!e.nevjegy_hiba)
            vart.emplace_back(u("Névjegyek.vcf"), sha(vcf));
        EXPECT_EQ(tartalom(ut), vart);
        EXPECT_EQ(kulso_olvasok_hibai(ut, qint64(vart.size())), QStringList());
    }
}

// The partial name keeps the folder and the extension, and counts on when it is taken.
TEST(MunkaZip, ReszlegesNev)
{
    const QDateTime ido(QDate(2026, 12, 15), QTime(14, 3, 59));
    EXPECT_EQ(reszleges_nev("/a/b/mentes.zip", ido), u("/a/b/mentes (részleges 2026-12-15 14-03).zip"));
    EXPECT_EQ(reszleges_nev("/a/b/mentes.zip", ido, 2), u("/a/b/mentes (részleges 2026-12-15 14-03) (2).zip"));
    EXPECT_EQ(reszleges_nev("/a/levelek", ido), u("/a/levelek (részleges 2026-12-15 14-03)"));
}

// A complete archive that cannot take the chosen name (a folder stands there) is named where
// it is, as complete and readable, not as half-written.
TEST(MunkaZip, AtnevezesiHibaTeljesFajlt)
{
    Webmail w({{"INBOX", {{"1", "Subject: a\r\n\r\n1"}}}});
    w.vcf = "";
    QTemporaryDir tmp;
    const QString cel = tmp.filePath("mentes.zip");
    ASSERT_TRUE(QDir(tmp.path()).mkpath("mentes.zip/bent"));
    Esemeny leallit;
    const std::vector<QString> v = futtat(w, cel, leallit);
    ASSERT_FALSE(v.empty());
    QStringList fajlok = mappa_tartalma(tmp);
    ASSERT_EQ(fajlok.size(), 1);
    const QString ut = tmp.filePath(fajlok[0]);
#ifdef _WIN32
    const QString ok = u("Ezen a néven egy mappa van."); // Windows itself only says "access denied"
#else
    const QString ok = u("Ezen a néven egy mappa van. (") + u(std::strerror(EISDIR)) + u(")");
#endif
    EXPECT_EQ(v.back(), "hiba|" +
                            u("A ZIP-fájl elkészült, 1 levéllel, és olvasható, de nem sikerült a helyére tenni (") +
                            ok + u("). Itt található:\n") + ut);
    EXPECT_EQ(kulso_olvasok_hibai(ut, 1), QStringList());
}

TEST(MunkaZip, NemIrhatoUtvonal)
{
    Webmail w({{"INBOX", {{"1", "a"}}}});
    QTemporaryDir tmp;
    const QString cel = tmp.filePath("nincs/ilyen/mentes.zip");
    Esemeny leallit;
    const std::vector<QString> v = futtat(w, cel, leallit);
    ASSERT_EQ(v.size(), 3u) << v.back().toStdString();
    EXPECT_EQ(v[1], "max|1");
    EXPECT_TRUE(v[2].startsWith("hiba|" + u("Nem sikerült létrehozni a ZIP-fájlt:\n") + cel + "\n\n"))
        << v[2].toStdString();
    EXPECT_TRUE(v[2].contains(u("A megadott mappa nem létezik. ("))) << v[2].toStdString();
#ifndef _WIN32
    EXPECT_TRUE(v[2].contains(u(std::strerror(ENOENT)))) << v[2].toStdString();
#endif
    for (const Keres& r : w.srv.keresek())
        EXPECT_NE(query_ertek(r, "_action"), "viewsource");
}

// A disk that fills up mid-archive: the runner's "hiba" names the reason, and every message
// written before the failure stays in a readable archive.
TEST(MunkaZip, MegteltLemez)
{
    KisLemez lemez(256 << 10);
    if (!lemez.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    std::vector<Level> levelek;
    for (int i = 1; i <= 20; ++i)
        levelek.push_back(
            {QByteArray::number(i), "Subject: " + QByteArray::number(i) + "\r\n\r\n" + veletlen(40000, i)});
    Webmail w({{"INBOX", levelek}});
    const QString cel = lemez.ut("mentes.zip");
    Esemeny leallit;
    const std::vector<QString> v = futtat(w, cel, leallit);

    ASSERT_GE(v.size(), 3u);
    const qsizetype mentve = qsizetype(v.size()) - 3; // mapping line, max, progress lines, hiba
    ASSERT_GT(mentve, 2);
    for (qsizetype i = 0; i < mentve; ++i)
        EXPECT_EQ(v[size_t(2 + i)], pr(int(i + 1), u("Erkezettek: %1/20").arg(i + 1)));
    QStringList fajlok = QDir(QFileInfo(cel).path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(fajlok.size(), 1) << fajlok.join(u',').toStdString();
    const QString reszleges = QFileInfo(cel).dir().filePath(fajlok[0]);
    EXPECT_TRUE(fajlok[0].startsWith(u("mentes (részleges "))) << fajlok[0].toStdString();
    EXPECT_EQ(v.back(), "hiba|" + u("Nem sikerült írni a ZIP-fájlt:\n") + cel + "\n\n" +
                            u("Nincs elég szabad hely a lemezen. (") + u(std::strerror(ENOSPC)) +
                            u(")\n\nA(z) 20 levélből %1 van a részleges ZIP-fájlban, %2 hiányzik belőle:\n")
                                .arg(mentve)
                                .arg(20 - mentve) +
                            reszleges + UJ_NEV);

    const auto bent = tartalom(reszleges);
    ASSERT_EQ(qsizetype(bent.size()), mentve);
    for (qsizetype i = 0; i < mentve; ++i)
        EXPECT_EQ(bent[size_t(i)].second, sha(levelek[size_t(i)].nyers));
    EXPECT_EQ(kulso_olvasok_hibai(reszleges, mentve), QStringList());
}

// Continuing a closed archive on a disk too small for the continued one beside it: the run ends
// with the disk's reason, and the earlier archive stays byte for byte, readable with every entry
// it had; no temporary file is left.
TEST(MunkaZip, MegteltLemezFolytataskor)
{
    KisLemez lemez(192 << 10);
    if (!lemez.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    std::vector<Level> levelek;
    for (int i = 1; i <= 12; ++i)
        levelek.push_back(
            {QByteArray::number(i), "Subject: " + QByteArray::number(i) + "\r\n\r\n" + veletlen(10000, i)});
    const QString cel = lemez.ut("mentes.zip");
    Esemeny leallit;
    {
        Webmail w({{"INBOX", levelek}});
        ASSERT_EQ(futtat(w, cel, leallit).back().left(5), "kesz|");
    }
    const QByteArray elotte = fajl(cel);
    ASSERT_GT(elotte.size(), 100 << 10) << "the copy beside it must not fit";
    for (int i = 13; i <= 20; ++i)
        levelek.push_back(
            {QByteArray::number(i), "Subject: " + QByteArray::number(i) + "\r\n\r\n" + veletlen(10000, i)});
    Webmail w({{"INBOX", levelek}});
    UzenetSor q;
    biztonsagos([&] { munka_zip_folytat(w.k, cel, q, leallit, gyors()); }, q);
    const std::vector<QString> v = uzenetek(q);
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(v.back().startsWith("hiba|")) << v.back().toStdString();
    EXPECT_TRUE(v.back().contains(u("Nincs elég szabad hely a lemezen."))) << v.back().toStdString();
    EXPECT_EQ(fajl(cel), elotte);
    EXPECT_EQ(kulso_olvasok_hibai(cel, 12), QStringList());
    EXPECT_EQ(QDir(QFileInfo(cel).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mentes.zip"});
}

} // namespace

// The address book joins the archive after the last message, byte for byte and counted in the
// final text; a folder of the same name pushes it aside; a failed export leaves the messages'
// archive whole, says what is missing, and keeps the archive from the chosen name.
TEST(MunkaZip, Nevjegyek)
{
    const QByteArray vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kovács Éva\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Öveges Lőrinc\r\nEND:VCARD\r\n";
    const QByteArray m = "Subject: x\r\n\r\ntorzs";
    struct Eset {
        const char* mi;
        QByteArray mappa;
        int status;
        QByteArray tipus;
        QByteArray vcf_valasz;
        const char* bejegyzes; // empty: no entry for the contacts
        const char* ok;        // why the export failed; empty: it did not
    };
    const std::vector<Eset> esetek = {
        {"contacts", "INBOX", 200, "text/vcard; charset=UTF-8", vcf, "Névjegyek.vcf", ""},
        {"a folder of that name", "névjegyek.VCF", 200, "text/x-vcard", vcf, "Névjegyek (2).vcf", ""},
        {"server error", "INBOX", 502, "text/html", "<html>Bad gateway</html>", "",
         "a citromail 502 állapotkóddal válaszolt"},
        // The client here holds no credentials: the sign-in again cannot mend the session.
        {"session ended", "INBOX", 200, "text/html; charset=UTF-8", LOGIN_OLDAL, "",
         "a citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült"},
        {"page instead of the file", "INBOX", 200, "text/html; charset=UTF-8", "<html>Hiba</html>", "",
         "vCard-fájl helyett más jött (text/html)"},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{e.mappa, {{"1", m}}}});
        w.vcf = e.vcf_valasz;
        w.nevjegy_status = e.status;
        w.nevjegy_tipus = e.tipus;
        QTemporaryDir tmp;
        const QString cel = tmp.filePath("n.zip");
        Esemeny leallit;
        const std::vector<QString> v = futtat(w, cel, leallit);
        ASSERT_FALSE(v.empty());
        const QString bejegyzes = u(e.bejegyzes);
        const QString ut = *e.ok ? reszleges(tmp) : cel;
        if (*e.ok) {
            EXPECT_EQ(v.back(), hianyos_szoveg(0, true, 1, 0, ut, false, u(e.ok)));
            EXPECT_FALSE(QFile::exists(cel));
        } else {
            EXPECT_EQ(v.back(), "kesz|" + u("Kész! 1 levél és 2 névjegy mentve ide:\n") + cel);
        }
        const auto t = tartalom(ut);
        ASSERT_EQ(t.size(), bejegyzes.isEmpty() ? 1u : 2u);
        EXPECT_EQ(t[0].second, sha(m));
        if (!bejegyzes.isEmpty()) {
            EXPECT_EQ(t[1], std::make_pair(bejegyzes, sha(vcf)));
        }
        int kert = 0;
        for (const Keres& r : w.srv.keresek())
            kert += query_ertek(r, "_task") == "addressbook";
        EXPECT_EQ(kert, e.status == 200 ? 1 : 3);
    }
}

namespace {

// A stopped export continued after the webmail changed: the message that failed is fetched now,
// one deleted at the webmail stays in the archive, new mail gets the number of its place, with
// " (2)" where an entry already has that name, and nothing already in is fetched again. Complete
// now, the archive takes the chosen name.
TEST(MunkaZip, FolytatasAWebmailValtozasaUtan)
{
    const QByteArray X3 = "Subject: x\r\n\r\nharmadik", X2 = "Subject: x\r\n\r\nmasodik", X1 = "Subject: x\r\n\r\nelso",
                     X4 = "Subject: x\r\n\r\nnegyedik";
    Webmail w({{"INBOX", {{"3", X3}, {"2", {}, Level::Hibas}, {"1", X1}}}});
    QTemporaryDir tmp;
    const QString cel = tmp.filePath("mentes.zip");
    Esemeny leallit;
    futtat(w, cel, leallit);
    const QString ut = reszleges(tmp);
    ASSERT_FALSE(ut.isEmpty());
    const QByteArray elotte = fajl(ut);
    const qsizetype ep = qsizetype(zip_olvas(ut).vege); // its entries, before its directory
    ASSERT_GT(ep, 0);

    w.fiok[0].levelek = {{"4", X4}, {"2", X2}, {"1", X1}}; // 3 deleted, 4 arrived, 2 answers now
    const int korabbi_1 = letoltesek(w, "1");
    UzenetSor q;
    biztonsagos([&] { munka_zip_folytat(w.k, ut, q, leallit, gyors()); }, q);
    const std::vector<QString> kapott = uzenetek(q);
    ASSERT_FALSE(kapott.empty());
    EXPECT_TRUE(kapott.back().startsWith("kesz|")) << kapott.back().toStdString();
    EXPECT_EQ(letoltesek(w, "1"), korabbi_1) << "a message already in the archive was fetched again";
    EXPECT_FALSE(QFile::exists(ut));
    ASSERT_TRUE(QFile::exists(cel));
    EXPECT_EQ(fajl(cel).left(ep), elotte.left(ep)) << "bytes already in the archive changed";
    const std::vector<std::pair<QString, QByteArray>> vart = {
        {"Erkezettek/0001_nevtelen_x.eml", sha(X3)},
        {"Erkezettek/0003_nevtelen_x.eml", sha(X1)},
        {"Erkezettek/0004_nevtelen_x.eml", sha(X4)}, // arrived since: the next free number
        {"Erkezettek/0002_nevtelen_x.eml", sha(X2)},
    };
    EXPECT_EQ(tartalom(cel), vart);
    EXPECT_EQ(kulso_olvasok_hibai(cel, qint64(vart.size())), QStringList());
}

} // namespace
