// What the end-to-end tests share: the fixture of a test against the testbed, messages as
// comparable lines, the account as the webmail lists it, and the digests of what the webmail's
// IMAP server holds, read past the webmail.
#pragma once

#include "atvitel/level_forras.h"
#include "atvitel/munka_gmail.h"
#include "atvitel/uzenet.h"
#include "support/munka_szovegek.h"
#include "support/testbed.h"
#include "webmail/citromail_kliens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <numeric>
#include <gtest/gtest.h>
#include <vector>

namespace varkonda::teszt {

// A test against the running testbed, skipped without one: a folder for its archives, the
// address of the Gmail stand-in, and the state the fixture asks of the testbed around each
// test. A fixture's own steps go into elokeszit() and rendberak(), which run only when there is
// a testbed and the steps before them went through.
class TestbedTeszt : public ::testing::Test {
protected:
    enum Igeny : unsigned {
        GAZDAG_FIOK = 1, // before the test: the rich account as the tests know it
        GMAIL_URES = 2,  // before the test: the Gmail stand-in emptied
        ALAPHELYZET = 4, // after the test: whatever it switched off or slowed down is back
    };
    explicit TestbedTeszt(unsigned igeny = 0) : igeny_(igeny) {}

    void SetUp() final
    {
        tb_ = testbed();
        if (!tb_)
            GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";
        qt_alkalmazas();
        ASSERT_TRUE(mappa.isValid());
        beallitas.host = tb()["GMAIL_HOST"];
        beallitas.port = quint16(tb()["GMAIL_PORT"].toUInt());
        beallitas.ca_fajl = tb()["GMAIL_CA"];
        if (igeny_ & GAZDAG_FIOK)
            tb().gazdag_fiok();
        if (igeny_ & GMAIL_URES)
            tb().gmail_urit();
        elokeszit();
    }
    void TearDown() final
    {
        if (!tb_)
            return;
        if (igeny_ & ALAPHELYZET)
            tb().alaphelyzet();
        rendberak();
    }
    virtual void elokeszit() {}
    virtual void rendberak() {}

    const Testbed& tb() const { return *tb_; }

    // One run of the Gmail import from k into the stand-in with this fixture's settings, as the
    // progress screen starts it; its messages in order (figyelo: as munka_futtat).
    std::vector<Uzenet> gmail_futtat(CitromailKliens& k, const std::function<void(const Uzenet&)>& figyelo = {})
    {
        Esemeny leallit;
        return munka_futtat(
            [&](UzenetSor& q) { munka_gmail(k, tb()["GMAIL_USER"], tb()["GMAIL_PASS"], q, leallit, beallitas); },
            figyelo);
    }

