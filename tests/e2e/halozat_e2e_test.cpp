// The program against its servers as a user far from them meets them, through the testbed's
// network relay: a webmail tens of milliseconds away, a connection that takes a second to be
// set up, a connection cut in the middle of an upload.
#include "fixtures/zip/zip_teszt.h"
#include "imap/imap_kapcsolat.h"
#include "atvitel/munka_gmail.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "webmail/citromail_kliens.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The two kinds of IMAP target behind their relays.
struct ImapCel {
    const char* relay;
    ImapTls tls;
    const char* elotag; // GMAIL_ or IMAP_ in the env file
};
const ImapCel celok[] = {{"gmail", ImapTls::Implicit, "GMAIL_"}, {"other", ImapTls::Starttls, "IMAP_"}};

QString kulcs(const ImapCel& c, const char* nev)
{
    return QLatin1String(c.elotag) + QLatin1String(nev);
}

// Every message of the seed manifest, as the digests of its bytes, sorted.
QStringList manifest_kivonatok(const QJsonObject& manifest)
{
    QStringList v;
    for (const QJsonValue& m : manifest.value("folders").toArray())
        for (const QJsonValue& l : m.toObject().value("messages").toArray())
            v << l.toObject().value("sha256").toString();
    v.sort();
    return v;
}

// Connected through the relay and signed in; each step asserted on the way.
std::unique_ptr<ImapKapcsolat> bejelentkezve(const Testbed& tb, const ImapCel& c)
{
    const quint16 port = c.tls == ImapTls::Implicit ? tb.gmail_relay_port() : tb.imap_relay_port();
    auto k = std::make_unique<ImapKapcsolat>(QStringLiteral("localhost"), port, tb[kulcs(c, "CA")], 20000, c.tls);
    k->kapcsolodj();
    EXPECT_EQ(k->udvozles().allapot, QByteArray("OK"));
    const ImapValasz v = k->parancs("LOGIN " + imap_idezett(tb[kulcs(c, "USER")].toUtf8()) + ' ' +
                                    imap_idezett(tb[kulcs(c, "PASS")].toUtf8()));
    EXPECT_TRUE(v.ok()) << v.szoveg.toStdString();
    return k;
}

// The messages of INBOX on the target, read past the relay.
int inbox_db(const Testbed& tb, const ImapCel& c)
{
    const QJsonObject d = c.tls == ImapTls::Implicit ? tb.gmail_dump() : tb.masik_dump();
    for (const QJsonValue& m : d.value("mailboxes").toArray())
        if (m.toObject().value("name").toString() == QLatin1String("INBOX"))
            return int(m.toObject().value("messages").toArray().size());
    return -1;
}

QByteArray level(int i)
{
    return QStringLiteral(
               "From: a@citromail.test\r\nSubject: Feltoltes %1\r\nMessage-ID: <halozat.%1@citromail.test>\r\n"
               "\r\nSzoveg %1.\r\n")
        .arg(i)
        .toUtf8();
}

} // namespace

// The Gmail stand-in reached through its relay, with a short pause before connecting again.
GmailBeallitas relay_gmail(const Testbed& tb)
{
    GmailBeallitas g;
    g.host = QStringLiteral("localhost");
    g.port = tb.gmail_relay_port();
    g.ca_fajl = tb["GMAIL_CA"];
    g.ujra_szunet_ms = 200;
    return g;
}

// Latency of 20 ms each way on every request: the login and the folder's list still come whole.
// The relay's refusal first shows that the client really goes through it.
TEST(HalozatE2e, WebmailTavolrol)
{
    VARKONDA_TESTBED_KELL(tb);
    tb.gazdag_fiok();
    KliensBeallitas b = tb.relay_kliens();
    b.szunet = [](int) {};
    {
        HalozatBeallitas h(tb, QStringLiteral("web"), {QStringLiteral("refuse")});
        CitromailKliens k(b);
        const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(uz.isEmpty());
    }
    HalozatBeallitas h(tb, QStringLiteral("web"), {QStringLiteral("delay-ms=20")});
    CitromailKliens k(b);
    const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
    ASSERT_TRUE(ok) << uz.toStdString();
    const QJsonArray inbox = manifest_mappa(tb.manifest(), QStringLiteral("INBOX")).value("messages").toArray();
    EXPECT_EQ(lista_olvas(k, QStringLiteral("INBOX")).size(), inbox.size());
}

