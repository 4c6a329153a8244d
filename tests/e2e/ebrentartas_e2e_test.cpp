// A user who takes longer on the choice screen than the webmail lets an idle session live (as
// creating a Gmail app password does): the window keeps the session alive, and the export
// started afterwards runs without signing in again. A second session left idle as long shows
// that the wait really was past the lifetime.
#include "app/app.h"
#include "vezerles/vezerlo.h"
#include "ablak_kozos.h"
#include "fixtures/zip/zip_teszt.h"
#include "support/e2e_kozos.h"
#include "support/kliens_teszt.h"
#include "support/testbed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace varkonda;
using namespace varkonda::teszt;

TEST(EbrentartasValodi, AValasztoKepernyonVarvaIsElAMunkamenet)
{
    VARKONDA_TESTBED_KELL(tb);
    ablakos_alkalmazas();
    tb.gazdag_fiok();
    QTemporaryDir mappa;
    const QString cel = mappa.filePath(QStringLiteral("levelek.zip"));
    AppBeallitas b;
    b.kliens = tb.kliens();
    b.mentes = [&](QWidget*, const QString&) { return cel; };
    QStringList dobozok;
    b.uzenet_doboz = [&](QWidget*, bool, const QString&, const QString& szoveg) { dobozok << szoveg; };
    App app(std::move(b));
    app.show();
    ASSERT_TRUE(bejelentkezes(&app, tb["TESTBED_USER"], tb["TESTBED_PASS"]));
    const Vezerlo* vezerlo = app.findChild<Vezerlo*>();
    const int elettartam = vezerlo->elettartam_s();
    if (elettartam <= 0 || elettartam > 180)
        GTEST_SKIP() << "the testbed's sessions live " << elettartam << " s; this test waits past a short lifetime "
                     << "(VARKONDA_TESTBED_SESSION_MINUTES=2)";

    // A session of its own that nothing keeps alive.
    auto tetlen = tb.belepett();
    ASSERT_TRUE(KliensTeszt::token(*tetlen));

    // Past the lifetime on the choice screen, with the window's event loop running.
    QElapsedTimer t;
    t.start();
    varj([] { return false; }, qint64(elettartam + 30) * 1000);
    std::printf("[ mérés ] %d s várakozás a választó képernyőn, %d ébrentartó kérés\n", int(t.elapsed() / 1000),
                vezerlo->ebren().kuldve());
    EXPECT_GE(vezerlo->ebren().kuldve(), 2);
    EXPECT_FALSE(vezerlo->ebren().lejart());
    EXPECT_THROW(tetlen->mappak(), MunkamenetLejart);

    // The export runs on the kept session: no sign-in again, every message in the archive.
    app.findChild<QPushButton*>(QStringLiteral("b_zip"))->click();
    ASSERT_TRUE(mappak_inditasa(&app));
    const QString vege = vegere_var(&app);
    const QString naplo = elem<QPlainTextEdit>(&app, "log")->toPlainText();
    ASSERT_EQ(vege, QStringLiteral("Bezárás")) << naplo.toStdString();
    EXPECT_FALSE(naplo.contains(QStringLiteral("újra bejelentkezett"))) << naplo.toStdString();
    qint64 db = 0;
    for (const QJsonValue& f : tb.manifest().value("folders").toArray())
        db += f.toObject().value("messages").toArray().size();
    ASSERT_EQ(dobozok.size(), 1);
    EXPECT_TRUE(dobozok.first().startsWith(
        QStringLiteral("Kész! %1 levél és %2 névjegy mentve ide:\n%3").arg(db).arg(nevjegy_db(tb)).arg(cel)))
        << dobozok.first().toStdString();
    EXPECT_EQ(kulso_olvasok_hibai(cel, db + 1), QStringList()); // the messages and the address book
}
