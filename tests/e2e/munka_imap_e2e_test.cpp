// The copy into another provider's mailbox: the testbed's third Dovecot, reached with
// STARTTLS, whose personal namespace is "INBOX." with the delimiter "." and which offers no
// UTF8=ACCEPT, read back with the testbed's own IMAP client.
#include "atvitel/imap_cel.h"
#include "support/e2e_kozos.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

const QString FELSO = QStringLiteral("INBOX.Citromail");

class MasikValodi : public TestbedTeszt {
protected:
    MasikValodi() : TestbedTeszt(GAZDAG_FIOK) {}
    void elokeszit() override
    {
        tb().masik_urit();
        cel.profil = CelProfil::Masik;
        cel.host = tb()["IMAP_HOST"];
        cel.port = quint16(tb()["IMAP_PORT"].toUInt());
        cel.tls = ImapTls::Starttls;
        cel.ca_fajl = tb()["IMAP_CA"];
        // Several downloads in flight, as in the ZIP export: the runs stay short, and the
        // uploads still go in processing order.
        cel.forras = ForrasBeallitas{};
    }
    void rendberak() override
    {
        tb().masik_kvota(QStringLiteral("none"));
        tb().masik_urit();
    }

    QStringList futtat()
    {
        auto k = tb().belepett();
        Esemeny leallit;
        return sorok(
            munka_futtat([&](UzenetSor& q) { munka_imap(*k, tb()["IMAP_USER"], tb()["IMAP_PASS"], q, leallit, cel); }));
    }

    // The digests of every message under the top folder, whatever folder it is in.
    QStringList kivonatok() const { return osszes_kivonat(tb().masik_dump()); }

    static QString kesz(qint64 uj, qint64 mar_ott, int nevjegy)
    {
        QString t = QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá").arg(uj);
        if (mar_ott > 0)
            t += QStringLiteral(", %1 levél már ott volt").arg(mar_ott);
        return sor(Uzenet::kesz(t + u'.' + gmail_nevjegy_vege(nevjegy)));
    }

    ImapCelBeallitas cel;
};

qint64 osszes(const std::vector<Forras>& fs)
{
    qint64 n = 0;
    for (const Forras& f : fs)
        n += f.uidok.size();
    return n;
}

// The whole account arrives under INBOX.Citromail message for message, every folder
// subscribed; a second run copies nothing and names every message as already there.
TEST_F(MasikValodi, TeljesFiokKetszer)
{
    const std::vector<Forras> fs = forras_olvas(tb());
    const qint64 ossz = osszes(fs);
    ASSERT_GT(ossz, 90);
    const int nj = nevjegy_db(tb());

    const qint64 tol = QDateTime::currentSecsSinceEpoch() - 60;
    const QStringList elso = futtat();
    const qint64 ig = QDateTime::currentSecsSinceEpoch() + 60;
    ASSERT_FALSE(elso.isEmpty());
    EXPECT_EQ(elso.first(), sor(Uzenet::status(QStringLiteral("Csatlakozás a levelezőhöz (%1)...").arg(cel.host))));
    EXPECT_EQ(elso.last(), kesz(ossz, 0, nj));
    const QJsonObject dump = tb().masik_dump();
    cel_ellenoriz(dump, fs, FELSO, u'.', tol, ig);
    for (const QJsonValue& v : dump.value("mailboxes").toArray()) {
        const QString nev = v.toObject().value("name").toString();
        if (nev.startsWith(FELSO)) {
            EXPECT_TRUE(v.toObject().value("subscribed").toBool()) << nev.toStdString();
        }
    }
    if (HasFailure())
        return;

    SCOPED_TRACE("second run");
    const QStringList masodik = futtat();
    ASSERT_FALSE(masodik.isEmpty());
    EXPECT_EQ(masodik.last(), kesz(0, ossz, nj));
    EXPECT_EQ(masodik.filter(QStringLiteral(" (már a levelezőben volt)")).size(), ossz);
    cel_ellenoriz(tb().masik_dump(), fs, FELSO, u'.', tol, ig);
}

// A full mailbox stops the run with its text; once there is room, a later run copies the rest,
// and no message is there twice.
TEST_F(MasikValodi, TeleTarhelyUtanBefejezi)
{
    const std::vector<Forras> fs = forras_olvas(tb());
    const qint64 ossz = osszes(fs);
    const int nj = nevjegy_db(tb());
    tb().masik_kvota(QStringLiteral("2M"));
    const QStringList elso = futtat();
    ASSERT_FALSE(elso.isEmpty());
    const qint64 bent = kivonatok().size();
    ASSERT_GT(bent, 0);
    ASSERT_LT(bent, ossz);
    EXPECT_TRUE(elso.last().startsWith(sor(Uzenet::hiba(
        QStringLiteral("A levelező most nem fogad több levelet (valószínűleg betelt a tárhely, vagy elérted a levelező "
                       "feltöltési korlátját). Az átmásolás megállt; eddig %1 levél van a levelezőben.\n\nA levelező "
                       "válasza: [OVERQUOTA]")
            .arg(bent)))))
        << elso.last().toStdString();

    tb().masik_kvota(QStringLiteral("none"));
    const QStringList masodik = futtat();
    ASSERT_FALSE(masodik.isEmpty());
    EXPECT_EQ(masodik.last(), kesz(ossz - bent, bent, nj));
    QStringList vart;
    for (const Forras& f : fs)
        vart << f.sha;
    vart.sort();
    EXPECT_EQ(kivonatok(), vart);
}

} // namespace
