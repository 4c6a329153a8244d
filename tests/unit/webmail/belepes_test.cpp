// The login of the webmail client against a scripted webmail: signing in, signing in again
// with what was kept, and keeping the session alive.
#include "support/kliens_teszt.h"
#include "support/http_szkript.h"
#include "support/teszt_ca.h"
#include "webmail/citromail_kliens.h"

#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>

namespace varkonda {
// Signs a client in to a scripted web server and checks the returned flag and text, the state left
// in the client and the requests the server recorded. The Webmail struct plays the server: it
// hands out a login page with a cookie, checks the login form, redirects to the mail page and
// answers keep-alive requests. A test sets up the Webmail first, because the client's settings
// take the server's address, and may change its pages or password between requests. In a fresh
// sign-in request 0 fetches the login page and request 1 posts the form, which is why several
// tests look at index 1.
void PrintTo(CitromailKliens::Ebrenlet e, std::ostream* os)
{
    *os << (e == CitromailKliens::Ebrenlet::El ? "El" : e == CitromailKliens::Ebrenlet::Lejart ? "Lejart" : "Hiba");
}
} // namespace varkonda

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The token here differs from the one in siker_hely, so a test can tell which of the two the
// client ended up with. The hidden field has name before value and double quotes; FailureTexts
// shows that the other order or single quotes count as no token. The same page also serves as the
// answer of a session that has ended.
const QByteArray LOGIN_OLDAL = "<form><input type=\"hidden\" name=\"_token\" value=\"Tok3nAbc\"><input name=\"_user\">"
                               "<input name=\"_pass\" type=\"password\"></form>";

// A small webmail: the login page sets a cookie; the login action checks it and the password.
struct Webmail {
    QByteArray oldal = LOGIN_OLDAL;
    int oldal_status = 200;
    // The redirect after a good login. Its _token, not the form's, is what the client must hold
    // afterwards; a test replaces it with an address without a token.
    QByteArray siker_hely = "/?_task=mail&_token=Mail7oken";
    QByteArray mail_oldal = "<html>mail</html>";
    std::function<Valasz(const Keres&)> ebren = [](const Keres&) {
        return Valasz::szoveg(R"({"action":"keep-alive","unlock":"0"})", "application/json; charset=UTF-8");
    };
    // The handler keeps a pointer to this struct, so the struct has to stay in place while the
    // server runs.
    HttpSzkript srv{[this](const Keres& r) { return valaszol(r); }};

    // The password the webmail accepts; the tests change it between requests.
    void jelszo_legyen(const QString& j)
    {
        std::lock_guard l(m);
        jelszo = j;
    }

    // The branches run from special to general. A GET of "/" is the login page, a POST to the
    // login action is judged by cookie and password, and an address no branch knows gets a 404.
    Valasz valaszol(const Keres& r)
    {
        if (r.modszer == "GET" && r.cel == "/") {
            Valasz v = Valasz::szoveg(oldal, "text/html; charset=utf-8", oldal_status);
            // The login branch below wants this cookie back, so a client that drops it between the
            // two requests is refused even with the right password.
            v.fejlecek.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("roundcube_sessid=s1; path=/; secure")));
            return v;
        }
        if (r.modszer == "POST" && r.cel == "/?_task=login&_action=login") {
            // QUrlQuery leaves a plus sign alone, but the form writes a space as one: "jo+jelszo"
            // has to become "jo jelszo" before the comparison. Replacing on the raw body leaves a
            // plus sent as %2B untouched.
            const QUrlQuery q(QString::fromUtf8(r.body).replace('+', ' '));
            std::lock_guard l(m);
            if (r.fejlec("cookie").contains("roundcube_sessid=s1") && q.queryItemValue("_pass") == jelszo)
                return Valasz::atiranyit(302, siker_hely);
            return Valasz::szoveg(LOGIN_OLDAL, "text/html", 401);
        }
        // This test must stand before the next one, since a keep-alive address also starts with
        // "/?_task=mail" and would otherwise get the mail page.
        if (r.cel.startsWith("/?_task=mail&_action=keep-alive"))
            return ebren(r);
        if (r.cel.startsWith("/?_task=mail"))
            return Valasz::szoveg(mail_oldal);
        // The folder settings request ends here too, so the folder reading test relies on the
        // client making do with the folders named on the mail page.
        return Valasz::szoveg("nincs", "text/plain", 404);
    }

    // The certificate authority given here is the one the client checks the server against. The
    // domain is what gets appended to a user name that has no @.
    KliensBeallitas beallitas() const
    {
        KliensBeallitas b;
        b.base = srv.base();
        b.email_domain = QStringLiteral("citromail.test");
        b.ca_fajl = teszt_ca().ca;
        return b;
    }

    // Bodies in the order the server recorded them. GETs are left out, so after ordinary sign-ins
    // there is one entry for each attempt that got as far as sending the form.
    std::vector<QByteArray> post_bodyk()
    {
        std::vector<QByteArray> ki;
        for (const Keres& r : srv.keresek())
            if (r.modszer == "POST")
                ki.push_back(r.body);
        return ki;
    }