    std::optional<Testbed> tb_;
    QTemporaryDir mappa;
    GmailBeallitas beallitas;

private:
    unsigned igeny_;
};

inline QString sor(const Uzenet& u)
{
    return u.nev() + QStringLiteral(" | ") + QString::number(u.szam) + QStringLiteral(" | ") + u.szoveg;
}

inline QStringList sorok(const std::vector<Uzenet>& uz)
{
    QStringList v;
    for (const Uzenet& u : uz)
        v << sor(u);
    return v;
}

// The rich account's seeded address book: {"count", "contacts": [{"fn", "emails"}]}.
inline QJsonObject nevjegyek(const Testbed& tb)
{
    QFile f(tb[QStringLiteral("TESTBED_CONTACTS")]);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}
inline int nevjegy_db(const Testbed& tb)
{
    return nevjegyek(tb).value(QStringLiteral("count")).toInt();
}

// The lines a job posts about the address book after its last message; db 0: an empty book.
inline QStringList nevjegy_sorok(int db)
{
    return {sor(Uzenet::status(QStringLiteral("Névjegyek letöltése..."))),
            sor(Uzenet::status(db > 0 ? QStringLiteral("%1 névjegy letöltve.").arg(db)
                                      : QStringLiteral("A citromailes címjegyzékben nincs névjegy.")))};
}

// What the Gmail import's final text says of the contacts it hands over.
inline QString gmail_nevjegy_vege(int db)
{
    return db > 0 ? QStringLiteral("\n\n%1 névjegy letöltve: a „Névjegyek mentése…” gombbal mentheted el őket.").arg(db)
                  : QString();
}

// The final message of a ZIP export that got to its end with `hibas` messages missing: the
// archive, with `bent` messages and `nevjegy` contacts, went to the partial name `ut`.
inline Uzenet zip_hianyos(qint64 hibas, qint64 bent, int nevjegy, const QString& ut, bool korabbi)
{
    return Uzenet::hianyos(hibas, zip_hianyos_szoveg(hibas, false, bent, nevjegy, ut, korabbi));
}

// The one partial archive beside the chosen path `cel`, or empty when there is not exactly one.
inline QString reszleges_mellette(const QString& cel)
{
    const QFileInfo f(cel);
    const QStringList l = f.dir().entryList(
        {f.completeBaseName() +
         QStringLiteral(" (részleges [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]-[0-9][0-9]).") + f.suffix()},
        QDir::Files);
    return l.size() == 1 ? f.dir().filePath(l.first()) : QString();
}

inline QString terkep_sor(const QString& nev, qsizetype db)
{
    return sor(Uzenet::status(QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(nev).arg(db)));
}

struct ListazottMappa {
    Mappa mappa;
    QStringList uidok;
};

// The folder map with each folder's uids as a run maps the account (LevelForras::terkepez):
// every folder of k.mappak(), in its order, with the webmail's own names.
inline std::vector<ListazottMappa> listaz(CitromailKliens& k)
{
    const MappaTerkep t = k.mappak();
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(k, q, leallit);
    f.terkepez(NevMod::Gmail);
    if (f.mappak().size() != t.size())
        throw std::runtime_error("the mapping left out folders of the map");
    std::vector<ListazottMappa> v;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (f.mappak()[i].id != t[i].id)
            throw std::runtime_error("the mapping changed the order of the folders");
        v.push_back({t[i], f.mappak()[i].uidok});
    }
    return v;
}

// The folders and uid lists as the webmail lists them, through a client of its own.
inline std::vector<ListazottMappa> listaz(const Testbed& tb, const QString& user, const QString& pass)
{
    auto k = tb.belepett(user, pass);
    return listaz(*k);
}

// Every message of a webmail account read over IMAP: {folder: {uid: [sha256 of the bytes,
// sha256 once every line end is CR LF]}}. The second is what an upload to Gmail must carry.
inline QJsonObject imap_kivonatok(const Testbed& tb, const QString& user, const QString& pass)
{
    static const char kod[] = R"PY(
import json, sys
sys.path.insert(0, sys.argv[1])
import imap
k = imap.Kapcsolat(sys.argv[2], int(sys.argv[3]))
k.belep(sys.argv[4], sys.argv[5])
ki = imap.kivonatok(k)
k.kijelentkezes()
print(json.dumps(ki))
)PY";
    return python_json(QString::fromLatin1(kod), {QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed.d"),
                                                  tb["TESTBED_IMAP_HOST"], tb["TESTBED_IMAP_PORT"], user, pass})
        .toObject();
}

// The requests of an action ("viewsource": a message in full, "headers": its header view)
// among lines of the web server's access log.
inline qsizetype keresek(const QStringList& naplo, const QString& action)
{
    const QString minta = QStringLiteral("_action=") + action + u'&';
    qsizetype n = 0;
    for (const QString& s : naplo)
        if (s.contains(minta))
            ++n;
    return n;
}

