/*
 * Checks the IMAP text helpers with tables of input and output, and then drives ImapKapcsolat over
 * real sockets against scripted servers running in the same process. A script maps a received
 * command to the reply to send, and records the command, so a test can compare both what the
 * client made of the reply and what it put on the wire. A connection goes through kapcsolodj, then
 * udvozles, then commands. A refusal by the server comes back as a value, while a lost, silent or
 * misbehaving server raises ImapHiba and leaves the connection dead.
 */
#include "support/segedek.h"
#include "imap/imap_kapcsolat.h"
#include "support/imap_szkript.h"
#include "support/teszt_ca.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Only builds the object; kapcsolodj is left to the caller, since several tests are about how
// connecting fails.
std::unique_ptr<ImapKapcsolat> kapcsolat(quint16 port, int ms = 10000, const QString& ca = teszt_ca().ca,
                                         const QString& host = QStringLiteral("localhost"))
{
    return std::make_unique<ImapKapcsolat>(host, port, ca, ms);
}

// Connected and greeted, ready for commands.
std::unique_ptr<ImapKapcsolat> bejutott(quint16 port, int ms = 10000)
{
    auto k = kapcsolat(port, ms);
    k->kapcsolodj();
    // An ASSERT cannot be used here: it returns without a value, and this function returns the
    // connection.
    EXPECT_TRUE(k->udvozles().ok());
    return k;
}

} // namespace

