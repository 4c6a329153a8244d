/*
 * Checks the path from the raw bytes of a message to the name of its .eml entry: taking one
 * header's value, cutting off the header section, decoding the encoded words of a Subject, and
 * building the name from folder, index, date and subject. The steps differ in how they treat bad
 * input: a missing header gives no value, an undecodable one makes the decoder throw, and the
 * entry name falls back to a fixed form instead of failing. The tests share no state.
 */
#include "level/fejlec.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace varkonda;

namespace {

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// The first header of a name, as written: folding kept, leading blanks and the final line end
// dropped; the header section ends at the first line that is no header line.
TEST(FejlecErtek, AzElsoFejlecAhogyIrtak)
{
    // An absent header gives no value, an empty one gives "", and the two must stay distinct: a
    // Subject with nothing after the colon is still present.
    struct Eset {
        const char* mi;
        QByteArray nyers;
        QByteArray nev;
        std::optional<QByteArray> ertek;
    };
    // Two kinds of line are skipped although they are no header fields: an mbox "From " line at
    // the top and a continuation with no field before it. "X-A : 1", in contrast, ends the
    // section, so the Subject after it is not found. Leading blanks are dropped only up to the
    // line break: "Subject:  a" gives "a", but a value that starts on the next line keeps its CRLF
    // and the space after it.
    const Eset esetek[] = {
        {"plain", "Date: x\r\nSubject: Hello\r\n\r\nbody", "Subject", "Hello"},
        {"name in other case, first of two", "SUBJECT: egy\r\nSubject: ketto\r\n\r\n", "subject", "egy"},
        {"folded with CRLF, tab and LF", "Subject:  a\r\n b\r\n\tc\n d\r\n\r\n", "Subject", "a\r\n b\r\n\tc\n d"},
        {"lines ended by CR alone", "X: 1\rSubject: cr\r\rSubject: body\r", "Subject", "cr"},
        {"no blank line, no final line end", "Subject: vege", "Subject", "vege"},
        {"missing", "Date: x\r\n\r\nSubject: a torzsben\r\n", "Subject", std::nullopt},
        {"empty value", "Subject:\r\n\r\n", "Subject", ""},
        {"value on the next line", "Subject:\r\n =?utf-8?q?x?=\r\n\r\n", "Subject", "\r\n =?utf-8?q?x?="},
        {"space before the colon ends the headers", "X-A : 1\r\nSubject: s\r\n\r\n", "Subject", std::nullopt},
        {"mbox envelope line first", "From a@b Mon Jan 1\r\nSubject: s\r\n\r\n", "Subject", "s"},
        {"continuation before any field dropped", " x\r\nSubject: s\r\n\r\n", "Subject", "s"},
        {"raw 8-bit bytes kept", "Subject: \xc3\xa9 x\r\n\r\n", "Subject", "\xc3\xa9 x"},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(fejlec_ertek(e.nyers, e.nev), e.ertek) << e.mi;
}

// The header section that a target compares: up to the first empty line, whichever line end
// the message uses and whichever comes first, the last header's line end kept; a body's own
// blank lines and a message without any stay out of it.
TEST(Fejresz, AzElsoUresSorig)
{
    struct Eset {
        const char* mi;
        QByteArray nyers;
        QByteArray fej;
    };
    // The two mixed cases guard against searching for one kind of blank line first. In "A:
    // 1\n\ntorzs\r\n\r\n" a search that prefers CRLF would stop inside the body; the earliest
    // blank line of either kind has to win.
    const Eset esetek[] = {
        {"CRLF", "A: 1\r\nB: 2\r\n\r\ntorzs\r\n\r\nmasik\r\n", "A: 1\r\nB: 2\r\n"},
        {"LF", "A: 1\nB: 2\n\ntorzs\n\nmasik\n", "A: 1\nB: 2\n"},
        {"LF blank line before a CRLF one", "A: 1\n\ntorzs\r\n\r\n", "A: 1\n"},
        {"CRLF blank line before an LF one", "A: 1\r\n\r\ntorzs\n\n", "A: 1\r\n"},
        {"no empty line", "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
        {"empty body", "A: 1\r\n\r\n", "A: 1\r\n"},
        {"empty message", "", ""},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(fejresz(e.nyers), e.fej) << e.mi;
}

// Decoding of a Subject value, with the rules of Python's decode_header() and make_header().
TEST(Rfc2047, Dekodolas)
{
    // Each case passes a header value as raw bytes, as it stands after the colon, not a whole
    // message.
    struct Eset {
        const char* mi;
        QByteArray ertek;
        std::optional<QString> vart; // no value: the decoding fails
    };
    const Eset esetek[] = {
        {"no encoded word: unchanged, folding included", "Re: ez  egy\r\n  teszt", u("Re: ez  egy\r\n  teszt")},
        {"Q with underscore and hex",
         "=?utf-8?q?=C3=81rv=C3=ADzt=C5=B1r=C5=91_t=C3=BCk=C3=B6r?=", u("Árvíztűrő tükör")},
        {"B", "=?UTF-8?B?w4FydsOtenTFsXLFkQ==?=", u("Árvíztűrő")},
        {"B without padding", "=?utf-8?b?w6k?=", u("é")},
        {"B with one character too many", "=?utf-8?b?w6kxx?=", std::nullopt},
        {"B decoding to a cut character", "=?utf-8?b?w6?=", std::nullopt},
        {"B with characters outside the alphabet", "=?utf-8?b?w6 k=?=", u("é")},
        {"white space between encoded words dropped", "=?utf-8?q?a?= \t =?utf-8?q?b?=", u("ab")},
        {"one character split over two words", "=?utf-8?q?=C3?= =?utf-8?q?=A9?=", u("é")},
        {"plain text around encoded words", "Re: =?iso-8859-2?q?=F5?= (valasz)", u("Re: ő (valasz)")},
        {"a space added between an encoded word and text", "=?utf-8?q?a?=b", u("a b")},
        {"no space before an opening parenthesis", "=?utf-8?q?a?=(b)", u("a(b)")},
        {"folded between encoded words", "=?utf-8?q?a?=\r\n =?utf-8?q?b?=", u("ab")},
        {"folded between an encoded word and text", "=?utf-8?q?a?=\r\n b", u("a b")},
        {"folded plain lines joined by one space", "x\r\n  y =?utf-8?q?z?=", u("x y z")},
        {"words of two charsets run together", "=?iso-8859-1?q?=E9?= =?utf-8?q?=C5=91?=", u("éő")},
        {"aliases of one charset joined with a space", "=?iso-8859-1?q?a?= =?latin-1?q?b?=", u("a b")},
        {"us-ascii word counts as plain text", "x =?us-ascii?q?y?=", u("x  y")},
        {"unknown charset", "=?x-nincs-ilyen?q?a?=", std::nullopt},
        {"bytes invalid in the charset", "=?utf-8?q?=FF?=", std::nullopt},
        {"8-bit bytes in us-ascii", "=?us-ascii?q?=E9?=", std::nullopt},
        {"unknown-8bit: every high byte a replacement", "=?unknown-8bit?q?a=E9?=", u("a\uFFFD")},
        {"raw UTF-8: a replacement per byte, encoded words as written",
         "\xc3\xa9 =?utf-8?q?a?=", u("\uFFFD\uFFFD =?utf-8?q?a?=")},
        {"not an encoded word: unknown encoding letter", "=?utf-8?x?a?=", u("=?utf-8?x?a?=")},
        {"empty encoded word",
         "=?utf-8?q?"
         "?=",
         u("")},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        if (e.vart) {
            EXPECT_EQ(rfc2047_dekodol(e.ertek), *e.vart);
        } else {
            // The exception is the sole sign of failure; there is no partly decoded result to fall
            // back on.
            EXPECT_THROW(rfc2047_dekodol(e.ertek), std::runtime_error);
        }
    }
}

// A name is folder/index_date_subject.eml. A part that is merely missing gets a placeholder, while
// a part that cannot be decoded replaces date and subject together with "_level", so a good date
// is lost along with a bad Subject.
TEST(BejegyzesNev, FejlecekbolEsSorszambol)
{
    const QByteArray datum = "Date: Fri, 3 Jul 2026 10:15:00 +0200\r\n";
    struct Eset {
        const char* mi;
        QByteArray nyers;
        QString vart;
        // Stands last with a default, so that cases about other parts can leave it out. The number
        // is padded to at least four digits: 1 gives 0001, and 10000 stays whole.
        qint64 index = 1;
    };
    // The date is cut at 30 characters. "Fri, 3 Jul 2026 10:15:00 +0200" is exactly 30, so a
    // second digit in the day pushes out the last zero of the zone. Each character unfit for a
    // name becomes one underscore, so a folded Subject shows two for its CR and LF, and "?/" also
    // gives two. Raw 8-bit bytes are treated differently by header: in the Date they force the
    // fallback, in the Subject they become replacement characters.
    const Eset esetek[] = {
        {"one-digit day: 30 characters, nothing cut", datum + "Subject: Szia\r\n\r\n",
         u("Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_Szia.eml")},
        {"two-digit day: the zone's last digit cut", "Date: Mon, 13 Jul 2026 10:15:00 +0200\r\nSubject: Szia\r\n\r\n",
         u("Erkezettek/0001_Mon, 13 Jul 2026 10_15_00 +020_Szia.eml")},
        {"trailing comment does not fit", "Date: Fri, 3 Jul 2026 10:15:00 +0200 (CEST)\r\nSubject: a\r\n\r\n",
         u("Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_a.eml")},
        {"no Date", "Subject: a\r\n\r\n", u("Erkezettek/0001_nevtelen_a.eml")},
        {"no Subject", datum + "\r\n", u("Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_nincs_targy.eml")},
        {"empty Subject", "Subject:\r\n\r\n", u("Erkezettek/0001_nevtelen_nincs_targy.eml")},
        {"blank decoded Subject", "Subject: =?utf-8?q?_?=\r\n\r\n", u("Erkezettek/0001_nevtelen_nevtelen.eml")},
        {"encoded Subject", datum + "Subject: =?utf-8?B?w4FydsOtenTFsXLFkQ==?=\r\n\r\n",
         u("Erkezettek/0001_Fri, 3 Jul 2026 10_15_00 +0200_Árvíztűrő.eml")},
        {"unknown charset: fallback for both", datum + "Subject: =?x-nincs?q?a?=\r\n\r\n",
         u("Erkezettek/0001__level.eml")},
        {"undecodable B word: fallback for both", datum + "Subject: =?utf-8?b?w6kxx?=\r\n\r\n",
         u("Erkezettek/0001__level.eml")},
        {"raw 8-bit Date: fallback", "Date: h\xc3\xa9tf\xc5\x91\r\nSubject: a\r\n\r\n",
         u("Erkezettek/0001__level.eml")},
        {"folded plain Subject keeps both line-break characters", "Subject: egy\r\n ketto\r\n\r\n",
         u("Erkezettek/0001_nevtelen_egy__ ketto.eml")},
        {"raw UTF-8 Subject", "Subject: \xc3\xa9s\r\n\r\n", u("Erkezettek/0001_nevtelen_\uFFFD\uFFFDs.eml")},
        {"colon, question mark, slash, tab", "Subject: Re: mi?/ez\taz\r\n\r\n",
         u("Erkezettek/0001_nevtelen_Re_ mi__ez_az.eml")},
        {"subject cut to 120 characters", "Subject: " + QByteArray(130, 'x') + "\r\n\r\n",
         u("Erkezettek/0001_nevtelen_") + QString(120, 'x') + ".eml"},
        {"index 9999", "Subject: a\r\n\r\n", u("Erkezettek/9999_nevtelen_a.eml"), 9999},
        {"index 10000 in full", "Subject: a\r\n\r\n", u("Erkezettek/10000_nevtelen_a.eml"), 10000},
    };
    for (const Eset& e : esetek)
        EXPECT_EQ(bejegyzes_nev(u("Erkezettek"), e.index, e.nyers), e.vart) << e.mi;
}

} // namespace
