// Signing in at the provider's page instead of with a password, against the testbed's sign-in
// provider and the real Dovecots that check its tokens: the sign-in itself and each way it can
// fail, the SASL dialogue, imports whose tokens expire or are revoked on the way, and that no
// token is left anywhere a run writes.
#include "imap/imap_kapcsolat.h"
#include "atvitel/munka_gmail.h"
#include "imap/oauth.h"
#include "support/e2e_kozos.h"
#include "support/oauth_bongeszo.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

class OAuth : public TestbedTeszt {
protected:
    OAuth() : TestbedTeszt(ALAPHELYZET) {}
    void elokeszit() override
    {
        tb().parancs({QStringLiteral("oauth"), QStringLiteral("reset")});
        ob.ca_fajl = tb()["TESTBED_CA"];
    }

    OAuthSzolgaltato szolgaltato(bool google = true) const
    {
        OAuthSzolgaltato sz = google ? google_szolgaltato() : microsoft_szolgaltato();
        const QString elotag = tb()["OAUTH_BASE"] + (google ? QStringLiteral("google/") : QStringLiteral("microsoft/"));
        sz.auth_url = elotag + QStringLiteral("auth");
        sz.token_url = elotag + QStringLiteral("token");
        sz.kliens = tb()[google ? QStringLiteral("OAUTH_GOOGLE_CLIENT") : QStringLiteral("OAUTH_MS_CLIENT")];
        return sz;
    }

    // The sign-in on this thread; the browser's part, given the consent page's address, on a
    // thread of its own, as the user's browser runs beside the program. What the browser met
    // goes to bongeszo_hiba.
    std::shared_ptr<TokenForras> bejelentkezik(const std::function<void(const QString&)>& bongeszo, bool google = true,
                                               const Megszakito& m = {})
    {
        std::thread t;
        const QString fiok = google ? tb()["GMAIL_USER"] : tb()["IMAP_USER"];
        auto vege = [&] {
            if (t.joinable())
                t.join();
        };
        try {
            auto r = oauth_bejelentkezes(
                szolgaltato(google), fiok,
                [&](const QString& url) {
                    t = std::thread([this, url, bongeszo] {
                        try {
                            bongeszo(url);
                        } catch (const std::exception& e) {
                            bongeszo_hiba = QString::fromUtf8(e.what());
                        }
                    });
                },
                m, ob);
            vege();
            return r;
        } catch (...) {
            vege();
            throw;
        }
    }
    std::function<void(const QString&)> enged() const
    {
        return [ca = ob.ca_fajl](const QString& url) { oauth_bongeszo(url, ca, true); };
    }

    QJsonObject stats(const QString& fiok) const
    {
        return QJsonDocument::fromJson(tb().parancs({QStringLiteral("oauth"), QStringLiteral("stats")}))
            .object()
            .value(fiok)
            .toObject();
    }
    void oauth(const QString& mit, const QJsonObject& o) const
    {
        tb().parancs(
            {QStringLiteral("oauth"), mit, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))});
    }

    OAuthBeallitas ob;
    QString bongeszo_hiba;
};

QString hiba_szovege(const std::function<void()>& f)
{
    try {
        f();
    } catch (const OAuthHiba& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no failure)");
}