TEST(ImapSztring, AtomOrQuoted)
{
    // Quotes are added for an empty text, a space, parentheses, "{", the wildcards % and *, a
    // quote or backslash, and control characters. "]", "&", "/" and "@" stay bare. Inside quotes
    // only the quote and the backslash get a backslash before them.
    const struct {
        QByteArray be, ki;
    } esetek[] = {
        {"Citromail", "Citromail"},
        {"Citromail/Erkezettek", "Citromail/Erkezettek"},
        {"Citromail/Sz&AOE-ml&AOE-k", "Citromail/Sz&AOE-ml&AOE-k"},
        {"a]b", "a]b"},
        {"user@gmail.com", "user@gmail.com"},
        {"Citromail/Sajat mappa", "\"Citromail/Sajat mappa\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a(b", "\"a(b\""},
        {"a)b", "\"a)b\""},
        {"a{b", "\"a{b\""},
        {"50%", "\"50%\""},
        {"a*", "\"a*\""},
        {"a\tb", "\"a\tb\""},
        {"a\x7f", "\"a\x7f\""},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(imap_sztring(e.be), e.ki) << e.be.toStdString();

    EXPECT_EQ(imap_idezett("abcd efgh"), "\"abcd efgh\"");
    EXPECT_EQ(imap_idezett("ab\"c\\d"), "\"ab\\\"c\\\\d\"");
    // Unlike imap_sztring, this one quotes even a text that could stand bare.
    EXPECT_EQ(imap_idezett("abcd"), "\"abcd\"");
}

TEST(ImapSztring, UnsendableTextsAreRefused)
{
    // CR or LF would end the command line in the middle of the text. The length is given for the
    // third one because the constructor would otherwise stop at the zero byte. The last is UTF-8:
    // letters beyond ASCII must arrive already encoded, as in the Sz&AOE-ml name above.
    for (const QByteArray& s :
         {QByteArray("a\rb"), QByteArray("a\nb"), QByteArray("a\0b", 3), QByteArray("Sz\xc3\xa1ml")}) {
        EXPECT_THROW(imap_sztring(s), std::invalid_argument);
        EXPECT_THROW(imap_idezett(s), std::invalid_argument);
    }
}

TEST(Crlf, EveryLineEndingBecomesCrLf)
{
    // A CR LF pair counts as one line ending, a lone CR or LF as one each: "\\r\\r\\n\\n" has
    // three, and "\\n\\r" has two, as it is not a pair. Bytes such as zero and FF pass through
    // unchanged.
    const struct {
        QByteArray be, ki;
    } esetek[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"", ""},
        {QByteArray("x\0\xff\ty", 5), QByteArray("x\0\xff\ty", 5)},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(crlf(e.be), e.ki) << e.be.toStdString();
}

TEST(Kepessegek, UntaggedListAndResponseCode)
{
    // Both sources are merged, the untagged lines first. The keyword matches in either case, the
    // names come out in capitals, and a line that does not begin with CAPABILITY is skipped.
    const auto k = kepessegek({"OK ignored", "CAPABILITY IMAP4rev1 Literal+", "capability IDLE"},
                              {"OK", "[CAPABILITY AUTH=PLAIN imap4] Logged in"});
    EXPECT_EQ(k, (QByteArrayList{"IMAP4REV1", "LITERAL+", "IDLE", "AUTH=PLAIN", "IMAP4"}));
    // No list in either place gives an empty result and no error.
    EXPECT_TRUE(kepessegek({"FLAGS (\\Seen)"}, {"OK", "done"}).isEmpty());
}

// A session as a real server answers it: capabilities in the greeting, untagged responses
// before tagged ones, one of them with a literal, EXISTS during APPEND.
TEST(ImapKapcsolat, FullDialogue)
{
    ImapSzkript srv(
        [](const ImapParancs& p) {
            if (p.nev == "CREATE")
                return ImapLepes::no("[ALREADYEXISTS] Mailbox already exists");
            // APPEND is the fourth command, so V0004 is its own tag. The line is 10 bytes with its
            // CR LF, as announced; a client that looked for its tag without counting them would
            // stop here.
            if (p.nev == "APPEND")
                // The literal looks like the tagged answer of this very APPEND.
                return ImapLepes::ok("* 3 EXISTS\r\n* 1 FETCH (BODY[] {10}\r\nV0004 OK\r\n)\r\n* 1 RECENT\r\n");
            // The four bytes are "A", CR, LF and "}", and the response goes on after them.
            if (p.nev == "NOOP")
                return ImapLepes::ok("* 2 FETCH (BODY[HEADER] {4}\r\nA\r\n} UID 5)\r\n");
            return ImapSzkript::alap(p);
        },
        "* OK [CAPABILITY IMAP4rev1 SASL-IR LITERAL+ AUTH=PLAIN] Dovecot ready.\r\n");
    auto k = kapcsolat(srv.port());
    k->kapcsolodj();
    EXPECT_TRUE(k->el());
    const ImapValasz ud = k->udvozles();
    EXPECT_TRUE(ud.ok());
    EXPECT_EQ(ud.szoveg, "[CAPABILITY IMAP4rev1 SASL-IR LITERAL+ AUTH=PLAIN] Dovecot ready.");

    const ImapValasz cap = k->parancs("CAPABILITY");
    EXPECT_TRUE(cap.ok());
    // Read before the next command is sent, so that the untagged responses are still those of
    // CAPABILITY.
    EXPECT_TRUE(kepessegek(k->nem_cimkezett(), cap).contains("IMAP4REV1"));

    EXPECT_TRUE(k->parancs("LOGIN a@b.hu \"jelszo\"").ok());
    const ImapValasz cr = k->parancs("CREATE Citromail");
    // A NO is an ordinary answer for the caller to judge; it does not throw.
    EXPECT_EQ(cr.allapot, "NO");
    EXPECT_EQ(cr.szoveg, "[ALREADYEXISTS] Mailbox already exists");

    // The message holds a line that looks like a literal's announcement. It has to go out as plain
    // content.
    const QByteArray uzenet = "Subject: x\r\n\r\n{3}\r\nbody\r\n";
    const ImapValasz ap = k->append("Citromail/Erkezettek", "(\\Seen)", "\"03-Jul-2026 10:15:00 +0200\"", uzenet);
    EXPECT_TRUE(ap.ok());
    // Only the responses to the APPEND are listed, in order. The content of the literal is left
    // out, and its marker {10} shows where it stood.
    EXPECT_EQ(k->nem_cimkezett(), (QByteArrayList{"3 EXISTS", "1 FETCH (BODY[] {10})", "1 RECENT"}));

    // A literal that ends in "}" inside an untagged response must not be read as the answer.
    EXPECT_TRUE(k->parancs("NOOP").ok());
    k->kijelentkezes();
    EXPECT_FALSE(k->el());

    const auto p = srv.parancsok();
    // CAPABILITY, LOGIN, CREATE, APPEND, NOOP and LOGOUT; the indices below rely on this order.
    ASSERT_EQ(p.size(), 6u);
    std::set<QByteArray> tagek;
    for (const auto& c : p) {
        EXPECT_FALSE(c.tag.isEmpty());
        tagek.insert(c.tag);
    }
    // A set keeps equal tags once, so a reused tag would make it smaller than the list.
    EXPECT_EQ(tagek.size(), p.size()) << "every command needs a fresh tag";
    EXPECT_EQ(p[1].args, "a@b.hu \"jelszo\"");
    EXPECT_EQ(p[3].args, "Citromail/Erkezettek (\\Seen) \"03-Jul-2026 10:15:00 +0200\" {" +
                             QByteArray::number(uzenet.size()) + "}");
    EXPECT_EQ(p[3].literal, uzenet);
    // The CR LF that ends the command follows the literal and is not part of the announced length.
    EXPECT_TRUE(p[3].literal_vege_crlf);
    EXPECT_EQ(p[5].nev, "LOGOUT");
}

TEST(ImapKapcsolat, AppendWithoutDateAndLargeLiteral)
{
    ImapSzkript srv;
    auto k = bejutott(srv.port());
    // Holds a zero byte on purpose, so its length must come from sizeof, less the terminating
    // zero; a string function would stop too soon.
    static const char farok[] = " \xc3\xa1rv\xc3\xadzt\xc5\xb1r\0\r\n";
    QByteArray nagy;
    // The number makes each line different, so a piece that was lost, doubled or swapped on the
    // way would show.
    for (int i = 0; nagy.size() < 3 * 1024 * 1024; ++i)
        nagy += "Sor " + QByteArray::number(i) + QByteArray(farok, sizeof farok - 1);
    EXPECT_TRUE(k->append("\"Citromail/Sajat mappa\"", "(\\Seen)", {}, nagy).ok());
    const auto p = srv.parancsok();
    ASSERT_EQ(p.size(), 1u);
    // Without a date the size follows the flags directly, with no empty string in between.
    EXPECT_EQ(p[0].args, "\"Citromail/Sajat mappa\" (\\Seen) {" + QByteArray::number(nagy.size()) + "}");
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
    EXPECT_TRUE(p[0].literal == nagy);
    EXPECT_TRUE(p[0].literal_vege_crlf);
}

// A server that refuses before the continuation gets no literal, and the dialogue stays in step.
TEST(ImapKapcsolat, AppendRefusedBeforeContinuation)
{
    ImapSzkript srv([](const ImapParancs& p) {
        if (p.nev == "APPEND" && p.args.startsWith("Nincs"))
            return ImapLepes::no("[TRYCREATE] Mailbox doesn't exist: Nincs", false);
        return ImapSzkript::alap(p);
    });
    auto k = bejutott(srv.port());
    const ImapValasz v = k->append("Nincs", "(\\Seen)", {}, "a\r\nb\r\n");
    EXPECT_EQ(v.allapot, "NO");
    EXPECT_EQ(v.szoveg, "[TRYCREATE] Mailbox doesn't exist: Nincs");
    // Had the first message been sent in spite of the refusal, the server would have read its
    // lines as commands, and this append would not get its own answer.
    EXPECT_TRUE(k->append("Citromail", "(\\Seen)", {}, "a\r\nb\r\n").ok());
    const auto p = srv.parancsok();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[0].literal.isEmpty());
    EXPECT_EQ(p[1].literal, "a\r\nb\r\n");
}

