// A Gmail import that meets Gmail's limit: with no wait allowed it stops at the first refusal
// without fetching more from the webmail, and the next run, once there is room, copies only what
// is missing; with the wait it pauses and goes on by itself.
#include "atvitel/munka_gmail.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

class GmailUjrafuttatas : public TestbedTeszt {
protected:
    GmailUjrafuttatas() : TestbedTeszt(GAZDAG_FIOK | GMAIL_URES | ALAPHELYZET) {}

    // One run; its messages, and the web server's log lines written meanwhile.
    QStringList futtat(QStringList& naplo)
    {
        auto k = tb().belepett();
        const std::size_t jel = tb().naplo_jel();
        const QStringList uz = sorok(gmail_futtat(*k));
        naplo = tb().naplo_sorok_ota(jel);
        return uz;
    }

    // Every label of the stand-in with the digests it holds, sorted.
    QMap<QString, QStringList> cimkek() const { return fiok_kivonatok(tb().gmail_dump()); }

    // What each label must hold in the end: its folder's messages, once, with CR LF line ends;
    // and how many messages that is.
    std::pair<QMap<QString, QStringList>, qint64> vart_cimkek() const
    {
        const QJsonObject kivonat = imap_kivonatok(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]);
        QMap<QString, QStringList> vart{{QStringLiteral("INBOX"), {}}, {QStringLiteral("Citromail"), {}}};
        qint64 ossz = 0;
        for (const ListazottMappa& l : listaz(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"])) {
            QStringList shak;
            for (const QString& uid : l.uidok)
                shak << kivonat.value(l.mappa.id).toObject().value(uid).toArray().at(1).toString();
            shak.sort();
            vart.insert(QStringLiteral("Citromail/") + l.mappa.nev, shak);
            ossz += l.uidok.size();
        }
        return {vart, ossz};
    }
};

// With no wait allowed (the wait past its bound ends the same way).
TEST_F(GmailUjrafuttatas, KvotaMegallitjaAKovetkezoFutasPotolja)
{
    const auto [vart, ossz] = vart_cimkek();
    ASSERT_GT(ossz, 90);
    beallitas.keret.hatar_ms = 0;

    // Room for the first few messages of the inbox, not for its 4 MB one.
    tb().gmail_kvota(QStringLiteral("150k"));
    QStringList naplo;
    const QStringList elso = futtat(naplo);
    ASSERT_FALSE(elso.isEmpty());
    static const QRegularExpression kvota(QStringLiteral(
        "^hiba \\| 0 \\| A Gmail most nem fogad több levelet \\(valószínűleg elfogyott a napi feltöltési keret\\)\\. "
        "Az átmásolás megállt; eddig ([0-9]+) levél van a Gmailben\\.\\n\\nA Gmail válasza: (\\[OVERQUOTA\\][^\\n]*)"
        "\\n\\nPróbáld újra később, akár holnap: az újabb átmásolás kihagyja a már átmásolt leveleket\\.$"));
    const QRegularExpressionMatch m = kvota.match(elso.last());
    ASSERT_TRUE(m.hasMatch()) << elso.last().toStdString();
    const qint64 bent = m.captured(1).toLongLong();
    qint64 haladas = 0;
    for (const QString& s : elso) {
        EXPECT_FALSE(s.contains(QStringLiteral("HIBA")) || s.contains(QStringLiteral("Feltöltési hiba")))
            << s.toStdString();
        if (s.startsWith(QStringLiteral("progress")))
            ++haladas;
    }
    EXPECT_EQ(haladas, bent);
    EXPECT_GT(bent, 0);
    EXPECT_LT(bent, ossz);
    qint64 gmailben = 0;
    for (const QStringList& l : cimkek())
        gmailben += l.size();
    EXPECT_EQ(gmailben, bent);
    // Nothing is fetched after the refusal but what was in flight when it came: the uploads
    // (at most 8) and the messages fetched ahead.
    const qsizetype letoltve = keresek(naplo, QStringLiteral("viewsource"));
    std::cout << "quota: " << bent << " copied, " << letoltve << " fetched in full; Gmail said "
              << m.captured(2).toStdString() << std::endl;
    EXPECT_GE(letoltve, bent + 1);
    EXPECT_LE(letoltve, bent + 1 + 8 + PARHUZAMOS_LETOLTES + 1);

    // Room again: the next run copies the rest and only the rest, fetching in full only what
    // it uploads.
    tb().gmail_kvota(QStringLiteral("none"));
    const QStringList masodik = futtat(naplo);
    ASSERT_FALSE(masodik.isEmpty());
    EXPECT_EQ(masodik.last(), sor(Uzenet::kesz(QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje "
                                                              "alá, %2 levél már ott volt.")
                                                   .arg(ossz - bent)
                                                   .arg(bent) +
                                               gmail_nevjegy_vege(nevjegy_db(tb())))));
    EXPECT_EQ(std::count_if(masodik.begin(), masodik.end(),
                            [](const QString& s) { return s.endsWith(QStringLiteral(" (már a Gmailben volt)")); }),
              bent);
    EXPECT_EQ(keresek(naplo, QStringLiteral("viewsource")), ossz - bent);
    EXPECT_EQ(cimkek(), vart);
}

