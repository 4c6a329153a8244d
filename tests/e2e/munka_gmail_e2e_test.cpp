// The Gmail import over the whole seeded account, into the testbed's Gmail stand-in (a real
// IMAP server with implicit TLS), read back with the testbed's own IMAP client.
#include "atvitel/munka_gmail.h"
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

class GmailValodi : public TestbedTeszt {
protected:
    GmailValodi() : TestbedTeszt(GAZDAG_FIOK | GMAIL_URES) {}

    std::vector<Forras> forras() { return forras_olvas(tb()); }

    // One run of the import, as the progress screen would start it; its messages in order.
    std::vector<Uzenet> futtat() { return gmail_futtat(*tb().belepett()); }

    // What a run posts; mar_ott: every message is in its label already, from an earlier run.
    // After the last message the address book is fetched and handed over with its count.
    QStringList vart_uzenetek(const std::vector<Forras>& fs, bool mar_ott = false) const
    {
        QStringList v{sor(Uzenet::status(QStringLiteral("Csatlakozás a Gmailhez...")))};
        qint64 ossz = 0;
        for (const Forras& f : fs) {
            v << terkep_sor(f.mappa.nev, f.uidok.size());
            ossz += f.uidok.size();
        }
        v << sor(Uzenet::max(ossz));
        qint64 kesz = 0;
        for (const Forras& f : fs)
            for (qsizetype i = 0; i < f.uidok.size(); ++i)
                v << sor(Uzenet::progress(++kesz,
                                          QStringLiteral("%1: %2/%3").arg(f.mappa.nev).arg(i + 1).arg(f.uidok.size()) +
                                              (mar_ott ? QStringLiteral(" (már a Gmailben volt)") : QString())));
        const int nj = nevjegy_db(tb());
        v << nevjegy_sorok(nj);
        if (nj > 0)
            v << sor(Uzenet::nevjegyek(nj, {}));
        v << sor(Uzenet::kesz(
            (mar_ott ? QStringLiteral("Kész! 0 levél átmásolva a Gmail „Citromail” címkéje alá, %1 levél már ott volt.")
                           .arg(ossz)
                     : QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(ossz)) +
            gmail_nevjegy_vege(nj)));
        return v;
    }

    void ellenoriz_gmail(const std::vector<Forras>& fs, qint64 tol, qint64 ig)
    {
        cel_ellenoriz(tb().gmail_dump(), fs, QStringLiteral("Citromail"), u'/', tol, ig);
    }
};

// The whole account copied; then a second run over the same labels finds every message there
// already: it uploads nothing, fetches no message in full from the webmail (only the header
// view), and every sub-label still holds each message once.
TEST_F(GmailValodi, TeljesFiokKetszer)
{
    const std::vector<Forras> fs = forras();
    int ossz = 0;
    for (const Forras& f : fs)
        ossz += int(f.uidok.size());
    ASSERT_GT(ossz, 90);
    // Every folder that can hold mail takes part, the unsubscribed Rejtett too; the parent
    // that was never created is no folder.
    QSet<QString> vart_mappak, listazott;
    for (const QJsonValue& v : tb().manifest().value("folders").toArray())
        if (v.toObject().value("selectable").toBool())
            vart_mappak.insert(v.toObject().value("name").toString());
    for (const Forras& f : fs)
        listazott.insert(f.mappa.id);
    EXPECT_EQ(listazott, vart_mappak);
    EXPECT_EQ(ossz, tb().manifest().value("total_messages").toInt());
    // The account holds what this test is about: messages without a usable Date, and a message
    // whose line endings change on the way (lone CRs).
    int datum_nelkul = 0;
    for (const Forras& f : fs)
        datum_nelkul +=
            int(std::count_if(f.datum.begin(), f.datum.end(), [](const QJsonValue& d) { return d.isNull(); }));
    EXPECT_GE(datum_nelkul, 3);
    const QJsonObject manifest = tb().manifest();
    bool atalakitott = false;
    for (const Forras& f : fs)
        for (qsizetype i = 0; i < f.uidok.size(); ++i)
            for (const QJsonValue& v : manifest_mappa(manifest, f.mappa.id).value("messages").toArray())
                if (QString::number(v.toObject().value("uid").toInt()) == f.uidok[i] &&
                    v.toObject().value("sha256").toString() != f.sha[i])
                    atalakitott = true;
    EXPECT_TRUE(atalakitott);
    const QStringList vart = vart_uzenetek(fs);
    EXPECT_TRUE(vart.contains(terkep_sor(QStringLiteral("Rejtett"), 3)));
    EXPECT_FALSE(vart.contains(terkep_sor(QStringLiteral("Régi"), 0)));

    // The server records the upload time with whole seconds; a minute of slack either side.
    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
    EXPECT_EQ(sorok(futtat()), vart);
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;
    ellenoriz_gmail(fs, tol, ig);
    if (HasFailure())
        return;

    SCOPED_TRACE("second run");
    const std::size_t jel = tb().naplo_jel();
    EXPECT_EQ(sorok(futtat()), vart_uzenetek(fs, true));
    const QStringList naplo = tb().naplo_sorok_ota(jel);
    EXPECT_EQ(keresek(naplo, QStringLiteral("viewsource")), 0) << naplo.join(u'\n').toStdString();
    EXPECT_EQ(keresek(naplo, QStringLiteral("headers")), ossz);
    ellenoriz_gmail(fs, tol, ig);
}