// Consent, code, exchange, for both providers: the browser is told in Hungarian that it may go,
// and the refresh token buys fresh access tokens.
TEST_F(OAuth, BejelentkezesMindketSzolgaltatonal)
{
    for (const bool google : {true, false}) {
        SCOPED_TRACE(google ? "google" : "microsoft");
        QByteArray oldal;
        auto t = bejelentkezik(
            [&](const QString& url) {
                const QString vissza = oauth_dontes(url, ob.ca_fajl, true);
                // A browser asks for the icon too; the listener waits on for the answer.
                QUrl ikon(vissza);
                ikon.setPath(QStringLiteral("/favicon.ico"));
                ikon.setQuery(QString());
                EXPECT_EQ(bongeszo_keres(ikon.toString(), {}).status, 404);
                const BongeszoValasz v = bongeszo_keres(vissza, {});
                EXPECT_EQ(v.status, 200);
                oldal = v.test;
            },
            google);
        ASSERT_TRUE(t);
        EXPECT_TRUE(bongeszo_hiba.isEmpty()) << bongeszo_hiba.toStdString();
        EXPECT_TRUE(QString::fromUtf8(oldal).contains(
            QStringLiteral("Bezárhatod ezt a lapot, és visszatérhetsz a Varkondába.")))
            << oldal.toStdString();
        const QString fiok = google ? tb()["GMAIL_USER"] : tb()["IMAP_USER"];
        EXPECT_EQ(stats(fiok).value("exchanges").toInt(), 1);
        EXPECT_EQ(t->frissitesek(), 0);
        // A fresh token on demand, from the refresh token.
        EXPECT_FALSE(t->hozzaferes(true).isEmpty());
        EXPECT_EQ(t->frissitesek(), 1);
        EXPECT_EQ(stats(fiok).value("refreshes").toInt(), 1);
    }
}

// Each way the sign-in fails ends with a text for the user, and no token is handed out.
TEST_F(OAuth, BejelentkezesHibai)
{
    // The redirect of an earlier sign-in, kept to be played back.
    QString regi;
    bejelentkezik([&](const QString& url) {
        regi = oauth_dontes(url, ob.ca_fajl, true);
        bongeszo_keres(regi, {});
    });
    ASSERT_FALSE(regi.isEmpty());
    const int cserek = stats(tb()["GMAIL_USER"]).value("exchanges").toInt();

    auto csere = [](QString url, const QString& kulcs, const QString& ertek) {
        QUrl u(url);
        QUrlQuery q(u);
        q.removeQueryItem(kulcs);
        q.addQueryItem(kulcs, ertek);
        u.setQuery(q);
        return u.toString();
    };
    const struct {
        const char* nev;
        std::function<void(const QString&)> bongeszo;
        QString vart;
    } esetek[] = {
        {"refused", [&](const QString& url) { oauth_bongeszo(url, ob.ca_fajl, false); },
         QStringLiteral("A Google-fiók oldalán nem engedélyezted a hozzáférést, így a program nem fér hozzá a "
                        "postafiókhoz. Ha mégis szeretnéd, jelentkezz be újra, és engedélyezd.")},
        {"code refused by the exchange",
         [&](const QString& url) {
             bongeszo_keres(csere(oauth_dontes(url, ob.ca_fajl, true), QStringLiteral("code"), QStringLiteral("rossz")),
                            {});
         },
         QStringLiteral("A Google nem fogadta el a bejelentkezést (a visszakapott kód érvénytelen vagy már "
                        "felhasznált). Próbáld újra a bejelentkezést.")},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.nev);
        EXPECT_EQ(hiba_szovege([&] { bejelentkezik(e.bongeszo); }), e.vart);
    }

    // The listener's port taken by another program.
    QTcpServer foglalo;
    ASSERT_TRUE(foglalo.listen(QHostAddress::LocalHost, 0));
    ob.port = foglalo.serverPort();
    bool megnyitva = false;
    const QString szoveg = hiba_szovege([&] { bejelentkezik([&](const QString&) { megnyitva = true; }); });
    EXPECT_TRUE(szoveg.startsWith(
        QStringLiteral("A bejelentkezéshez a program nem tudott figyelni a gépen (127.0.0.1:%1): ").arg(ob.port)))
        << szoveg.toStdString();
    EXPECT_FALSE(megnyitva);

    EXPECT_EQ(stats(tb()["GMAIL_USER"]).value("exchanges").toInt(), cserek);
}