// Gmail's cap met twice in one import: the import waits, tries again after each pause and goes
// on once the cap has lifted, over three "days"; it ends "Kész" with every message once, none
// uploaded twice, and nothing asked of the webmail twice. The cap is the stand-in's limit,
// raised while the import waits.
TEST_F(GmailUjrafuttatas, NapiKeretKivarva)
{
    const auto [vart, ossz] = vart_cimkek();
    ASSERT_GT(ossz, 90);
    beallitas.keret.szunet_ms = 300;
    beallitas.keret.hatar_ms = 10 * 60 * 1000;
    // Gmail as users reach it: every new connection (the sign-in after each pause) takes a
    // second to set up, and 20 ms each way.
    beallitas.port = tb().gmail_relay_port();
    const HalozatBeallitas tavol(tb(), QStringLiteral("gmail"),
                                 {QStringLiteral("setup-ms=1000"), QStringLiteral("delay-ms=20")});
    // The first "day" has room for the inbox's small messages, not for its 4 MB one; the second
    // for that one and some more (the account holds about 6 MB); the third for all.
    const QStringList napok{QStringLiteral("150k"), QStringLiteral("5M"), QStringLiteral("none")};
    tb().gmail_kvota(napok[0]);
    int nap = 0;
    qint64 haladas = 0, emeleskor = 0;
    auto k = tb().belepett();
    const std::size_t jel = tb().naplo_jel();
    const QStringList uz = sorok(gmail_futtat(*k, [&](const Uzenet& u) {
        if (u.fajta == Uzenet::Fajta::Progress)
            haladas = u.szam;
        // A new day once the one before has let something through.
        if (u.fajta == Uzenet::Fajta::Status && u.szoveg.startsWith(QStringLiteral("Várakozás: ")) &&
            haladas > emeleskor && nap + 1 < napok.size()) {
            emeleskor = haladas;
            tb().gmail_kvota(napok[++nap]);
        }
    }));
    const QStringList naplo = tb().naplo_sorok_ota(jel);
    ASSERT_FALSE(uz.isEmpty());
    EXPECT_TRUE(uz.last().startsWith(QStringLiteral("kesz | 0 | Kész! %1 levél átmásolva").arg(ossz)))
        << uz.join(u'\n').toStdString();
    EXPECT_EQ(nap, 2) << uz.join(u'\n').toStdString();
    const QStringList varasok = uz.filter(QRegularExpression(QStringLiteral("^status \\| 0 \\| Várakozás: ")));
    ASSERT_GE(varasok.size(), 2);
    EXPECT_TRUE(varasok.front().contains(QStringLiteral("a Gmail most nem fogad több levelet")) &&
                varasok.front().contains(QStringLiteral("A Gmail válasza: [OVERQUOTA]")))
        << varasok.front().toStdString();
    EXPECT_EQ(cimkek(), vart);
    EXPECT_EQ(keresek(naplo, QStringLiteral("viewsource")), ossz);
}

} // namespace