// A label that the server can neither create nor open (a failing server, not a refused name):
// that folder's messages are named one by one as not copied and counted in the final text,
// nothing goes to the top label instead, and every other folder arrives whole.
TEST_F(GmailValodi, LetrehozhatatlanCimkeLeveleitMegnevezi)
{
    const std::vector<Forras> fs = forras();
    const auto hibas = std::find_if(fs.begin(), fs.end(),
                                    [](const Forras& f) { return f.mappa.id == QLatin1String("Munka/Projektek"); });
    ASSERT_NE(hibas, fs.end());
    // More than three messages: their failures are that folder's alone, never refusals in a row
    // that would end the run.
    const qsizetype n = hibas->uidok.size();
    ASSERT_GT(n, 3);
    const QString cimke = QStringLiteral("Citromail/") + hibas->mappa.nev;
    tb().gmail_cimke_elront(cimke);
    qint64 ossz = 0;
    for (const Forras& f : fs)
        ossz += f.uidok.size();

    const std::size_t jel = tb().naplo_jel();
    const QStringList s = sorok(futtat());
    // That folder's messages are not even fetched.
    EXPECT_EQ(keresek(tb().naplo_sorok_ota(jel), QStringLiteral("viewsource")), ossz - n);
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(s.last(), sor(Uzenet::hianyos(n, QStringLiteral("Az átmásolás nem teljes: %1 levél hiányzik a "
                                                              "Gmailből.\n\n%2 levél átmásolva a Gmail „Citromail” "
                                                              "címkéje alá.\n\n%1 levelet nem sikerült átmásolni. A "
                                                              "listájuk a naplóban található.")
                                                       .arg(n)
                                                       .arg(ossz - n) +
                                                   gmail_nevjegy_vege(nevjegy_db(tb())))));
    EXPECT_EQ(
        std::count_if(s.begin(), s.end(), [](const QString& x) { return x.startsWith(QStringLiteral("progress")); }),
        ossz);
    const auto van = [&](const QString& eleje) {
        return std::any_of(s.begin(), s.end(), [&](const QString& x) { return x.startsWith(eleje); });
    };
    EXPECT_TRUE(van(sor(Uzenet::status(QStringLiteral("A(z) „%1” mappa leveleit nem lehet átmásolni, mert a(z) „%2” "
                                                      "címkét nem sikerült létrehozni ([SERVERBUG]")
                                           .arg(hibas->mappa.nev, cimke)))))
        << s.join(u'\n').toStdString();
    // Each of its messages named in the log, with the folder id and uid for support.
    for (const QString& uid : hibas->uidok)
        EXPECT_TRUE(std::any_of(s.begin(), s.end(),
                                [&](const QString& x) {
                                    return x.startsWith(sor(Uzenet::status(hibas->mappa.nev + QStringLiteral(": ")))) &&
                                           x.contains(QStringLiteral(" — nem került át: a(z) „%1” címke nem jött "
                                                                     "létre: [SERVERBUG]")
                                                          .arg(cimke)) &&
                                           x.endsWith(QStringLiteral("  [%1/%2]").arg(hibas->mappa.id, uid));
                                }))
            << uid.toStdString() << s.join(u'\n').toStdString();

    // What the stand-in holds: every other folder's messages in its label, nothing elsewhere.
    QMap<QString, QStringList> vart{{QStringLiteral("INBOX"), {}}, {QStringLiteral("Citromail"), {}}};
    for (const Forras& f : fs) {
        QStringList shak = &f == &*hibas ? QStringList() : f.sha;
        shak.sort();
        vart.insert(QStringLiteral("Citromail/") + f.mappa.nev, shak);
    }
    EXPECT_EQ(fiok_kivonatok(tb().gmail_dump()), vart);
    tb().gmail_urit();
}

} // namespace

namespace {

// The webmail session ends while the messages are being copied: the job signs in again once,
// says so, and goes on with the message that met the end. Gmail ends up with every message of
// the account once, and no login page among them.
TEST_F(GmailValodi, LejartMunkamenetUtanUjraBelepEsBefejezi)
{
    QStringList vart;
    for (const QJsonValue& f : imap_kivonatok(tb(), tb()["TESTBED_USER"], tb()["TESTBED_PASS"]))
        for (const QJsonValue& m : f.toObject())
            vart << m.toArray().at(1).toString();
    vart.sort();
    auto k = tb().belepett();
    ASSERT_TRUE(KliensTeszt::token(*k));
    const QString token = *KliensTeszt::token(*k);
    qint64 ossz = 0;
    const QStringList uz = sorok(gmail_futtat(*k, [&](const Uzenet& u) {
        if (u.fajta == Uzenet::Fajta::Max) {
            ossz = u.szam;
            tb().munkamenet_megszuntet(token);
        }
    }));
    ASSERT_EQ(ossz, vart.size());
    ASSERT_FALSE(uz.empty());
    EXPECT_EQ(uz.back(),
              sor(Uzenet::kesz(QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(ossz) +
                               gmail_nevjegy_vege(nevjegy_db(tb())))));
    EXPECT_EQ(uz.count(sor(Uzenet::status(QStringLiteral("A citromailes munkamenet lejárt; a program újra "
                                                         "bejelentkezett, és folytatja.")))),
              1);
    for (const QString& s : uz)
        EXPECT_FALSE(s.contains(QStringLiteral("HIBA")) || s.contains(QStringLiteral("Feltöltési hiba")))
            << s.toStdString();

    EXPECT_EQ(osszes_kivonat(tb().gmail_dump()), vart);
}

} // namespace