TEST(ImapKapcsolat, UnsendableCommandSendsNothing)
{
    ImapSzkript srv;
    auto k = bejutott(srv.port());
    // The part after the line break would reach the server as a command of its own.
    EXPECT_THROW(k->parancs("CREATE a\r\nb"), std::invalid_argument);
    EXPECT_THROW(k->append("a\nb", "(\\Seen)", {}, "x"), std::invalid_argument);
    // The text is checked before anything is written, so a mistake of the caller leaves the
    // connection usable, unlike an ImapHiba.
    EXPECT_TRUE(k->el());
    EXPECT_TRUE(k->parancs("NOOP").ok());
    EXPECT_EQ(srv.nevek(), (std::vector<QByteArray>{"NOOP"}));
}

TEST(ImapKapcsolat, ConnectFailuresAreDescribed)
{
    ImapSzkript jo;
    ImapSzkript idegen(ImapSzkript::alap, "* OK\r\n", teszt_ca().idegen_cert, teszt_ca().idegen_kulcs);
    ImapSzkript rossz_host(ImapSzkript::alap, "* OK\r\n", teszt_ca().rossz_host_cert, teszt_ca().rossz_host_kulcs);
    // Each row names a part of the message expected, so the causes must be told apart and not
    // merely fail. The name under .invalid can never resolve, as that domain is reserved for this.
    const struct {
        const char* nev;
        quint16 port;
        QString ca;
        QString host;
        const char* leiras_resz;
    } esetek[] = {
        {"closed port", zart_port(), teszt_ca().ca, "localhost", "nem fogadja a kapcsolatot"},
        {"untrusted certificate", idegen.port(), teszt_ca().ca, "localhost", "nem megbízható kiadó"},
        {"wrong host name", rossz_host.port(), teszt_ca().ca, "localhost", "nem a(z) localhost névre szól"},
        // Without the test CA the system's store is used, which knows nothing of it.
        {"system store", jo.port(), {}, "localhost", "nem megbízható kiadó"},
        {"unknown host", jo.port(), teszt_ca().ca, "nincs-ilyen.invalid", "nem található"},
    };
    for (const auto& e : esetek) {
        // Under Wine the test CA is among the system's roots (tests/support/teszt_ca.cpp).
        if (e.ca.isEmpty() && !qEnvironmentVariableIsEmpty("VARKONDA_TESZT_CA_TAROLOBA"))
            continue;
        auto k = kapcsolat(e.port, 10000, e.ca, e.host);
        try {
            k->kapcsolodj();
            ADD_FAILURE() << e.nev << ": connected";
        } catch (const ImapHiba& h) {
            // No session existed yet, so the failure must not be reported as the server closing
            // it.
            EXPECT_FALSE(h.szerver_zarta()) << e.nev;
            EXPECT_TRUE(QString::fromUtf8(h.what()).contains(QString::fromUtf8(e.leiras_resz)))
                << e.nev << ": " << h.what();
        }
        EXPECT_FALSE(k->el());
    }
    auto ip = kapcsolat(jo.port(), 10000, teszt_ca().ca, "127.0.0.1");
    EXPECT_NO_THROW(ip->kapcsolodj());
}

