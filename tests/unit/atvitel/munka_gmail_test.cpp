#include "support/kliens_teszt.h"
#include "support/segedek.h"
#include "atvitel/futtato.h"
#include "imap/imap_kapcsolat.h"
#include "atvitel/munka_gmail.h"
#include "support/http_szkript.h"
#include "support/imap_szkript.h"
#include "support/imap_tarhely.h"
#include "support/teszt_ca.h"

#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>
#include <condition_variable>
#include <set>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QStringList& l, std::ostream* os)
{
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
}

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QString ELUTASITVA = QStringLiteral(
    "A Gmail elutasította a belépést.\n\nEllenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó "
    "kell!). Az app-jelszóhoz kapcsold be a kétlépcsős azonosítást.");
const QString NEM_CSATLAKOZOTT = QStringLiteral("Nem sikerült csatlakozni a Gmailhez:\n");

struct Postafiok {
    QString id;
    // uid and raw message; an empty message is one the webmail never gives out
    std::vector<std::pair<QString, QByteArray>> levelek;
};

// A logged-in webmail with its folders and messages, served by a scripted HTTPS server.
class Webmail {
public:
    explicit Webmail(std::vector<Postafiok> m)
        : mappak(std::move(m)), srv([this](const Keres& k) { return valaszol(k); })
    {
        KliensBeallitas b;
        b.base = srv.base();
        b.ca_fajl = teszt_ca().ca;
        b.szunet = [](int) {};
        kliens = std::make_unique<CitromailKliens>(b);
        KliensTeszt::munkamenet(*kliens, QStringLiteral("tok"));
    }

    // Set before the job runs; called on the server's thread for each request.
    std::function<void(const QString& action, const QString& mbox, const QString& uid)> figyelo;
    QSet<QString> lejart_uidok; // answered with the login page
    QSet<QString> halott_uidok; // answered with a server error, every time
    QSet<QString> hibas_listak; // folder ids whose list answers with an HTML page
    QByteArray vcf;             // the address book's export; empty: no contact
    QByteArray vcf_tipus = "text/vcard; charset=UTF-8";

    // The uids of the view-source requests, each once, sorted: with several downloads in
    // flight they reach the server in no fixed order.
    QStringList letoltott(const QString& mit = QStringLiteral("viewsource"))
    {
        QStringList ki;
        for (const Keres& k : srv.keresek()) {
            const QUrlQuery q(QString::fromLatin1(k.cel.mid(k.cel.indexOf('?') + 1)));
            if (q.queryItemValue(QStringLiteral("_action")) == mit)
                ki << (k.modszer == "POST" ? QUrlQuery(QString::fromLatin1(QByteArray(k.body).replace('+', "%20"))) : q)
                          .queryItemValue(QStringLiteral("_uid"));
        }
        ki.removeDuplicates();
        std::sort(ki.begin(), ki.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return ki;
    }
    size_t keresek() { return srv.keresek().size(); }

    std::vector<Postafiok> mappak;
    HttpSzkript srv;
    std::unique_ptr<CitromailKliens> kliens;

private:
    Valasz valaszol(const Keres& k)
    {
        const QUrlQuery q(QString::fromLatin1(k.cel.mid(k.cel.indexOf('?') + 1)));
        const QString action = q.queryItemValue(QStringLiteral("_action"));
        const QString mbox = q.queryItemValue(QStringLiteral("_mbox"), QUrl::FullyDecoded);
        const QString uid = q.queryItemValue(QStringLiteral("_uid"));
        if (figyelo)
            figyelo(action, mbox, uid);
        const Postafiok* p = nullptr;
        for (const auto& m : mappak)
            if (m.id == mbox)
                p = &m;

        if (q.queryItemValue(QStringLiteral("_task")) == QLatin1String("addressbook"))
            return Valasz::szoveg(vcf, vcf_tipus);
        if (q.queryItemValue(QStringLiteral("_task")) == QLatin1String("settings")) {
            QJsonObject sorok{{"*", QJsonArray{"", "", true}}};
            for (const auto& m : mappak)
                sorok.insert(m.id, QJsonArray{m.id, m.id, false});
            return Valasz::szoveg("<script>rcmail.set_env({\"task\":\"settings\",\"subscriptionrows\":" +
                                  QJsonDocument(sorok).toJson(QJsonDocument::Compact) + "});</script>");
        }
        if (action == QLatin1String("list")) {
            if (hibas_listak.contains(mbox))
                return Valasz::szoveg("<html><body>Hiba</body></html>");
            QString exec;
            const auto levelek = p ? p->levelek : decltype(p->levelek){};
            for (const auto& [u, nyers] : levelek)
                exec += QStringLiteral("this.add_message_row(%1,{\"subject\":\"x\",\"size\":\"%2 B\"},'',false);")
                            .arg(u)
                            .arg(crlf(nyers).size());
            const QJsonObject o{{"env", QJsonObject{{"pagecount", 1}, {"messagecount", qint64(levelek.size())}}},
                                {"exec", exec}};
            return Valasz::szoveg(QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
        }
        if (action == QLatin1String("headers")) {
            // As the oldest webmail versions do: the uid and the folder of a POST only, and a
            // server error without them.
            // A form's '+' is a space (QUrlQuery keeps it as it is).
            const QUrlQuery urlap(QString::fromLatin1(QByteArray(k.body).replace('+', "%20")));
            const QString puid = urlap.queryItemValue(QStringLiteral("_uid"));
            const QString pmbox = urlap.queryItemValue(QStringLiteral("_mbox"), QUrl::FullyDecoded);
            if (k.modszer != "POST" || puid.isEmpty() || !k.fejlec("x-roundcube-request").size())
                return Valasz::szoveg("<html><body>Internal Server Error</body></html>", "text/html", 500);
            p = nullptr;
            for (const auto& m : mappak)
                if (m.id == pmbox)
                    p = &m;
            // The header view shows the header section as HTML, one <br /> per line.
            if (p)
                for (const auto& [u, nyers] : p->levelek)
                    if (u == puid && !nyers.isEmpty()) {
                        QString html =
                            QString::fromUtf8(crlf(nyers).left(crlf(nyers).indexOf("\r\n\r\n"))).toHtmlEscaped();
                        html.replace(QStringLiteral("\r\n"), QStringLiteral("<br />"));
                        const QJsonObject o{
                            {"action", "headers"},
                            {"exec",
                             QStringLiteral("this.set_headers(%1);")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact))
                                          .mid(1)
                                          .chopped(1))}};
                        return Valasz::szoveg(QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
                    }
            return Valasz::szoveg(R"({"action":"headers","exec":""})", "application/json");
        }
        if (action == QLatin1String("viewsource")) {
            if (halott_uidok.contains(uid))
                return Valasz::szoveg("", "text/html", 503);
            if (lejart_uidok.contains(uid))
                return Valasz::szoveg("<html><form><input name=\"_user\"><input name=\"_pass\" type=\"password\">"
                                      "</form></html>");
            if (p)
                for (const auto& [u, nyers] : p->levelek)
                    if (u == uid && !nyers.isEmpty())
                        return Valasz::szoveg(nyers, "text/plain; charset=UTF-8");
            return {404, {{"Content-Type", "text/plain"}}, "nincs ilyen"};
        }
        QByteArray lista;
        for (const auto& m : mappak)
            lista += (lista.isEmpty() ? "\"" : ",\"") + m.id.toUtf8() + '"';
        return Valasz::szoveg("<html><script>rcmail.set_env({\"task\":\"mail\",\"request_token\":\"tok\","
                              "\"mailboxes_list\":[" +
                              lista + "]});</script></html>");
    }
};

struct Futas {
    std::vector<Uzenet> uzenetek;
    QStringList szovegek() const
    {
        QStringList ki;
        for (const auto& u : uzenetek)
            ki << u.nev() + u':' +
                      (u.fajta == Uzenet::Fajta::Max || u.fajta == Uzenet::Fajta::Progress ||
                               u.fajta == Uzenet::Fajta::Nevjegyek || u.fajta == Uzenet::Fajta::Hianyos
                           ? QString::number(u.szam) + u':'
                           : QString()) +
                      u.szoveg;
        return ki;
    }
};

GmailBeallitas gmail(quint16 port, int ms = 10000)
{
    GmailBeallitas g;
    g.host = QStringLiteral("localhost");
    g.port = port;
    g.ca_fajl = teszt_ca().ca;
    g.idokorlat_ms = ms;
    g.ujra_szunet_ms = 20;
    // A limit ends the run here, as where no wait is allowed; the waits have tests of their own.
    g.keret.hatar_ms = 0;
    return g;
}

// The job under the runner, as the progress screen starts it.
Futas futtat(Webmail& w, const GmailBeallitas& g, Esemeny& leallit,
             const QString& cim = QStringLiteral("felhasznalo@gmail.com"),
             const QString& jelszo = QStringLiteral("abcd efgh ijkl mnop"))
{
    UzenetSor q;
    biztonsagos([&] { munka_gmail(*w.kliens, cim, jelszo, q, leallit, g); }, q);
    Futas f;
    while (auto u = q.vesz())
        f.uzenetek.push_back(*u);
    return f;
}

Futas futtat(Webmail& w, const GmailBeallitas& g)
{
    Esemeny leallit;
    return futtat(w, g, leallit);
}

const QByteArray LEVEL1 =
    "From: a@citromail.hu\nDate: Fri, 3 Jul 2026 08:15:00 +0000\nSubject: Elso\n\nSor egy\nSor ketto\r\nharom\r";
const QByteArray LEVEL2 = "From: b@citromail.hu\r\nSubject: Datum nelkul\r\n\r\nTorzs\r\n";
const QByteArray LEVEL3 = "Date: Tue, 13 Jan 2026 08:15:00 +0000\r\nSubject: Sajat\r\n\r\nx\r\n";

// The literal size in an APPEND line.
QByteArray meret(const QByteArray& uzenet)
{
    return '{' + QByteArray::number(crlf(uzenet).size()) + '}';
}

std::vector<ImapParancs> appendek(ImapSzkript& s)
{
    std::vector<ImapParancs> ki;
    for (const auto& p : s.parancsok())
        if (p.nev == "APPEND")
            ki.push_back(p);
    return ki;
}

// Every internal date in the lines that lies within [tol, ig] (the run's time) as
// "{feltoltes}": the time of the upload, given to a message whose Date header gives none.
QStringList feltoltes_datum(QStringList sorok, const QDateTime& tol, const QDateTime& ig)
{
    static const QRegularExpression datum(
        QStringLiteral("\"([0-9]{2}-[A-Za-z]{3}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}) ([+-])([0-9]{2})([0-9]{2})\""));
    for (QString& sor : sorok) {
        const auto m = datum.match(sor);
        if (!m.hasMatch())
            continue;
        QDateTime d = QLocale::c().toDateTime(m.captured(1), QStringLiteral("dd-MMM-yyyy HH:mm:ss"));
        d.setTimeZone(QTimeZone::utc());
        const int eltolas = (m.captured(3).toInt() * 60 + m.captured(4).toInt()) * (m.captured(2) == "-" ? -1 : 1);
        d = d.addSecs(-eltolas * 60);
        if (d >= tol.addSecs(-1) && d <= ig.addSecs(1))
            sor.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("\"{feltoltes}\""));
    }
    return sorok;
}

} // namespace

TEST(MunkaGmail, CopiesEveryMessageUnderItsSubLabel)
{
    Webmail w({{"INBOX", {{"7", LEVEL1}, {"8", LEVEL2}}},
               {"Sajat mappa", {{"3", LEVEL3}}},
               {"Sz&AOE-ml&AOE-k", {{"11", LEVEL2}}},
               {"Ures", {}}});
    // Gmail takes no contacts: the address book is handed over for the final screen.
    w.vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kovács Éva\r\nEND:VCARD\r\n";
    ImapSzkript imap;
    const QDateTime tol = QDateTime::currentDateTimeUtc();
    const Futas f = futtat(w, gmail(imap.port()));
    const QDateTime ig = QDateTime::currentDateTimeUtc();

    EXPECT_EQ(f.szovegek(), (QStringList{
                                "status:Csatlakozás a Gmailhez...",
                                "status:Mappa feltérképezve: Erkezettek (2 levél)",
                                "status:Mappa feltérképezve: Sajat mappa (1 levél)",
                                "status:Mappa feltérképezve: Számlák (1 levél)",
                                "status:Mappa feltérképezve: Ures (0 levél)",
                                "max:4:",
                                "progress:1:Erkezettek: 1/2",
                                "progress:2:Erkezettek: 2/2",
                                "progress:3:Sajat mappa: 1/1",
                                "progress:4:Számlák: 1/1",
                                "status:Névjegyek letöltése...",
                                "status:1 névjegy letöltve.",
                                "nevjegyek:1:",
                                "kesz:Kész! 4 levél átmásolva a Gmail „Citromail” címkéje alá.\n\n1 névjegy "
                                "letöltve: a „Névjegyek mentése…” gombbal mentheted el őket.",
                            }));
    EXPECT_EQ(f.uzenetek[12].adat, w.vcf);

    QStringList sorok;
    for (const auto& p : imap.parancsok())
        sorok << QString::fromUtf8(p.nev + ' ' + p.args);
    EXPECT_EQ(feltoltes_datum(sorok, tol, ig),
              (QStringList{
                  "CAPABILITY ",
                  "LOGIN felhasznalo@gmail.com \"abcdefghijklmnop\"",
                  "CREATE Citromail",
                  "CREATE Citromail/Erkezettek",
                  "EXAMINE Citromail/Erkezettek",
                  "CREATE \"Citromail/Sajat mappa\"",
                  "EXAMINE \"Citromail/Sajat mappa\"",
                  "CREATE Citromail/Sz&AOE-ml&AOE-k",
                  "EXAMINE Citromail/Sz&AOE-ml&AOE-k",
                  "CREATE Citromail/Ures",
                  "EXAMINE Citromail/Ures",
                  "APPEND Citromail/Erkezettek (\\Seen) \"03-Jul-2026 10:15:00 +0200\" " + meret(LEVEL1),
                  "APPEND Citromail/Erkezettek (\\Seen) \"{feltoltes}\" " + meret(LEVEL2),
                  "APPEND \"Citromail/Sajat mappa\" (\\Seen) \"13-Jan-2026 09:15:00 +0100\" " + meret(LEVEL3),
                  "APPEND Citromail/Sz&AOE-ml&AOE-k (\\Seen) \"{feltoltes}\" " + meret(LEVEL2),
                  "LOGOUT ",
              }));
    const auto a = appendek(imap);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].literal, "From: a@citromail.hu\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: Elso\r\n\r\n"
                            "Sor egy\r\nSor ketto\r\nharom\r\n");
    EXPECT_EQ(meret(LEVEL1), "{" + QByteArray::number(a[0].literal.size()) + "}");
    EXPECT_EQ(a[1].literal, LEVEL2);
    EXPECT_TRUE(a[0].literal_vege_crlf);
}

