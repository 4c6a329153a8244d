// The sign-in at the provider's page in the real window against the testbed: the Gmail screen's
// Google account, the other mailbox's Outlook.com choice. The browser (a stand-in that posts the
// consent form) allows, refuses, or never comes back and the user presses "Mégse"; an allowed
// sign-in runs the real import.
#include "ablak_kozos.h"
#include "e2e/e2e_kozos.h"
#include "support/oauth_bongeszo.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Nem_nyilik: no browser can be started; the user opens the address in one by hand.
enum class Bongeszo { Enged, Elutasit, Nem_jon_vissza, Nem_nyilik };

class OAuthAblak : public AblakAlap {
protected:
    void SetUp() override
    {
        AblakAlap::SetUp();
        if (!tb_)
            return;
        tb().parancs({QStringLiteral("oauth"), QStringLiteral("reset")});
    }
    void TearDown() override
    {
        AblakAlap::TearDown();
        for (std::thread& t : szalak)
            t.join();
    }
    void beallit(AppBeallitas& b) override
    {
        b.google.auth_url = tb()["OAUTH_BASE"] + QStringLiteral("google/auth");
        b.google.token_url = tb()["OAUTH_BASE"] + QStringLiteral("google/token");
        b.google.kliens = tb()["OAUTH_GOOGLE_CLIENT"];
        b.microsoft.auth_url = tb()["OAUTH_BASE"] + QStringLiteral("microsoft/auth");
        b.microsoft.token_url = tb()["OAUTH_BASE"] + QStringLiteral("microsoft/token");
        b.microsoft.kliens = tb()["OAUTH_MS_CLIENT"];
        b.oauth.ca_fajl = tb()["TESTBED_CA"];
        b.imap.ca_fajl = tb()["IMAP_CA"];
        // Gmail through its relay, so that a test can cut the connection under the import.
        b.gmail.port = tb().gmail_relay_port();
        b.gmail.ujra_szunet_ms = 3500;
        b.imap.ujra_szunet_ms = 3500;
        // The window opens the consent page; the user's browser answers it beside the program.
        b.bongeszo = [this](const QUrl& url) {
            std::lock_guard l(mx);
            megnyitott << url.toString(QUrl::FullyEncoded);
            if (bongeszo == Bongeszo::Nem_jon_vissza)
                return true;
            if (bongeszo == Bongeszo::Nem_nyilik)
                return false;
            szalak.emplace_back([url, ca = tb()["TESTBED_CA"], enged = bongeszo == Bongeszo::Enged] {
                try {
                    oauth_bongeszo(url.toString(QUrl::FullyEncoded), ca, enged);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
            return true;
        };
    }

    void gmail_kepernyo()
    {
        ASSERT_TRUE(belep());
        gomb("b_gmail")->click();
        ASSERT_TRUE(varj([&] { return gomb("b_google") != nullptr; }, 5000)) << "no Google sign-in on the Gmail screen";
        elem<QLineEdit>(app.get(), "e_gmail")->setText(tb()["GMAIL_USER"]);
    }
    QStringList megnyitottak()
    {
        std::lock_guard l(mx);
        return megnyitott;
    }

    // Access tokens that last 3 s, and the run's 70th upload cut, on whichever of the connections
    // side by side it goes (the relay counts over all of them; each alone might never reach
    // 70), 20 ms away each way. The reconnect waits 3.5 s after the cut, which came after the
    // sign-in, so the first token has run out by then whatever the machine's speed, and the
    // connection made again must sign in with a fresh one. The sign-in the other mailbox's
    // screen makes to test sends no APPEND, and the cut comes once.
    std::unique_ptr<HalozatBeallitas> rovid_tokenek(const QString& fiok, const QString& relay)
    {
        tb().parancs({QStringLiteral("oauth"), QStringLiteral("lifetime"),
                      QString::fromUtf8(
                          QJsonDocument(QJsonObject{{"user", fiok}, {"seconds", 3}}).toJson(QJsonDocument::Compact))});
        return std::make_unique<HalozatBeallitas>(tb(), relay,
                                                  QStringList{QStringLiteral("delay-ms=20"),
                                                              QStringLiteral("cut-at=(?m)^\\S+ APPEND :70"),
                                                              QStringLiteral("total")});
    }
    // The provider's view: fresh tokens were bought, and no sign-in came with one that had run out.
    void frissitve(const QString& fiok)
    {
        const QJsonObject st = QJsonDocument::fromJson(tb().parancs({QStringLiteral("oauth"), QStringLiteral("stats")}))
                                   .object()
                                   .value(fiok)
                                   .toObject();
        EXPECT_GE(st.value("refreshes").toInt(), 1) << naplo_szoveg().toStdString();
        EXPECT_EQ(st.value("introspect_inactive").toInt(), 0) << "a sign-in with a token that had run out";
        EXPECT_TRUE(naplo_szoveg().contains(QStringLiteral("újracsatlakozás"))) << naplo_szoveg().toStdString();
    }

    std::mutex mx;
    Bongeszo bongeszo = Bongeszo::Enged;
    QStringList megnyitott;
    std::vector<std::thread> szalak;
};

TEST_F(OAuthAblak, GoogleFiokkalAtmasolMindent)
{
    if (!tb_)
        return;
    tb().gmail_urit();
    const std::vector<Forras> forras = forras_olvas(tb());
    const auto halozat = rovid_tokenek(tb()["GMAIL_USER"], QStringLiteral("gmail"));
    gmail_kepernyo();
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 1;
    gomb("b_google")->click();
    ASSERT_TRUE(mappak_inditasa(app.get()));
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));
    EXPECT_EQ(megnyitottak().size(), 1);
    EXPECT_TRUE(megnyitottak().value(0).startsWith(tb()["OAUTH_BASE"] + QStringLiteral("google/auth?")));
    qint64 ossz = 0;
    for (const ListazottMappa& l : listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]))
        ossz += l.uidok.size();
    EXPECT_TRUE(
        naplo_szoveg().contains(QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(ossz)))
        << naplo_szoveg().toStdString();
    ASSERT_EQ(dobozok.size(), 1u);
    EXPECT_FALSE(dobozok[0].hiba);
    frissitve(tb()["GMAIL_USER"]);
    // Every message under its label, read and dated, once.
    cel_ellenoriz(tb().gmail_dump(), forras, QStringLiteral("Citromail"), u'/', tol,
                  QDateTime::currentSecsSinceEpoch() + 60);
}

