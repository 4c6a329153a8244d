#include "atvitel/cel_mappak.h"
#include "atvitel/imap_szoveg.h"

#include <gtest/gtest.h>

using namespace varkonda;

namespace {

ImapKapcsolat::Kotegben ok(QByteArrayList nem_cimkezett = {})
{
    return {{"OK", QStringLiteral("done")}, nem_cimkezett};
}
ImapKapcsolat::Kotegben no(const char* szoveg)
{
    return {{"NO", QString::fromLatin1(szoveg)}, {}};
}

ImapHierarchia pontos()
{
    ImapHierarchia h;
    h.elotag = QStringLiteral("INBOX.");
    h.elvalaszto = u'.';
    return h;
}

} // namespace

// The folders under the top folder, in the server's own namespace and delimiter, every one
// made and opened in one batch; a name that cannot be sent is left out of it with its reason.
TEST(MappaKeszites, OneBatchUnderTheTopFolder)
{
    const MappaKeszites mk(pontos(), {QStringLiteral("Inbox"), QStringLiteral("a.b"), QStringLiteral("x\ny")}, false);
    EXPECT_EQ(mk.felso(), QStringLiteral("INBOX.Citromail"));
    EXPECT_EQ(mk.parancsok(),
              (QByteArrayList{"CREATE INBOX.Citromail", "CREATE INBOX.Citromail.Inbox", "EXAMINE INBOX.Citromail.Inbox",
                              "CREATE INBOX.Citromail.a_b", "EXAMINE INBOX.Citromail.a_b"}));
}

// What each folder's answers mean: there (with its count), its name refused (its messages go
// to the top folder), or failed otherwise (they go nowhere); the subscriptions of those that
// are there; what the connection has selected afterwards.
TEST(MappaKeszites, AnswersDecideEachFolder)
{
    for (const bool gmail : {false, true}) {
        SCOPED_TRACE(gmail ? "gmail" : "other");
        MappaKeszites mk(pontos(),
                         {QStringLiteral("van"), QStringLiteral("uj"), QStringLiteral("rossz"),
                          QStringLiteral("cannot"), QStringLiteral("hiba")},
                         gmail);
        const std::vector<ImapKapcsolat::Kotegben> v = {
            no("[ALREADYEXISTS] Mailbox exists"),
            no("[ALREADYEXISTS] Mailbox exists"),
            ok({"FLAGS (\\Seen)", "12 EXISTS", "0 RECENT"}),
            ok(),
            ok({"0 EXISTS"}),
            no("Invalid mailbox name"),
            no("Mailbox doesn't exist"),
            no("[CANNOT] Folder contains excess whitespace"),
            no("[NONEXISTENT] Mailbox doesn't exist"),
            no("[SERVERBUG] Internal error"),
            no("[NONEXISTENT] Mailbox doesn't exist"),
        };
        const QByteArrayList feliratkozas = mk.valaszok(v, false);
        const auto& m = mk.mappak();
        ASSERT_EQ(m.size(), 5u);
        EXPECT_TRUE(m[0].van);
        EXPECT_EQ(m[0].db, 12);
        EXPECT_TRUE(m[1].van);
        EXPECT_EQ(m[1].db, 0);
        for (std::size_t i : {2u, 3u}) {
            EXPECT_FALSE(m[i].van) << i;
            EXPECT_TRUE(m[i].nev_elutasitva) << i;
        }
        EXPECT_FALSE(m[4].van);
        EXPECT_FALSE(m[4].nev_elutasitva);
        EXPECT_EQ(m[4].miert, QStringLiteral("[SERVERBUG] Internal error"));
        EXPECT_EQ(feliratkozas, gmail ? QByteArrayList{}
                                      : (QByteArrayList{"SUBSCRIBE INBOX.Citromail", "SUBSCRIBE INBOX.Citromail.van",
                                                        "SUBSCRIBE INBOX.Citromail.uj"}));
        EXPECT_TRUE(mk.examine_ment());
        EXPECT_TRUE(mk.kivalasztva().isEmpty()) << "the last EXAMINE failed: nothing is selected";
    }
}

// A refused CREATE that names a limit, or any refused CREATE once the server said goodbye with
// one, stops the run; without a limit it is only that folder's.
TEST(MappaKeszites, ALimitStopsTheRun)
{
    const struct {
        const char* mi;
        const char* create;
        bool korlat_bucsu, megall;
    } esetek[] = {
        {"OVERQUOTA", "[OVERQUOTA] Quota exceeded", false, true},
        {"LIMIT", "[LIMIT] Too many mailboxes", false, true},
        {"a goodbye with a limit", "Mailbox exists", true, true},
        {"a plain refusal", "Mailbox exists", false, false},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        MappaKeszites mk(pontos(), {QStringLiteral("a")}, false);
        const std::vector<ImapKapcsolat::Kotegben> v = {ok(), no(e.create), ok({"1 EXISTS"})};
        if (e.megall) {
            try {
                mk.valaszok(v, e.korlat_bucsu);
                ADD_FAILURE() << "no stop";
            } catch (const ImapLeallas& l) {
                EXPECT_EQ(l.fajta(), ImapLeallas::Fajta::Korlat);
                EXPECT_EQ(QString::fromUtf8(l.what()), QString::fromLatin1(e.create));
            }
        } else {
            mk.valaszok(v, e.korlat_bucsu);
            EXPECT_TRUE(mk.mappak()[0].van);
            EXPECT_EQ(mk.kivalasztva(), QByteArray("INBOX.Citromail.a"));
        }
    }
}