TEST(MunkaGmail, LoginArguments)
{
    const struct {
        QString cim, jelszo;
        QByteArray args;
    } esetek[] = {
        {"felhasznalo@gmail.com", "abcd efgh ijkl mnop", "felhasznalo@gmail.com \"abcdefghijklmnop\""},
        {"nev+x@gmail.com", "ab\"c d\\ef", "nev+x@gmail.com \"ab\\\"cd\\\\ef\""},
        {"\"a b\"@gmail.com", "abcdefghijklmnop", "\"\\\"a b\\\"@gmail.com\" \"abcdefghijklmnop\""},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap;
        Esemeny leallit;
        leallit.set(); // stop at the first test, right after the sign-in
        const Futas f = futtat(w, gmail(imap.port()), leallit, e.cim, e.jelszo);
        EXPECT_EQ(f.szovegek(), QStringList{"status:Csatlakozás a Gmailhez..."});
        const auto p = imap.parancsok();
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[1].nev, "LOGIN");
        EXPECT_EQ(p[1].args, e.args) << e.jelszo.toStdString();
        EXPECT_EQ(p.back().nev, "LOGOUT");
    }
}

// The server refused within the dialogue: the first text, the server's own words where it
// gave any, and for the refusals known by their words what to do; the webmail is never asked.
TEST(MunkaGmail, SignInRefused)
{
    const auto bont_ha = [](const char* nev) {
        return [nev](const ImapParancs& p) { return p.nev == nev ? ImapLepes::bontas() : ImapSzkript::alap(p); };
    };
    const auto login_no = [](const QByteArray& szoveg) {
        return
            [szoveg](const ImapParancs& p) { return p.nev == "LOGIN" ? ImapLepes::no(szoveg) : ImapSzkript::alap(p); };
    };
    const QString elso = QStringLiteral("A Gmail elutasította a belépést.");
    const QString ellenorizd = ELUTASITVA.mid(elso.size() + 2);
    const QString sok = QStringLiteral(
        "Egyszerre túl sok kapcsolat van nyitva a fiókodhoz: a telefonod vagy egy másik levelezőprogram is tart "
        "nyitva néhányat. Zárd be a többi levelezőprogramot, vagy várj néhány percet, aztán próbáld újra.");
    const QString app = QStringLiteral(
        "A Gmail app-jelszót kér: a sima Gmail-jelszóval nem lehet belépni. Kapcsold be a kétlépcsős azonosítást, hozz "
        "létre egy app-jelszót (Google-fiók › Biztonság › Alkalmazásjelszavak), és azt add meg.");
    const QString alap =
        microsoft_szolgaltato().elerheto()
            ? QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                             "belépést. Lépj vissza, és válaszd a „Bejelentkezés Microsoft-fiókkal” "
                             "lehetőséget.")
            : QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                             "belépést, a program ezen változata pedig nem kínál Microsoft-fiókos "
                             "bejelentkezést. A leveleket ZIP-be mentheted.");
    const auto szavai = [&](const QString& szoveg, const QString& mit) {
        return elso + QStringLiteral("\n\nA Gmail válasza: ") + szoveg + QStringLiteral("\n\n") + mit;
    };
    const struct {
        const char* nev;
        QByteArray udvozles;
        ImapSzkript::Kezelo kezelo;
        QString vart;
        // The final message says the name or the password was refused (the screen asks for it
        // again): not where the server only says to wait.
        bool elutasitva = true;
    } esetek[] = {
        {"greeting BYE", "* BYE Too many connections\r\n", ImapSzkript::alap, szavai("Too many connections", sok),
         false},
        {"greeting NO", "* NO go away\r\n", ImapSzkript::alap, szavai("go away", ellenorizd)},
        {"closed before greeting", {}, ImapSzkript::alap, ELUTASITVA},
        {"no IMAP4rev1", "* OK hi\r\n",
         [](const ImapParancs& p) {
             return p.nev == "CAPABILITY" ? ImapLepes::ok("* CAPABILITY IMAP2 IMAP4rev2\r\n") : ImapSzkript::alap(p);
         },
         ELUTASITVA},
        {"invalid credentials", "* OK hi\r\n", login_no("[AUTHENTICATIONFAILED] Invalid credentials (Failure)"),
         szavai("[AUTHENTICATIONFAILED] Invalid credentials (Failure)", ellenorizd)},
        {"too many connections", "* OK hi\r\n", login_no("[ALERT] Too many simultaneous connections. (Failure)"),
         szavai("[ALERT] Too many simultaneous connections. (Failure)", sok), false},
        {"app password required", "* OK hi\r\n",
         login_no("[ALERT] Application-specific password required: https://support.google.com/accounts/answer/185833 "
                  "(Failure)"),
         szavai("[ALERT] Application-specific password required: https://support.google.com/accounts/answer/185833 "
                "(Failure)",
                app)},
        {"basic authentication disabled", "* OK hi\r\n", login_no("Basic authentication is disabled."),
         szavai("Basic authentication is disabled.", alap)},
        {"LOGIN NO without words", "* OK hi\r\n",
         [](const ImapParancs& p) { return p.nev == "LOGIN" ? ImapLepes{"{tag} NO\r\n"} : ImapSzkript::alap(p); },
         ELUTASITVA},
        {"LOGIN BAD", "* OK hi\r\n",
         [](const ImapParancs& p) { return p.nev == "LOGIN" ? ImapLepes{"{tag} BAD nope\r\n"} : ImapSzkript::alap(p); },
         szavai("nope", ellenorizd)},
        {"closed at CAPABILITY", "* OK hi\r\n", bont_ha("CAPABILITY"), ELUTASITVA},
        {"closed at LOGIN", "* OK hi\r\n", bont_ha("LOGIN"), ELUTASITVA},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap(e.kezelo, e.udvozles);
        const Futas f = futtat(w, gmail(imap.port()));
        EXPECT_EQ(f.szovegek(), (QStringList{"status:Csatlakozás a Gmailhez...", "hiba:" + e.vart})) << e.nev;
        if (!f.uzenetek.empty()) {
            EXPECT_EQ(f.uzenetek.back().elutasitva, e.elutasitva) << e.nev;
        }
        EXPECT_EQ(w.keresek(), 0u) << e.nev;
        for (const auto& n : imap.nevek())
            EXPECT_NE(n, "LOGOUT") << e.nev;
    }
    // IMAP4 alone is enough.
    Webmail w({});
    ImapSzkript imap4([](const ImapParancs& p) {
        return p.nev == "CAPABILITY" ? ImapLepes::ok("* CAPABILITY IMAP4\r\n") : ImapSzkript::alap(p);
    });
    Esemeny leallit;
    leallit.set();
    EXPECT_EQ(futtat(w, gmail(imap4.port()), leallit).szovegek(), QStringList{"status:Csatlakozás a Gmailhez..."});
}

// Every other failure of the sign-in: the second text with a description.
TEST(MunkaGmail, CannotConnect)
{
    ImapSzkript jo;
    ImapSzkript idegen(ImapSzkript::alap, "* OK\r\n", teszt_ca().idegen_cert, teszt_ca().idegen_kulcs);
    ImapSzkript rossz_host(ImapSzkript::alap, "* OK\r\n", teszt_ca().rossz_host_cert, teszt_ca().rossz_host_kulcs);
    ImapSzkript hallgat([](const ImapParancs&) { return ImapLepes{}; });
    const struct {
        const char* nev;
        GmailBeallitas g;
        QString cim, jelszo;
        const char* leiras_resz;
    } esetek[] = {
        {"closed port", gmail(zart_port()), "a@gmail.com", "abcdefghijklmnop", "nem fogadja a kapcsolatot"},
        {"untrusted certificate", gmail(idegen.port()), "a@gmail.com", "abcdefghijklmnop", "megbízható"},
        {"wrong host name", gmail(rossz_host.port()), "a@gmail.com", "abcdefghijklmnop", "localhost"},
        {"time-out", gmail(hallgat.port(), 300), "a@gmail.com", "abcdefghijklmnop", "nem válaszolt"},
        {"accented address", gmail(jo.port()), "árvíz@gmail.com", "abcdefghijklmnop", "Gmail-cím"},
        {"accented password", gmail(jo.port()), "a@gmail.com", "abcd efgh ijkl mnoő", "app-jelszó"},
        {"line break in address", gmail(jo.port()), "a@gmail.com\r\nX", "abcdefghijklmnop", "sortörést"},
        {"NUL in password", gmail(jo.port()), "a@gmail.com", QString::fromUtf8("abcd\0efgh", 9), "NUL"},
    };
    for (const auto& e : esetek) {
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        Esemeny leallit;
        const Futas f = futtat(w, e.g, leallit, e.cim, e.jelszo);
        ASSERT_EQ(f.uzenetek.size(), 2u) << e.nev;
        EXPECT_EQ(f.uzenetek[1].fajta, Uzenet::Fajta::Hiba);
        const QString h = f.uzenetek[1].szoveg;
        EXPECT_TRUE(h.startsWith(NEM_CSATLAKOZOTT)) << e.nev << ": " << h.toStdString();
        EXPECT_TRUE(h.mid(NEM_CSATLAKOZOTT.size()).contains(QString::fromUtf8(e.leiras_resz)))
            << e.nev << ": " << h.toStdString();
        EXPECT_EQ(w.keresek(), 0u) << e.nev;
    }
    for (const auto& n : jo.nevek())
        EXPECT_NE(n, "LOGIN") << "an unsendable address or password must not reach the server";
}

namespace {

const QString KORLAT = QStringLiteral(
    "A Gmail most nem fogad több levelet (valószínűleg elfogyott a napi feltöltési keret). Az átmásolás megállt; "
    "eddig %1 levél van a Gmailben.\n\nA Gmail válasza: %2\n\nPróbáld újra később, akár holnap: az újabb átmásolás "
    "kihagyja a már átmásolt leveleket.");

// The uploads in flight at most (atvitel/imap_cel.cpp), and the messages the source fetches ahead.
constexpr int ABLAK = 8;
constexpr int ELORE = PARHUZAMOS_LETOLTES + 1;

// A message of a given size, so that uploads can be told apart by their literal size.
QByteArray level_meret(int n)
{
    return "Subject: " + QByteArray::number(n) + "\r\n\r\n" + QByteArray(n, 'x') + "\r\n";
}

} // namespace