private:
    // Guards jelszo, which the test writes and the request handler reads.
    std::mutex m;
    QString jelszo = QStringLiteral("jo jelszo");
};

QString rossz_jelszo_szoveg()
{
    return QStringLiteral("Sikertelen bejelentkezés.\n\nEllenőrizd a felhasználónevet és a jelszót (ugyanaz, "
                          "amivel a localhost oldalra belépsz).");
}

} // namespace

// The article goes by the first sound of the name it stands before.
TEST(Belepes, NevelovelAzElsoHangSzerint)
{
    // The letter decides, whatever its case: "Outlook.com" and "Érkezett" take "az" like their
    // lower-case kin. An empty name still gives the article and its space, "a ".
    const struct {
        const char* szo;
        const char* vart;
    } esetek[] = {
        {"citromail.hu", "a citromail.hu"},
        {"localhost", "a localhost"},
        {"imap.example.hu", "az imap.example.hu"},
        {"Outlook.com", "az Outlook.com"},
        {"ügyfél.hu", "az ügyfél.hu"},
        {"Érkezett", "az Érkezett"},
        {"", "a "},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(nevelovel(QString::fromUtf8(e.szo)).toStdString(), e.vart);
}

TEST(Belepes, SuccessInstallsSessionAddressAndToken)
{
    Webmail w;
    CitromailKliens k(w.beallitas());
    EXPECT_FALSE(k.bejelentkezve() || k.email_cim || KliensTeszt::token(k));
    const auto [ok, uz] = k.belepes("anna", "jo jelszo");
    EXPECT_TRUE(ok);
    EXPECT_EQ(uz, QStringLiteral("Sikeres bejelentkezés."));
    // An ASSERT, because the lines below dereference both optionals.
    ASSERT_TRUE(k.bejelentkezve() && k.email_cim && KliensTeszt::token(k));
    EXPECT_EQ(*k.email_cim, QStringLiteral("anna@citromail.test"));
    EXPECT_EQ(*KliensTeszt::token(k), QStringLiteral("Mail7oken"));
    // The form carries the fields in order, the user name unchanged.
    const auto keresek = w.srv.keresek();
    // The whole body is compared, so a changed order of fields breaks the test. The slash of the
    // time zone goes out as %2F and the space of the password as a plus.
    EXPECT_EQ(keresek[1].body, "_token=Tok3nAbc&_task=login&_action=login&_timezone=Europe%2FBudapest&_url=&"
                               "_user=anna&_pass=jo+jelszo");
    EXPECT_EQ(keresek[1].fejlec("content-type"), "application/x-www-form-urlencoded");
}

TEST(Belepes, FolderReadingRightAfterTakesTheLandingPage)
{
    // The sign-in's redirect ends on the mail page; the folder reading that follows takes it
    // instead of asking again, once. A page that is not the mail page is asked for again.
    const QByteArray LEVELEZO =
        R"(<script>rcmail.set_env({"task":"mail","request_token":"Lap1","mailboxes_list":["Sajat","INBOX"]});</script>)";
    // A reading that has no page in hand sends both requests; one that can use the landing page
    // sends only the settings request.
    const std::vector<QByteArray> MINDKETTO{"/?_task=mail", "/?_task=settings&_action=folders"};
    const std::vector<QByteArray> BEALLITAS{"/?_task=settings&_action=folders"};
    for (const bool levelezo : {true, false}) {
        Webmail w;
        w.mail_oldal = levelezo ? LEVELEZO : QByteArray("<html>mail</html>");
        CitromailKliens k(w.beallitas());
        ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
        // Set after the sign-in, so in the second round the landing page has no folder list and
        // only a fresh request can find one.
        w.mail_oldal = LEVELEZO;
        // Gives the addresses requested since the previous call. The captured n moves forward each
        // time, which is why the lambda is mutable; it starts behind the requests of the sign-in.
        auto utana = [&w, n = w.srv.keresek().size()]() mutable {
            std::vector<QByteArray> c;
            const auto k = w.srv.keresek();
            for (std::size_t i = n; i < k.size(); ++i)
                c.push_back(k[i].cel);
            n = k.size();
            return c;
        };
        // Two readings, since the landing page may be used just once: with a mail page the first
        // sends only the settings request and the second sends both.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(k.mappak(), mappa_terkep({"INBOX", "Sajat"})) << levelezo << i;
            EXPECT_EQ(KliensTeszt::token(k), QStringLiteral("Lap1")) << levelezo << i;
            EXPECT_EQ(utana(), levelezo && i == 0 ? BEALLITAS : MINDKETTO) << levelezo << i;
        }
    }
}

