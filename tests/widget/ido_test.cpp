// The time left and the time taken, in the words the progress screen shows.
#include "ui/ido.h"

#include <QtTest>

using namespace varkonda;

class IdoTeszt : public QObject {
    Q_OBJECT
private slots:
    void szovegek();
    void becsles();
};

void IdoTeszt::szovegek()
{
    const struct {
        qint64 ms;
        const char* hatra;
        const char* tartam;
    } esetek[] = {
        {0, "még kevesebb, mint 1 perc", "0 másodperc"},
        {29'000, "még kevesebb, mint 1 perc", "29 másodperc"},
        {61'000, "még kb. 1 perc", "1 perc 1 másodperc"},
        {4 * 60'000 + 10'000, "még kb. 4 perc", "4 perc 10 másodperc"},
        {3'600'000, "még kb. 1 óra", "1 óra"},
        {3'600'000 + 20 * 60'000 + 25'000, "még kb. 1 óra 20 perc", "1 óra 20 perc"},
    };
    for (const auto& e : esetek) {
        QCOMPARE(hatralevo_szoveg(e.ms), QString::fromUtf8(e.hatra));
        QCOMPARE(idotartam_szoveg(e.ms), QString::fromUtf8(e.tartam));
    }
}

// Nothing is said until enough is done; then the figure follows the pace without jumping at
// one message that takes long.
void IdoTeszt::becsles()
{
    HatralevoIdo h;
    qint64 ms = 0;
    for (int i = 1; i <= 10; ++i)
        h.meres(i, ms += 1000);
    QVERIFY(!h.hatra(1000)); // ten messages are not enough for a steady figure
    for (int i = 11; i <= 100; ++i)
        h.meres(i, ms += 1000);
    const qint64 elotte = *h.hatra(1000);
    QVERIFY(qAbs(elotte - 900'000) < 5'000);
    h.meres(101, ms += 120'000); // one huge message: two minutes
    const qint64 utana = *h.hatra(1000);
    QVERIFY2(utana < elotte * 1.2, qPrintable(QStringLiteral("%1 -> %2").arg(elotte).arg(utana)));
    for (int i = 102; i <= 300; ++i)
        h.meres(i, ms += 2000); // the pace halves for good: the figure follows
    QVERIFY(qAbs(*h.hatra(1000) - 700 * 2000) < 100'000);
    QVERIFY(!h.hatra(300)); // nothing left
}

QTEST_MAIN(IdoTeszt)
#include "ido_test.moc"