// A refusal of one message is that message's failure; the run goes on. A message that the
// webmail cannot give is not uploaded at all.
TEST(MunkaGmail, FailedFetchesAndUploads)
{
    Webmail w({{"INBOX", {{"7", LEVEL1}, {"8", LEVEL2}, {"9", {}}, {"10", LEVEL3}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if (p.nev == "APPEND" && p.args.contains(meret(LEVEL1)))
            return ImapLepes::no("[TRYCREATE] Mailbox doesn't exist", false);
        if (p.nev == "APPEND" && p.args.contains(meret(LEVEL2)))
            return ImapLepes::no("Nem tetszik");
        return ImapSzkript::alap(p);
    });
    const Futas f = futtat(w, gmail(imap.port()));
    EXPECT_EQ(f.szovegek(),
              (QStringList{
                  "status:Csatlakozás a Gmailhez...",
                  "status:Mappa feltérképezve: Erkezettek (4 levél)",
                  "max:4:",
                  // Each failure in the log; the progress line names only messages that made it.
                  "status:Erkezettek: „Elso” (2026. 07. 03.) — nem került át: [TRYCREATE] Mailbox doesn't exist  "
                  "[INBOX/7]",
                  "progress:1:",
                  "status:Erkezettek: „Datum nelkul” — nem került át: Nem tetszik  [INBOX/8]",
                  "progress:2:",
                  "status:Erkezettek: a(z) 3. levél — nem jött le, a citromail hibát jelzett (404)  [INBOX/9]",
                  "progress:3:",
                  "progress:4:Erkezettek: 4/4",
                  "status:Névjegyek letöltése...",
                  "status:A citromailes címjegyzékben nincs névjegy.",
                  "hianyos:3:Az átmásolás nem teljes: 3 levél hiányzik a Gmailből.\n\n1 levél átmásolva a Gmail "
                  "„Citromail” címkéje alá.\n\n3 levelet nem sikerült átmásolni. A listájuk a naplóban található.",
              }));
    // No message goes to the top label because its own label refused it.
    for (const auto& a : appendek(imap))
        EXPECT_TRUE(a.args.startsWith("Citromail/Erkezettek ")) << a.args.toStdString();
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
}

// Every message copied but the address book not fetched: the contacts are lost as a message
// would be, so the run ends as lacking, not as a success.
TEST(MunkaGmail, LostAddressBookIsNoSuccess)
{
    Webmail w({{"INBOX", {{"7", LEVEL1}}}});
    w.vcf = "<html>Hiba</html>";
    w.vcf_tipus = "text/html; charset=UTF-8";
    ImapSzkript imap;
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "hianyos:0:Az átmásolás nem teljes: a névjegyek nem jöttek le.\n\n1 levél átmásolva a Gmail "
                        "„Citromail” címkéje alá.\n\nA névjegyeket nem sikerült letölteni: vCard-fájl helyett más jött "
                        "(text/html).");
}

// A dropped connection is opened again once, after a short pause, and the message is sent
// again; a drop that comes again right away ends the run, and nothing more is fetched.
TEST(MunkaGmail, DroppedConnection)
{
    const std::vector<Postafiok> fiok = {
        {"INBOX", {{"1", level_meret(1)}, {"2", level_meret(2)}, {"3", level_meret(3)}}},
        {"Sajat", {{"4", level_meret(4)}, {"5", level_meret(5)}}}};
    {
        SCOPED_TRACE("once");
        Webmail w(fiok);
        std::atomic<int> append{0};
        ImapSzkript imap([&append](const ImapParancs& p) {
            if (p.nev == "APPEND" && ++append == 2)
                return ImapLepes::bontas();
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 5 levél átmásolva a Gmail „Citromail” címkéje alá.");
        EXPECT_TRUE(s.contains("status:Megszakadt a kapcsolat a Gmaillel; újracsatlakozás..."))
            << s.join('\n').toStdString();
        EXPECT_EQ(imap.kapcsolatok(), 2);
        QSet<QByteArray> felment;
        for (const auto& a : appendek(imap))
            if (!a.literal.isEmpty())
                felment.insert(a.literal);
        EXPECT_EQ(felment.size(), 5);
    }
    {
        SCOPED_TRACE("again and again");
        std::vector<std::pair<QString, QByteArray>> sok;
        for (int i = 1; i <= 20; ++i)
            sok.emplace_back(QString::number(i), level_meret(i));
        Webmail w({{"INBOX", sok}});
        std::atomic<int> append{0};
        ImapSzkript imap([&append](const ImapParancs& p) {
            if (p.nev == "APPEND" && ++append >= 2)
                return ImapLepes::bontas();
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_TRUE(s.back().startsWith(
            "hiba:A Gmail bontotta a kapcsolatot, és újra sem engedett be (valószínűleg elfogyott a napi feltöltési "
            "keret). Az átmásolás megállt; eddig 1 levél van a Gmailben."))
            << s.back().toStdString();
        EXPECT_EQ(imap.kapcsolatok(), 2);
        // The messages in flight, the one waiting for room and those fetched ahead; none after
        // the stop.
        EXPECT_LE(w.letoltott().size(), 1 + ABLAK + 1 + ELORE);
    }
    // A goodbye on the new connection is the server's limit, whether it comes while a message
    // is sent again or while a label is created again.
    const ImapLepes bucsu{"* BYE [ALERT] Too much bandwidth\r\n", true, "+ Ready for literal data\r\n", true};
    for (const char* parancs : {"APPEND", "CREATE"}) {
        SCOPED_TRACE(std::string("goodbye after a drop at ") + parancs);
        Webmail w(fiok);
        std::atomic<int> db{0};
        ImapSzkript imap([&](const ImapParancs& p) {
            const bool ez = p.nev == parancs && (p.nev == "APPEND" || p.args == "Citromail/Sajat");
            if (ez && p.nev == "APPEND" && ++db == 2)
                return ImapLepes::bontas();
            if (ez && p.nev == "CREATE" && ++db == 1)
                return ImapLepes::bontas();
            if (ez && db.load() >= (p.nev == "APPEND" ? 3 : 2))
                return bucsu;
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "hiba:" + KORLAT.arg(std::string(parancs) == "APPEND" ? 1 : 0)
                                          .arg(QStringLiteral("A kiszolgáló bontotta a kapcsolatot.")));
        EXPECT_EQ(imap.kapcsolatok(), 2);
    }
}

// A drop whose reconnect needs a fresh token while the sign-in service does not answer: the
// text names the sign-in service, not a cap of the mailbox; and a token refused for too many
// connections says so.
TEST(MunkaGmail, SignInServiceGoneAndTooManyConnectionsWithAToken)
{
    OAuthSzolgaltato sz = google_szolgaltato();
    sz.token_url = QStringLiteral("https://localhost:%1/token").arg(zart_port());
    sz.kliens = QStringLiteral("kliens");
    OAuthBeallitas ob;
    ob.ca_fajl = teszt_ca().ca;
    ob.idokorlat_s = 5;
    const auto token = [&] {
        return std::make_shared<TokenForras>(sz, ob, QStringLiteral("felhasznalo@gmail.com"), "frissito", "hozzaferes",
                                             std::chrono::seconds(3600));
    };
    const QByteArray cap = "* CAPABILITY IMAP4rev1 LITERAL+ AUTH=XOAUTH2 SASL-IR\r\n";
    {
        SCOPED_TRACE("sign-in service gone at the reconnect");
        Webmail w({{"INBOX", {{"1", level_meret(1)}, {"2", level_meret(2)}, {"3", level_meret(3)}}}});
        std::atomic<int> append{0};
        ImapSzkript imap([&](const ImapParancs& p) {
            if (p.nev == "CAPABILITY")
                return ImapLepes::ok(cap);
            if (p.nev == "APPEND" && ++append == 2)
                return ImapLepes::bontas();
            return ImapSzkript::alap(p);
        });
        GmailBeallitas g = gmail(imap.port());
        g.token = token();
        const QStringList s = futtat(w, g).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_TRUE(
            s.back().startsWith("hiba:Az átmásolás megállt, mert a Google bejelentkezési szolgáltatása nem adott "
                                "új belépést; eddig 1 levél van a Gmailben.\n\nNem sikerült elérni a Google "
                                "bejelentkezési szolgáltatását: "))
            << s.back().toStdString();
        EXPECT_FALSE(s.back().contains("keret")) << s.back().toStdString();
        EXPECT_EQ(imap.kapcsolatok(), 2);
    }
    {
        SCOPED_TRACE("too many connections");
        Webmail w({{"INBOX", {{"1", level_meret(1)}}}});
        ImapSzkript imap([&](const ImapParancs& p) {
            if (p.nev == "CAPABILITY")
                return ImapLepes::ok(cap);
            if (p.nev == "AUTHENTICATE")
                return ImapLepes::no("[ALERT] Too many simultaneous connections. (Failure)");
            return ImapSzkript::alap(p);
        });
        GmailBeallitas g = gmail(imap.port());
        g.token = token();
        const QStringList s = futtat(w, g).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(),
                  "hiba:A Gmail elutasította a belépést.\n\nA Gmail válasza: [ALERT] Too many simultaneous "
                  "connections. (Failure)\n\nEgyszerre túl sok kapcsolat van nyitva a fiókodhoz: a telefonod "
                  "vagy egy másik levelezőprogram is tart nyitva néhányat. Zárd be a többi levelezőprogramot, "
                  "vagy várj néhány percet, aztán próbáld újra.");
    }
}

// Gmail's limits: a quota refusal, an alert, a goodbye. The run stops at the first of them,
// says how many messages are in Gmail now, and fetches nothing more from the webmail.
TEST(MunkaGmail, LimitsStopTheRun)
{
    const struct {
        const char* mi;
        ImapLepes lepes;
        QString valasz;
    } esetek[] = {
        {"over quota", ImapLepes::no("[OVERQUOTA] Quota exceeded (mailbox for user is full)", false),
         "[OVERQUOTA] Quota exceeded (mailbox for user is full)"},
        {"alert", ImapLepes::no("[ALERT] Account exceeded command or bandwidth limits."),
         "[ALERT] Account exceeded command or bandwidth limits."},
        {"limit", ImapLepes::no("[LIMIT] Too many uploads"), "[LIMIT] Too many uploads"},
        {"bye",
         {"* BYE [ALERT] Too much bandwidth\r\n", true, "+ Ready for literal data\r\n", true},
         "A kiszolgáló bontotta a kapcsolatot."},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<std::pair<QString, QByteArray>> levelek;
        for (int i = 1; i <= 20; ++i)
            levelek.emplace_back(QString::number(i), level_meret(i));
        Webmail w({{"INBOX", levelek}});
        std::atomic<int> append{0};
        ImapSzkript imap([&](const ImapParancs& p) {
            if (p.nev == "APPEND" && ++append >= 3)
                return e.lepes;
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "hiba:" + KORLAT.arg(2).arg(e.valasz));
        EXPECT_EQ(imap.kapcsolatok(), 1); // no attempt to get round the limit
        // The window that was in flight when the limit came, and no more.
        EXPECT_LE(w.letoltott().size(), 2 + ABLAK + 1 + ELORE);
        EXPECT_LE(appendek(imap).size(), std::size_t(2 + ABLAK));
    }
}

TEST(MunkaGmail, ThreeRefusalsInARowStop)
{
    std::vector<std::pair<QString, QByteArray>> levelek;
    for (int i = 1; i <= 20; ++i)
        levelek.emplace_back(QString::number(i), level_meret(i));
    Webmail w({{"INBOX", levelek}});
    ImapSzkript imap([](const ImapParancs& p) {
        if (p.nev == "APPEND" && !p.args.contains(meret(level_meret(1))))
            return ImapLepes::no("Server Unavailable. 15");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_TRUE(s.back().startsWith("hiba:A Gmail egymás után 3 levelet nem fogadott el, ezért az átmásolás megállt; "
                                    "eddig 1 levél van a Gmailben.\n\nA Gmail válasza: Server Unavailable. 15"))
        << s.back().toStdString();
    // The third refusal stops the sending; what was in flight then is answered and named.
    const std::size_t felment = appendek(imap).size();
    EXPECT_GE(felment, 4u);
    EXPECT_LE(felment, std::size_t(4 + ABLAK));
    EXPECT_EQ(s.filter(QRegularExpression("^status:Erkezettek: .* — nem került át: .*  \\[INBOX/[0-9]+\\]$")).size(),
              qsizetype(felment - 1));
}

// A server that announces a size limit gets no message above it: the log names the message
// and the final text points to the ZIP export.
TEST(MunkaGmail, MessageAboveTheAppendLimitIsNotSent)
{
    Webmail w({{"INBOX", {{"1", level_meret(10)}, {"2", level_meret(500)}, {"3", level_meret(20)}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if (p.nev == "CAPABILITY")
            return ImapLepes::ok("* CAPABILITY IMAP4rev1 APPENDLIMIT=200\r\n");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    // Counted on, with the last message that went as where the run is.
    EXPECT_TRUE(s.contains("progress:2:Erkezettek: 1/3")) << s.join('\n').toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("status:Erkezettek: „500” — nem került át, mert túl nagy a Gmailnek (%1 "
                                          "bájt, a Gmail legfeljebb 200 bájtot fogad)  [INBOX/2]")
                               .arg(level_meret(500).size())))
        << s.join('\n').toStdString();
    // Not in Gmail is missing, whatever the reason.
    EXPECT_EQ(s.back(), "hianyos:1:Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.\n\n2 levél átmásolva a "
                        "Gmail „Citromail” címkéje alá.\n\n1 levél túl nagy a Gmailnek (legfeljebb 200 bájtot fogad); "
                        "ezeket a ZIP-be mentéssel őrizheted meg. A listájuk a naplóban található.");
    EXPECT_EQ(appendek(imap).size(), 2u);
}

// Only a label name that the server refuses sends a folder to the top label, and the log
// says which folder and why.
TEST(MunkaGmail, RefusedLabelNameGoesToTheTopLabel)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Furcsa", {{"2", LEVEL3}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if ((p.nev == "CREATE" || p.nev == "EXAMINE") && p.args == "Citromail/Furcsa")
            return ImapLepes::no("[CANNOT] Invalid label name");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    EXPECT_TRUE(s.contains(QStringLiteral("status:A(z) „Furcsa” mappa levelei a „Citromail” címke alá kerülnek, mert a "
                                          "Gmail nem fogadta el a(z) „Citromail/Furcsa” címkenevet ([CANNOT] Invalid "
                                          "label name).")))
        << s.join('\n').toStdString();
    EXPECT_EQ(s.back(), "kesz:Kész! 2 levél átmásolva a Gmail „Citromail” címkéje alá.");
    const auto a = appendek(imap);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(a[0].args.startsWith("Citromail/Erkezettek "));
    EXPECT_TRUE(a[1].args.startsWith("Citromail (\\Seen) "));
}

// A label that failed for another reason than its name sends nothing to the top label: a
// limit stops the run, any other failure fails that folder's messages one by one, named.
TEST(MunkaGmail, LabelFailingForAnotherReason)
{
    const struct {
        const char* mi;
        const char* create;
        QString vege;
    } esetek[] = {
        {"limit", "[LIMIT] Too many labels", "hiba:" + KORLAT.arg(0).arg(QStringLiteral("[LIMIT] Too many labels"))},
        {"server failure", "[SERVERBUG] Try again",
         QStringLiteral("hianyos:1:Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.\n\n1 levél átmásolva a "
                        "Gmail „Citromail” címkéje alá.\n\n1 levelet nem sikerült átmásolni. A listájuk a naplóban "
                        "található.")},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Furcsa", {{"2", LEVEL3}}}});
        ImapSzkript imap([&](const ImapParancs& p) {
            if (p.nev == "CREATE" && p.args == "Citromail/Furcsa")
                return ImapLepes::no(e.create);
            if (p.nev == "EXAMINE" && p.args == "Citromail/Furcsa")
                return ImapLepes::no("Mailbox doesn't exist");
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), e.vege);
        for (const auto& a : appendek(imap))
            EXPECT_FALSE(a.args.startsWith("Citromail (")) << a.args.toStdString();
        if (e.vege.startsWith("hianyos")) {
            EXPECT_TRUE(
                s.contains(QStringLiteral("status:Furcsa: a(z) 1. levél — nem került át: a(z) „Citromail/Furcsa” címke "
                                          "nem jött létre: [SERVERBUG] Try again  [Furcsa/2]")))
                << s.join('\n').toStdString();
        }
    }
}

// A second run: what the label holds is not fetched from the webmail and not uploaded again;
// copies count, so of two equal messages with one copy in the label, one still goes up. A
// message without Message-ID is told by its header section.
TEST(MunkaGmail, WhatTheLabelHoldsIsSkipped)
{
    const QByteArray azonositos =
        "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: A\r\n\r\nelso\r\n";
    const QByteArray masik =
        "Message-ID: <b2@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: B\r\n\r\nmasik\r\n";
    const QByteArray azonosito_nelkul = "Date: Sat, 4 Jul 2026 08:15:00 +0000\r\nSubject: C\r\n\r\nharmadik\r\n";
    Webmail w({{"INBOX", {{"1", azonositos}, {"2", azonosito_nelkul}, {"3", masik}, {"4", azonositos}}}});
    const auto fetch_valasz = [](int sorszam, const QByteArray& uzenet, const QByteArray& fejlec) {
        return "* " + QByteArray::number(sorszam) + " FETCH (RFC822.SIZE " + QByteArray::number(uzenet.size()) +
               " BODY[HEADER.FIELDS (MESSAGE-ID DATE)] {" + QByteArray::number(fejlec.size()) + "}\r\n" + fejlec +
               ")\r\n";
    };
    ImapSzkript imap([&](const ImapParancs& p) {
        if (p.nev == "EXAMINE" && p.args == "Citromail/Erkezettek")
            return ImapLepes::ok("* 2 EXISTS\r\n");
        if (p.nev == "FETCH" && p.args.startsWith("1:*"))
            return ImapLepes::ok(
                fetch_valasz(1, azonositos, "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n") +
                fetch_valasz(2, azonosito_nelkul, "Date: Sat, 4 Jul 2026 08:15:00 +0000\r\n\r\n"));
        if (p.nev == "FETCH" && p.args.startsWith("2 "))
            return ImapLepes::ok("* 2 FETCH (BODY[HEADER] {" +
                                 QByteArray::number(azonosito_nelkul.indexOf("\r\n\r\n") + 4) + "}\r\n" +
                                 azonosito_nelkul.left(azonosito_nelkul.indexOf("\r\n\r\n") + 4) + ")\r\n");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    // The messages are told one by one as they are done, and their header views are asked for
    // side by side: which of the two equal copies (1 and 4) is the one found in the label, and
    // so the order of the lines, depends on which answer comes first. Either is right.
    ASSERT_EQ(s.size(), 10) << s.join('\n').toStdString();
    int ott_volt = 0;
    for (int i = 0; i < 4; ++i) {
        const QString sor = s[3 + i];
        const QString eleje = QStringLiteral("progress:%1:Erkezettek: %1/4").arg(i + 1);
        EXPECT_TRUE(sor == eleje || sor == eleje + QStringLiteral(" (már a Gmailben volt)")) << sor.toStdString();
        ott_volt += sor.endsWith(QStringLiteral(" (már a Gmailben volt)"));
    }
    EXPECT_EQ(ott_volt, 2) << s.join('\n').toStdString();
    EXPECT_EQ(s.mid(7), (QStringList{
                            "status:Névjegyek letöltése...",
                            "status:A citromailes címjegyzékben nincs névjegy.",
                            "kesz:Kész! 2 levél átmásolva a Gmail „Citromail” címkéje alá, 2 levél már ott volt.",
                        }));
    // The two already there were looked at through the header view only, asked in the form
    // that the oldest webmail versions read too (their uid from a POST only): the one without
    // Message-ID, and one of the equal pair; the other of the pair and the new one go up.
    QStringList letoltott = w.letoltott();
    letoltott.sort();
    EXPECT_TRUE(letoltott == (QStringList{"1", "3"}) || letoltott == (QStringList{"3", "4"}))
        << letoltott.join(u' ').toStdString();
    EXPECT_EQ(w.letoltott(QStringLiteral("headers")), (QStringList{"1", "2", "3", "4"}));
    const auto a = appendek(imap);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE((a[0].literal == masik && a[1].literal == azonositos) ||
                (a[0].literal == azonositos && a[1].literal == masik));
}

TEST(MunkaGmail, AbortInMapping)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Sajat", {{"2", LEVEL2}}}});
    ImapSzkript imap;
    Esemeny leallit;
    // While the folder settings page is on its way, with the first lists beside it.
    w.figyelo = [&leallit](const QString& action, const QString&, const QString&) {
        if (action == QLatin1String("folders")) {
            leallit.set();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    const Futas f = futtat(w, gmail(imap.port()), leallit);
    EXPECT_EQ(f.szovegek(), (QStringList{"status:Csatlakozás a Gmailhez..."}));
    EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "LOGOUT"}));
    EXPECT_EQ(w.letoltott(), QStringList{});
}

// The abort comes while the first upload's answer is on its way and the second message is
// still being fetched: the answer is waited for and counted, nothing more goes up.
TEST(MunkaGmail, AbortInTransfer)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}}}, {"Sajat", {{"3", LEVEL2}}}});
    Esemeny leallit;
    ImapSzkript imap([&leallit](const ImapParancs& p) {
        if (p.nev == "APPEND") {
            leallit.set();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return ImapSzkript::alap(p);
    });
    w.figyelo = [](const QString& action, const QString&, const QString& uid) {
        if (action == QLatin1String("viewsource") && uid == QLatin1String("2"))
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
    };
    const QStringList s = futtat(w, gmail(imap.port()), leallit).szovegek();
    ASSERT_GE(s.size(), 2);
    EXPECT_EQ(s.mid(s.size() - 2),
              (QStringList{"progress:1:Erkezettek: 1/2", "status:Megszakítva. Eddig 1 levél van a Gmailben."}));
    EXPECT_EQ(appendek(imap).size(), 1u);
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
    EXPECT_TRUE(w.letoltott().contains("1"));
}

TEST(MunkaGmail, EmptyAccount)
{
    Webmail w({{"INBOX", {}}, {"Sajat", {}}});
    ImapSzkript imap;
    const Futas f = futtat(w, gmail(imap.port()));
    EXPECT_EQ(f.szovegek(), (QStringList{
                                "status:Csatlakozás a Gmailhez...",
                                "status:Mappa feltérképezve: Erkezettek (0 levél)",
                                "status:Mappa feltérképezve: Sajat (0 levél)",
                                "hiba:" + URES_UZENET(w.srv.base()),
                            }));
    EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "LOGOUT"}));
}

// Every ending keeps its own text also when the connection is already gone: logging out is
// only tried. A webmail failure is the runner's "hiba" with the webmail's text.
TEST(MunkaGmail, EndingsOnALostConnection)
{
    // The server hangs up right after the sign-in.
    const auto login_utan_bont = [](const ImapParancs& p) {
        return p.nev == "LOGIN" ? ImapLepes{"{tag} OK belepve\r\n", true, {}, true} : ImapSzkript::alap(p);
    };
    {
        SCOPED_TRACE("abort in mapping");
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        ImapSzkript imap(login_utan_bont);
        Esemeny leallit;
        leallit.set();
        EXPECT_EQ(futtat(w, gmail(imap.port()), leallit).szovegek(), QStringList{"status:Csatlakozás a Gmailhez..."});
    }
    {
        SCOPED_TRACE("empty account");
        Webmail w(std::vector<Postafiok>{{"INBOX", {}}});
        ImapSzkript imap(login_utan_bont);
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "hiba:" + URES_UZENET(w.srv.base()));
    }
    {
        SCOPED_TRACE("abort in transfer, LOGOUT refused by a closing server");
        Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}}}});
        ImapSzkript imap(
            [](const ImapParancs& p) { return p.nev == "LOGOUT" ? ImapLepes::bontas() : ImapSzkript::alap(p); });
        Esemeny leallit;
        w.figyelo = [&leallit](const QString& action, const QString&, const QString&) {
            if (action == QLatin1String("viewsource")) {
                leallit.set();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        };
        const QStringList s = futtat(w, gmail(imap.port()), leallit).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "status:Megszakítva. Eddig 0 levél van a Gmailben.");
    }
    {
        SCOPED_TRACE("a folder that cannot be listed");
        Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Sajat", {{"2", LEVEL2}}}});
        w.hibas_listak.insert(QStringLiteral("Sajat"));
        ImapSzkript imap;
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_EQ(s.size(), 3);
        EXPECT_TRUE(s[2].startsWith("hiba:A(z) „Sajat” mappa levéllistáját nem sikerült lekérdezni."))
            << s[2].toStdString();
        EXPECT_EQ(imap.nevek(), (std::vector<QByteArray>{"CAPABILITY", "LOGIN", "LOGOUT"}));
    }
}