// An answer that is not this sign-in's (another state, or an earlier sign-in's answer played
// back) is told off like a stray request, and the listener waits on: the right answer after it
// signs in, and the earlier code is never exchanged.
TEST_F(OAuth, IdegenValaszUtanAJoBeleptet)
{
    QString regi;
    bejelentkezik([&](const QString& url) {
        regi = oauth_dontes(url, ob.ca_fajl, true);
        bongeszo_keres(regi, {});
    });
    ASSERT_FALSE(regi.isEmpty());
    const struct {
        const char* nev;
        std::function<QString(const QString&)> idegen; // the stray answer, from the right one
    } esetek[] = {
        {"wrong state",
         [](const QString& jo) {
             QUrl u(jo);
             QUrlQuery q(u);
             q.removeQueryItem(QStringLiteral("state"));
             q.addQueryItem(QStringLiteral("state"), QStringLiteral("x"));
             u.setQuery(q);
             return u.toString();
         }},
        {"wrong state with an error",
         [](const QString& jo) {
             QUrl u(jo);
             u.setQuery(QStringLiteral("error=access_denied&state=x"));
             return u.toString();
         }},
        {"replayed answer",
         [&](const QString& jo) {
             QUrl u(regi);
             u.setPort(QUrl(jo).port());
             return u.toString();
         }},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.nev);
        const int cserek = stats(tb()["GMAIL_USER"]).value("exchanges").toInt();
        int idegen_status = 0, jo_status = 0;
        QByteArray idegen_oldal;
        auto t = bejelentkezik([&](const QString& url) {
            const QString jo = oauth_dontes(url, ob.ca_fajl, true);
            const BongeszoValasz v = bongeszo_keres(e.idegen(jo), {});
            idegen_status = v.status;
            idegen_oldal = v.test;
            jo_status = bongeszo_keres(jo, {}).status;
        });
        ASSERT_TRUE(t);
        EXPECT_TRUE(bongeszo_hiba.isEmpty()) << bongeszo_hiba.toStdString();
        EXPECT_EQ(idegen_status, 404);
        EXPECT_TRUE(QString::fromUtf8(idegen_oldal)
                        .contains(QStringLiteral("Ez a válasz nem ehhez a bejelentkezéshez tartozik")))
            << idegen_oldal.toStdString();
        EXPECT_EQ(jo_status, 200);
        EXPECT_EQ(stats(tb()["GMAIL_USER"]).value("exchanges").toInt(), cserek + 1);
        EXPECT_FALSE(t->hozzaferes(false).isEmpty());
    }
}

// A browser that never comes back: the abort ends the wait, whether the browser said nothing
// at all or opened a connection and went silent.
TEST_F(OAuth, MegszakitasBongeszoreVarva)
{
    for (const bool nemamegnyit : {false, true}) {
        SCOPED_TRACE(nemamegnyit ? "silent connection" : "nothing");
        std::atomic<bool> leallit{false};
        bool megszakitva = false;
        try {
            bejelentkezik(
                [&](const QString& url) {
                    if (nemamegnyit) {
                        // Connects to the listener and says nothing.
                        QTcpSocket s;
                        const QUrl u(oauth_dontes(url, ob.ca_fajl, true));
                        s.connectToHost(QHostAddress::LocalHost, quint16(u.port()));
                        s.waitForConnected(5000);
                        leallit = true;
                        s.waitForDisconnected(30000);
                    } else {
                        leallit = true;
                    }
                },
                true, [&] { return leallit.load(); });
        } catch (const Megszakitva&) {
            megszakitva = true;
        }
        EXPECT_TRUE(megszakitva);
    }
}

