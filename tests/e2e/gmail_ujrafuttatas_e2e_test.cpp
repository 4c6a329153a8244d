// A Gmail import that runs out of Gmail's storage stops at the first refusal without fetching
// more from the webmail; the next run, once there is room, copies only what is missing.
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
};

TEST_F(GmailUjrafuttatas, KvotaMegallitjaAKovetkezoFutasPotolja)
{
    // What each label must hold in the end: its folder's messages, once, with CR LF line ends.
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
    ASSERT_GT(ossz, 90);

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

} // namespace