// The webmail shows its login page in place of a message and signing in again is not
// possible: stop, log out, never upload the login page.
TEST(MunkaGmail, SessionExpiryStopsTheCopy)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL2}, {"3", LEVEL2}}}});
    w.lejart_uidok.insert(QStringLiteral("2"));
    ImapSzkript imap;
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    EXPECT_EQ(s.mid(3), (QStringList{
                            "progress:1:Erkezettek: 1/3",
                            "hiba:A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, ezért az "
                            "átmásolás megállt; eddig 1 levél van a Gmailben.\n\nLépj vissza, jelentkezz be újra, és "
                            "indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja.",
                        }));
    EXPECT_EQ(appendek(imap).size(), 1u);
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
}

// The webmail stops answering after the first message: the copy stops with the webmail's
// text in the target's words, and logs out.
TEST(MunkaGmail, DeadWebmailStopsTheCopy)
{
    Webmail w(
        {{"INBOX",
          {{"1", LEVEL2}, {"2", LEVEL2}, {"3", LEVEL2}, {"4", LEVEL2}, {"5", LEVEL2}, {"6", LEVEL2}, {"7", LEVEL2}}}});
    for (const char* uid : {"2", "3", "4", "5", "6", "7"})
        w.halott_uidok.insert(QString::fromLatin1(uid));
    ImapSzkript imap;
    GmailBeallitas g = gmail(imap.port());
    g.forras.szunet_ms = 5;
    g.forras.varakozas_ms = 0; // no wait for the webmail: its stop rule alone
    const QStringList s = futtat(w, g).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), QString::fromUtf8("hiba:A citromail hibát jelez (503): 5 levél egymás után nem jött le, "
                                          "ezért az átmásolás megállt; eddig 1 levél van a Gmailben.\n\nA hiba a "
                                          "citromailnél van, nem a te gépeden. Várj egy kicsit, és indítsd újra az "
                                          "átmásolást: az a már átmásolt leveleket kihagyja."));
    EXPECT_EQ(appendek(imap).size(), 1u);
    EXPECT_EQ(imap.nevek().back(), "LOGOUT");
}

