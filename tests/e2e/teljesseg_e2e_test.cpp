// Nothing of the account goes missing and nothing lands on top of something else: the hostile
// account's folders whose names collide once cleaned or differ only in case, its unsubscribed
// folder and its subjects that look like the webmail's own script, exported and imported; and a
// folder that receives mail while its list is being read.
#include "fixtures/zip/zip_teszt.h"
#include "atvitel/munka_gmail.h"
#include "atvitel/munka_zip.h"
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

// The hostile account's folders in processing order (INBOX first, then the webmail's folder
// settings order) and the names they get in the result: a later folder whose name equals an
// earlier one's, case aside, is numbered. The never-created parent "a" is no folder.
struct CsapdaMappa {
    const char* id;
    const char* nev;
};
const CsapdaMappa CSAPDA_MAPPAK[] = {
    {"INBOX", "Erkezettek"}, {"Munka", "Munka"}, {"Rejtett2", "Rejtett2"}, // not subscribed
    {"a/b", "a_b"},          {"a:b", "a_b (2)"}, {"a_b", "a_b (3)"},       {"erkezettek", "erkezettek (2)"},
    {"munka", "munka (2)"},
};

struct Csapda {
    QString id, nev;
    QStringList uidok;
};

class Teljesseg : public TestbedTeszt {
protected:
    // The hostile account as the webmail lists it, with the result's names from the table.
    std::vector<Csapda> csapda()
    {
        tb().csapda_fiok();
        std::vector<Csapda> v;
        const std::vector<ListazottMappa> ls = listaz(tb(), tb()["TESTBED_TRAP_USER"], tb()["TESTBED_TRAP_PASS"]);
        QStringList ids, vart;
        for (const ListazottMappa& l : ls)
            ids << l.mappa.id;
        for (const CsapdaMappa& c : CSAPDA_MAPPAK)
            vart << QString::fromUtf8(c.id);
        EXPECT_EQ(ids, vart);
        for (std::size_t i = 0; i < ls.size() && i < std::size(CSAPDA_MAPPAK); ++i)
            v.push_back({ls[i].mappa.id, QString::fromUtf8(CSAPDA_MAPPAK[i].nev), ls[i].uidok});
        return v;
    }

    // Mapping lines, the total, and one progress line per message in order.
    static QStringList vart_haladas(const std::vector<Csapda>& cs)
    {
        QStringList v;
        qint64 ossz = 0;
        for (const Csapda& c : cs) {
            v << terkep_sor(c.nev, c.uidok.size());
            ossz += c.uidok.size();
        }
        v << sor(Uzenet::max(ossz));
        qint64 kesz = 0;
        for (const Csapda& c : cs)
            for (qsizetype i = 0; i < c.uidok.size(); ++i)
                v << sor(
                    Uzenet::progress(++kesz, QStringLiteral("%1: %2/%3").arg(c.nev).arg(i + 1).arg(c.uidok.size())));
        return v;
    }
};

TEST_F(Teljesseg, CsapdaFiokZipbe)
{
    const std::vector<Csapda> cs = csapda();
    ASSERT_EQ(cs.size(), std::size(CSAPDA_MAPPAK));
    const QJsonObject manifest = tb().csapda_manifest();
    const QString cel = mappa.filePath(QStringLiteral("csapda.zip"));
    auto k = tb().csapda_belepett();
    Esemeny leallit;
    const QStringList kapott = sorok(munka_futtat([&](UzenetSor& q) { munka_zip(*k, cel, q, leallit); }));
    QStringList vart = vart_haladas(cs);
    // This account has no contact: the archive gets no address book, the text does not name one.
    vart << nevjegy_sorok(0);
    vart << sor(Uzenet::kesz(QStringLiteral("Kész! 20 levél mentve ide:\n") + cel));
    EXPECT_EQ(kapott, vart);

    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(cel, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty());
    ASSERT_EQ(o->bejegyzesek.size(), 20u);
    // Each folder in a directory of its own, each message byte for byte what IMAP holds,
    // under its folder's name and its place in the list.
    QStringList nevek;
    QSet<QString> kisbetus, konyvtarak;
    std::size_t j = 0;
    for (const Csapda& c : cs) {
        QMap<QString, QString> sha;
        for (const QJsonValue& v : manifest_mappa(manifest, c.id).value("messages").toArray())
            sha.insert(QString::number(v.toObject().value("uid").toInt()), v.toObject().value("sha256").toString());
        ASSERT_EQ(qsizetype(sha.size()), c.uidok.size()) << c.id.toStdString();
        for (qsizetype i = 0; i < c.uidok.size(); ++i, ++j) {
            const OlvasottBejegyzes& b = o->bejegyzesek[j];
            SCOPED_TRACE((c.id + u'/' + c.uidok[i] + QStringLiteral(" as ") + b.nev).toStdString());
            EXPECT_TRUE(b.nev.startsWith(c.nev + QStringLiteral("/%1_").arg(i + 1, 4, 10, QLatin1Char('0'))));
            EXPECT_TRUE(b.nev.endsWith(QStringLiteral(".eml")));
            EXPECT_EQ(QString::fromLatin1(b.sha256), sha.value(c.uidok[i]));
            nevek << b.nev;
            kisbetus.insert(b.nev.toCaseFolded());
            konyvtarak.insert(b.nev.section(u'/', 0, 0).toCaseFolded());
        }
    }
    // Unpacked on a file system that ignores case, no entry would overwrite another.
    EXPECT_EQ(kisbetus.size(), 20);
    EXPECT_EQ(konyvtarak.size(), qsizetype(std::size(CSAPDA_MAPPAK)));
    // Subjects that quote the webmail's script are subjects, not commands.
    for (const QString& vege :
         {QStringLiteral("_session_error(.eml"), QStringLiteral("_add_message_row(999999, {.eml")})
        EXPECT_EQ(std::count_if(nevek.begin(), nevek.end(), [&](const QString& n) { return n.endsWith(vege); }), 1)
            << vege.toStdString();
    EXPECT_EQ(kulso_olvasok_hibai(cel, 20, nevek), QStringList());
}