TEST(ImapKapcsolat, LostConnectionStaysLost)
{
    ImapSzkript srv([](const ImapParancs& p) {
        if (p.nev == "CREATE")
            return ImapLepes::bontas();
        if (p.nev == "NOOP")
            return ImapLepes{}; // silence
        return ImapSzkript::alap(p);
    });
    {
        auto k = bejutott(srv.port());
        try {
            k->parancs("CREATE x");
            ADD_FAILURE() << "no error";
        } catch (const ImapHiba& h) {
            // The flag tells the two losses apart: it is true here, where the server hung up, and
            // false below, where the client gave up waiting.
            EXPECT_TRUE(h.szerver_zarta());
        }
        EXPECT_FALSE(k->el());
        // After the loss, further calls fail at once with the same type, and nothing connects
        // again by itself.
        EXPECT_THROW(k->append("x", "(\\Seen)", {}, "m"), ImapHiba);
        EXPECT_THROW(k->kijelentkezes(), ImapHiba);
    }
    {
        // The 300 ms apply to connecting and greeting as well, which bejutott needs to get through
        // first.
        auto k = bejutott(srv.port(), 300);
        try {
            k->parancs("NOOP");
            ADD_FAILURE() << "no time-out";
        } catch (const ImapHiba& h) {
            EXPECT_FALSE(h.szerver_zarta());
            EXPECT_TRUE(QString::fromUtf8(h.what()).contains("nem válaszolt")) << h.what();
        }
        EXPECT_FALSE(k->el());
    }
    // The append and the logout tried on the dead connection are not in the list: they never
    // reached the server.
    EXPECT_EQ(srv.nevek(), (std::vector<QByteArray>{"CREATE", "NOOP"}));
}

TEST(ImapKapcsolat, GreetingVariants)
{
    // udvozles reports the status and does not throw for an unwelcome one, so the caller has to
    // check it. A line that is not IMAP gives an empty status.
    const struct {
        QByteArray udvozles;
        QByteArray allapot;
    } esetek[] = {
        {"* OK hello\r\n", "OK"},
        {"* BYE too busy\r\n", "BYE"},
        {"* PREAUTH already\r\n", "PREAUTH"},
        {"HTTP/1.1 400 Bad Request\r\n", ""},
    };
    for (const auto& e : esetek) {
        ImapSzkript srv(ImapSzkript::alap, e.udvozles);
        auto k = kapcsolat(srv.port());
        k->kapcsolodj();
        EXPECT_EQ(k->udvozles().allapot, e.allapot) << e.udvozles.toStdString();
    }
    ImapSzkript hallgat(ImapSzkript::alap, {});
    auto k = kapcsolat(hallgat.port());
    // Connecting still succeeds, as TLS comes before the greeting; the missing greeting is only
    // noticed by udvozles.
    k->kapcsolodj();
    try {
        k->udvozles();
        ADD_FAILURE() << "no error";
    } catch (const ImapHiba& h) {
        EXPECT_TRUE(h.szerver_zarta());
    }
}