TEST(Belepes, AddressGetsTheDomainOnlyWithoutAt)
{
    // Any @ stops the domain from being added, even one with nothing behind it: "anna@" stays as
    // typed. The form carries the name as typed, with @ sent as %40.
    const std::pair<QString, QString> esetek[] = {
        {"anna", "anna@citromail.test"}, {"anna@masik.hu", "anna@masik.hu"}, {"anna@", "anna@"}};
    for (const auto& [user, cim] : esetek) {
        Webmail w;
        CitromailKliens k(w.beallitas());
        ASSERT_TRUE(k.belepes(user, "jo jelszo").first);
        EXPECT_EQ(*k.email_cim, cim);
        EXPECT_TRUE(w.srv.keresek()[1].body.contains("_user=" + QUrl::toPercentEncoding(user)));
    }
}

TEST(Belepes, FailureTexts)
{
    // One failing sign-in: elokeszit alters the webmail before the client exists. vart_eleje is
    // compared with the whole text, not just its beginning.
    struct Eset {
        const char* nev;
        std::function<void(Webmail&)> elokeszit;
        QString jelszo;
        QString vart_eleje;
    };
    const Eset esetek[] = {
        {"wrong password, 401 and the login page", [](Webmail&) {}, "rossz", rossz_jelszo_szoveg()},
        {"value before name", [](Webmail& w) { w.oldal = "<input value=\"x\" name=\"_token\">"; }, "jo jelszo",
         "A bejelentkező oldal megváltozott, nem található a token."},
        {"single quotes", [](Webmail& w) { w.oldal = "<input name='_token' value='x'>"; }, "jo jelszo",
         "A bejelentkező oldal megváltozott, nem található a token."},
    };
    for (const Eset& e : esetek) {
        Webmail w;
        e.elokeszit(w);
        CitromailKliens k(w.beallitas());
        const auto [ok, uz] = k.belepes("anna", e.jelszo);
        EXPECT_FALSE(ok) << e.nev;
        EXPECT_EQ(uz, e.vart_eleje) << e.nev;
        // A failed first sign-in must leave the client as it was when new, with no session,
        // address or token.
        EXPECT_FALSE(k.bejelentkezve() || k.email_cim || KliensTeszt::token(k)) << e.nev;
    }
}