// An upload that hangs does not hold an abort for the whole time-out: after a few seconds of
// grace the connection is given up, and the run ends with its abort text.
TEST(MunkaGmail, AbortDoesNotWaitForAHangingUpload)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", LEVEL3}}}});
    Esemeny leallit;
    ImapSzkript imap([&leallit](const ImapParancs& p) {
        if (p.nev == "APPEND") {
            leallit.set();
            return ImapLepes{}; // takes the message and never answers
        }
        return ImapSzkript::alap(p);
    });
    const auto t0 = std::chrono::steady_clock::now();
    const QStringList s = futtat(w, gmail(imap.port(), 60000), leallit).szovegek();
    std::printf("[ mérés ] megszakítás egy elakadt feltöltés közben → a munka vége: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "status:Megszakítva. Eddig 0 levél van a Gmailben.");
    // The second may have gone out before the abort was heard; whatever went out unanswered
    // is named.
    const auto a = appendek(imap);
    ASSERT_GE(a.size(), 1u);
    EXPECT_LE(a.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(s.filter(QStringLiteral(" — nem került át: A Gmail nem igazolta vissza, hogy megkapta (lehet, hogy "
                                          "mégis ott van)  [INBOX/%1]")
                               .arg(i + 1))
                      .size(),
                  1)
            << s.join('\n').toStdString();
}

// A label that can neither be created nor opened fails its own folder alone, however many
// messages it has: they are named, counted, never fetched, and do not make a refusal in a row.
TEST(MunkaGmail, UnusableLabelFailsOnlyItsFolder)
{
    std::vector<std::pair<QString, QByteArray>> rossz;
    for (int i = 21; i <= 25; ++i)
        rossz.emplace_back(QString::number(i), level_meret(i));
    Webmail w({{"INBOX", {{"1", level_meret(1)}, {"2", level_meret(2)}}},
               {"Rossz", rossz},
               {"Sajat", {{"3", level_meret(3)}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if ((p.nev == "CREATE" || p.nev == "EXAMINE") && p.args == "Citromail/Rossz")
            return ImapLepes::no("[SERVERBUG] Internal error");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(imap.port())).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "hianyos:5:Az átmásolás nem teljes: 5 levél hiányzik a Gmailből.\n\n3 levél átmásolva a "
                        "Gmail „Citromail” címkéje alá.\n\n5 levelet nem sikerült átmásolni. A listájuk a naplóban "
                        "található.");
    for (const auto& [uid, nyers] : rossz)
        EXPECT_EQ(
            s.filter(QRegularExpression(QStringLiteral("^status:Rossz: .* — nem került át: a\\(z\\) „Citromail/Rossz” "
                                                       "címke nem jött létre: \\[SERVERBUG\\] Internal error  "
                                                       "\\[Rossz/") +
                                        uid + QStringLiteral("\\]$")))
                .size(),
            1)
            << uid.toStdString() << s.join('\n').toStdString();
    EXPECT_EQ(w.letoltott(), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(w.letoltott(QStringLiteral("headers")).isEmpty());
    EXPECT_EQ(appendek(imap).size(), 3u);
}

// An abort is heard in every wait of the sign-in, on the first connection and on a new one
// after a drop: the job ends with its abort text, not with the time-out's, and nothing else.
TEST(MunkaGmail, AbortWhileConnecting)
{
    QTcpServer nema; // takes the connection and never starts TLS
    ASSERT_TRUE(nema.listen(QHostAddress::LocalHost, 0));
    TlsKiszolgalo udvozles_nelkul([](QSslSocket& s) { sort_olvas(s, 30000); });
    const auto hallgat_ha = [](const char* nev) {
        return [nev](const ImapParancs& p) { return p.nev == nev ? ImapLepes{} : ImapSzkript::alap(p); };
    };
    ImapSzkript cap(hallgat_ha("CAPABILITY"));
    ImapSzkript login(hallgat_ha("LOGIN"));
    const struct {
        const char* mi;
        quint16 port;
    } esetek[] = {
        {"TLS handshake", nema.serverPort()},
        {"greeting", udvozles_nelkul.port()},
        {"CAPABILITY", cap.port()},
        {"LOGIN", login.port()},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", {{"1", LEVEL2}}}});
        Esemeny leallit;
        leallit.set();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(futtat(w, gmail(e.port, 60000), leallit).szovegek(),
                  (QStringList{"status:Csatlakozás a Gmailhez...", "status:Megszakítva."}));
        std::printf("[ mérés ] megszakítás a belépés alatt (%s) → a munka vége: %.1f s\n", e.mi,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ(w.keresek(), 0u);
    }

    SCOPED_TRACE("reconnect");
    Webmail w({{"INBOX", {{"1", level_meret(1)}, {"2", level_meret(2)}}}});
    Esemeny leallit;
    std::atomic<int> append{0};
    ImapSzkript ujra([&](const ImapParancs& p) {
        if (p.nev == "APPEND" && ++append == 2)
            return ImapLepes::bontas();
        if (p.nev == "CAPABILITY" && append.load() >= 2) {
            leallit.set();
            return ImapLepes{};
        }
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat(w, gmail(ujra.port(), 60000), leallit).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "status:Megszakítva. Eddig 1 levél van a Gmailben.");
    EXPECT_EQ(ujra.kapcsolatok(), 2);
}

// A connection lost after the whole message went out: the label is asked first, on the new
// connection, and a message that arrived is not sent again; one that did not arrive is.
TEST(MunkaGmail, DroppedUploadIsLookedUpBeforeSendingAgain)
{
    const QByteArray elso = "Message-ID: <e1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: E\r\n\r\negy\r\n";
    const QByteArray masodik =
        "Message-ID: <m2@x>\r\nDate: Fri, 3 Jul 2026 09:15:00 +0000\r\nSubject: M\r\n\r\nketto\r\n";
    for (const bool tarolta : {true, false}) {
        SCOPED_TRACE(tarolta ? "stored before the drop" : "lost with the drop");
        Webmail w({{"INBOX", {{"1", elso}, {"2", masodik}}}});
        std::mutex m;
        std::vector<QByteArray> tarolt; // what the label holds, in order
        std::atomic<int> masodik_db{0};
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            if (p.nev == "APPEND") {
                const bool ez_a_masodik = p.args.contains(meret(masodik));
                if (ez_a_masodik && ++masodik_db == 1) {
                    if (tarolta)
                        tarolt.push_back(masodik);
                    return ImapLepes{{}, true, "+ Ready for literal data\r\n", true}; // takes it, then hangs up
                }
                tarolt.push_back(ez_a_masodik ? masodik : elso);
                return ImapLepes::ok();
            }
            if (p.nev == "EXAMINE")
                return ImapLepes::ok("* " + QByteArray::number(tarolt.size()) + " EXISTS\r\n");
            if (p.nev == "FETCH") {
                QByteArray v;
                const qint64 tol = p.args.left(p.args.indexOf(':')).toLongLong();
                for (qint64 i = tol; i <= qint64(tarolt.size()); ++i) {
                    const QByteArray& u = tarolt[std::size_t(i - 1)];
                    const QByteArray fej = u.left(u.indexOf("Subject"));
                    v += "* " + QByteArray::number(i) + " FETCH (RFC822.SIZE " + QByteArray::number(u.size()) +
                         " BODY[HEADER.FIELDS (MESSAGE-ID DATE)] {" + QByteArray::number(fej.size() + 2) + "}\r\n" +
                         fej + "\r\n)\r\n";
                }
                return ImapLepes::ok(v);
            }
            return ImapSzkript::alap(p);
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 2 levél átmásolva a Gmail „Citromail” címkéje alá.");
        EXPECT_EQ(imap.kapcsolatok(), 2);
        EXPECT_EQ(masodik_db.load(), tarolta ? 1 : 2);
        std::lock_guard l(m);
        EXPECT_EQ(tarolt, (std::vector<QByteArray>{elso, masodik}));
    }
}

namespace {

ImapCelBeallitas masik(quint16 port)
{
    ImapCelBeallitas c = gmail(port).imap();
    c.profil = CelProfil::Masik;
    return c;
}

Futas futtat_masik(Webmail& w, const ImapCelBeallitas& c, const QString& jelszo = QStringLiteral(" jel szo "))
{
    UzenetSor q;
    Esemeny leallit;
    biztonsagos([&] { munka_imap(*w.kliens, QStringLiteral("nev@szolgaltato.hu"), jelszo, q, leallit, c); }, q);
    Futas f;
    while (auto u = q.vesz())
        f.uzenetek.push_back(*u);
    return f;
}

QStringList imap_sorok(ImapSzkript& s)
{
    QStringList ki;
    for (const auto& p : s.parancsok())
        ki << QString::fromUtf8(p.nev + ' ' + p.args);
    return ki;
}

} // namespace

// Any other server: the copy goes under its personal namespace with its delimiter, a
// delimiter inside a name made safe before the uniqueness rule, names in modified UTF-7,
// every folder subscribed, and the password sent as typed.
TEST(MunkaImap, NamespaceDelimiterAndSubscriptions)
{
    Webmail w({{"INBOX", {{"1", LEVEL2}}}, {"Sz&AOE-ml&AOE-k", {{"2", LEVEL3}}}, {"a.b", {}}, {"a_b", {}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if (p.nev == "CAPABILITY")
            return ImapLepes::ok("* CAPABILITY IMAP4rev1 NAMESPACE LITERAL+\r\n");
        if (p.nev == "NAMESPACE")
            return ImapLepes::ok("* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\n");
        return ImapSzkript::alap(p);
    });
    const QDateTime tol = QDateTime::currentDateTimeUtc();
    const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
    const QDateTime ig = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(s.first(), "status:Csatlakozás a levelezőhöz (localhost)...");
    EXPECT_EQ(s.back(), "kesz:Kész! 2 levél átmásolva a levelező „Citromail” mappája alá.");
    EXPECT_EQ(feltoltes_datum(imap_sorok(imap), tol, ig),
              (QStringList{
                  "CAPABILITY ",
                  "LOGIN nev@szolgaltato.hu \" jel szo \"",
                  "CAPABILITY ",
                  "NAMESPACE ",
                  "CREATE INBOX.Citromail",
                  "CREATE INBOX.Citromail.Erkezettek",
                  "EXAMINE INBOX.Citromail.Erkezettek",
                  "CREATE INBOX.Citromail.Sz&AOE-ml&AOE-k",
                  "EXAMINE INBOX.Citromail.Sz&AOE-ml&AOE-k",
                  "CREATE INBOX.Citromail.a_b",
                  "EXAMINE INBOX.Citromail.a_b",
                  "CREATE \"INBOX.Citromail.a_b (2)\"",
                  "EXAMINE \"INBOX.Citromail.a_b (2)\"",
                  "SUBSCRIBE INBOX.Citromail",
                  "SUBSCRIBE INBOX.Citromail.Erkezettek",
                  "SUBSCRIBE INBOX.Citromail.Sz&AOE-ml&AOE-k",
                  "SUBSCRIBE INBOX.Citromail.a_b",
                  "SUBSCRIBE \"INBOX.Citromail.a_b (2)\"",
                  "CLOSE ",
                  "APPEND INBOX.Citromail.Erkezettek (\\Seen) \"{feltoltes}\" " + meret(LEVEL2),
                  "APPEND INBOX.Citromail.Sz&AOE-ml&AOE-k (\\Seen) \"13-Jan-2026 09:15:00 +0100\" " + meret(LEVEL3),
                  "LOGOUT ",
              }));
}

// A server that takes UTF-8 gets the names in UTF-8; without NAMESPACE the delimiter comes
// from LIST. A wrong password is told in the words of any mailbox, not Gmail's.
TEST(MunkaImap, Utf8NamesAndRefusedSignIn)
{
    Webmail w({{"Sz&AOE-ml&AOE-k", {{"2", LEVEL3}}}});
    ImapSzkript imap([](const ImapParancs& p) {
        if (p.nev == "CAPABILITY")
            return ImapLepes::ok("* CAPABILITY IMAP4rev1 ENABLE UTF8=ACCEPT\r\n");
        if (p.nev == "ENABLE")
            return ImapLepes::ok("* ENABLED UTF8=ACCEPT\r\n");
        if (p.nev == "LIST")
            return ImapLepes::ok("* LIST (\\Noselect) \"/\" \"\"\r\n");
        return ImapSzkript::alap(p);
    });
    const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
    EXPECT_EQ(s.back(), "kesz:Kész! 1 levél átmásolva a levelező „Citromail” mappája alá.");
    const QStringList sorok = imap_sorok(imap);
    EXPECT_TRUE(sorok.contains("ENABLE UTF8=ACCEPT")) << sorok.join('\n').toStdString();
    EXPECT_TRUE(sorok.contains("LIST \"\" \"\"")) << sorok.join('\n').toStdString();
    EXPECT_TRUE(sorok.contains(QStringLiteral("CREATE \"Citromail/Számlák\""))) << sorok.join('\n').toStdString();
    EXPECT_TRUE(sorok.contains(QStringLiteral("SUBSCRIBE \"Citromail/Számlák\""))) << sorok.join('\n').toStdString();

    Webmail w2({{"INBOX", {{"1", LEVEL2}}}});
    ImapSzkript elutasit([](const ImapParancs& p) {
        return p.nev == "LOGIN" ? ImapLepes::no("[AUTHENTICATIONFAILED] Authentication failed.") : ImapSzkript::alap(p);
    });
    EXPECT_EQ(futtat_masik(w2, masik(elutasit.port())).szovegek(),
              (QStringList{"status:Csatlakozás a levelezőhöz (localhost)...",
                           "hiba:A levelező elutasította a belépést.\n\nA levelező válasza: [AUTHENTICATIONFAILED] "
                           "Authentication failed.\n\nEllenőrizd a felhasználónevet és a jelszót. Ha a leveleződ "
                           "kétlépcsős azonosítást használ, a jelszó helyett egy alkalmazásjelszó kell (a levelező "
                           "fiókbeállításaiban hozhatod létre)."}));
    EXPECT_EQ(w2.keresek(), 0u);
    ImapSzkript app_kell([](const ImapParancs& p) {
        return p.nev == "LOGIN" ? ImapLepes::no("[ALERT] Application-specific password required")
                                : ImapSzkript::alap(p);
    });
    EXPECT_EQ(futtat_masik(w2, masik(app_kell.port())).szovegek(),
              (QStringList{"status:Csatlakozás a levelezőhöz (localhost)...",
                           "hiba:A levelező elutasította a belépést.\n\nA levelező válasza: [ALERT] "
                           "Application-specific password required\n\nA levelező alkalmazásjelszót kér: a sima "
                           "jelszóval nem lehet belépni. Hozz létre egy alkalmazásjelszót a levelező "
                           "fiókbeállításaiban, és azt add meg."}));
}

namespace {

// A label as a scripted server keeps it: the messages stored in order, and the answers of
// EXAMINE and FETCH that let a new connection look for what arrived.
struct Tarolo {
    std::mutex m;
    std::vector<QByteArray> tarolt;

    void tarol(const QByteArray& u)
    {
        std::lock_guard l(m);
        tarolt.push_back(u);
    }
    std::vector<QByteArray> mind()
    {
        std::lock_guard l(m);
        return tarolt;
    }
    // EXAMINE and FETCH; no value for any other command.
    std::optional<ImapLepes> olvas(const ImapParancs& p)
    {
        std::lock_guard l(m);
        if (p.nev == "EXAMINE")
            return ImapLepes::ok("* " + QByteArray::number(tarolt.size()) + " EXISTS\r\n");
        if (p.nev != "FETCH")
            return std::nullopt;
        QByteArray v;
        const qint64 tol = p.args.left(p.args.indexOf(':')).toLongLong();
        for (qint64 i = tol; i <= qint64(tarolt.size()); ++i) {
            const QByteArray& u = tarolt[std::size_t(i - 1)];
            const QByteArray fej = u.left(u.indexOf("\r\n\r\n") + 2);
            v += "* " + QByteArray::number(i) + " FETCH (RFC822.SIZE " + QByteArray::number(u.size()) +
                 " BODY[HEADER.FIELDS (MESSAGE-ID DATE)] {" + QByteArray::number(fej.size() + 2) + "}\r\n" + fej +
                 "\r\n)\r\n";
        }
        return ImapLepes::ok(v);
    }
};

// A message with its own Message-ID and a body of n bytes.
QByteArray azonositott(int i, int n = 10)
{
    return "Message-ID: <l" + QByteArray::number(i) +
           "@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: " + QByteArray::number(i) + "\r\n\r\n" +
           QByteArray(n, 'x') + "\r\n";
}

std::vector<std::pair<QString, QByteArray>> azonositottak(const std::vector<int>& meretek)
{
    std::vector<std::pair<QString, QByteArray>> ki;
    for (std::size_t i = 0; i < meretek.size(); ++i)
        ki.emplace_back(QString::number(i + 1), azonositott(int(i + 1), meretek[i]));
    return ki;
}

} // namespace

// Uploads do not wait for the answers of those before them: the first answer comes only after
// the third message has gone out, out of order, and each answer still goes to its message.
// The literal goes without a continuation request where the server allows it: always with
// LITERAL+, up to 4096 bytes with LITERAL-, never without either.
TEST(MunkaGmail, UploadsDoNotWaitForAnswers)
{
    const struct {
        const char* mi;
        QByteArray kepesseg;
        std::vector<bool> nem_szinkron; // per message: 100, 5000, 200, 6000 bytes of body
    } esetek[] = {
        {"LITERAL+", "IMAP4rev1 LITERAL+", {true, true, true, true}},
        {"LITERAL-", "IMAP4rev1 LITERAL-", {true, false, true, false}},
        {"neither", "IMAP4rev1", {false, false, false, false}},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", azonositottak({100, 5000, 200, 6000})}});
        std::mutex m;
        QByteArray elso_tag;
        int db = 0;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            if (p.nev == "CAPABILITY")
                return ImapLepes::ok("* CAPABILITY " + e.kepesseg + "\r\n");
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            ++db;
            if (db == 1) {
                elso_tag = p.tag;
                return ImapLepes{}; // taken; its answer waits
            }
            if (db == 3)
                return ImapLepes{"{tag} OK kesz\r\n" + elso_tag + " OK kesz\r\n"};
            return ImapLepes::ok();
        });
        // One connection: the answers are scripted across its commands.
        GmailBeallitas g = gmail(imap.port());
        g.savok = 1;
        const QStringList s = futtat(w, g).szovegek();
        EXPECT_EQ(s.filter(QRegularExpression("^progress:")),
                  (QStringList{"progress:1:Erkezettek: 1/4", "progress:2:Erkezettek: 2/4", "progress:3:Erkezettek: 3/4",
                               "progress:4:Erkezettek: 4/4"}));
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 4 levél átmásolva a Gmail „Citromail” címkéje alá.");
        const auto a = appendek(imap);
        ASSERT_EQ(a.size(), 4u);
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].literal, w.mappak[0].levelek[i].second) << i;
            EXPECT_TRUE(a[i].literal_vege_crlf) << i;
            EXPECT_EQ(a[i].nem_szinkron, e.nem_szinkron[i]) << i;
        }
    }
}

// Literals that wait for the continuation request go on connections side by side: the server
// holds back its continuation until as many connections as it lets in have each begun an
// upload, which happens only when the job does not wait for one continuation before the next
// upload. Every message is stored once; a drop of a connection beside the main one is a drop
// like any (one reconnect, what arrived is not sent again); a server that lets in no more
// leaves the uploads on the connections there are.
TEST(MunkaGmail, WaitingLiteralsGoSideBySide)
{
    const struct {
        const char* mi;
        int bont_kapcsolat;     // this connection closes at its first APPEND (0: none)
        int elutasit_kapcsolat; // this connection's LOGIN is refused (0: none)
        int kapu;               // continuations wait until this many connections have an APPEND
        int kapcsolatok;        // connections made in all (0: not checked)
    } esetek[] = {
        {"four connections", 0, 0, 4, 4},
        {"a drop beside the main connection", 3, 0, 4, 0},
        {"the fourth connection refused", 0, 4, 3, 4},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<int> meretek;
        for (int i = 0; i < 12; ++i)
            meretek.push_back(6000 + i);
        const auto levelek = azonositottak(meretek);
        Webmail w({{"INBOX", levelek}});
        Tarolo t;
        std::mutex m;
        std::condition_variable cv;
        std::set<int> appendelo;
        bool elutasitva = false;
        ImapSzkript imap([&](const ImapParancs& p) {
            if (auto v = t.olvas(p))
                return *v;
            if (p.nev == "CAPABILITY")
                return ImapLepes::ok("* CAPABILITY IMAP4rev1 LITERAL-\r\n");
            if (p.nev == "LOGIN" && p.kapcsolat == e.elutasit_kapcsolat) {
                std::lock_guard l(m);
                elutasitva = true;
                cv.notify_all();
                return ImapLepes::no("[LIMIT] Too many simultaneous connections");
            }
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            {
                std::unique_lock l(m);
                appendelo.insert(p.kapcsolat);
                cv.notify_all();
                cv.wait_for(l, std::chrono::seconds(10),
                            [&] { return int(appendelo.size()) >= e.kapu && (!e.elutasit_kapcsolat || elutasitva); });
            }
            if (p.kapcsolat == e.bont_kapcsolat)
                return ImapLepes::bontas();
            for (const auto& [uid, u] : levelek)
                if (p.args.contains(meret(u)))
                    t.tarol(crlf(u));
            return ImapLepes::ok();
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 12 levél átmásolva a Gmail „Citromail” címkéje alá.")
            << s.join('\n').toStdString();
        {
            std::lock_guard l(m);
            EXPECT_GE(int(appendelo.size()), e.kapu);
        }
        if (e.kapcsolatok) {
            EXPECT_EQ(imap.kapcsolatok(), e.kapcsolatok);
        }
        // Each message once, named by its size.
        std::vector<qsizetype> vart, kapott;
        for (const QByteArray& u : t.mind())
            kapott.push_back(u.size());
        for (const auto& [uid, u] : levelek)
            vart.push_back(crlf(u).size());
        std::sort(kapott.begin(), kapott.end());
        EXPECT_EQ(kapott, vart);
        EXPECT_EQ(s.filter("status:Megszakadt a kapcsolat").size(), e.bont_kapcsolat ? 1 : 0);
        EXPECT_EQ(s.filter("status:Újabb kapcsolat a Gmailhez nem jött létre").size(), e.elutasit_kapcsolat ? 1 : 0);
        for (const ImapParancs& a : appendek(imap))
            EXPECT_FALSE(a.nem_szinkron) << a.sor.toStdString();
    }
}

// Faults with several uploads in flight: each message still gets its own outcome, the
// reports keep their order, and nothing is stored twice or lost without a name.
TEST(MunkaGmail, FaultsWithUploadsInFlight)
{
    {
        SCOPED_TRACE("a refusal in the middle of the window");
        Webmail w({{"INBOX", azonositottak({1, 2, 3, 4, 5, 6})}});
        std::mutex m;
        QByteArray elso_tag;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            if (elso_tag.isEmpty()) {
                elso_tag = p.tag;
                return ImapLepes{};
            }
            if (p.args.contains(meret(azonositott(3, 3))))
                return ImapLepes::no("Nem tetszik");
            if (p.args.contains(meret(azonositott(4, 4))))
                return ImapLepes{"{tag} OK kesz\r\n" + elso_tag + " OK kesz\r\n"};
            return ImapLepes::ok();
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        EXPECT_EQ(s.mid(3), (QStringList{
                                "progress:1:Erkezettek: 1/6",
                                "progress:2:Erkezettek: 2/6",
                                "status:Erkezettek: „3” (2026. 07. 03.) — nem került át: Nem tetszik  [INBOX/3]",
                                "progress:3:Erkezettek: 2/6",
                                "progress:4:Erkezettek: 4/6",
                                "progress:5:Erkezettek: 5/6",
                                "progress:6:Erkezettek: 6/6",
                                "status:Névjegyek letöltése...",
                                "status:A citromailes címjegyzékben nincs névjegy.",
                                "hianyos:1:Az átmásolás nem teljes: 1 levél hiányzik a Gmailből.\n\n5 levél "
                                "átmásolva a Gmail „Citromail” címkéje alá.\n\n1 levelet nem sikerült átmásolni. "
                                "A listájuk a naplóban található.",
                            }));
    }
    {
        SCOPED_TRACE("a drop with three in flight");
        const auto levelek = azonositottak({1, 2, 3, 4, 5});
        Webmail w({{"INBOX", levelek}});
        const auto melyik = [&](const ImapParancs& p) {
            for (const auto& [uid, u] : levelek)
                if (p.args.contains(meret(u)))
                    return u;
            return QByteArray();
        };
        Tarolo t;
        std::atomic<int> db{0};
        ImapSzkript imap([&](const ImapParancs& p) {
            if (auto v = t.olvas(p))
                return *v;
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            const int n = ++db;
            if (n == 4)
                return ImapLepes::bontas(); // lost with the connection
            t.tarol(melyik(p));
            if (n == 2 || n == 3)
                return ImapLepes{}; // stored, never answered
            return ImapLepes::ok();
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 5 levél átmásolva a Gmail „Citromail” címkéje alá.");
        EXPECT_EQ(s.filter("status:A kapcsolat bontása előtt elküldött levél megérkezett").size(), 2);
        EXPECT_EQ(s.filter(QRegularExpression("^progress:")),
                  (QStringList{"progress:1:Erkezettek: 1/5", "progress:2:Erkezettek: 2/5", "progress:3:Erkezettek: 3/5",
                               "progress:4:Erkezettek: 4/5", "progress:5:Erkezettek: 5/5"}));
        EXPECT_EQ(imap.kapcsolatok(), 2);
        std::vector<QByteArray> vart;
        for (const auto& [uid, u] : levelek)
            vart.push_back(u);
        EXPECT_EQ(t.mind(), vart); // each once, in order
    }
    {
        SCOPED_TRACE("a quota refusal in the window");
        Webmail w({{"INBOX", azonositottak({1, 2, 3, 4, 5, 6, 7, 8})}});
        std::mutex m;
        QByteArray elso_tag;
        int db = 0;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            ++db;
            if (db == 1) {
                elso_tag = p.tag;
                return ImapLepes{};
            }
            if (db >= 3) {
                ImapLepes v = ImapLepes::no("[OVERQUOTA] Quota exceeded");
                if (db == 4)
                    v.valasz += elso_tag + " OK kesz\r\n";
                return v;
            }
            return ImapLepes::ok();
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "hiba:" + KORLAT.arg(2).arg("[OVERQUOTA] Quota exceeded"));
        EXPECT_EQ(imap.kapcsolatok(), 1);
        // More went out behind the refusal (the first answer came only with the fourth), and
        // the limit refused them too: the stop's text covers them all, as it covers the one that
        // stopped the run; the reports count only what was copied.
        EXPECT_GE(appendek(imap).size(), 4u);
        EXPECT_EQ(s.filter(QRegularExpression("^progress:")),
                  (QStringList{"progress:1:Erkezettek: 1/8", "progress:2:Erkezettek: 2/8"}));
        EXPECT_TRUE(s.filter("Feltöltési hiba").isEmpty()) << s.join('\n').toStdString();
    }
}

// A server that ends a connection which sat idle while the folders were mapped and chosen
// says goodbye without a limit: that is a dropped connection, signed in to again, and every
// message is copied; no quota stop. Whether the job asks first (NOOP after a silence) or
// meets the goodbye at its first command, and a goodbye without a limit in mid-upload too.
TEST(MunkaGmail, GoodbyeWithoutALimitIsADrop)
{
    const struct {
        const char* mi;
        int tetlen_ms;
        bool feltoltes_kozben;
    } esetek[] = {
        {"asked after the silence", 300, false},
        {"met at the first command", 60000, false},
        {"in mid-upload", 60000, true},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        const auto levelek = azonositottak({1, 2, 3, 4});
        Webmail w({{"INBOX", levelek}, {"Sajat", {{"5", azonositott(5)}}}});
        if (!e.feltoltes_kozben)
            w.figyelo = [](const QString& action, const QString& mbox, const QString&) {
                if (action == QLatin1String("list") && mbox == QLatin1String("Sajat"))
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
            };
        std::mutex m;
        std::map<int, std::chrono::steady_clock::time_point> utolso; // per connection
        int append = 0;
        std::vector<QByteArray> tarolt;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            const auto most = std::chrono::steady_clock::now();
            const auto it = utolso.find(p.kapcsolat);
            const bool csend = it != utolso.end() && most - it->second >= std::chrono::milliseconds(500);
            utolso[p.kapcsolat] = most;
            const ImapLepes bucsu{"* BYE Disconnected for inactivity.\r\n", false, {}, true};
            if (csend)
                return bucsu;
            if (p.nev == "APPEND") {
                if (e.feltoltes_kozben && ++append == 2)
                    return ImapLepes{"* BYE Server shutting down.\r\n", false, {}, true};
                tarolt.push_back(p.args);
            }
            return ImapSzkript::alap(p);
        });
        GmailBeallitas g = gmail(imap.port());
        g.tetlen_ms = e.tetlen_ms;
        const QStringList s = futtat(w, g).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 5 levél átmásolva a Gmail „Citromail” címkéje alá.")
            << s.join('\n').toStdString();
        EXPECT_EQ(imap.kapcsolatok(), 2);
        std::lock_guard l(m);
        EXPECT_EQ(tarolt.size(), 5u);
        const auto nevek = imap.nevek();
        EXPECT_EQ(std::count(nevek.begin(), nevek.end(), "NOOP"), e.tetlen_ms < 1000 ? 1 : 0);
    }
}

// --- servers other than Dovecot, each habit alone (tests/support/imap_tarhely.h) ---

namespace {

// Every stored message's Subject line, folder by folder, sorted: each message once.
QStringList targyak(ImapTarhely& t, const QByteArrayList& mappak)
{
    QStringList ki;
    for (const QByteArray& m : mappak)
        for (const ImapTarolt& u : t.levelek(m)) {
            const qsizetype i = u.bajtok.indexOf("Subject: ");
            ki << QString::fromLatin1(m + ':' + u.bajtok.mid(i + 9, u.bajtok.indexOf('\r', i) - i - 9));
        }
    ki.sort();
    return ki;
}

// Which answers name a limit that passes by itself, and the pause each asks for.
TEST(KeretVaras, WhatPassesByItself)
{
    KeretVaras k;
    k.szunet_ms = 7000;
    KeretVaras skalazott = k;
    skalazott.varakozas_skala(1000);
    const struct {
        const char* szoveg;
        CelProfil profil;
        const KeretVaras& k;
        std::optional<qint64> ms;
    } esetek[] = {
        {"[OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)", CelProfil::Gmail, k, 7000},
        {"[OVERQUOTA] Quota exceeded (mailbox for user is full)", CelProfil::Masik, k, std::nullopt},
        {"[LIMIT] Too many uploads", CelProfil::Masik, k, 7000},
        {"Request is throttled. Suggested Backoff Time: 299609 milliseconds", CelProfil::Masik, k, 299609},
        {"Request is throttled. Suggested Backoff Time: 299609 milliseconds", CelProfil::Masik, skalazott, 299},
        {"[OVERQUOTA] Account exceeded command or bandwidth limits.", CelProfil::Gmail, skalazott, 7},
        {"[ALERT] Too many simultaneous connections. (Failure)", CelProfil::Gmail, k, std::nullopt},
        {"Server Unavailable. 15", CelProfil::Gmail, k, std::nullopt},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.szoveg);
        EXPECT_EQ(kivarhato(QString::fromLatin1(e.szoveg), e.profil, e.k), e.ms);
    }
}

// A limit that passes by itself: the uploads pause, the connection comes again after the
// pause, every message the limit refused goes again, and the run ends "Kész" with each message
// once and in order. Past the bound, or at a limit that does not pass, the run ends as it
// always did.
TEST(MunkaGmail, LimitsThatPassAreWaitedOut)
{
    const ImapLepes bucsu{"* BYE [OVERQUOTA] Account exceeded command or bandwidth limits.\r\n", true,
                          "+ Ready for literal data\r\n", true};
    const struct {
        const char* mi;
        CelProfil profil;
        ImapLepes lepes;
        int napok;       // from the third APPEND on, every one is refused for this many "days"
        qint64 hatar_ms; // the wait's bound
        bool kesz;       // the run ends "Kész"
    } esetek[] = {
        {"Gmail's daily cap", CelProfil::Gmail,
         ImapLepes::no("[OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)"), 2, 60000, true},
        {"a limit", CelProfil::Masik, ImapLepes::no("[LIMIT] Too many uploads"), 1, 60000, true},
        {"a throttle", CelProfil::Masik,
         ImapLepes::no("Request is throttled. Suggested Backoff Time: 2000 milliseconds"), 1, 60000, true},
        {"the cap as a goodbye", CelProfil::Gmail, bucsu, 1, 60000, true},
        {"past the bound", CelProfil::Gmail, ImapLepes::no("[OVERQUOTA] Account exceeded command or bandwidth limits."),
         1000, 1, false},
        {"a full mailbox", CelProfil::Masik, ImapLepes::no("[OVERQUOTA] Quota exceeded (mailbox for user is full)"), 1,
         60000, false},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        const auto levelek = azonositottak({100, 200, 300, 400, 500, 600, 700, 800});
        Webmail w({{"INBOX", levelek}});
        const auto melyik = [&](const ImapParancs& p) {
            for (const auto& [uid, u] : levelek)
                if (p.args.contains(meret(u)))
                    return u;
            return QByteArray();
        };
        // As Gmail's cap: once it is met, every upload is refused until it lifts; a "day"
        // passes with a new sign-in after the session ended (logged out, or said goodbye).
        Tarolo t;
        std::mutex m;
        int db = 0, napok = 0;
        bool kilepett = false;
        ImapSzkript imap([&](const ImapParancs& p) {
            if (auto v = t.olvas(p))
                return *v;
            std::lock_guard l(m);
            if (p.nev == "LOGOUT")
                kilepett = true;
            if (p.nev == "LOGIN" && kilepett && napok > 0) {
                kilepett = false;
                --napok;
            }
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            if (++db == 3)
                napok = e.napok;
            if (napok > 0) {
                kilepett = kilepett || e.lepes.bont; // a goodbye ends the session too
                return e.lepes;
            }
            t.tarol(melyik(p));
            return ImapLepes::ok();
        });
        GmailBeallitas g = gmail(imap.port());
        g.keret = KeretVaras{};
        g.keret.szunet_ms = 20;
        g.keret.hatar_ms = e.hatar_ms;
        g.keret.skala = 100; // the suggested 2 s become 20 ms
        ImapCelBeallitas c = g.imap();
        c.profil = e.profil;
        const QStringList s = futtat_masik(w, c).szovegek();
        ASSERT_FALSE(s.isEmpty());
        const QStringList varas = s.filter(QRegularExpression("^status:Várakozás: "));
        if (!e.kesz) {
            EXPECT_TRUE(s.back().startsWith("hiba:")) << s.back().toStdString();
            EXPECT_TRUE(
                s.back().contains(QString::fromUtf8(e.lepes.valasz.mid(e.lepes.valasz.indexOf("NO ") + 3)).trimmed()))
                << s.back().toStdString();
            continue;
        }
        EXPECT_TRUE(s.back().startsWith("kesz:Kész! 8 levél átmásolva")) << s.join('\n').toStdString();
        ASSERT_FALSE(varas.isEmpty()) << s.join('\n').toStdString();
        EXPECT_TRUE(varas.front().contains("most nem fogad több levelet")) << varas.front().toStdString();
        EXPECT_TRUE(s.filter("újra fogadja a leveleket; az átmásolás folytatódik.").size() >= 1);
        EXPECT_GE(imap.kapcsolatok(), 2); // signed in again after the pause
        std::vector<QByteArray> vart;
        for (const auto& [uid, u] : levelek)
            vart.push_back(u);
        EXPECT_EQ(t.mind(), vart); // each once, in order
    }
}

} // namespace

// A server that refuses an APPEND into the mailbox the same connection has EXAMINEd (every
// folder is read on the main connection before the uploads): the selection is left first,
// with UNSELECT where the server has it, else CLOSE. A first run and a re-run that finds one
// new message in the folder read last: every message stored once, none named as failed.
TEST(MunkaImap, NoAppendIntoTheMailboxSelectedReadOnly)
{
    const struct {
        const char* mi;
        QByteArray kepessegek;
        int savok;
        QByteArray elhagy; // the command that leaves the selection
    } esetek[] = {
        {"UNSELECT, one connection", "IMAP4rev1 LITERAL+ NAMESPACE UNSELECT", 1, "UNSELECT"},
        {"CLOSE, one connection", "IMAP4rev1 LITERAL+ NAMESPACE", 1, "CLOSE"},
        {"CLOSE, waiting literals on four connections", "IMAP4rev1 NAMESPACE", 4, "CLOSE"},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", {{"1", azonositott(1)}, {"2", azonositott(2)}}},
                   {"Kuka", {{"3", azonositott(3)}, {"4", azonositott(4)}}}});
        ImapSzokasok sz;
        sz.kepessegek = e.kepessegek;
        sz.csak_olvashato_tilt = true;
        ImapTarhely t(sz);
        ImapSzkript imap(t.kezelo());
        t.kiszolgal(imap);
        ImapCelBeallitas c = masik(imap.port());
        c.savok = e.savok;
        const QByteArrayList mappak{"INBOX.Citromail.Erkezettek", "INBOX.Citromail.Kuka"};

        QStringList s = futtat_masik(w, c).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 4 levél átmásolva a levelező „Citromail” mappája alá.")
            << s.join('\n').toStdString();
        EXPECT_EQ(targyak(t, mappak), (QStringList{"INBOX.Citromail.Erkezettek:1", "INBOX.Citromail.Erkezettek:2",
                                                   "INBOX.Citromail.Kuka:3", "INBOX.Citromail.Kuka:4"}));
        EXPECT_EQ(t.elutasitva(), 0);

        w.mappak[1].levelek.emplace_back("5", azonositott(5));
        s = futtat_masik(w, c).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), "kesz:Kész! 1 levél átmásolva a levelező „Citromail” mappája alá, 4 levél már ott volt.")
            << s.join('\n').toStdString();
        EXPECT_EQ(targyak(t, mappak),
                  (QStringList{"INBOX.Citromail.Erkezettek:1", "INBOX.Citromail.Erkezettek:2", "INBOX.Citromail.Kuka:3",
                               "INBOX.Citromail.Kuka:4", "INBOX.Citromail.Kuka:5"}));
        EXPECT_EQ(t.elutasitva(), 0);
        // The re-run read the folder last and left it before uploading into it.
        const QStringList sorok = imap_sorok(imap);
        const qsizetype append = sorok.lastIndexOf(QRegularExpression("APPEND INBOX\\.Citromail\\.Kuka .*"));
        ASSERT_GE(append, 0);
        EXPECT_EQ(sorok.mid(0, append).filter(QRegularExpression("^(EXAMINE|UNSELECT|CLOSE)")).last(), e.elhagy + ' ')
            << sorok.join('\n').toStdString();
    }
}