TEST(ImapKapcsolat, ProtocolViolations)
{
    // A continuation nobody asked for, an answer with a foreign tag, and a status that does not
    // exist. The script puts the command's own tag in place of {tag}.
    const ImapLepes rossz[] = {
        {"+ more please\r\n"},
        {"V9999 OK not yours\r\n"},
        {"{tag} MAYBE\r\n"},
    };
    for (const auto& l : rossz) {
        ImapSzkript srv([&l](const ImapParancs& p) { return p.nev == "NOOP" ? l : ImapSzkript::alap(p); });
        auto k = bejutott(srv.port());
        EXPECT_THROW(k->parancs("NOOP"), ImapHiba) << l.valasz.toStdString();
        // Once the two sides are out of step, later answers could be matched to the wrong command,
        // so the connection is given up.
        EXPECT_FALSE(k->el());
    }
}

TEST(ImapKapcsolat, LogoutEndings)
{
    // A goodbye is enough, with or without the tagged answer, and even a NO ends the session
    // without an error. Only a connection that breaks without a word is one.
    const struct {
        ImapLepes lepes;
        bool hibas;
    } esetek[] = {
        {{"* BYE\r\n{tag} OK\r\n", true, {}, true}, false},
        {{"* BYE logging out\r\n", true, {}, true}, false},
        {{"{tag} NO whatever\r\n"}, false},
        {ImapLepes::bontas(), true},
    };
    for (const auto& e : esetek) {
        ImapSzkript srv([&e](const ImapParancs& p) { return p.nev == "LOGOUT" ? e.lepes : ImapSzkript::alap(p); });
        auto k = bejutott(srv.port());
        if (e.hibas)
            EXPECT_THROW(k->kijelentkezes(), ImapHiba) << e.lepes.valasz.toStdString();
        else
            EXPECT_NO_THROW(k->kijelentkezes()) << e.lepes.valasz.toStdString();
        // Holds for each ending, the failed one included: nothing can be sent after a logout.
        EXPECT_FALSE(k->el());
    }
}

// After STARTTLS's OK nothing may come in the clear: bytes already waiting then would be read
// as if they had come over TLS, a way to inject responses. Such a server is refused before the
// handshake; one that keeps to the rule is talked to in TLS.
TEST(ImapKapcsolat, StarttlsRefusesBytesBeforeTheHandshake)
{
    // The third row guesses the next tag: STARTTLS is the first command, so the login after it
    // could carry V0002 and would find its answer already waiting.
    const struct {
        const char* nev;
        QByteArray utana; // sent right after the tagged OK, in the same write
    } esetek[] = {
        {"clean", {}},
        {"injected response", "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n"},
        {"injected tagged answer", "V0002 OK LOGIN done\r\n"},
    };
    for (const auto& e : esetek) {
        // Under Wine the handshake of a server in this process fails; the refusals need none.
        if (e.utana.isEmpty() && !qEnvironmentVariableIsEmpty("VARKONDA_TLS_KOZVETITO"))
            continue;
        std::atomic<bool> titkositott{false};
        TlsKiszolgalo srv(
            [&](QSslSocket& s) {
                ir(s, "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
                const QByteArray sor = sort_olvas(s);
                // The tag is taken from the client's own line, so the OK is accepted and the
                // refusal can only be due to what follows it.
                const QByteArray tag = sor.left(sor.indexOf(' '));
                ir(s, tag + " OK Begin TLS negotiation now\r\n" + e.utana);
                // A client that refuses never starts the handshake, so the handler ends here and
                // the flag stays false.
                if (!titkosit(s))
                    return;
                titkositott = true;
                const QByteArray noop = sort_olvas(s);
                ir(s, noop.left(noop.indexOf(' ')) + " OK NOOP completed\r\n");
            },
            {}, {}, false);
        ImapKapcsolat k(QStringLiteral("localhost"), srv.port(), teszt_ca().ca, 10000, ImapTls::Starttls);
        if (e.utana.isEmpty()) {
            ASSERT_NO_THROW(k.kapcsolodj()) << e.nev;
            // The greeting came in the clear, before the handshake, and is still there to be read
            // afterwards.
            EXPECT_TRUE(k.udvozles().ok());
            EXPECT_TRUE(k.parancs("NOOP").ok());
            EXPECT_TRUE(titkositott);
            continue;
        }
        try {
            k.kapcsolodj();
            ADD_FAILURE() << e.nev << ": connected";
        } catch (const ImapHiba& h) {
            EXPECT_TRUE(QString::fromUtf8(h.what()).contains(QStringLiteral("titkosítatlan adatot"))) << h.what();
        }
        EXPECT_FALSE(k.el()) << e.nev;
        // Shows that the refusal came before the handshake and not as a consequence of it.
        EXPECT_FALSE(titkositott) << e.nev;
    }
}

// The jobs run on threads that Qt did not start: connecting waits in an event loop there too,
// and a whole dialogue goes through, the first connection of the thread included.
TEST(ImapKapcsolat, ConnectsFromAThreadNotStartedByQt)
{
    ImapSzkript srv;
    // Each round has a new thread, so the second shows that nothing is left tied to the first one,
    // which has ended.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        bool ok = false;
        std::string hiba;
        std::thread([&] {
            // An exception that left the thread's function would end the whole program, so its
            // text is carried out and shown by the check.
            try {
                auto k = kapcsolat(srv.port(), 5000);
                k->kapcsolodj();
                ok = k->udvozles().ok() && k->parancs("NOOP").ok();
                k->kijelentkezes();
            } catch (const std::exception& e) {
                hiba = e.what();
            }
        }).join();
        EXPECT_TRUE(ok) << hiba;
    }
}