TEST_F(Teljesseg, CsapdaFiokGmailbe)
{
    const std::vector<Csapda> cs = csapda();
    ASSERT_EQ(cs.size(), std::size(CSAPDA_MAPPAK));
    tb().gmail_urit();
    const QJsonObject kivonat = imap_kivonatok(tb(), tb()["TESTBED_TRAP_USER"], tb()["TESTBED_TRAP_PASS"]);
    GmailBeallitas g;
    g.host = tb()["GMAIL_HOST"];
    g.port = quint16(tb()["GMAIL_PORT"].toUInt());
    g.ca_fajl = tb()["GMAIL_CA"];
    auto k = tb().csapda_belepett();
    Esemeny leallit;
    const QStringList kapott = sorok(
        munka_futtat([&](UzenetSor& q) { munka_gmail(*k, tb()["GMAIL_USER"], tb()["GMAIL_PASS"], q, leallit, g); }));
    QStringList vart{sor(Uzenet::status(QStringLiteral("Csatlakozás a Gmailhez...")))};
    vart << vart_haladas(cs);
    vart << nevjegy_sorok(0);
    vart << sor(Uzenet::kesz(QStringLiteral("Kész! 20 levél átmásolva a Gmail „Citromail” címkéje alá.")));
    EXPECT_EQ(kapott, vart);

    // One label per folder, named as the directories are, each with its folder's messages.
    const QMap<QString, QStringList> cimkek = fiok_kivonatok(tb().gmail_dump());
    QMap<QString, QStringList> vart_cimkek{{QStringLiteral("INBOX"), {}}, {QStringLiteral("Citromail"), {}}};
    for (const Csapda& c : cs) {
        QStringList shak;
        for (const QString& uid : c.uidok)
            shak << kivonat.value(c.id).toObject().value(uid).toArray().at(1).toString();
        shak.sort();
        vart_cimkek.insert(QStringLiteral("Citromail/") + c.nev, shak);
    }
    EXPECT_EQ(cimkek, vart_cimkek);
}

// A folder of 300 gets 5 new messages while its second page is being read. The list runs
// newest first, so the new ones push 5 of the oldest past the end of the reading; the list
// must still hold every message that was there when the listing began.
TEST_F(Teljesseg, ListazasKozbenErkezoLevelekNemToljakKiARegieket)
{
    const QString user = tb()["TESTBED_EMPTY_USER"], mappa_nev = QStringLiteral("Nagy");
    const QStringList eredeti = tb().hozzafuz(user, mappa_nev, 300, true);
    struct Torol {
        const Testbed& tb;
        QString user, mappa;
        ~Torol()
        {
            try {
                tb.mappa_torol(user, mappa);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    } torol{tb(), user, mappa_nev};
    ASSERT_EQ(eredeti.size(), 300);

    KliensBeallitas b = tb().kliens();
    QStringList ujak;
    b.lista_oldal_elott = [&](const QString& mbox, int oldal) {
        if (mbox == mappa_nev && oldal == 2 && ujak.isEmpty())
            ujak = tb().hozzafuz(user, mappa_nev, 5);
    };
    CitromailKliens k(b);
    ASSERT_TRUE(k.belepes(user, tb()["TESTBED_EMPTY_PASS"]).first);
    QString megjegyzes;
    const QStringList uidok = lista_olvas(k, mappa_nev, &megjegyzes);
    ASSERT_EQ(ujak.size(), 5);

    const QSet<QString> van(uidok.begin(), uidok.end());
    EXPECT_EQ(van.size(), uidok.size()) << "a uid is listed twice";
    QStringList hianyzik;
    for (const QString& uid : eredeti)
        if (!van.contains(uid))
            hianyzik << uid;
    EXPECT_EQ(hianyzik, QStringList());
    const QSet<QString> lehet = QSet<QString>(eredeti.begin(), eredeti.end()) + QSet<QString>(ujak.begin(), ujak.end());
    QSet<QString> idegen = van;
    idegen.subtract(lehet);
    EXPECT_TRUE(idegen.isEmpty()) << QStringList(idegen.begin(), idegen.end()).join(u' ').toStdString();
    EXPECT_TRUE(megjegyzes.isEmpty()) << megjegyzes.toStdString();
    std::cout << "listed " << uidok.size() << " of 305 messages" << std::endl;
}

} // namespace