TEST(Belepes, TokenPageWithErrorStatusStillWorks)
{
    Webmail w;
    // The token is still in the page, and its presence decides, not the status.
    w.oldal_status = 500;
    CitromailKliens k(w.beallitas());
    EXPECT_TRUE(k.belepes("anna", "jo jelszo").first);
}

TEST(Belepes, PostAnswered200OnTheLoginActionFails)
{
    // No redirect follows the form here, so the client stays on the login action. That counts as a
    // refused login although the status is 200, and gives the same text as a 401.
    HttpSzkript srv([](const Keres& r) {
        return Valasz::szoveg(r.modszer == "GET" ? LOGIN_OLDAL : QByteArray("<html>login again</html>"));
    });
    KliensBeallitas b;
    b.base = srv.base();
    b.ca_fajl = teszt_ca().ca;
    CitromailKliens k(b);
    const auto [ok, uz] = k.belepes("anna", "x");
    EXPECT_FALSE(ok);
    EXPECT_EQ(uz, rossz_jelszo_szoveg());
}

TEST(Belepes, MailUrlWithoutTokenIsSuccessWithoutToken)
{
    Webmail w;
    w.siker_hely = "/?_task=mail";
    CitromailKliens k(w.beallitas());
    EXPECT_TRUE(k.belepes("anna", "jo jelszo").first);
    EXPECT_TRUE(k.bejelentkezve() && k.email_cim);
    // The token of the login form must not be kept in place of the one the address lacks.
    EXPECT_FALSE(KliensTeszt::token(k).has_value());
}

TEST(Belepes, RedirectLoopsGiveConnectionTextOnGetAndNetworkTextOnPost)
{
    HttpSzkript get_hurok([](const Keres&) { return Valasz::atiranyit(302, "/"); });
    HttpSzkript post_hurok([](const Keres& r) {
        if (r.modszer == "GET" && r.cel == "/")
            return Valasz::szoveg(LOGIN_OLDAL);
        // A 307 keeps the method, so the form is posted again and again to the same address and
        // the failure falls into the second step of the sign-in.
        return Valasz::atiranyit(307, "/?_task=login&_action=login");
    });
    for (auto* srv : {&get_hurok, &post_hurok}) {
        KliensBeallitas b;
        b.base = srv->base();
        b.ca_fajl = teszt_ca().ca;
        CitromailKliens k(b);
        const auto [ok, uz] = k.belepes("anna", "x");
        EXPECT_FALSE(ok);
        // The text tells which step failed: get_hurok never delivers a login page, post_hurok
        // delivers it and then loops on the form.
        const QString eleje = srv == &get_hurok ? QStringLiteral("Nem sikerült csatlakozni a citromailhez:\n")
                                                : QStringLiteral("Hálózati hiba a bejelentkezésnél:\n");
        EXPECT_TRUE(uz.startsWith(eleje)) << uz.toStdString();
        EXPECT_TRUE(uz.contains(QStringLiteral("30"))) << uz.toStdString();
    }
}

TEST(Belepes, UntrustedCertificateGivesTheConnectionText)
{
    // The server shows a certificate that the client's authority does not vouch for, so the
    // connection fails before a page is read.
    HttpSzkript srv([](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL); }, teszt_ca().idegen_cert,
                    teszt_ca().idegen_kulcs);
    KliensBeallitas b;
    b.base = srv.base();
    b.ca_fajl = teszt_ca().ca;
    CitromailKliens k(b);
    const auto [ok, uz] = k.belepes("anna", "x");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(uz.startsWith(QStringLiteral("Nem sikerült csatlakozni a citromailhez:\n"))) << uz.toStdString();
    // The fixed first line is 41 characters long with its line break, so at least five characters
    // of detail must follow it.
    EXPECT_GT(uz.size(), 45);
}