// APPENDs in flight: each sent without waiting, its literal non-synchronising where allowed
// (LITERAL- only up to 4096 bytes), the answers taken by tag in whatever order they come, and
// a goodbye's text kept while they are in flight.
TEST(ImapKapcsolat, AppendsInFlightTakeTheirAnswersByTag)
{
    std::mutex m;
    std::vector<QByteArray> tagek;
    ImapSzkript srv([&](const ImapParancs& p) {
        // The handler runs on the server's side, so the list of tags it shares between calls is
        // guarded.
        std::lock_guard l(m);
        if (p.nev != "APPEND")
            return ImapSzkript::alap(p);
        tagek.push_back(p.tag);
        if (tagek.size() < 3)
            return ImapLepes{}; // answered with the third, last first
        // One reply answers all three: NO to the third, OK to the second, a goodbye, and OK to the
        // first. The goodbye in the middle must not keep the last answer from being read.
        return ImapLepes{"{tag} NO [OVERQUOTA] tele\r\n" + tagek[1] + " OK masodik\r\n* BYE [ALERT] eleg\r\n" +
                         tagek[0] + " OK elso\r\n"};
    });
    auto k = bejutott(srv.port());
    k->literal(ImapLiteral::Minusz);
    const QByteArray kicsi = "Subject: k\r\n\r\nx\r\n";
    // 5016 bytes, above the 4096 that LITERAL- allows, so this one has to wait for the server's
    // continuation; the small one has 17 and does not.
    const QByteArray nagy = "Subject: n\r\n\r\n" + QByteArray(5000, 'y') + "\r\n";
    const QByteArray t1 = k->append_kuld("INBOX", "(\\Seen)", {}, kicsi);
    const QByteArray t2 = k->append_kuld("INBOX", "(\\Seen)", {}, nagy);
    // Only looks and does not wait: the server holds its answers back until the third APPEND.
    EXPECT_FALSE(k->valasz_ha_van(t1).has_value());
    const QByteArray t3 = k->append_kuld("INBOX", "(\\Seen)", {}, kicsi);
    const ImapValasz v3 = k->valaszra_var(t3);
    EXPECT_EQ(v3.allapot, "NO");
    EXPECT_EQ(v3.szoveg, "[OVERQUOTA] tele");
    // The answers not asked for yet are kept under their tags, so they can be fetched in another
    // order than they came.
    EXPECT_EQ(k->valaszra_var(t2).szoveg, "masodik");
    // This needs no waiting: the answer to the first was part of the same reply as the other two.
    const auto v1 = k->valasz_ha_van(t1);
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->szoveg, "elso");
    EXPECT_EQ(k->bucsu(), std::optional<QString>(QStringLiteral("[ALERT] eleg")));
    const auto p = srv.parancsok();
    std::vector<bool> nem_szinkron;
    for (const auto& c : p)
        if (c.nev == "APPEND")
            nem_szinkron.push_back(c.nem_szinkron);
    // In the order of sending: small, large, small. Only the large one was announced in the form
    // that waits.
    EXPECT_EQ(nem_szinkron, (std::vector<bool>{true, false, true}));
    // Second from the end is the large message, whatever was recorded before the three APPENDs.
    EXPECT_EQ(p[p.size() - 2].literal, nagy);
}