// The SASL dialogue with a real server: a refused token's challenge answered as each mechanism
// wants it (else the server would wait, or read the answer as a command), the refusal kept, and
// the connection still in step for a token that works; with and without the initial response
// on the command line.
TEST_F(OAuth, SaslHibaValaszEsUjraProba)
{
    auto t = bejelentkezik(enged());
    const QByteArray jo = t->hozzaferes(false);
    const QString fiok = tb()["GMAIL_USER"];
    for (const bool bearer : {true, false})
        for (const bool ir : {true, false}) {
            SCOPED_TRACE(std::string(bearer ? "OAUTHBEARER" : "XOAUTH2") + (ir ? " SASL-IR" : ""));
            ImapKapcsolat k(tb()["GMAIL_HOST"], quint16(tb()["GMAIL_PORT"].toUInt()), tb()["GMAIL_CA"], 20000);
            k.kapcsolodj();
            ASSERT_TRUE(k.udvozles().ok());
            auto probal = [&](const QByteArray& token) {
                return bearer ? k.hitelesit("OAUTHBEARER", oauthbearer_valasz(fiok, token), ir, "\x01")
                              : k.hitelesit("XOAUTH2", xoauth2_valasz(fiok, token), ir, {});
            };
            const ImapValasz rossz = probal("nem-igazi-token");
            EXPECT_EQ(rossz.allapot, "NO");
            EXPECT_TRUE(rossz.szoveg.startsWith(QStringLiteral("[AUTHENTICATIONFAILED]")))
                << rossz.szoveg.toStdString();
            const QJsonObject kihivas = QJsonDocument::fromJson(k.sasl_hiba()).object();
            EXPECT_FALSE(kihivas.value("status").toString().isEmpty()) << k.sasl_hiba().toStdString();
            const ImapValasz v = probal(jo);
            EXPECT_TRUE(v.ok()) << v.szoveg.toStdString();
            EXPECT_TRUE(k.sasl_hiba().isEmpty());
            EXPECT_TRUE(k.parancs("NOOP").ok());
            k.kijelentkezes();
        }
}

// A token the mail server refuses: one more go with a fresh token, and then the user's words for
// what happened: access withdrawn at the provider (sign in again), or consent given with another
// account than the address typed (what the server said, and which account it must be).
TEST_F(OAuth, ElutasitottTokenSzovege)
{
    const QString fiok = tb()["GMAIL_USER"];
    const struct {
        const char* nev;
        QString masik_fiok; // the account the consent page was answered with
        bool visszavon;
        QString vart;
        int frissites;
    } esetek[] = {
        {"revoked",
         {},
         true,
         QStringLiteral("A Google bejelentkezése lejárt vagy visszavonták, ezért a program nem fér hozzá tovább a "
                        "postafiókhoz. Jelentkezz be újra a Google-fiókkal."),
         0},
        {"another account", QStringLiteral("masik.fiok@gmail.test"), false,
         QStringLiteral("A Gmail nem fogadta el a Google-fiókkal való bejelentkezést ([AUTHENTICATIONFAILED] "
                        "Authentication failed., invalid_token).\n\nJelentkezz be újra a Google-fiókkal, és ügyelj "
                        "rá, hogy ugyanazzal a fiókkal lépj be, amelynek a címét megadtad (%1).")
             .arg(fiok),
         1},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.nev);
        auto t = bejelentkezik([&](const QString& url) { oauth_bongeszo(url, ob.ca_fajl, true, e.masik_fiok); });
        if (e.visszavon)
            oauth(QStringLiteral("revoke"), {{"user", fiok}});
        GmailBeallitas g = beallitas;
        g.token = t;
        Esemeny leallit;
        const std::optional<BelepesHiba> h = imap_belepes_proba(g.imap(), fiok, QString(), leallit);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->szoveg, e.vart);
        // A refused token asks for a new sign-in at the provider, not for a password.
        EXPECT_FALSE(h->elutasitva);
        EXPECT_EQ(t->frissitesek(), e.frissites);
    }
}

