// What several end-to-end tests share: messages as comparable lines, the account as the webmail
// lists it, and the digests of what the webmail's IMAP server holds, read past the webmail.
#pragma once

#include "jobs/munka_gmail.h"
#include "jobs/uzenet.h"
#include "support/testbed.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "webmail/citromail_kliens.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace varkonda::teszt {

// A test against the running testbed, skipped without one: a folder for its archives and the
// address of the Gmail stand-in. A fixture's own SetUp calls this one first and stops when it
// skipped.
class TestbedTeszt : public ::testing::Test {
protected:
    void SetUp() override
    {
        tb_ = testbed();
        if (!tb_)
            GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";
        qt_alkalmazas();
        ASSERT_TRUE(mappa.isValid());
        beallitas.host = tb()["GMAIL_HOST"];
        beallitas.port = quint16(tb()["GMAIL_PORT"].toUInt());
        beallitas.ca_fajl = tb()["GMAIL_CA"];
    }
    bool kihagyva() const { return IsSkipped() || HasFatalFailure(); }
    const Testbed& tb() const { return *tb_; }

    std::optional<Testbed> tb_;
    QTemporaryDir mappa;
    GmailBeallitas beallitas;
};

inline QString sor(const Uzenet& u)
{
    return u.tipus + QStringLiteral(" | ") + QString::number(u.szam) + QStringLiteral(" | ") + u.szoveg;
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

inline QString terkep_sor(const QString& nev, qsizetype db)
{
    return sor(Uzenet::status(QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(nev).arg(db)));
}

struct ListazottMappa {
    Mappa mappa;
    QStringList uidok;
};

// The folders and uid lists as the webmail lists them, through a client of its own.
inline std::vector<ListazottMappa> listaz(const Testbed& tb, const QString& user, const QString& pass)
{
    auto k = tb.belepett(user, pass);
    std::vector<ListazottMappa> v;
    for (const Mappa& m : k->mappak())
        v.push_back({m, k->uidok(m.id)});
    return v;
}

// Every message of a webmail account read over IMAP: {folder: {uid: [sha256 of the bytes,
// sha256 once every line end is CR LF]}}. The second is what an upload to Gmail must carry.
inline QJsonObject imap_kivonatok(const Testbed& tb, const QString& user, const QString& pass)
{
    static const char kod[] = R"PY(
import hashlib, json, sys
sys.path.insert(0, sys.argv[1])
import imap
def crlf(b):
    return b.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\n", b"\r\n")
k = imap.Kapcsolat(sys.argv[2], int(sys.argv[3]))
k.belep(sys.argv[4], sys.argv[5])
ki = {}
for zaszlok, _, nev in k.lista():
    if any(z.lower() in ("\\noselect", "\\nonexistent") for z in zaszlok):
        continue
    d = ki.setdefault(nev, {})
    if k.valaszt(nev)["exists"] == 0:
        continue
    for r in k.leker(b"1:*", b"UID BODY.PEEK[]"):
        n = r["BODY[]"]
        d[r["UID"].decode()] = [hashlib.sha256(n).hexdigest(), hashlib.sha256(crlf(n)).hexdigest()]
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

} // namespace varkonda::teszt
