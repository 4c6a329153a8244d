/*
 * Checks how the Date header of a message becomes an IMAP internal date string in local time, and
 * how such a string is read back to an instant. Most cases go through a small wrapper that builds
 * a whole message around one date, so finding the header and parsing it are tested together;
 * others call the parser directly. The expected strings hold where local time is +0100 in winter
 * and +0200 in summer with the EU switch dates, so the tests need such a time zone.
 */
#include "level/belso_datum.h"

#include <gtest/gtest.h>

using namespace varkonda;

namespace {

// Puts the date between two other headers and adds a body. The text goes in raw, so a case may
// hold its own CRLF and white space to fold the header.
std::optional<QByteArray> datum(const QByteArray& fejlec)
{
    return belso_datum("From: a@b.hu\r\nDate: " + fejlec + "\r\nSubject: x\r\n\r\nTorzs\r\n");
}

} // namespace

TEST(BelsoDatum, ZonesAndLocalTime)
{
    // The expected time is the instant moved to local time, not the written time with a new
    // offset: 08:15 +0530 is 02:45 UTC, hence 04:45 +0200, and 23:30 -0400 is 03:30 UTC on the
    // next day, hence 4 July. The US zone names have fixed offsets, so EST (-5) gives 13:15 UTC
    // and 15:15 local. In October the local hour from 02:00 comes twice, and the offset alone
    // tells 02:59:59 +0200 from the 02:00:00 +0100 one second later.
    const struct {
        QByteArray be;
        const char* ki;
    } esetek[] = {
        {"Fri, 3 Jul 2026 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Tue, 13 Jan 2026 08:15:00 +0000", "\"13-Jan-2026 09:15:00 +0100\""},
        {"Fri, 3 Jul 2026 08:15:00 +0530", "\"03-Jul-2026 04:45:00 +0200\""},
        {"Fri, 3 Jul 2026 23:30:00 -0400", "\"04-Jul-2026 05:30:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 EST", "\"03-Jul-2026 15:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 EDT", "\"03-Jul-2026 14:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 CST", "\"03-Jul-2026 16:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 CDT", "\"03-Jul-2026 15:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 MST", "\"03-Jul-2026 17:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 MDT", "\"03-Jul-2026 16:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 PST", "\"03-Jul-2026 18:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 PDT", "\"03-Jul-2026 17:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 AST", "\"03-Jul-2026 14:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 ADT", "\"03-Jul-2026 13:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 UT", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 UTC", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 GMT", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 Z", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 gmt", "\"03-Jul-2026 10:15:00 +0200\""},
        // Read as local time: no zone, -0000, an unknown name, a military letter.
        {"Fri, 3 Jul 2026 08:15:00", "\"03-Jul-2026 08:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 -0000", "\"03-Jul-2026 08:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 CEST", "\"03-Jul-2026 08:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 A", "\"03-Jul-2026 08:15:00 +0200\""},
        {"Tue, 13 Jan 2026 08:15:00", "\"13-Jan-2026 08:15:00 +0100\""},
        // The offset is the one in force at that instant, on both sides of the switch.
        {"Sun, 29 Mar 2026 00:59:59 +0000", "\"29-Mar-2026 01:59:59 +0100\""},
        {"Sun, 29 Mar 2026 01:00:00 +0000", "\"29-Mar-2026 03:00:00 +0200\""},
        {"Sun, 25 Oct 2026 00:59:59 +0000", "\"25-Oct-2026 02:59:59 +0200\""},
        {"Sun, 25 Oct 2026 01:00:00 +0000", "\"25-Oct-2026 02:00:00 +0100\""},
        {"Mon, 1 Jan 1990 00:00:00 +0000", "\"01-Jan-1990 01:00:00 +0100\""},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(datum(e.be), QByteArray(e.ki)) << e.be.toStdString();
}

TEST(BelsoDatum, ObsoleteForms)
{
    // Short years follow RFC 5322: 26 is 2026, 99 is 1999, and three digits are added to 1900, so
    // 126 is 2026 too. Missing seconds count as zero. The leap second 23:59:60 is taken as
    // 23:59:59, which is 00:59:59 on 1 January in local time. Comments may nest and may hold an
    // escaped parenthesis.
    const struct {
        QByteArray be;
        const char* ki;
    } esetek[] = {
        {"3 Jul 2026 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 03 Jul 2026 08:15 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"fri, 3 JUL 2026 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 26 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Sat, 3 Jul 99 08:15:00 +0000", "\"03-Jul-1999 10:15:00 +0200\""},
        {"Fri, 3 Jul 126 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026 08:15:00 +0000 (UTC)", "\"03-Jul-2026 10:15:00 +0200\""},
        {"(hello) Fri (a (nested) one) , 3 Jul 2026 08 : 15 : 00 +0000 (x\\)y)", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri, 3 Jul 2026\r\n 08:15:00\r\n\t+0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Fri 3 Jul 2026 8:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        // The day of the week is not checked against the date.
        {"Mon, 3 Jul 2026 08:15:00 +0000", "\"03-Jul-2026 10:15:00 +0200\""},
        {"Thu, 31 Dec 2026 23:59:60 +0000", "\"01-Jan-2027 00:59:59 +0100\""},
        {"Thu, 29 Feb 2024 12:00:00 +0000", "\"29-Feb-2024 13:00:00 +0100\""},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(datum(e.be), QByteArray(e.ki)) << e.be.toStdString();
}

TEST(BelsoDatum, UnusableDatesGiveNone)
{
    // Many of these are one step away from an accepted form, which shows where the limits lie: an
    // offset may be +0530 but not +0260, a trailing "(UTC)" is fine but a comment with non-ASCII
    // bytes spoils the whole date, and 29 February is accepted for 2024 but not for 2025. A date
    // that does not exist is refused, not moved to the next month.
    const QByteArray rossz[] = {
        "",
        "tegnap",
        "Fri, 3 Jul 2026",
        "2026-07-03T08:15:00Z",
        "Fri, 3 J\xc3\xbal 2026 08:15:00 +0000",
        "Fri, 3 Jul 2026 08:15:00 +0000 (K\xc3\xb6z\xc3\xa9p-eur\xc3\xb3pai)",
        "Fri, 3 Jul 2026 25:00:00 +0000",
        "Fri, 3 Jul 2026 08:61:00 +0000",
        "Fri, 3 Jul 2026 08:15:00 +02:00",
        "Fri, 3 Jul 2026 08:15:00 +0260",
        "Fri, 3 Jul 2026 08:15:00 +0000 extra",
        "Fri, 3 Jul 2026 08:15:00 GMT+0200",
        "Friday, 3 Jul 2026 08:15:00 +0000",
        "Fri, 3 Juli 2026 08:15:00 +0000",
        "Fri, 31 Nov 2026 08:15:00 +0000",
        "Sat, 29 Feb 2025 08:15:00 +0000",
        "Fri, 3 Jul 20260 08:15:00 +0000",
        "Fri, 3 Jul 2026 08:15:00 +0000 (open",
        "Fri, 3 Jul 2026 08:15:00 +0000)",
        "Fri; 3 Jul 2026 08:15:00 +0000",
    };
    for (const auto& r : rossz) {
        EXPECT_EQ(datum(r), std::nullopt) << r.toStdString();
        // The bare value has to be refused as well, which shows that the parser turns it down and
        // not just the header lookup.
        EXPECT_EQ(rfc5322_datum(r), std::nullopt) << r.toStdString();
    }
}

TEST(BelsoDatum, TheFirstDateHeaderCounts)
{
    // These are whole messages, given without the wrapper. A Date after the blank line belongs to
    // the body, and Resent-Date or X-Date must not match by their ending. Where two Date lines
    // stand, they name different days, 3 and 4 July, so the result shows which one was used.
    const struct {
        QByteArray uzenet;
        std::optional<QByteArray> ki;
    } esetek[] = {
        {"Subject: x\r\n\r\nDate: Fri, 3 Jul 2026 08:15:00 +0000\r\n", std::nullopt},
        {"Resent-Date: Fri, 3 Jul 2026 08:15:00 +0000\r\nX-Date: Fri, 3 Jul 2026 08:15:00 +0000\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {"date: Fri, 3 Jul 2026 08:15:00 +0000\nDate: Sat, 4 Jul 2026 08:15:00 +0000\n\n",
         "\"03-Jul-2026 10:15:00 +0200\""},
        {"Subject: x\nDATE:\n Fri, 3 Jul 2026\n  08:15:00 +0000\nTo: y\n\nbody", "\"03-Jul-2026 10:15:00 +0200\""},
        // A first Date that is unusable is not replaced by a later one.
        {"Date: valamikor\r\nDate: Sat, 4 Jul 2026 08:15:00 +0000\r\n\r\n", std::nullopt},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(belso_datum(e.uzenet), e.ki) << e.uzenet.toStdString();
}

TEST(BelsoDatum, InstantOfZonelessDateIsLocal)
{
    // 08:15 without a zone in July is local time at +0200, thus 06:15 UTC; the same text with
    // +0000 stays at 08:15 UTC.
    const auto helyi = rfc5322_datum("3 Jul 2026 08:15:00");
    ASSERT_TRUE(helyi);
    EXPECT_EQ(helyi->toUTC(), QDateTime(QDate(2026, 7, 3), QTime(6, 15), Qt::UTC));
    const auto utc = rfc5322_datum("3 Jul 2026 08:15:00 +0000");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->toUTC(), QDateTime(QDate(2026, 7, 3), QTime(8, 15), Qt::UTC));
}

// An internal date as servers give it back, read to its instant: the day space-padded or not,
// with or without the double quotes, any offset; anything else is no date.
TEST(BelsoDatum, InternalDateReadBack)
{
    const QDateTime pillanat(QDate(2026, 7, 3), QTime(8, 15, 0), Qt::UTC);
    // Three spellings of one instant: 10:15 +0200, 08:15 +0000 and 03:15 -0500 are the same
    // moment. Unlike a Date header, which is read as local time when it has no zone, an internal
    // date without an offset is refused.
    const struct {
        QByteArray be;
        std::optional<QDateTime> ki;
    } esetek[] = {
        {"\"03-Jul-2026 10:15:00 +0200\"", pillanat},
        {"\" 3-Jul-2026 08:15:00 +0000\"", pillanat},
        {"03-jul-2026 03:15:00 -0500", pillanat},
        {"\"03-Jul-2026 10:15:00\"", std::nullopt},
        {"\"03-Jux-2026 10:15:00 +0200\"", std::nullopt},
        {"\"31-Feb-2026 10:15:00 +0200\"", std::nullopt},
        {"NIL", std::nullopt},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.be.toStdString());
        EXPECT_EQ(belso_datum_olvas(e.be), e.ki);
    }
    // What belso_datum writes reads back to the same instant.
    EXPECT_EQ(belso_datum_olvas(*belso_datum(pillanat)), pillanat);
}
