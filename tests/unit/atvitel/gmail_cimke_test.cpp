#include "atvitel/gmail_cimke.h"

#include <gtest/gtest.h>

using namespace varkonda;

namespace {

// Whether a folder holding `tarolt` (with its size) is found to hold `level`.
bool talal(const QByteArray& tarolt, const QByteArray& level)
{
    CimkeTartalom t;
    LevelKulcs k = level_kulcs(tarolt);
    k.meret = 1000;
    t.hozzaad(k);
    return t.felhasznal(level_kulcs(level), MeretBecsles{}, 1000);
}

} // namespace

// What servers do to the header section on the way in does not make a message stored earlier
// look new: 8-bit bytes stored as 'X', lines folded or unfolded, a line end added, fields
// without a value dropped or rewritten. With a Message-ID and without one.
TEST(LevelKulcs, SurvivesWhatServersDoToHeaders)
{
    const QByteArray azon = "Message-ID: <a1@x\xc3\xa9>\r\nDate: H\xc3\xa9, 3 Jul 2026 08:15:00 +0000\r\n"
                            "Subject: \xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91\r\nCc:\r\n\r\n";
    const QByteArray nelkul = "From: a@b.hu\r\nDate: H\xc3\xa9, 3 Jul 2026 08:15:00 +0000\r\nSubject: hossz\xc3\xba "
                              "targy ami tobb sorban jon\r\nCc:\r\n\r\n";
    const struct {
        const char* mi;
        QByteArray eredeti, szerveren;
    } esetek[] = {
        {"8-bit bytes as X, Message-ID", azon,
         "Message-ID: <a1@xXX>\r\nDate: HXX, 3 Jul 2026 08:15:00 +0000\r\nSubject: XXrvXXztXXrXX\r\nCc:\r\n\r\n"},
        {"8-bit bytes as X, no Message-ID", nelkul,
         "From: a@b.hu\r\nDate: HXX, 3 Jul 2026 08:15:00 +0000\r\nSubject: hosszXX targy ami tobb sorban "
         "jon\r\nCc:\r\n\r\n"},
        {"8-bit bytes dropped (the webmail's view)", nelkul,
         "From: a@b.hu\r\nDate: H, 3 Jul 2026 08:15:00 +0000\r\nSubject: hossz targy ami tobb sorban "
         "jon\r\nCc:\r\n\r\n"},
        {"folded", nelkul,
         "From: a@b.hu\r\nDate: H\xc3\xa9, 3 Jul 2026\r\n 08:15:00 +0000\r\nSubject: hossz\xc3\xba targy\r\n\tami tobb "
         "sorban jon\r\nCc:\r\n\r\n"},
        {"unfolded", "Message-ID:\r\n <a1@x>\r\nDate: Fri, 3 Jul 2026\r\n 08:15:00 +0000\r\n\r\n",
         "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n"},
        {"a line end added", nelkul, nelkul + "\r\n"},
        {"empty field dropped", nelkul,
         "From: a@b.hu\r\nDate: H\xc3\xa9, 3 Jul 2026 08:15:00 +0000\r\nSubject: hossz\xc3\xba targy ami tobb sorban "
         "jon\r\n\r\n"},
        {"empty field given a space", nelkul,
         "From: a@b.hu\r\nDate: H\xc3\xa9, 3 Jul 2026 08:15:00 +0000\r\nSubject: hossz\xc3\xba targy ami tobb sorban "
         "jon\r\nCc: \r\n\r\n"},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        EXPECT_TRUE(talal(e.szerveren, e.eredeti));
        EXPECT_TRUE(talal(e.eredeti, e.szerveren));
    }
}

// What tells messages apart still does: another Message-ID, another Date with the same
// Message-ID, and without a Message-ID any other visible character of the header section.
TEST(LevelKulcs, OtherMessagesStayApart)
{
    const struct {
        const char* mi;
        QByteArray a, b;
    } esetek[] = {
        {"Message-ID", "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n",
         "Message-ID: <a2@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n"},
        {"Date", "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n",
         "Message-ID: <a1@x>\r\nDate: Fri, 3 Jul 2026 08:16:00 +0000\r\n\r\n"},
        {"Subject without Message-ID", "From: a@b.hu\r\nSubject: egy\r\n\r\n",
         "From: a@b.hu\r\nSubject: ketto\r\n\r\n"},
        {"a field with a value without Message-ID", "From: a@b.hu\r\nCc:\r\n\r\n",
         "From: a@b.hu\r\nCc: c@d.hu\r\n\r\n"},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        EXPECT_FALSE(talal(e.a, e.b));
        EXPECT_FALSE(talal(e.b, e.a));
    }
}
