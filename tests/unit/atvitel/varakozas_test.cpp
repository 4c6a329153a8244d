// The wait for a webmail that is gone, alone, on a clock the test moves: the pauses grow from
// the first to the longest, the status line says since when and when next, a success ends
// the wait once, "Újra most" cuts the pause, and the bound ends it with how long it lasted.
#include "atvitel/varakozas.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace varkonda;
using namespace std::chrono_literals;

namespace {

std::vector<QString> olvas(UzenetSor& q)
{
    std::vector<QString> v;
    while (const auto x = q.vesz())
        v.push_back(x->szoveg);
    return v;
}

// A wall-clock time of the local day, so that the texts' "HH:mm:ss" can be read back.
Varakozas::Fal::time_point fal_ido(int h, int m, int s)
{
    const QDateTime t(QDate(2026, 3, 4), QTime(h, m, s));
    return Varakozas::Fal::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

} // namespace

TEST(Varakozas, PausesGrowToTheLongestAndTheBoundEndsTheWait)
{
    struct Eset {
        const char* mi;
        double skala;
        std::vector<int> szunetek; // the pauses the failed probes get, in ms
        qint64 varva_s;            // the WebmailHalott's seconds once the bound has passed
    };
    const Eset esetek[] = {
        {"the shipped intervals", 1, {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}, 1800},
        {"shrunk a hundredfold", 100, {20, 40, 80, 160, 320, 600, 600, 600}, 18},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        ForrasBeallitas b;
        b.varakozas_skala(e.skala);
        UzenetSor q;
        Varakozas v(q, b);
        EXPECT_TRUE(v.engedett());
        EXPECT_FALSE(v.var());
        const auto t0 = Varakozas::Ora::time_point{} + 1h;
        auto t = t0;
        for (std::size_t i = 0; i < e.szunetek.size(); ++i) {
            ASSERT_TRUE(v.hiba(t, fal_ido(10, 0, 0)));
            EXPECT_TRUE(v.var());
            EXPECT_EQ(v.kovetkezo() - t, std::chrono::milliseconds(e.szunetek[i])) << i;
            t = v.kovetkezo();
        }
        const std::vector<QString> sorok = olvas(q);
        ASSERT_EQ(sorok.size(), e.szunetek.size());
        EXPECT_EQ(sorok[0], QString::fromUtf8("Várakozás: a citromail nem érhető el (10:00:00 óta). Újrapróbálás "
                                              "10:00:%1-kor; a program magától folytatja, amint újra válaszol.")
                                .arg(e.skala == 1 ? QStringLiteral("02") : QStringLiteral("00")));
        // The last pause ends at the bound, not a pause past it; the probe then ends the wait.
        const qint64 bound = b.varakozas_ms;
        const auto vege = t0 + std::chrono::milliseconds(bound);
        ASSERT_TRUE(v.hiba(vege - 1ms, fal_ido(10, 0, 0)));
        EXPECT_EQ(v.kovetkezo(), vege);
        try {
            v.hiba(vege, fal_ido(10, 30, 0));
            ADD_FAILURE() << "the wait went past its bound";
        } catch (const WebmailHalott& h) {
            EXPECT_EQ(h.varva_s(), e.varva_s);
            EXPECT_EQ(h.status(), 0);
            EXPECT_EQ(h.sorozat(), 0);
        }
    }
}

TEST(Varakozas, SuccessEndsTheWaitAndTheNextBeginsAfresh)
{
    ForrasBeallitas b;
    UzenetSor q;
    Varakozas v(q, b);
    v.siker(); // nothing to end: no text
    EXPECT_TRUE(olvas(q).empty());
    const auto t = Varakozas::Ora::time_point{} + 1h;
    v.hiba(t);
    v.hiba(t + 2s);
    olvas(q);
    v.siker();
    v.siker();
    EXPECT_FALSE(v.var());
    EXPECT_EQ(olvas(q), std::vector<QString>{QString::fromUtf8("A citromail újra válaszol; a munka folytatódik.")});
    // A new wait starts from the first pause and from its own beginning: the bound is its own.
    ASSERT_TRUE(v.hiba(t + 29min));
    EXPECT_EQ(v.kovetkezo(), t + 29min + 2s);
    EXPECT_NO_THROW(v.hiba(t + 40min));
}

TEST(Varakozas, RetryNowCutsThePauseOnlyWhileWaiting)
{
    ForrasBeallitas b;
    UzenetSor q;
    Varakozas v(q, b);
    const auto t = Varakozas::Ora::time_point{} + 1h;
    b.ujra_most->set();
    // Outside a wait it is left for the wait it was meant for.
    EXPECT_FALSE(v.ujra_most(t));
    EXPECT_TRUE(b.ujra_most->is_set());
    v.hiba(t);
    v.hiba(t + 2s); // the pause is 4 s now
    EXPECT_TRUE(v.ujra_most(t + 3s));
    EXPECT_EQ(v.kovetkezo(), t + 3s);
    EXPECT_FALSE(b.ujra_most->is_set());
    EXPECT_FALSE(v.ujra_most(t + 3s)); // taken once
    // The pauses go on growing from where they were.
    v.hiba(t + 3s);
    EXPECT_EQ(v.kovetkezo(), t + 3s + 8s);
}

TEST(Varakozas, NoBoundNoWait)
{
    ForrasBeallitas b;
    b.varakozas_ms = 0;
    UzenetSor q;
    Varakozas v(q, b);
    EXPECT_FALSE(v.engedett());
    EXPECT_FALSE(v.hiba());
    EXPECT_FALSE(v.var());
    EXPECT_TRUE(olvas(q).empty());
}

TEST(Varakozas, HowLongInTheUsersWords)
{
    const std::pair<qint64, const char*> esetek[] = {
        {1, "1 másodperce"}, {119, "119 másodperce"}, {120, "2 perce"}, {7199, "119 perce"}, {7200, "2 órája"}};
    for (const auto& [mp, szoveg] : esetek)
        EXPECT_EQ(Varakozas::mennyi_ideje(mp), QString::fromUtf8(szoveg)) << mp;
}