// A connection whose TCP set-up takes a second (the SYN is answered only when sent again), and
// one that connects at once but stays silent for a second before the TLS handshake: both sign in.
TEST(HalozatE2e, LassuKapcsolatFelepitesUtanBelep)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    for (const char* lassu : {"setup-ms=1000", "hold-ms=1000"}) {
        for (const ImapCel& c : celok) {
            SCOPED_TRACE(std::string(c.relay) + " " + lassu);
            HalozatBeallitas h(tb, QLatin1String(c.relay), {QLatin1String(lassu)});
            try {
                auto k = bejelentkezve(tb, c);
                k->kijelentkezes();
            } catch (const ImapHiba& e) {
                ADD_FAILURE() << "no connection: " << e.what();
            }
        }
    }
}

// The connection drops as the third APPEND goes out: the first two are stored, the client learns
// of the loss at once as the server's closing, knows that the third message never went, and the
// server holds no trace of it.
TEST(HalozatE2e, FeltoltesKozbenMegszakad)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    for (const ImapCel& c : celok) {
        SCOPED_TRACE(c.relay);
        if (c.tls == ImapTls::Implicit)
            tb.gmail_urit();
        else
            tb.masik_urit();
        HalozatBeallitas h(tb, QLatin1String(c.relay), {QStringLiteral("cut-at=(?m)^\\S+ APPEND :3")});
        auto k = bejelentkezve(tb, c);
        for (int i = 1; i <= 2; ++i)
            EXPECT_TRUE(k->append("INBOX", "(\\Seen)", {}, level(i)).ok());
        try {
            k->append("INBOX", "(\\Seen)", {}, level(3));
            ADD_FAILURE() << "the third APPEND went through a cut connection";
        } catch (const ImapHiba& e) {
            EXPECT_TRUE(e.szerver_zarta()) << e.what();
            EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        }
        EXPECT_FALSE(k->literal_elment());
        EXPECT_FALSE(k->el());
        EXPECT_EQ(inbox_db(tb, c), 2);
    }
}

// Which APPEND the cut meets when a client uploads on several connections: counted per
// connection, each connection is cut at its own second one; counted over all of them (`total`),
// the run's second APPEND is cut, on whichever connection it goes, and that connection only: the
// others go on, and so does a connection made after the cut.
TEST(HalozatE2e, VagasKapcsolatonkentVagyOsszesen)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    struct Lepes {
        int kapcsolat; // 0 and 1 are open before the first upload, 2 is made when it is first used
        bool atmegy;
    };
    const struct {
        const char* nev;
        QStringList opciok;
        std::vector<Lepes> lepesek;
        int vart_db;
    } esetek[] = {
        {"per connection",
         {QStringLiteral("cut-at=(?m)^\\S+ APPEND :2")},
         {{0, true}, {1, true}, {0, false}, {1, false}, {2, true}},
         3},
        {"over all connections",
         {QStringLiteral("cut-at=(?m)^\\S+ APPEND :2"), QStringLiteral("total")},
         {{0, true}, {1, false}, {0, true}, {2, true}, {0, true}},
         4},
    };
    for (const ImapCel& c : celok)
        for (const auto& e : esetek) {
            SCOPED_TRACE(std::string(c.relay) + " " + e.nev);
            if (c.tls == ImapTls::Implicit)
                tb.gmail_urit();
            else
                tb.masik_urit();
            HalozatBeallitas h(tb, QLatin1String(c.relay), e.opciok);
            std::unique_ptr<ImapKapcsolat> k[3] = {bejelentkezve(tb, c), bejelentkezve(tb, c), nullptr};
            for (std::size_t i = 0; i < e.lepesek.size(); ++i) {
                const Lepes& l = e.lepesek[i];
                SCOPED_TRACE("upload " + std::to_string(i + 1));
                if (!k[l.kapcsolat])
                    k[l.kapcsolat] = bejelentkezve(tb, c);
                try {
                    const ImapValasz v = k[l.kapcsolat]->append("INBOX", "(\\Seen)", {}, level(int(i) + 1));
                    EXPECT_TRUE(l.atmegy) << "not cut: " << v.szoveg.toStdString();
                    EXPECT_TRUE(v.ok()) << v.szoveg.toStdString();
                } catch (const ImapHiba& hiba) {
                    EXPECT_FALSE(l.atmegy) << hiba.what();
                    EXPECT_TRUE(hiba.szerver_zarta()) << hiba.what();
                }
            }
            EXPECT_EQ(inbox_db(tb, c), e.vart_db);
        }
}