// Tokens that live a few seconds, and a connection cut in the middle of the import: the reconnect
// signs in with a fresh token, never with one that has run out, and every message arrives once.
// The other provider takes its uploads the same way.
TEST_F(OAuth, RovidTokenekkelAzImportVegigmegy)
{
    tb().gazdag_fiok();
    for (const bool google : {true, false}) {
        SCOPED_TRACE(google ? "gmail" : "other");
        const QString fiok = google ? tb()["GMAIL_USER"] : tb()["IMAP_USER"];
        tb().parancs({QStringLiteral("oauth"), QStringLiteral("reset")});
        oauth(QStringLiteral("lifetime"), {{"user", fiok}, {"seconds", 3}});
        google ? tb().gmail_urit() : tb().masik_urit();
        auto t = bejelentkezik(enged(), google);
        // The 60th upload of the run is cut, on whichever of the connections side by side it
        // goes (counted over all of them: each alone might never reach 60 of the 97), and only
        // that one. The reconnect waits 3.5 s after the cut, which came after the sign-in, so the
        // first token (3 s) has run out by then whatever the machine's speed.
        HalozatBeallitas h(tb(), google ? QStringLiteral("gmail") : QStringLiteral("other"),
                           {QStringLiteral("cut-at=(?m)^\\S+ APPEND :60"), QStringLiteral("total")});
        auto k = tb().belepett();
        Esemeny leallit;
        const qint64 tol = QDateTime::currentSecsSinceEpoch() - 1;
        const std::vector<Uzenet> uz = munka_futtat([&](UzenetSor& q) {
            if (google) {
                GmailBeallitas g = beallitas;
                g.port = tb().gmail_relay_port();
                g.ujra_szunet_ms = 3500;
                g.token = t;
                munka_gmail(*k, fiok, QString(), q, leallit, g);
            } else {
                ImapCelBeallitas c;
                c.host = tb()["IMAP_HOST"];
                c.port = tb().imap_relay_port();
                c.tls = ImapTls::Starttls;
                c.ca_fajl = tb()["IMAP_CA"];
                c.ujra_szunet_ms = 3500;
                c.token = t;
                munka_imap(*k, fiok, QString(), q, leallit, c);
            }
        });
        ASSERT_FALSE(uz.empty());
        const QStringList s = sorok(uz);
        EXPECT_EQ(uz.back().fajta, Uzenet::Fajta::Kesz) << s.join('\n').toStdString();
        EXPECT_TRUE(s.join('\n').contains(QStringLiteral("újracsatlakozás"))) << s.join('\n').toStdString();
        EXPECT_GE(t->frissitesek(), 1);
        const QJsonObject st = stats(fiok);
        EXPECT_GE(st.value("refreshes").toInt(), 1);
        EXPECT_EQ(st.value("introspect_inactive").toInt(), 0) << "a sign-in with a token that had run out";
        const std::vector<Forras> fs = forras_olvas(tb());
        cel_ellenoriz(google ? tb().gmail_dump() : tb().masik_dump(), fs,
                      google ? QStringLiteral("Citromail") : QStringLiteral("INBOX.Citromail"), google ? u'/' : u'.',
                      tol, QDateTime::currentSecsSinceEpoch() + 1);
    }
}