TEST(Belepes, FailedAttemptAfterSuccessChangesNothing)
{
    Webmail w;
    CitromailKliens k(w.beallitas());
    ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
    // The address of the session object stands for its identity: if it is unchanged after the
    // failed attempt, the session was not replaced.
    HttpMunkamenet* regi = &k.munkamenet();
    EXPECT_FALSE(k.belepes("bela", "rossz").first);
    EXPECT_EQ(&k.munkamenet(), regi);
    EXPECT_EQ(*k.email_cim, QStringLiteral("anna@citromail.test"));
    EXPECT_EQ(*KliensTeszt::token(k), QStringLiteral("Mail7oken"));
}

TEST(Belepes, UjraBelepesSignsInAgainWithTheSameFormFields)
{
    Webmail w;
    CitromailKliens k(w.beallitas());
    ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
    const HttpMunkamenet* regi = &k.munkamenet();
    ASSERT_TRUE(k.ujra_belepes());
    EXPECT_NE(&k.munkamenet(), regi) << "a new sign-in gets a new session";
    const auto bodyk = w.post_bodyk();
    ASSERT_EQ(bodyk.size(), 2u);
    // The bodies can be equal only because this webmail hands out the same form token every time.
    EXPECT_EQ(bodyk[1], bodyk[0]);
    EXPECT_EQ(*k.email_cim, QStringLiteral("anna@citromail.test"));
    EXPECT_EQ(*KliensTeszt::token(k), QStringLiteral("Mail7oken"));
}

TEST(Belepes, UjraBelepesUsesTheLastSuccessfulSignInAndAFailureKeepsThePreviousSession)
{
    Webmail w;
    CitromailKliens k(w.beallitas());
    // Nothing to sign in with yet: nothing is sent.
    EXPECT_FALSE(k.ujra_belepes());
    EXPECT_TRUE(w.srv.keresek().empty());

    ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
    // The failed attempt of another user must not replace the kept details; the next repeat has to
    // send anna's again.
    EXPECT_FALSE(k.belepes("bela", "rossz").first);
    ASSERT_TRUE(k.ujra_belepes());
    EXPECT_TRUE(w.post_bodyk().back().contains("&_user=anna&_pass=jo+jelszo")) << w.post_bodyk().back().toStdString();

    // The password changed meanwhile: the attempt fails and the session in hand stays.
    const HttpMunkamenet* regi = &k.munkamenet();
    // From here the kept "jo jelszo" is refused, so the repeat reaches the server and fails there.
    w.jelszo_legyen(QStringLiteral("uj jelszo"));
    EXPECT_FALSE(k.ujra_belepes());
    EXPECT_EQ(&k.munkamenet(), regi);
    EXPECT_EQ(*k.email_cim, QStringLiteral("anna@citromail.test"));
    EXPECT_EQ(*KliensTeszt::token(k), QStringLiteral("Mail7oken"));

    // A later sign-in with other details is what the next one repeats.
    ASSERT_TRUE(k.belepes("cecil", "uj jelszo").first);
    ASSERT_TRUE(k.ujra_belepes());
    EXPECT_TRUE(w.post_bodyk().back().contains("&_user=cecil&_pass=uj+jelszo")) << w.post_bodyk().back().toStdString();
    EXPECT_EQ(*k.email_cim, QStringLiteral("cecil@citromail.test"));
}