// The refusal of a read-only selection is no failure of the message: where the server says it
// all the same, the message goes again once the selection is left, and counts as copied.
TEST(MunkaImap, ReadOnlyRefusalIsRetried)
{
    Webmail w({{"INBOX", {{"1", azonositott(1)}, {"2", azonositott(2)}, {"3", azonositott(3)}}}});
    ImapSzokasok sz;
    sz.kepessegek = "IMAP4rev1 LITERAL+ NAMESPACE UNSELECT";
    ImapTarhely t(sz);
    std::atomic<int> append{0};
    ImapSzkript imap([&](const ImapParancs& p) {
        if (p.nev == "APPEND" && ++append == 2)
            return ImapLepes::no("Current box is selected READ-ONLY.");
        return t(p);
    });
    t.kiszolgal(imap);
    const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "kesz:Kész! 3 levél átmásolva a levelező „Citromail” mappája alá.")
        << s.join('\n').toStdString();
    EXPECT_TRUE(s.filter("Feltöltési hiba").isEmpty()) << s.join('\n').toStdString();
    EXPECT_EQ(
        targyak(t, {"INBOX.Citromail.Erkezettek"}),
        (QStringList{"INBOX.Citromail.Erkezettek:1", "INBOX.Citromail.Erkezettek:2", "INBOX.Citromail.Erkezettek:3"}));
    EXPECT_EQ(append.load(), 4);
}