// The whole import over a network where every connection takes a second to set up and the
// run's fifth APPEND cuts the connection it goes out on, whichever of the connections side by
// side that is: the job connects again (through the same slow set-up), looks for the message
// whose upload was cut, and every message ends up in its label once, read and dated.
TEST(HalozatE2e, GmailImportUjrakapcsolodikLassuHalozaton)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    tb.gazdag_fiok();
    tb.gmail_urit();
    const std::vector<Forras> fs = forras_olvas(tb);
    qint64 ossz = 0;
    for (const Forras& f : fs)
        ossz += f.uidok.size();

    GmailBeallitas g = relay_gmail(tb);
    HalozatBeallitas h(tb, QStringLiteral("gmail"),
                       {QStringLiteral("setup-ms=1000"), QStringLiteral("delay-ms=20"),
                        QStringLiteral("cut-at=(?m)^\\S+ APPEND :5"), QStringLiteral("total")});
    auto k = tb.belepett();
    Esemeny leallit;
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
    const std::vector<Uzenet> u =
        munka_futtat([&](UzenetSor& q) { munka_gmail(*k, tb["GMAIL_USER"], tb["GMAIL_PASS"], q, leallit, g); });
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.back().fajta, Uzenet::Fajta::Kesz) << u.back().szoveg.toStdString();
    EXPECT_TRUE(u.back().szoveg.startsWith(QStringLiteral("Kész! %1 levél átmásolva").arg(ossz)))
        << u.back().szoveg.toStdString();
    // The cut happened, and was mended by one new connection.
    EXPECT_EQ(std::count_if(u.begin(), u.end(),
                            [](const Uzenet& x) {
                                return x.fajta == Uzenet::Fajta::Status &&
                                       x.szoveg.startsWith(QStringLiteral("Megszakadt a kapcsolat")) &&
                                       x.szoveg.endsWith(QStringLiteral("újracsatlakozás..."));
                            }),
              1);
    cel_ellenoriz(tb.gmail_dump(), fs, QStringLiteral("Citromail"), u'/', tol, ig);
}