TEST(Belepes, SessionLifetimeComesFromTheMailPage)
{
    // The lifetime in seconds is taken from the landing page during the sign-in. 0 stands for a
    // page that announces none, and for a client that has not signed in.
    const std::pair<QByteArray, int> esetek[] = {
        {R"(<script>rcmail.set_env({"task":"mail","session_lifetime":1200,"request_token":"x"});</script>)", 1200},
        {R"(<script>rcmail.set_env({"task":"mail"});</script>)", 0},
        {"<html>mail</html>", 0},
    };
    for (const auto& [oldal, mp] : esetek) {
        Webmail w;
        w.mail_oldal = oldal;
        CitromailKliens k(w.beallitas());
        EXPECT_EQ(k.elettartam_s(), 0);
        ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
        EXPECT_EQ(k.elettartam_s(), mp) << oldal.toStdString();
    }
}

TEST(Belepes, KeepAliveRequestAndWhatItsAnswerMeans)
{
    using E = CitromailKliens::Ebrenlet;
    struct Eset {
        const char* leiras;
        std::function<Valasz(const Keres&)> valasz;
        E vart;
    };
    // The status alone does not decide: a 200 with the login page means an ended session, while a
    // 503 or a dropped connection is only a failed attempt that says nothing about the session.
    const Eset esetek[] = {
        {"the webmail's own answer",
         [](const Keres&) {
             return Valasz::szoveg(R"({"action":"keep-alive","unlock":"0"})", "application/json; charset=UTF-8");
         },
         E::El},
        {"the login page", [](const Keres&) { return Valasz::szoveg(LOGIN_OLDAL); }, E::Lejart},
        {"server error", [](const Keres&) { return Valasz::szoveg("", "text/html", 503); }, E::Hiba},
        {"connection closed",
         [](const Keres&) {
             return Valasz{200, {}, {}, true};
         },
         E::Hiba},
    };
    for (const Eset& e : esetek) {
        Webmail w;
        w.ebren = e.valasz;
        CitromailKliens k(w.beallitas());
        ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
        // The number of requests so far is also the index of the first one that ebren_tart sends.
        const size_t elotte = w.srv.keresek().size();
        EXPECT_EQ(k.ebren_tart(), e.vart) << e.leiras;
        const auto keresek = w.srv.keresek();
        ASSERT_GT(keresek.size(), elotte) << e.leiras;
        const Keres& r = keresek[elotte];
        EXPECT_EQ(r.modszer, "GET") << e.leiras;
        EXPECT_EQ(r.cel, "/?_task=mail&_action=keep-alive&_remote=1") << e.leiras;
        EXPECT_EQ(r.fejlec("x-requested-with"), "XMLHttpRequest") << e.leiras;
        EXPECT_EQ(r.fejlec("x-roundcube-request"), "Mail7oken") << e.leiras;
        EXPECT_TRUE(r.fejlec("cookie").contains("roundcube_sessid=s1")) << e.leiras;
    }
    // Without a session there is nothing to keep alive.
    Webmail w;
    CitromailKliens k(w.beallitas());
    EXPECT_EQ(k.ebren_tart(), E::Lejart);
    EXPECT_TRUE(w.srv.keresek().empty());
}

TEST(Belepes, KeepAliveAnswerWithSessionErrorIsTheEndedSession)
{
    // What the webmail answers an AJAX request of a session that has ended.
    Webmail w;
    // Status, type and action look like a healthy answer; only the session_error call inside exec
    // tells the end. The error message before it must not turn the result into Hiba.
    w.ebren = [](const Keres&) {
        return Valasz::szoveg(
            R"({"action":"keep-alive","unlock":"0","exec":"this.display_message(\"A munkamenet lej\u00e1rt\",\"error\",0);\nthis.session_error(\"https:\\/\\/citromail.test\\/?_task=login&_err=session\");\n"})",
            "application/json; charset=UTF-8");
    };
    CitromailKliens k(w.beallitas());
    ASSERT_TRUE(k.belepes("anna", "jo jelszo").first);
    EXPECT_EQ(k.ebren_tart(), CitromailKliens::Ebrenlet::Lejart);
}