// Outlook.com chosen on the other mailbox's screen: no password asked, Microsoft's page in the
// browser, and the copy into the mailbox that takes its token.
TEST_F(OAuthAblak, OutlookKivalasztvaMicrosoftFiokkal)
{
    if (!tb_)
        return;
    tb().masik_urit();
    const std::vector<Forras> forras = forras_olvas(tb());
    const auto halozat = rovid_tokenek(tb()["IMAP_USER"], QStringLiteral("other"));
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 1;
    ASSERT_TRUE(belep());
    gomb("b_imap")->click();
    auto* valaszto = elem<QComboBox>(app.get(), "imap_szolgaltato");
    ASSERT_TRUE(valaszto);
    EXPECT_EQ(valaszto->currentText(), QStringLiteral("Egyéb"));
    valaszto->setCurrentIndex(valaszto->findText(QStringLiteral("Outlook.com / Hotmail / Live")));
    EXPECT_EQ(elem<QLineEdit>(app.get(), "e_imap_host")->text(), QStringLiteral("outlook.office365.com"));
    EXPECT_EQ(elem<QLineEdit>(app.get(), "e_imap_port")->text(), QStringLiteral("993"));
    EXPECT_FALSE(elem<QLineEdit>(app.get(), "e_imap_jelszo")->isVisible());
    EXPECT_EQ(gomb("b_indit")->text(), QStringLiteral("Bejelentkezés Microsoft-fiókkal  →"));
    // The testbed's server in place of Microsoft's.
    elem<QLineEdit>(app.get(), "e_imap_host")->setText(tb()["IMAP_HOST"]);
    elem<QComboBox>(app.get(), "imap_tls")->setCurrentIndex(1);
    elem<QLineEdit>(app.get(), "e_imap_port")->setText(QString::number(tb().imap_relay_port()));
    elem<QLineEdit>(app.get(), "e_imap_user")->setText(tb()["IMAP_USER"]);
    gomb("b_indit")->click();
    ASSERT_TRUE(varj([&] { return gomb("b_megszakit") != nullptr; }, 60000))
        << "the copy did not start: " << szoveg("allapot3").toStdString();
    ASSERT_TRUE(mappak_inditasa(app.get())) << naplo_szoveg().toStdString();
    EXPECT_EQ(varj_vegere(), QStringLiteral("Bezárás"));
    EXPECT_TRUE(megnyitottak().value(0).startsWith(tb()["OAUTH_BASE"] + QStringLiteral("microsoft/auth?")));
    qint64 ossz = 0;
    for (const ListazottMappa& l : listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]))
        ossz += l.uidok.size();
    EXPECT_TRUE(naplo_szoveg().contains(
        QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá.").arg(ossz)))
        << naplo_szoveg().toStdString();
    frissitve(tb()["IMAP_USER"]);
    cel_ellenoriz(tb().masik_dump(), forras, QStringLiteral("INBOX.Citromail"), u'.', tol,
                  QDateTime::currentSecsSinceEpoch() + 60);
}

// No browser could be started: the screen says so and shows the address with "Másolás"; the
// sign-in waits on, and the address copied and opened by hand signs in and starts the import.
TEST_F(OAuthAblak, NemNyiloBongeszoMellettACimmelBelep)
{
    if (!tb_)
        return;
    gmail_kepernyo();
    bongeszo = Bongeszo::Nem_nyilik;
    gomb("b_google")->click();
    ASSERT_TRUE(varj([&] { return elem<QFrame>(app.get(), "cim_masolo")->isVisible(); }, 10000))
        << szoveg("google_allapot").toStdString();
    EXPECT_EQ(szoveg("google_allapot"),
              QStringLiteral("A program a Google bejelentkezésére vár: nyisd meg a lenti címet a böngésződben, "
                             "jelentkezz be, és engedélyezd a hozzáférést."));
    EXPECT_TRUE(gomb("b_megse")->isVisible());
    const QString cim = elem<QLineEdit>(app.get(), "e_cim")->text();
    EXPECT_EQ(cim, megnyitottak().value(0));
    EXPECT_TRUE(cim.startsWith(tb()["OAUTH_BASE"] + QStringLiteral("google/auth?"))) << cim.toStdString();
    gomb("b_masolas")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), cim);
    EXPECT_EQ(gomb("b_masolas")->text(), QStringLiteral("Másolva ✓"));
    // The user's own browser, with the address from the clipboard.
    szalak.emplace_back([url = QGuiApplication::clipboard()->text(), ca = tb()["TESTBED_CA"]] {
        try {
            oauth_bongeszo(url, ca, true);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    ASSERT_TRUE(varj([&] { return gomb("b_megszakit") != nullptr; }, 60000))
        << "the import did not start: " << szoveg("google_allapot").toStdString();
    gomb("b_megszakit")->click();
    varj_vegere();
}

// A sign-in that does not end in consent leaves the screen as it was, with the reason, and
// starts no job; "Mégse" ends the wait for a browser that never comes back.
TEST_F(OAuthAblak, BejelentkezesNelkulMaradAKepernyo)
{
    if (!tb_)
        return;
    gmail_kepernyo();
    const struct {
        Bongeszo b;
        bool megse;
        QString vart;
    } esetek[] = {
        {Bongeszo::Elutasit, false,
         QStringLiteral("A Google-fiók oldalán nem engedélyezted a hozzáférést, így a program nem fér hozzá a "
                        "postafiókhoz. Ha mégis szeretnéd, jelentkezz be újra, és engedélyezd.")},
        {Bongeszo::Nem_jon_vissza, true, QStringLiteral("A bejelentkezés megszakítva.")},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.vart.toStdString());
        {
            std::lock_guard l(mx);
            bongeszo = e.b;
        }
        const auto elotte = megnyitottak().size();
        gomb("b_google")->click();
        ASSERT_TRUE(varj([&] { return megnyitottak().size() == elotte + 1; }, 10000));
        if (e.megse) {
            ASSERT_TRUE(gomb("b_megse")->isVisible());
            EXPECT_FALSE(gomb("b_google")->isEnabled());
            gomb("b_megse")->click();
        }
        EXPECT_TRUE(varj([&] { return gomb("b_google")->isEnabled(); }, 10000));
        EXPECT_EQ(szoveg("google_allapot"), e.vart);
        EXPECT_FALSE(gomb("b_megse")->isVisible());
        EXPECT_EQ(gomb("b_megszakit"), nullptr) << "a job started";
    }
}

} // namespace