// The instant of each message's Date header, read by Python's email.utils as an independent
// reader: no zone, "-0000" or an unknown zone name count as local time (TZ), raw 8-bit bytes or
// an unparsable value give null (the server then records the time of the upload). The inner
// parser keeps "no zone" apart; the public parsedate_tz turns it into +0000.
inline constexpr char DATUMOK_PY[] = R"PY(
import base64, email.utils, json, sys
from email._parseaddr import _parsedate_tz
m = json.load(open(sys.argv[1]))
ki = {}
for f in m["folders"]:
    d = {}
    for x in f.get("messages", []):
        e = None
        b = x.get("date_b64")
        if b is not None:
            nyers = base64.b64decode(b)
            if all(c < 128 for c in nyers):
                t = _parsedate_tz(nyers.decode("ascii"))
                if t is not None:
                    e = int(email.utils.mktime_tz(tuple(t)))
        d[str(x["uid"])] = e
    ki[f["name"]] = d
print(json.dumps(ki))
)PY";

// The literal that APPEND must carry: every CR LF, lone CR and lone LF as CR LF.
inline QByteArray crlf_ra(QByteArray b)
{
    b.replace("\r\n", "\n");
    b.replace('\r', '\n');
    b.replace("\n", "\r\n");
    return b;
}

// Every message of the account as a run reads it, through the source both jobs read from:
// {folder id: {uid: bytes}}. Throws when a message could not be fetched.
inline QHash<QString, QHash<QString, QByteArray>> levelek_forrasbol(CitromailKliens& k)
{
    UzenetSor q;
    Esemeny leallit;
    LevelForras f(k, q, leallit);
    f.terkepez(NevMod::Gmail);
    f.indit();
    QHash<QString, QHash<QString, QByteArray>> ki;
    while (std::optional<Beerkezett> b = f.kovetkezo()) {
        if (b->fajta != Beerkezett::Fajta::Level)
            throw std::runtime_error("the check could not fetch " + f.hol(*b).toStdString());
        ki[f.mappak()[std::size_t(b->mappa)].id][f.uid(*b)] = std::move(b->nyers);
    }
    return ki;
}

// A folder of the account with what each of its messages must look like at an IMAP target.
struct Forras {
    Mappa mappa;
    QStringList uidok;
    QStringList sha;         // of the message with CR LF line endings, per uid
    QList<QJsonValue> datum; // expected internal date (epoch seconds) or null, per uid
};

// The account as the webmail shows it, with what each message must look like at the target.
inline std::vector<Forras> forras_olvas(const Testbed& tb)
{
    const QJsonObject datumok = python_json(QString::fromUtf8(DATUMOK_PY), {tb["TESTBED_MANIFEST"]}).toObject();
    auto k = tb.belepett(tb["TESTBED_USER"], tb["TESTBED_PASS"]);
    const auto levelek = levelek_forrasbol(*k);
    std::vector<Forras> v;
    for (const auto& [m, uidok] : listaz(*k)) {
        Forras f{m, uidok, {}, {}};
        for (const QString& uid : f.uidok) {
            if (!levelek.value(m.id).contains(uid))
                throw std::runtime_error("the check could not fetch " + m.id.toStdString() + "/" + uid.toStdString());
            f.sha << sha256_hex(crlf_ra(levelek.value(m.id).value(uid)));
            f.datum << datumok.value(m.id).toObject().value(uid);
        }
        v.push_back(f);
    }
    return v;
}

// Every mailbox of an IMAP target read back (Testbed::gmail_dump, masik_dump) with the digests
// of the messages it holds, sorted.
inline QMap<QString, QStringList> fiok_kivonatok(const QJsonObject& dump)
{
    QMap<QString, QStringList> v;
    for (const QJsonValue& f : dump.value("mailboxes").toArray()) {
        QStringList shak;
        for (const QJsonValue& m : f.toObject().value("messages").toArray())
            shak << m.toObject().value("sha256").toString();
        shak.sort();
        v.insert(f.toObject().value("name_utf8").toString(), shak);
    }
    return v;
}

// The digests of every message of a target read back, whatever mailbox holds it, sorted.
inline QStringList osszes_kivonat(const QJsonObject& dump)
{
    QStringList ki;
    for (const QStringList& l : fiok_kivonatok(dump))
        ki += l;
    ki.sort();
    return ki;
}

