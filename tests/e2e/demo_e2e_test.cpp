// The demo account (scripts/demo) through the real window: what someone trying the program gets
// when they type the printed address and password and choose the ZIP export.
#include "ablak_kozos.h"
#include "app/app.h"
#include "fixtures/zip/zip_teszt.h"
#include "support/testbed.h"
#include "support/kiiras.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

QJsonObject demo_manifest(const Testbed& tb)
{
    QFile f(tb["TESTBED_DEMO_MANIFEST"]);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST(Demo, BelepesEsZipExport)
{
    VARKONDA_TESTBED_KELL(tb);
    ASSERT_FALSE(tb["TESTBED_DEMO_USER"].isEmpty())
        << "the testbed was started without the demo account; restart it (scripts/testbed restart)";
    // Seeding takes a second or two; a manifest that still describes the account is enough.
    if (demo_manifest(tb).value("kind").toString() != QLatin1String("demo"))
        tb.parancs({QStringLiteral("seed"), QStringLiteral("--account"), QStringLiteral("demo")});
    const QJsonObject manifest = demo_manifest(tb);
    ASSERT_EQ(manifest.value("kind").toString(), QStringLiteral("demo"));

    QStringList vart;
    for (const QJsonValue& f : manifest.value("folders").toArray())
        for (const QJsonValue& m : f.toObject().value("messages").toArray())
            vart << m.toObject().value("sha256").toString();
    vart.sort();
    ASSERT_GE(vart.size(), 300);

    ablakos_alkalmazas();
    QTemporaryDir mappa;
    ASSERT_TRUE(mappa.isValid());
    const QString cel = mappa.filePath(QStringLiteral("citromail.zip"));
    std::vector<QString> dobozok;
    AppBeallitas b;
    b.kliens = tb.kliens();
    b.bongeszo = [](const QUrl&) { return true; };
    b.mentes = [&](QWidget*, const QString&) { return cel; };
    b.uzenet_doboz = [&](QWidget*, bool hiba, const QString& cim, const QString& szoveg) {
        dobozok.push_back((hiba ? QStringLiteral("hiba: ") : QString()) + cim + QStringLiteral(": ") + szoveg);
    };
    App app(std::move(b));
    app.show();
    const auto gomb = [&](const char* nev) { return app.findChild<QPushButton*>(QString::fromLatin1(nev)); };

    // As printed by scripts/demo: the full address and the password.
    ASSERT_TRUE(bejelentkezes(&app, tb["TESTBED_DEMO_USER"], tb["TESTBED_DEMO_PASS"]))
        << "no choice screen after the login";
    EXPECT_EQ(app.findChild<QLabel*>(QStringLiteral("alcim"))->text(),
              QStringLiteral("Bejelentkezve mint: ") + tb["TESTBED_DEMO_USER"]);

    gomb("b_zip")->click();
    ASSERT_TRUE(gomb("b_megszakit"));
    ASSERT_TRUE(mappak_inditasa(&app));
    EXPECT_EQ(vegere_var(&app), QStringLiteral("Bezárás"));
    ASSERT_EQ(dobozok.size(), 1u);
    // "Kész! 372 levél mentve ide:", or "372 levél és 8 névjegy" once the address book came along.
    EXPECT_TRUE(dobozok[0].startsWith(QStringLiteral("Kész: Kész! %1 levél ").arg(vart.size())) &&
                dobozok[0].contains(QStringLiteral(" mentve ide:\n") + cel))
        << dobozok[0].toStdString();
    EXPECT_TRUE(elem<QPlainTextEdit>(&app, "log")
                    ->toPlainText()
                    .contains(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(vart.size())));

    // Every message byte for byte, each under its folder as the program names it (special folders
    // by their Hungarian names, a subfolder beside its parent); the archive passes every reader.
    QString hiba;
    const std::optional<PythonOlvasat> o = python_olvas(cel, true, &hiba);
    ASSERT_TRUE(o) << hiba.toStdString();
    EXPECT_TRUE(o->testzip.isEmpty()) << o->testzip.toStdString();
    QStringList kapott;
    QSet<QString> mappak;
    for (const OlvasottBejegyzes& e : o->bejegyzesek) {
        if (!e.nev.endsWith(QStringLiteral(".eml")))
            continue; // the address book, when the account has one
        kapott << QString::fromLatin1(e.sha256);
        mappak << e.nev.section(u'/', 0, -2);
    }
    kapott.sort();
    EXPECT_EQ(kapott, vart);
    const QStringList vart_mappak{
        QStringLiteral("Erkezettek"),      QStringLiteral("Kuldottek"),  QStringLiteral("Piszkozatok"),
        QStringLiteral("Keretlen"),        QStringLiteral("Kuka"),       QStringLiteral("Család"),
        QStringLiteral("Egyesület"),       QStringLiteral("Hírlevelek"), QStringLiteral("Munka"),
        QStringLiteral("Munka_Projektek"), QStringLiteral("Számlák"),    QStringLiteral("Számlák_2023"),
        QStringLiteral("Számlák_2024"),    QStringLiteral("Utazás")};
    QStringList kapott_mappak = mappak.values();
    kapott_mappak.sort();
    QStringList vart_rendezve = vart_mappak;
    vart_rendezve.sort();
    EXPECT_EQ(kapott_mappak, vart_rendezve);
    EXPECT_EQ(kulso_olvasok_hibai(cel, qint64(o->bejegyzesek.size())), QStringList());
}

} // namespace
