#include "atvitel/feltoltes_ablak.h"

#include <gtest/gtest.h>

using namespace varkonda;

namespace {

// One answer waited for while the window held the next message back: ok, whether it took its
// message; the bytes fitted; nohet, whether the caller lets the window widen.
void valasz(FeltoltesAblak& a, bool ok, bool bajt_elfert = true, bool nohet = true)
{
    const qint64 elotte = a.elfogadott();
    if (ok)
        a.elfogadva();
    a.varakozas_utan(elotte, bajt_elfert, nohet);
}

} // namespace

// The window widens by one for each answer that took its message, once a first window went
// through whole, and only where the count was the bound; never past the most; a new connection
// starts over.
TEST(FeltoltesAblak, GrowsOnlyByAcceptedAnswersAfterAFirstWholeWindow)
{
    FeltoltesAblak a;
    EXPECT_EQ(a.db(), FeltoltesAblak::KEZDO);
    for (int i = 1; i < FeltoltesAblak::KEZDO; ++i)
        valasz(a, true);
    EXPECT_EQ(a.db(), FeltoltesAblak::KEZDO) << "before a first window went through whole";
    valasz(a, true);
    EXPECT_EQ(a.db(), FeltoltesAblak::KEZDO + 1);

    const struct {
        const char* mi;
        bool ok, bajt, nohet;
    } nem_no[] = {
        {"a refused upload", false, true, true},
        {"the bytes were the bound, not the count", true, false, true},
        {"the caller holds the window (a measurement)", true, true, false},
    };
    for (const auto& e : nem_no) {
        SCOPED_TRACE(e.mi);
        const int elotte = a.db();
        valasz(a, e.ok, e.bajt, e.nohet);
        EXPECT_EQ(a.db(), elotte);
    }

    for (int i = 0; i < 1000; ++i)
        valasz(a, true);
    EXPECT_EQ(a.db(), FeltoltesAblak::LEGTOBB);

    a.ujrakezd();
    EXPECT_EQ(a.db(), FeltoltesAblak::KEZDO);
    EXPECT_EQ(a.elfogadott(), 0);
    valasz(a, true);
    EXPECT_EQ(a.db(), FeltoltesAblak::KEZDO) << "a new connection takes a first window whole again";
}

// A message may go while the count and the bytes allow; one larger than the byte limit goes
// alone, so that no message waits for ever.
TEST(FeltoltesAblak, CountAndBytesBoundTheUploadsInFlight)
{
    const FeltoltesAblak a;
    const qint64 b = FeltoltesAblak::BAJT;
    const struct {
        const char* mi;
        qsizetype uton;
        qint64 bajt, meret;
        bool elfer;
    } esetek[] = {
        {"nothing in flight", 0, 0, 100, true},
        {"nothing in flight, larger than the limit", 0, 0, b + 1, true},
        {"room for one more", FeltoltesAblak::KEZDO - 1, 1000, 100, true},
        {"the count full", FeltoltesAblak::KEZDO, 1000, 100, false},
        {"bytes exactly at the limit", 1, b - 100, 100, true},
        {"bytes over the limit", 1, b - 100, 101, false},
        {"a large one beside another", 1, 10, b, false},
    };
    for (const auto& e : esetek)
        EXPECT_EQ(a.elfer(e.uton, e.bajt, e.meret), e.elfer) << e.mi;
}

// The measurement of the connections side by side: a few uploads side by side, shared by
// their number, against one sent alone on purpose; one connection once side by side is no
// clear gain (one and a half times faster).
TEST(SavMeres, DecidesOneConnectionOnlyWhereSideBySideIsNoClearGain)
{
    const struct {
        const char* mi;
        double egyutt_ms; // each of four uploads with three beside it
        double egyedul_ms;
        bool egy_sav;
    } esetek[] = {
        {"a server storing one at a time", 400, 100, true},
        {"side by side a little faster", 300, 100, true},
        {"side by side clearly faster", 240, 100, false},
        {"side by side much faster", 120, 100, false},
    };
    for (const auto& e : esetek) {
        SCOPED_TRACE(e.mi);
        SavMeres m;
        for (int i = 0; i < SavMeres::EGYUTT_KELL; ++i)
            EXPECT_FALSE(m.felvesz(3, e.egyutt_ms));
        EXPECT_EQ(m.felvesz(0, e.egyedul_ms), e.egy_sav);
        EXPECT_EQ(m.egy_sav(), e.egy_sav);
    }
}

// Only the upload sent alone on purpose, after enough side by side, counts as the one alone;
// uploads not measured count for nothing; after the decision nothing changes it.
TEST(SavMeres, WhatCountsAndWhenTheMeasurementRuns)
{
    SavMeres m;
    EXPECT_FALSE(m.folyik(2));
    EXPECT_FALSE(m.egyedul_kell(2));
    // Alone before any went side by side: it may have waited for others' continuations.
    EXPECT_FALSE(m.felvesz(0, 1));
    EXPECT_FALSE(m.felvesz(-1, 1000000));
    EXPECT_FALSE(m.folyik(2));

    EXPECT_FALSE(m.felvesz(3, 400));
    EXPECT_TRUE(m.folyik(2));
    EXPECT_FALSE(m.folyik(1)) << "one connection measures nothing";
    EXPECT_FALSE(m.egyedul_kell(2));
    for (int i = 1; i < SavMeres::EGYUTT_KELL; ++i)
        EXPECT_FALSE(m.felvesz(3, 400));
    EXPECT_TRUE(m.egyedul_kell(2));
    EXPECT_FALSE(m.egyedul_kell(1));

    EXPECT_TRUE(m.felvesz(0, 100));
    EXPECT_TRUE(m.egy_sav());
    EXPECT_FALSE(m.folyik(2));
    EXPECT_FALSE(m.egyedul_kell(2));
    EXPECT_FALSE(m.felvesz(3, 1)) << "decided once for the run";
    EXPECT_TRUE(m.egy_sav());
}
