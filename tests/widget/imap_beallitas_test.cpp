// The setup screen of another mailbox: the third card leads to it, the fields are checked and
// kept between visits, and
// the sign-in is tried on this screen, so that a wrong password, a server that cannot be reached
// or a certificate that does not check out is told here, before any job starts. The wrong
// password and the certificate are tried against the testbed's other provider when it runs.
#include "ablak_seged.h"
#include "support/segedek.h"
#include "support/testbed.h"
#include "support/teszt_ca.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <mutex>

using namespace varkonda;
using namespace varkonda::teszt;

namespace {

struct Hivas {
    ImapCelBeallitas cel;
    QString felh, jelszo;
};

struct Ablak {
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Hivas>> hivasok = std::make_shared<std::vector<Hivas>>();
    std::unique_ptr<App> app;

    explicit Ablak(const QString& ca)
    {
        AppBeallitas b;
        b.kliens.base = QStringLiteral("https://127.0.0.1:1/");
        b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
        b.imap.ca_fajl = ca;
        b.imap.idokorlat_ms = 10000;
        b.imap_munka = [m = m, h = hivasok](CitromailKliens&, const ImapCelBeallitas& c, const QString& felh,
                                            const QString& jelszo, UzenetSor& q, const Esemeny&) {
            {
                std::lock_guard l(*m);
                h->push_back({c, felh, jelszo});
            }
            q.tesz(Uzenet::kesz(QStringLiteral("Kész!")));
        };
        app = std::make_unique<App>(std::move(b));
        app->kepernyo_valasztas();
        elem<QFrame>(app.get(), "tartalom")->findChild<QPushButton*>(QStringLiteral("b_imap"))->click();
    }
    std::vector<Hivas> munkak() const
    {
        std::lock_guard l(*m);
        return *hivasok;
    }
    QString cim() const
    {
        auto* c = elem<QFrame>(app.get(), "tartalom")->findChild<QLabel*>(QStringLiteral("cim"));
        return c ? c->text() : QString();
    }
    void kitolt(const QString& host, const QString& port, int tls, const QString& felh, const QString& jelszo)
    {
        elem<QLineEdit>(app.get(), "e_imap_host")->setText(host);
        elem<QComboBox>(app.get(), "imap_tls")->setCurrentIndex(tls);
        elem<QLineEdit>(app.get(), "e_imap_port")->setText(port);
        elem<QLineEdit>(app.get(), "e_imap_user")->setText(felh);
        elem<QLineEdit>(app.get(), "e_imap_jelszo")->setText(jelszo);
    }
    // Presses the button and waits for the sign-in test to end: the button comes back, or
    // the progress screen replaces the setup screen.
    void indit()
    {
        gomb(app.get(), "b_indit")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!gomb(app.get(), "b_indit") || gomb(app.get(), "b_indit")->isEnabled(), 20000);
    }
    QString allapot() const
    {
        return elem<QLabel>(app.get(), "allapot3") ? elem<QLabel>(app.get(), "allapot3")->text() : QString();
    }
};

const QString ROSSZ_ADAT =
    QStringLiteral("Add meg a kiszolgáló címét, a portot (1–65535), a felhasználónevet és a jelszót.");

} // namespace

class ImapBeallitasTeszt : public QObject {
    Q_OBJECT

private slots:
    void kepernyo();
    void hianyos_adatok();
    void elerhetetlen_kiszolgalo();
    void testbed_belepes();
};

void ImapBeallitasTeszt::kepernyo()
{
    Ablak a(teszt_ca().ca);
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés másik levelezőbe — beállítás"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_port")->text(), QStringLiteral("993"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_jelszo")->echoMode(), QLineEdit::Password);
    QVERIFY(elem<QFrame>(a.app.get(), "tartalom")
                ->findChild<QLabel*>(QStringLiteral("magyarazat"))
                ->text()
                .contains(QStringLiteral("OAuth")));
    // The usual port follows the kind of encryption; a port the user typed stays.
    elem<QComboBox>(a.app.get(), "imap_tls")->setCurrentIndex(1);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_port")->text(), QStringLiteral("143"));
    elem<QLineEdit>(a.app.get(), "e_imap_port")->setText(QStringLiteral("10143"));
    elem<QComboBox>(a.app.get(), "imap_tls")->setCurrentIndex(0);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_port")->text(), QStringLiteral("10143"));
    // Back, and in again: everything typed is there, the provider, the port and the password too.
    a.kitolt(QStringLiteral("imap.example.hu"), QStringLiteral("10143"), 1, QStringLiteral("anna@example.hu"),
             QStringLiteral("titok"));
    elem<QComboBox>(a.app.get(), "imap_szolgaltato")->setCurrentIndex(0);
    elem<QLineEdit>(a.app.get(), "e_imap_host")->setText(QStringLiteral("imap2.example.hu"));
    const QString szolgaltato = elem<QComboBox>(a.app.get(), "imap_szolgaltato")->currentText();
    const int tls = elem<QComboBox>(a.app.get(), "imap_tls")->currentIndex();
    const QString port = elem<QLineEdit>(a.app.get(), "e_imap_port")->text();
    elem<QFrame>(a.app.get(), "tartalom")->findChild<QPushButton*>(QStringLiteral("b_vissza"))->click();
    QVERIFY(!elem<QLineEdit>(a.app.get(), "e_imap_host"));
    elem<QFrame>(a.app.get(), "tartalom")->findChild<QPushButton*>(QStringLiteral("b_imap"))->click();
    QCOMPARE(elem<QComboBox>(a.app.get(), "imap_szolgaltato")->currentText(), szolgaltato);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_host")->text(), QStringLiteral("imap2.example.hu"));
    QCOMPARE(elem<QComboBox>(a.app.get(), "imap_tls")->currentIndex(), tls);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_port")->text(), port);
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_user")->text(), QStringLiteral("anna@example.hu"));
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_jelszo")->text(), QStringLiteral("titok"));
    // Signing out forgets it: the next user finds the screen empty.
    a.app->kepernyo_belepes();
    a.app->kepernyo_valasztas();
    elem<QFrame>(a.app.get(), "tartalom")->findChild<QPushButton*>(QStringLiteral("b_imap"))->click();
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_host")->text(), QString());
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_jelszo")->text(), QString());
}