// A server that stores the 8-bit bytes of a header section as 'X': the messages a run copied
// are found by the next one all the same. Three runs; nothing is added after the first.
TEST(MunkaImap, EightBitHeaderBytesStoredAsX)
{
    const QByteArray datum8 =
        "Message-ID: <d8@x>\r\nDate: H\xe9, 3 Jul 2026 08:15:00 +0000\r\nSubject: 1\r\n\r\negy\r\n";
    const QByteArray targy8 =
        "From: a@b.hu\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: 2 \xc3\xa1rv\xc3\xadz\r\n"
        "Cc:\r\n\r\nketto\r\n";
    const QByteArray azon8 =
        "Message-ID: <\xc3\xa9@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\nSubject: 3\r\n\r\nh\r\n";
    Webmail w({{"INBOX", {{"1", datum8}, {"2", targy8}, {"3", azon8}, {"4", azonositott(4)}}}});
    ImapSzokasok sz;
    sz.munge8bit = true;
    ImapTarhely t(sz);
    ImapSzkript imap(t.kezelo());
    t.kiszolgal(imap);
    // The first run reads one back and finds its header changed: said, and no stop.
    const QStringList vart{"kesz:Kész! 4 levél átmásolva a levelező „Citromail” mappája alá.\n\nEz a levelező nem őrzi "
                           "meg a levelek pontos tartalmát (a fejlécükön vagy a méretükön változtat); a levelek ott "
                           "vannak, de ebben eltérnek attól, ahogy a citromailben voltak.",
                           "kesz:Kész! 0 levél átmásolva a levelező „Citromail” mappája alá, 4 levél már ott volt.",
                           "kesz:Kész! 0 levél átmásolva a levelező „Citromail” mappája alá, 4 levél már ott volt."};
    for (int futas = 0; futas < 3; ++futas) {
        SCOPED_TRACE(futas + 1);
        const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_EQ(s.back(), vart[futas]) << s.join('\n').toStdString();
        const auto tarolt = t.levelek("INBOX.Citromail.Erkezettek");
        ASSERT_EQ(tarolt.size(), 4u);
        EXPECT_TRUE(tarolt[0].bajtok.contains("Date: HX, 3 Jul"));
    }
}

