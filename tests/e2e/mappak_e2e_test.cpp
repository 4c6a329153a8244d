// Folders, message lists and raw messages against the real webmail of the testbed, checked
// against the seed manifest (what the IMAP server itself holds).
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "webmail/citromail_kliens.h"
#include "support/kiiras.h"

#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// Every folder of the seeded account, in the order of importance: the well-known folders by
// rank, then the others in the order of the webmail's folder settings, Junk and Trash last.
// Modified UTF-7 ids show decoded; "/" inside a name becomes "_". Rejtett is not subscribed,
// so the mail page leaves it out, but it holds mail; R&AOk-gi was never created and holds none,
// although the mail page lists it as the parent of R&AOk-gi/2019.
const MappaTerkep VART_MAPPAK = {
    {"INBOX", "Erkezettek"},
    {"Sent", "Kuldottek"},
    {"Drafts", "Piszkozatok"},
    {"Archive", "Archivalas"},
    {"Fontos dolgok", "Fontos dolgok"},
    {"K&AOk-rd&AOk-sek &- v&AOE-laszok", QStringLiteral("Kérdések & válaszok")},
    {"Munka", "Munka"},
    {"Munka/Projektek", "Munka_Projektek"},
    {"Rejtett", "Rejtett"},
    {"R&AOk-gi/2019", QStringLiteral("Régi_2019")},
    {"Sz&AOE-ml&AOE-k", QStringLiteral("Számlák")},
    {"&ANw-res", QStringLiteral("Üres")},
    {"Junk", "Keretlen"},
    {"Trash", "Kuka"},
};

std::string kiir(const MappaTerkep& t)
{
    std::string s;
    for (const Mappa& m : t)
        s += "  " + m.id.toStdString() + " -> " + m.nev.toStdString() + "\n";
    return s;
}

class MappakValodi : public TestbedTeszt {
protected:
    MappakValodi() : TestbedTeszt(GAZDAG_FIOK) {}
    void elokeszit() override
    {
        manifest = tb().manifest();
        k = tb().belepett();
    }

    QJsonObject manifest;
    std::unique_ptr<CitromailKliens> k;
};

TEST_F(MappakValodi, MindenMappaSorrendbenDekodoltNevvel)
{
    bool teljes = false;
    const MappaTerkep t = k->mappak(&teljes);
    EXPECT_EQ(t, VART_MAPPAK) << "got:\n" << kiir(t);
    EXPECT_TRUE(teljes);

    // The same list from the manifest's point of view: exactly the mailboxes that can be
    // selected, subscribed or not.
    QSet<QString> ids, vart;
    for (const Mappa& m : t)
        ids.insert(m.id);
    for (const QJsonValue& v : manifest.value("folders").toArray())
        if (v.toObject().value("selectable").toBool())
            vart.insert(v.toObject().value("name").toString());
    EXPECT_EQ(ids, vart);
    // The mail page gave a token that the list requests can send.
    ASSERT_TRUE(KliensTeszt::token(*k));
    EXPECT_FALSE(KliensTeszt::token(*k)->isEmpty());
}

TEST_F(MappakValodi, UidokEsLevelekAManifesztSzerint)
{
    const std::vector<ListazottMappa> t = listaz(*k);
    ASSERT_FALSE(t.empty());
    const auto levelek = levelek_forrasbol(*k);
    int osszes = 0;
    bool volt_nagy = false;
    for (const auto& [m, uidok] : t) {
        SCOPED_TRACE(m.id.toStdString());

        // Every uid once, and exactly the uids that the server holds in that mailbox
        // (the parent that was never created holds none).
        EXPECT_EQ(QSet<QString>(uidok.begin(), uidok.end()).size(), uidok.size()) << "a uid is listed twice";
        const QJsonObject f = manifest_mappa(manifest, m.id);
        QMap<QString, QJsonObject> vart;
        for (const QJsonValue& v : f.value("messages").toArray())
            vart.insert(QString::number(v.toObject().value("uid").toInt()), v.toObject());
        QStringList rendezett = uidok;
        std::sort(rendezett.begin(), rendezett.end(),
                  [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
        QStringList vart_uidok = vart.keys();
        std::sort(vart_uidok.begin(), vart_uidok.end(),
                  [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
        EXPECT_EQ(rendezett, vart_uidok);

        // Every message exactly as IMAP FETCH gives it: byte for byte, size and digest.
        for (const QString& uid : uidok) {
            if (!vart.contains(uid))
                continue;
            const QJsonObject v = vart[uid];
            const std::optional<QByteArray> nyers =
                levelek.value(m.id).contains(uid) ? std::optional(levelek.value(m.id).value(uid)) : std::nullopt;
            ASSERT_TRUE(nyers) << "uid " << uid.toStdString() << " could not be fetched";
            EXPECT_EQ(nyers->size(), v.value("size").toInteger()) << "uid " << uid.toStdString();
            EXPECT_EQ(sha256_hex(*nyers), v.value("sha256").toString()) << "uid " << uid.toStdString();
            volt_nagy = volt_nagy || v.value("tags").toArray().contains(QJsonValue("big"));
            ++osszes;
        }
    }
    // Every listed message of the manifest was fetched, the multi-megabyte one included.
    int listazott = 0;
    for (const ListazottMappa& l : t)
        listazott += manifest_mappa(manifest, l.mappa.id).value("messages").toArray().size();
    EXPECT_EQ(osszes, listazott);
    EXPECT_GT(osszes, 90);
    EXPECT_TRUE(volt_nagy);
}

// Logging out with the session's own cookies ends it at the webmail; from then on every request
// meets the login page, and each operation says so instead of reporting an empty account.
TEST_F(MappakValodi, KijelentkezesUtanLejart)
{
    const MappaTerkep t = k->mappak();
    ASSERT_TRUE(KliensTeszt::token(*k));
    const QStringList uidok = lista_olvas(*k, "INBOX");
    ASSERT_FALSE(uidok.isEmpty());
    const auto level = [&] {
        return CitromailKliens::level_ertekel(k->munkamenet().get(k->level_url("INBOX", uidok.first(), true), 60));
    };
    ASSERT_EQ(level(), CitromailKliens::LevelValasz::Jo);

    // Roundcube 1.6 ends the session on a GET of the logout action that carries the request token.
    const HttpValasz kilep =
        k->munkamenet().get(tb()["TESTBED_BASE"] + "?_task=logout&_token=" + *KliensTeszt::token(*k), 30);
    ASSERT_EQ(kilep.status, 200);
    ASSERT_TRUE(kilep.body.contains("name=\"_pass\"")) << "the logout did not lead to the login page";

    EXPECT_EQ(level(), CitromailKliens::LevelValasz::Lejart);
    try {
        k->mappak();
        ADD_FAILURE() << "mappak found folders of an ended session";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(LEJART_SZOVEG));
    }
    try {
        lista_olvas(*k, "INBOX");
        ADD_FAILURE() << "the list reading listed a folder of an ended session";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(LEJART_SZOVEG));
    }
}

} // namespace