void ImapBeallitasTeszt::hianyos_adatok()
{
    const struct {
        const char* mi;
        QString host, port, felh, jelszo;
    } esetek[] = {
        {"no server", "", "993", "a@b.hu", "x"},
        {"space in the server", "imap example.hu", "993", "a@b.hu", "x"},
        {"port 0", "imap.example.hu", "0", "a@b.hu", "x"},
        {"port too large", "imap.example.hu", "70000", "a@b.hu", "x"},
        {"no user", "imap.example.hu", "993", " ", "x"},
        {"no password", "imap.example.hu", "993", "a@b.hu", ""},
    };
    for (const auto& e : esetek) {
        Ablak a(teszt_ca().ca);
        a.kitolt(e.host, e.port, 0, e.felh, e.jelszo);
        gomb(a.app.get(), "b_indit")->click();
        QVERIFY2(elem<QLabel>(a.app.get(), "allapot3") && elem<QLabel>(a.app.get(), "allapot3")->text() == ROSSZ_ADAT,
                 e.mi);
        QVERIFY(gomb(a.app.get(), "b_indit")->isEnabled());
        QVERIFY(a.munkak().empty());
    }
}

void ImapBeallitasTeszt::elerhetetlen_kiszolgalo()
{
    Ablak a(teszt_ca().ca);
    a.kitolt(QStringLiteral("localhost"), QString::number(zart_port()), 0, QStringLiteral("a@b.hu"),
             QStringLiteral("jelszo"));
    a.indit();
    const QString t = a.allapot();
    QVERIFY2(t.startsWith(QStringLiteral("Nem sikerült csatlakozni a levelezőhöz:\n")), qPrintable(t));
    QVERIFY2(t.contains(QStringLiteral("nem fogadja a kapcsolatot")), qPrintable(t));
    // Not a refusal: the password stays for the next try.
    QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_jelszo")->text(), QStringLiteral("jelszo"));
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés másik levelezőbe — beállítás"));
    QVERIFY(a.munkak().empty());
}

// Against the other provider (STARTTLS): a wrong password, a certificate from an authority the
// program does not trust, then the right data, which start the job with exactly what was typed.
void ImapBeallitasTeszt::testbed_belepes()
{
    const auto tb = testbed();
    if (!tb)
        QSKIP("no testbed (VARKONDA_TESTBED is not set)");
    const QString host = (*tb)[QStringLiteral("IMAP_HOST")], port = (*tb)[QStringLiteral("IMAP_PORT")];
    const QString felh = (*tb)[QStringLiteral("IMAP_USER")], jelszo = (*tb)[QStringLiteral("IMAP_PASS")];
    {
        Ablak a((*tb)[QStringLiteral("IMAP_CA")]);
        a.kitolt(host, port, 1, felh, QStringLiteral("rossz jelszo"));
        a.indit();
        const QString t = a.allapot();
        QVERIFY2(t.startsWith(QStringLiteral("A levelező elutasította a belépést.")), qPrintable(t));
        // Only the password goes, and the screen says so.
        QVERIFY2(t.endsWith(QStringLiteral("\n\nA jelszót töröltem: írd be újra.")), qPrintable(t));
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_jelszo")->text(), QString());
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_host")->text(), host);
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_port")->text(), port);
        QCOMPARE(elem<QComboBox>(a.app.get(), "imap_tls")->currentIndex(), 1);
        QCOMPARE(elem<QLineEdit>(a.app.get(), "e_imap_user")->text(), felh);
        QVERIFY(a.munkak().empty());
    }
    // Under Wine the testbed's authority is among the system's roots, which Schannel trusts
    // whatever else it is given (see tests/support/teszt_ca.cpp).
    if (qEnvironmentVariableIsEmpty("VARKONDA_TESZT_CA_TAROLOBA")) {
        Ablak a(teszt_ca().ca); // not the authority that issued the testbed's certificate
        a.kitolt(host, port, 1, felh, jelszo);
        a.indit();
        const QString t = a.allapot();
        QVERIFY2(t.startsWith(QStringLiteral("Nem sikerült csatlakozni a levelezőhöz:\n")), qPrintable(t));
        QVERIFY2(t.contains(QStringLiteral("tanúsítvány")), qPrintable(t));
        QVERIFY(a.munkak().empty());
    }
    Ablak a((*tb)[QStringLiteral("IMAP_CA")]);
    a.kitolt(QStringLiteral(" ") + host + QStringLiteral(" "), port, 1, QStringLiteral(" ") + felh, jelszo);
    a.indit();
    QTRY_COMPARE_WITH_TIMEOUT(a.munkak().size(), std::size_t(1), 10000);
    QCOMPARE(a.cim(), QStringLiteral("Költöztetés másik levelezőbe"));
    const Hivas h = a.munkak().front();
    QCOMPARE(h.cel.host, host);
    QCOMPARE(h.cel.port, quint16(port.toUInt()));
    QVERIFY(h.cel.tls == ImapTls::Starttls);
    QVERIFY(h.cel.profil == CelProfil::Masik);
    QCOMPARE(h.felh, felh);
    QCOMPARE(h.jelszo, jelszo);
}

QTEST_MAIN(ImapBeallitasTeszt)
#include "imap_beallitas_test.moc"