// A server that refuses an APPEND without a date-time: every message goes with one, its Date
// header's where that is usable, else the time of the upload.
TEST(MunkaImap, EveryAppendHasADateTime)
{
    const QByteArray rossz_datum = "From: c@citromail.hu\r\nDate: valamikor tavaly\r\nSubject: Rossz\r\n\r\nx\r\n";
    Webmail w({{"INBOX", {{"1", LEVEL2}, {"2", rossz_datum}, {"3", LEVEL3}}}});
    ImapSzokasok sz;
    sz.datum_kell = true;
    ImapTarhely t(sz);
    ImapSzkript imap(t.kezelo());
    t.kiszolgal(imap);
    const QDateTime tol = QDateTime::currentDateTimeUtc();
    const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
    const QDateTime ig = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "kesz:Kész! 3 levél átmásolva a levelező „Citromail” mappája alá.")
        << s.join('\n').toStdString();
    EXPECT_EQ(t.elutasitva(), 0);
    QStringList datumok;
    for (const ImapTarolt& u : t.levelek("INBOX.Citromail.Erkezettek"))
        datumok << QString::fromLatin1(u.datum);
    EXPECT_EQ(feltoltes_datum(datumok, tol, ig),
              (QStringList{"\"{feltoltes}\"", "\"{feltoltes}\"", "\"13-Jan-2026 09:15:00 +0100\""}));
}

// A server that stores the APPENDs of a folder one at a time, 100 ms each, whichever
// connection they come on: more connections make no upload go sooner. The server holds the
// continuation of the main connection's second upload until another connection has one, so
// that uploads do go side by side; the job notices that they bring nothing, says so, and
// ends on one connection. Every message is stored once.
TEST(MunkaImap, ConnectionsThatDoNotHelpAreGivenUp)
{
    std::vector<int> meretek(40, 50);
    const auto levelek = azonositottak(meretek);
    Webmail w({{"INBOX", levelek}});
    ImapSzokasok sz;
    sz.kepessegek = "IMAP4rev1 NAMESPACE"; // every literal waits for its continuation
    sz.soros_ms = 100;
    ImapTarhely t(sz);
    std::mutex m;
    std::condition_variable cv;
    std::set<int> appendelo;
    int elso_kapcsolat = 0;
    ImapSzkript imap([&](const ImapParancs& p) {
        if (p.nev == "APPEND") {
            std::unique_lock l(m);
            const bool masodik = p.kapcsolat == elso_kapcsolat;
            if (!elso_kapcsolat)
                elso_kapcsolat = p.kapcsolat;
            appendelo.insert(p.kapcsolat);
            cv.notify_all();
            if (masodik)
                cv.wait_for(l, std::chrono::seconds(10), [&] { return appendelo.size() > 1; });
        }
        return t(p);
    });
    t.kiszolgal(imap);
    const auto kezdet = std::chrono::steady_clock::now();
    const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
    const std::chrono::duration<double> ido = std::chrono::steady_clock::now() - kezdet;
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.back(), "kesz:Kész! 40 levél átmásolva a levelező „Citromail” mappája alá.")
        << s.join('\n').toStdString();
    EXPECT_EQ(s.filter("status:A levelező több kapcsolaton sem fogadja gyorsabban a leveleket, a feltöltés egy "
                       "kapcsolaton megy tovább.")
                  .size(),
              1)
        << s.join('\n').toStdString();
    EXPECT_GT(imap.kapcsolatok(), 1);
    const auto a = appendek(imap);
    // What went after the window in flight when the job noticed it: on the main connection,
    // the others logged out once their answers were in.
    ASSERT_EQ(a.size(), 40u);
    for (std::size_t i = a.size() - 10; i < a.size(); ++i)
        EXPECT_EQ(a[i].kapcsolat, elso_kapcsolat) << i;
    const auto p = imap.parancsok();
    EXPECT_EQ(std::count_if(p.begin(), p.end(),
                            [&](const ImapParancs& x) { return x.nev == "LOGOUT" && x.kapcsolat != elso_kapcsolat; }),
              imap.kapcsolatok() - 1);
    QStringList vart;
    for (int i = 1; i <= 40; ++i)
        vart << QStringLiteral("INBOX.Citromail.Erkezettek:%1").arg(i);
    vart.sort();
    EXPECT_EQ(targyak(t, {"INBOX.Citromail.Erkezettek"}), vart);

    // The same copy on one connection from the start, for the figure only.
    Webmail w1({{"INBOX", levelek}});
    ImapTarhely t1(sz);
    ImapSzkript imap1(t1.kezelo());
    t1.kiszolgal(imap1);
    ImapCelBeallitas egy = masik(imap1.port());
    egy.savok = 1;
    const auto kezdet1 = std::chrono::steady_clock::now();
    EXPECT_EQ(futtat_masik(w1, egy).szovegek().back(),
              "kesz:Kész! 40 levél átmásolva a levelező „Citromail” mappája alá.");
    const std::chrono::duration<double> ido1 = std::chrono::steady_clock::now() - kezdet1;
    std::printf(
        "[ mérés ] egyenként tároló szerver, 40 levél: négy kapcsolatig %.2f s, egy kapcsolaton %.2f s (%.2f×)\n",
        ido.count(), ido1.count(), ido.count() / ido1.count());
}

// A server that does not keep what was sent (the \\Seen flag, the date given with APPEND):
// one message copied is read back, and the user is told once, in the log and in the final
// text; the copy goes on to its end. A server that keeps it all is not talked about.
TEST(MunkaImap, WhatTheServerDoesNotKeepIsSaid)
{
    const QString NEM_ORZI = QStringLiteral("Ez a levelező nem őrzi meg a levelek dátumát és azt, hogy a levelek "
                                            "olvasottak; a levelek ott vannak, de ebben "
                                            "eltérnek attól, ahogy a citromailben voltak.");
    const struct {
        const char* mi;
        bool nem_orzi;
        bool appenduid; // the message is found by the uid its answer gave, else by its Message-ID
    } esetek[] = {
        {"keeps everything", false, true},
        {"drops \\Seen and the date", true, true},
        {"drops \\Seen and the date, no APPENDUID", true, false},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        Webmail w({{"INBOX", azonositottak({10, 20, 30})}, {"Sajat", {{"4", azonositott(4)}}}});
        ImapSzokasok sz;
        sz.nem_orzi = e.nem_orzi;
        sz.appenduid = e.appenduid;
        ImapTarhely t(sz);
        ImapSzkript imap(t.kezelo());
        t.kiszolgal(imap);
        const QStringList s = futtat_masik(w, masik(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        const QString kesz = QStringLiteral("kesz:Kész! 4 levél átmásolva a levelező „Citromail” mappája alá.");
        EXPECT_EQ(s.back(), e.nem_orzi ? kesz + "\n\n" + NEM_ORZI : kesz) << s.join('\n').toStdString();
        EXPECT_EQ(s.filter(QStringLiteral("Ez a levelező nem őrzi meg")).size(), e.nem_orzi ? 2 : 0);
        EXPECT_EQ(s.filter("status:" + NEM_ORZI).size(), e.nem_orzi ? 1 : 0);
        EXPECT_EQ(t.levelek("INBOX.Citromail.Erkezettek").size() + t.levelek("INBOX.Citromail.Sajat").size(), 4u);
        // One message was read back, either way.
        const QStringList sorok = imap_sorok(imap);
        EXPECT_EQ(sorok.filter(QRegularExpression("^(UID )?FETCH [0-9]+ \\(FLAGS INTERNALDATE")).size(), 1);
        EXPECT_EQ(sorok.filter(QRegularExpression("^SEARCH HEADER Message-ID")).size(), e.appenduid ? 0 : 1);
    }
}

// The answers that came before a goodbye count, also when they come in the same packet as the
// goodbye and the server closes right after: the count is what the server confirmed, and a
// message it confirmed is never named as unconfirmed.
TEST(MunkaGmail, AnswersBeforeAGoodbyeCount)
{
    const struct {
        const char* mi;
        int levelek;  // in the account
        int bucsunal; // the APPEND whose arrival makes the server answer all so far and say goodbye
        QString vege;
    } esetek[] = {
        {"the last answers and the goodbye in one packet", 5, 5,
         "kesz:Kész! 5 levél átmásolva a Gmail „Citromail” címkéje alá."},
        {"a goodbye with messages after it", 8, 4, "hiba:A Gmail bontotta a kapcsolatot, és újra sem engedett be"},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        std::vector<int> meretek;
        for (int i = 0; i < e.levelek; ++i)
            meretek.push_back(i + 1);
        Webmail w({{"INBOX", azonositottak(meretek)}});
        std::mutex m;
        QByteArrayList tartott; // the tags of the APPENDs not answered yet
        int append = 0;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            // The sign-in withdrawn: no way back in after the goodbye.
            if (p.nev == "LOGIN" && p.kapcsolat > 1)
                return ImapLepes::no("[AUTHENTICATIONFAILED] Authentication failed.");
            if (p.nev != "APPEND" || p.kapcsolat > 1)
                return ImapSzkript::alap(p);
            if (++append < e.bucsunal) {
                tartott << p.tag;
                return ImapLepes{};
            }
            QByteArray csomag;
            int uid = 0;
            for (const QByteArray& t : tartott)
                csomag += t + " OK [APPENDUID 1 " + QByteArray::number(++uid) + "] Append completed.\r\n";
            csomag += "{tag} OK [APPENDUID 1 " + QByteArray::number(++uid) + "] Append completed.\r\n";
            csomag += "* BYE Server shutting down.\r\n";
            return ImapLepes{csomag, false, {}, true};
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        EXPECT_TRUE(s.back().startsWith(e.vege)) << s.join('\n').toStdString();
        EXPECT_TRUE(s.back().contains(QStringLiteral("%1 levél").arg(e.bucsunal))) << s.back().toStdString();
        // The lines that name their own message: one that failed moves the count on and keeps
        // naming the last message that came.
        EXPECT_EQ(s.filter(QRegularExpression("^progress:([0-9]+):Erkezettek: \\1/")).size(), e.bucsunal)
            << s.join('\n').toStdString();
        EXPECT_TRUE(s.filter("nem igazolta vissza").isEmpty() || e.bucsunal < e.levelek) << s.join('\n').toStdString();
    }
}

// The same where each upload waits for its go-ahead and the uploads take turns on several
// connections: the server shuts down, every connection answers what it holds and says goodbye.
TEST(MunkaGmail, AnswersBeforeAGoodbyeCountOnEveryConnection)
{
    for (int bucsunal : {3, 6, 12}) {
        SCOPED_TRACE(bucsunal);
        std::vector<int> meretek(12, 6000);
        Webmail w({{"INBOX", azonositottak(meretek)}});
        std::mutex m;
        int append = 0, igazolt = 0;
        bool leallt = false;
        ImapSzkript imap([&](const ImapParancs& p) {
            std::lock_guard l(m);
            if (p.nev == "CAPABILITY")
                return ImapLepes::ok("* CAPABILITY IMAP4rev1 LITERAL-\r\n");
            if (p.nev == "LOGIN" && leallt)
                return ImapLepes::no("[AUTHENTICATIONFAILED] Authentication failed.");
            if (p.nev != "APPEND")
                return ImapSzkript::alap(p);
            if (leallt)
                return ImapLepes{"* BYE Server shutting down.\r\n", false, {}, true};
            ++igazolt;
            if (++append < bucsunal)
                return ImapLepes{"{tag} OK [APPENDUID 1 " + QByteArray::number(igazolt) + "] Append completed.\r\n"};
            leallt = true;
            return ImapLepes{"{tag} OK [APPENDUID 1 " + QByteArray::number(igazolt) +
                                 "] Append completed.\r\n* BYE Server shutting down.\r\n",
                             true, "+ Ready for literal data\r\n", true};
        });
        const QStringList s = futtat(w, gmail(imap.port())).szovegek();
        ASSERT_FALSE(s.isEmpty());
        std::lock_guard l(m);
        EXPECT_EQ(s.filter(QRegularExpression("^progress:([0-9]+):Erkezettek: \\1/")).size(), igazolt)
            << s.join('\n').toStdString();
        EXPECT_TRUE(s.back().contains(QStringLiteral("eddig %1 levél van a Gmailben").arg(igazolt)) ||
                    s.back().startsWith("kesz:Kész! 12 levél"))
            << s.back().toStdString();
    }
}