// The user withdraws the program's access in the middle of an import: the run stops at the
// next new connection with a text that says to sign in again and how many messages are known to
// be there; those are there indeed, and the run after a new sign-in copies only the rest.
TEST_F(OAuth, VisszavontHozzaferesMegallitjaAzImportot)
{
    tb().gazdag_fiok();
    tb().gmail_urit();
    const QString fiok = tb()["GMAIL_USER"];
    auto k = tb().belepett();
    auto futtat = [&](std::shared_ptr<TokenForras> t) {
        Esemeny leallit;
        GmailBeallitas g = beallitas;
        g.port = tb().gmail_relay_port();
        g.ujra_szunet_ms = 100;
        g.token = t;
        return sorok(munka_futtat([&](UzenetSor& q) { munka_gmail(*k, fiok, QString(), q, leallit, g); }));
    };
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 1;
    auto t = bejelentkezik(enged());
    // Revoked once signed in: the connections open go on; a new one needs a fresh token.
    oauth(QStringLiteral("revoke"), {{"user", fiok}, {"keep_access", true}});
    QStringList elso;
    {
        // The 20th upload of the run, on whichever connection it goes.
        HalozatBeallitas h(tb(), QStringLiteral("gmail"),
                           {QStringLiteral("cut-at=(?m)^\\S+ APPEND :20"), QStringLiteral("total")});
        elso = futtat(t);
    }
    ASSERT_FALSE(elso.isEmpty());
    static const QRegularExpression vart(QStringLiteral(
        "^hiba \\| 0 \\| Az átmásolás megállt; eddig ([0-9]+) levél van a Gmailben\\.\\n\\nA Google bejelentkezése "
        "lejárt vagy visszavonták, ezért a program nem fér hozzá tovább a postafiókhoz\\. Jelentkezz be újra a "
        "Google-fiókkal\\. Aztán indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja\\.$"));
    const QRegularExpressionMatch m = vart.match(elso.last());
    ASSERT_TRUE(m.hasMatch()) << elso.join('\n').toStdString();
    const qint64 bent = m.captured(1).toLongLong();
    qint64 gmailben = 0;
    for (const QJsonValue& f : tb().gmail_dump().value("mailboxes").toArray())
        gmailben += f.toObject().value("messages").toArray().size();
    // Uploads whose answer the cut took are there too, uncounted; none more than were in flight.
    EXPECT_GE(gmailben, bent);
    EXPECT_LE(gmailben, bent + 8);
    EXPECT_GT(bent, 0);

    // Signed in anew: the rest, and only the rest.
    const QStringList masodik = futtat(bejelentkezik(enged()));
    ASSERT_FALSE(masodik.isEmpty());
    EXPECT_TRUE(masodik.last().startsWith(QStringLiteral("kesz | 0 | Kész! ")) &&
                masodik.last().contains(QStringLiteral(", %1 levél már ott volt.").arg(gmailben)))
        << masodik.last().toStdString();
    cel_ellenoriz(tb().gmail_dump(), forras_olvas(tb()), QStringLiteral("Citromail"), u'/', tol,
                  QDateTime::currentSecsSinceEpoch() + 1);
}

#ifdef VARKONDA_BENCH_MUNKA
// The headless driver signs in through the consent page and copies everything; no code or
// token it was given shows up in what it printed, in the files it wrote, or in any log of
// the testbed.
TEST_F(OAuth, FejnelkuliFutasNemHagyTokent)
{
    tb().gazdag_fiok();
    tb().gmail_urit();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(mappa.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), mappa.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), mappa.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), mappa.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), mappa.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("TMPDIR"), mappa.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKONDA_BENCH_MUNKA),
            {QStringLiteral("gmail"), QStringLiteral("--env"), qEnvironmentVariable("VARKONDA_TESTBED"),
             QStringLiteral("--oauth"), QStringLiteral("--progress")});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QByteArray kimenet = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << kimenet.toStdString();
    EXPECT_TRUE(kimenet.contains("vegso=kesz")) << kimenet.toStdString();

    const QJsonArray kiadott =
        QJsonDocument::fromJson(tb().parancs({QStringLiteral("oauth"), QStringLiteral("issued")})).array();
    ASSERT_GE(kiadott.size(), 3); // the code, the access token, the refresh token
    QList<QPair<QString, QByteArray>> helyek{{QStringLiteral("output"), kimenet}};
    for (const QString& gyoker : {mappa.path(), tb()["TESTBED_LOGS"]}) {
        QDirIterator it(gyoker, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                helyek.append({f.fileName(), f.readAll()});
        }
    }
    for (const QJsonValue& v : kiadott) {
        const QByteArray titok = v.toString().toUtf8();
        ASSERT_GE(titok.size(), 20);
        for (const auto& [nev, tartalom] : helyek) {
            EXPECT_FALSE(tartalom.contains(titok)) << nev.toStdString();
        }
    }
}
#endif

} // namespace