// An IMAP target read back (scripts/testbed gmail-dump, other-dump): one folder per webmail
// folder under the top folder felso, each holding its folder's messages once (in any order:
// uploads on connections side by side are stored as they finish), read, dated and with CR LF
// line endings; the top folder and the inbox hold nothing. tol and ig
// bound the upload time that a message without a usable date gets.
inline void cel_ellenoriz(const QJsonObject& dump, const std::vector<Forras>& fs, const QString& felso, QChar elv,
                          qint64 tol, qint64 ig)
{
    QMap<QString, QJsonObject> fiokok;
    for (const QJsonValue& v : dump.value("mailboxes").toArray())
        fiokok.insert(v.toObject().value("name_utf8").toString(), v.toObject());

    QSet<QString> vart_nevek{QStringLiteral("INBOX"), felso};
    for (const Forras& f : fs)
        vart_nevek.insert(felso + elv + f.mappa.nev);
    const QStringList kapott = fiokok.keys();
    EXPECT_EQ(QSet<QString>(kapott.begin(), kapott.end()), vart_nevek);
    // Nothing took the fallback to the top label, and nothing went to the inbox.
    EXPECT_TRUE(fiokok.value(felso).value("messages").toArray().isEmpty());
    EXPECT_TRUE(fiokok.value("INBOX").value("messages").toArray().isEmpty());
    // Names travel in modified UTF-7.
    EXPECT_TRUE(fiokok.contains(felso + elv + QStringLiteral("Számlák")));
    EXPECT_EQ(fiokok.value(felso + elv + QStringLiteral("Számlák")).value("name").toString(),
              felso + elv + QStringLiteral("Sz&AOE-ml&AOE-k"));

    for (const Forras& f : fs) {
        const QString nev = felso + elv + f.mappa.nev;
        SCOPED_TRACE(nev.toStdString());
        const QJsonObject fiok = fiokok.value(nev);
        EXPECT_FALSE(fiok.value("name").toString().contains(QRegularExpression("[^\\x20-\\x7e]")))
            << "mailbox name not in modified UTF-7: " << fiok.value("name").toString().toStdString();
        QJsonArray uzenetek = fiok.value("messages").toArray();
        ASSERT_EQ(uzenetek.size(), f.uidok.size());
        // Each stored message against the source message of the same bytes, both sides in the
        // order of their hashes (equal messages are interchangeable).
        std::vector<QJsonObject> sorban;
        for (const QJsonValue& v : uzenetek)
            sorban.push_back(v.toObject());
        std::sort(sorban.begin(), sorban.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("sha256").toString() < b.value("sha256").toString();
        });
        std::vector<qsizetype> forras_sorban(std::size_t(f.sha.size()));
        std::iota(forras_sorban.begin(), forras_sorban.end(), qsizetype(0));
        std::sort(forras_sorban.begin(), forras_sorban.end(),
                  [&](qsizetype a, qsizetype b) { return f.sha[a] < f.sha[b]; });
        for (size_t j = 0; j < sorban.size(); ++j) {
            const qsizetype i = forras_sorban[j];
            const QJsonObject& u = sorban[j];
            SCOPED_TRACE("uid " + f.uidok[i].toStdString());
            EXPECT_EQ(u.value("sha256").toString(), f.sha[i]);
            EXPECT_TRUE(u.value("flags").toArray().contains(QJsonValue("\\Seen")));
            const qint64 kapott_ido = u.value("internaldate_epoch").toInteger();
            if (f.datum[i].isNull()) {
                EXPECT_GE(kapott_ido, tol) << u.value("internaldate").toString().toStdString();
                EXPECT_LE(kapott_ido, ig) << u.value("internaldate").toString().toStdString();
            } else {
                EXPECT_EQ(kapott_ido, f.datum[i].toInteger()) << u.value("internaldate").toString().toStdString();
            }
        }
    }
}

} // namespace varkonda::teszt