// The webmail gone while an export maps the account: right after the sign-in (the folder
// settings page is the job's first request), or as the first list page after a folder's first
// is asked for (the folder page and the first pages have come). The relay refuses every new
// connection and drops those open, and it lets them through again once the job says that it
// waits. With the waits shrunk a hundredfold the export waits, goes on and ends "Kész" with
// every message of the account once, byte for byte.
TEST(HalozatE2e, TerkepezesKozbenElmegyAWebmail)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    tb.gazdag_fiok();
    const QStringList vart = manifest_kivonatok(tb.manifest());
    ASSERT_FALSE(vart.isEmpty());
    for (const bool elejen : {true, false}) {
        SCOPED_TRACE(elejen ? "gone before the folder page" : "gone while the lists are read");
        // The relay clear again however the case ends.
        struct Torol {
            const Testbed& tb;
            ~Torol() { tb.halozat_torol(QStringLiteral("web")); }
        } torol{tb};
        const QStringList el{QStringLiteral("refuse"), QStringLiteral("drop")};
        KliensBeallitas kb = tb.relay_kliens();
        std::atomic<bool> elment{false};
        // Only the lists ask for a page after the first, and only once the folder page has come.
        if (!elejen)
            kb.lista_oldal_elott = [&](const QString&, int oldal) {
                if (oldal >= 2 && !elment.exchange(true))
                    tb.halozat_beallit(QStringLiteral("web"), el);
            };
        CitromailKliens k(kb);
        const auto [ok, uz] = k.belepes(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
        ASSERT_TRUE(ok) << uz.toStdString();
        if (elejen) {
            tb.halozat_beallit(QStringLiteral("web"), el);
            elment = true;
        }
        QTemporaryDir tmp;
        const QString ut = tmp.filePath(QStringLiteral("mentes.zip"));
        ForrasBeallitas b;
        b.varakozas_skala(100);
        Esemeny leallit;
        int varakozasok = 0;
        const std::vector<Uzenet> u =
            munka_futtat([&](UzenetSor& q) { munka_zip(k, ut, q, leallit, b); },
                         [&](const Uzenet& x) {
                             if (x.fajta != Uzenet::Fajta::Status ||
                                 !x.szoveg.startsWith(QStringLiteral("Várakozás: a citromail nem érhető el (")))
                                 return;
                             // Back as the first wait is announced.
                             if (varakozasok++ == 0)
                                 tb.halozat_torol(QStringLiteral("web"));
                         });
        EXPECT_TRUE(elment.load()) << "the webmail never went";
        EXPECT_GE(varakozasok, 1);
        ASSERT_FALSE(u.empty());
        EXPECT_EQ(u.back().fajta, Uzenet::Fajta::Kesz) << sor(u.back()).toStdString();
        EXPECT_TRUE(u.back().szoveg.startsWith(QStringLiteral("Kész! %1 levél ").arg(vart.size())))
            << u.back().szoveg.toStdString();
        const QStringList s = sorok(u);
        EXPECT_EQ(s.count(sor(Uzenet::status(QStringLiteral("A citromail újra válaszol; a munka folytatódik.")))), 1);
        // Every folder, not only the subscribed ones.
        EXPECT_FALSE(std::any_of(s.begin(), s.end(), [](const QString& x) {
            return x.contains(QStringLiteral("nem adta meg a teljes mappalistát"));
        }));
        // The wait came during the mapping: before the first folder after it was mapped.
        const auto var =
            std::find_if(s.begin(), s.end(), [](const QString& x) { return x.contains(QStringLiteral("Várakozás")); });
        const auto utolso_mappa = std::find_if(
            s.rbegin(), s.rend(), [](const QString& x) { return x.contains(QStringLiteral("Mappa feltérképezve")); });
        ASSERT_NE(var, s.end());
        ASSERT_NE(utolso_mappa, s.rend());
        EXPECT_LT(var - s.begin(), s.rend() - utolso_mappa - 1);

        QString hiba;
        const std::optional<PythonOlvasat> o = python_olvas(ut, true, &hiba);
        ASSERT_TRUE(o) << hiba.toStdString();
        EXPECT_TRUE(o->testzip.isEmpty());
        QStringList kapott, nevek;
        for (const OlvasottBejegyzes& e : o->bejegyzesek) {
            nevek << e.nev;
            if (e.nev.endsWith(QStringLiteral(".eml")))
                kapott << QString::fromLatin1(e.sha256);
        }
        kapott.sort();
        EXPECT_EQ(kapott, vart);
        EXPECT_EQ(kulso_olvasok_hibai(ut, nevek.size(), nevek), QStringList());
    }
} // The Gmail stand-in gone in the middle of an import, as after a Wi-Fi drop: the relay drops the
// connections open and refuses new ones once five messages are in, and lets them through again
// once the job says that it waits. With the waits shrunk a hundredfold the import waits, comes
// back on a new connection, and every message ends up in its label once, read and dated.
TEST(HalozatE2e, GmailImportKivarjaAHalozatot)
{
    VARKONDA_TESTBED_KELL(tb);
    qt_alkalmazas();
    tb.gazdag_fiok();
    tb.gmail_urit();
    const std::vector<Forras> fs = forras_olvas(tb);
    qint64 ossz = 0;
    for (const Forras& f : fs)
        ossz += f.uidok.size();
    struct Torol {
        const Testbed& tb;
        ~Torol() { tb.halozat_torol(QStringLiteral("gmail")); }
    } torol{tb};

    GmailBeallitas g = relay_gmail(tb);
    g.forras.varakozas_skala(100);
    auto k = tb.belepett();
    Esemeny leallit;
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
    bool elment = false;
    int varakozasok = 0;
    const std::vector<Uzenet> u = munka_futtat(
        [&](UzenetSor& q) { munka_gmail(*k, tb["GMAIL_USER"], tb["GMAIL_PASS"], q, leallit, g); },
        [&](const Uzenet& x) {
            if (x.fajta == Uzenet::Fajta::Progress && x.szam >= 5 && !elment) {
                elment = true;
                tb.halozat_beallit(QStringLiteral("gmail"), {QStringLiteral("refuse"), QStringLiteral("drop")});
            }
            if (x.fajta == Uzenet::Fajta::Status &&
                x.szoveg.startsWith(QStringLiteral("Várakozás: a Gmail nem érhető el (")) && varakozasok++ == 0)
                tb.halozat_torol(QStringLiteral("gmail"));
        });
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;
    EXPECT_TRUE(elment);
    EXPECT_GE(varakozasok, 1);
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.back().fajta, Uzenet::Fajta::Kesz) << sor(u.back()).toStdString();
    EXPECT_TRUE(u.back().szoveg.startsWith(QStringLiteral("Kész! %1 levél átmásolva").arg(ossz)))
        << u.back().szoveg.toStdString();
    EXPECT_EQ(sorok(u).count(sor(Uzenet::status(QStringLiteral("A Gmail újra elérhető; az átmásolás folytatódik.")))),
              1);
    cel_ellenoriz(tb.gmail_dump(), fs, QStringLiteral("Citromail"), u'/', tol, ig);
}
