// The controller without a window: its states from signed out to closing, the sign-in at the
// target before a job, and the close question while a job ends. Linked without widgets.
#include "vezerles/vezerlo.h"
#include "support/http_szkript.h"
#include "support/imap_szkript.h"
#include "support/teszt_ca.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace varkonda;
using namespace varkonda::teszt;
using Allapot = Vezerlo::Allapot;

namespace {

// Runs the event loop until kesz() or ten seconds; true when kesz() came true.
template <class F> bool varj(F kesz)
{
    QDeadlineTimer hatar(10000);
    while (!kesz()) {
        if (hatar.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A webmail that lets in "jo" with any password and turns everybody else away.
HttpSzkript::Kezelo webmail()
{
    return [](const Keres& r) {
        if (r.modszer == "POST")
            return r.body.contains("_user=jo")
                       ? Valasz::atiranyit(302, "/?_task=mail&_token=tok")
                       : Valasz::szoveg("<form><input name=\"_user\"></form>", "text/html", 200);
        if (r.cel == "/")
            return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
        return Valasz::szoveg("<html>mail</html>");
    };
}

// A stand-in job that waits for the test (or the abort) and says where it got.
struct Munka {
    std::atomic<bool> elindult{false}, elenged{false};
    std::atomic<int> futott{0};
    QString ut;
};

struct Eset {
    std::unique_ptr<HttpSzkript> web = std::make_unique<HttpSzkript>(webmail());
    std::shared_ptr<Munka> m = std::make_shared<Munka>();
    std::unique_ptr<Vezerlo> v;
    std::vector<Kimenetel> belepesek, cel_belepesek;
    std::vector<MunkaKeres> indultak;
    std::vector<Uzenet> uzenetek;
    int vegek = 0, bezarasok = 0, bezarhatok = 0;

    explicit Eset(const std::function<void(VezerloBeallitas&)>& tovabbi = {})
    {
        VezerloBeallitas b;
        b.kliens.base = web->base();
        b.kliens.ca_fajl = teszt_ca().ca;
        b.kliens.email_domain = QStringLiteral("citromail.hu");
        b.bezaras_varakozas_ms = 60000;
        b.imap.ca_fajl = teszt_ca().ca;
        b.imap.idokorlat_ms = 30000;
        b.zip_munka = [m = m](CitromailKliens&, const QString& ut, UzenetSor& q, const Esemeny& stop) {
            m->ut = ut;
            m->elindult = true;
            q.tesz(Uzenet::status(QStringLiteral("fut")));
            while (!stop.is_set() && !m->elenged)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++m->futott;
            if (!stop.is_set())
                q.tesz(Uzenet::kesz(QStringLiteral("kész")));
        };
        b.imap_munka = [m = m](CitromailKliens&, const ImapCelBeallitas& c, const QString& felh, const QString&,
                               UzenetSor& q, const Esemeny&) {
            m->ut = QStringLiteral("%1@%2:%3").arg(felh, c.host).arg(c.port);
            ++m->futott;
            q.tesz(Uzenet::kesz(QStringLiteral("kész")));
        };
        if (tovabbi)
            tovabbi(b);
        v = std::make_unique<Vezerlo>(b);
        QObject::connect(v.get(), &Vezerlo::belepesVege, [this](const Kimenetel& k) { belepesek.push_back(k); });
        QObject::connect(v.get(), &Vezerlo::celBelepesVege, [this](const Kimenetel& k) { cel_belepesek.push_back(k); });
        QObject::connect(v.get(), &Vezerlo::munkaIndult, [this](const MunkaKeres& k) { indultak.push_back(k); });
        QObject::connect(v.get(), &Vezerlo::uzenetek,
                         [this](const std::vector<Uzenet>& u) { uzenetek.insert(uzenetek.end(), u.begin(), u.end()); });
        QObject::connect(v.get(), &Vezerlo::munkaVege, [this] { ++vegek; });
        QObject::connect(v.get(), &Vezerlo::bezarasIndul, [this] { ++bezarasok; });
        QObject::connect(v.get(), &Vezerlo::bezarhato, [this] { ++bezarhatok; });
    }

    bool belep(const QString& user = QStringLiteral("jo"))
    {
        const std::size_t volt = belepesek.size();
        v->belepes(user, QStringLiteral("jelszo"));
        EXPECT_EQ(v->allapot(), Allapot::Belepes);
        return varj([&] { return belepesek.size() > volt; }) && belepesek.back().sikeres();
    }

    void zip(const QString& ut = QStringLiteral("/tmp/x.zip"))
    {
        MunkaKeres k;
        k.cel = MunkaKeres::Cel::Zip;
        k.ut = ut;
        v->indit(k);
    }
};

MunkaKeres imap_keres(quint16 port, const QString& jelszo = QStringLiteral("titok"))
{
    MunkaKeres k;
    k.cel = MunkaKeres::Cel::Imap;
    k.szerver = {QStringLiteral("localhost"), port, ImapTls::Implicit};
    k.fiok = QStringLiteral("anna@pelda.hu");
    k.jelszo = jelszo;
    return k;
}

} // namespace

// Signed out, signing in, signed in, a job and back, another job, the close question answered
// no and then yes, and the close that waits for the job.
TEST(Vezerlo, AllapotokABelepestolABezarasig)
{
    Eset e;
    EXPECT_EQ(e.v->allapot(), Allapot::Kijelentkezve);
    ASSERT_TRUE(e.belep());
    EXPECT_EQ(e.v->allapot(), Allapot::Bejelentkezve);
    EXPECT_EQ(e.v->email_cim(), QStringLiteral("jo@citromail.hu"));

    e.zip(QStringLiteral("/tmp/elso.zip"));
    EXPECT_EQ(e.v->allapot(), Allapot::MunkaFut);
    ASSERT_EQ(e.indultak.size(), 1u);
    EXPECT_EQ(e.indultak[0].ut, QStringLiteral("/tmp/elso.zip"));
    // One job at a time, and while its thread runs the client is the job's: no sign-in, no
    // sign-out, no sign-in at a target begins.
    e.zip(QStringLiteral("/tmp/masodik.zip"));
    e.v->belepes(QStringLiteral("jo"), QStringLiteral("jelszo"));
    e.v->kijelentkezes();
    e.v->indit(imap_keres(1));
    EXPECT_EQ(e.v->allapot(), Allapot::MunkaFut);
    EXPECT_EQ(e.indultak.size(), 1u);
    ASSERT_TRUE(varj([&] { return e.m->elindult.load(); }));
    e.m->elenged = true;
    ASSERT_TRUE(varj([&] { return e.vegek == 1; }));
    EXPECT_EQ(e.v->allapot(), Allapot::Bejelentkezve);
    ASSERT_EQ(e.uzenetek.size(), 2u);
    EXPECT_EQ(e.uzenetek[0].fajta, Uzenet::Fajta::Status);
    EXPECT_EQ(e.uzenetek[1].fajta, Uzenet::Fajta::Kesz);

    // The second job: closing asks, a no leaves it running, a yes aborts it and waits.
    e.m->elenged = false;
    e.m->elindult = false;
    e.zip();
    ASSERT_TRUE(varj([&] { return e.m->elindult.load(); }));
    QStringList kerdesek;
    EXPECT_FALSE(e.v->bezarhat([&](const QString& k) {
        kerdesek << k;
        return false;
    }));
    EXPECT_EQ(e.v->allapot(), Allapot::MunkaFut);
    EXPECT_FALSE(e.v->bezarhat([&](const QString& k) {
        kerdesek << k;
        return true;
    }));
    EXPECT_EQ(kerdesek, QStringList({Vezerlo::KILEPES_ZIP, Vezerlo::KILEPES_ZIP}));
    EXPECT_EQ(e.v->allapot(), Allapot::Bezarul);
    EXPECT_EQ(e.bezarasok, 1);
    // Closing again while it waits asks nothing and does not close.
    EXPECT_FALSE(e.v->bezarhat([&](const QString&) {
        ADD_FAILURE() << "asked twice";
        return true;
    }));
    ASSERT_TRUE(varj([&] { return e.bezarhatok == 1; }));
    EXPECT_EQ(e.vegek, 2);
    EXPECT_EQ(e.m->futott.load(), 2);
    EXPECT_TRUE(e.v->bezarhat([](const QString&) { return false; }));
}

// A failed login leaves the controller signed out with the webmail's text; a job that was
// asked for meanwhile does not start.
TEST(Vezerlo, SikertelenBelepesUtanKijelentkezve)
{
    Eset e;
    e.v->belepes(QStringLiteral("rossz"), QStringLiteral("jelszo"));
    e.zip(); // the login runs: refused
    ASSERT_TRUE(varj([&] { return !e.belepesek.empty(); }));
    EXPECT_EQ(e.belepesek[0].mod, Kimenetel::Mod::Hiba);
    EXPECT_FALSE(e.belepesek[0].hiba.isEmpty());
    EXPECT_EQ(e.v->allapot(), Allapot::Kijelentkezve);
    EXPECT_TRUE(e.indultak.empty());
}

// The job ends while the close question is open: the window closes at once, without waiting.
TEST(Vezerlo, AKerdesAlattVegetErtMunkaUtanAzonnalBezarhato)
{
    Eset e;
    ASSERT_TRUE(e.belep());
    e.zip();
    ASSERT_TRUE(varj([&] { return e.m->elindult.load(); }));
    EXPECT_TRUE(e.v->bezarhat([&](const QString&) {
        e.m->elenged = true;
        EXPECT_TRUE(varj([&] { return !e.v->munka_fut(); }));
        return true;
    }));
    EXPECT_EQ(e.bezarasok, 0);
    EXPECT_EQ(e.vegek, 1);
}

// The other mailbox: the sign-in test comes first. A refusal comes back with its text and
// starts nothing; a success starts the job with the server the user named.
TEST(Vezerlo, CelBelepesElobbAztanMunka)
{
    ImapSzkript srv([](const ImapParancs& p) {
        if (p.nev == "LOGIN" && p.args.contains("rossz"))
            return ImapLepes::no("[AUTHENTICATIONFAILED] Hibas jelszo");
        return ImapSzkript::alap(p);
    });
    Eset e;
    ASSERT_TRUE(e.belep());

    e.v->indit(imap_keres(srv.port(), QStringLiteral("rossz")));
    EXPECT_EQ(e.v->allapot(), Allapot::CelBelepes);
    e.zip(); // a sign-in runs: refused
    ASSERT_TRUE(varj([&] { return !e.cel_belepesek.empty(); }));
    EXPECT_EQ(e.cel_belepesek[0].mod, Kimenetel::Mod::Hiba);
    EXPECT_FALSE(e.cel_belepesek[0].hiba.isEmpty());
    EXPECT_EQ(e.v->allapot(), Allapot::Bejelentkezve);
    EXPECT_TRUE(e.indultak.empty());

    e.v->indit(imap_keres(srv.port()));
    ASSERT_TRUE(varj([&] { return e.vegek == 1; }));
    EXPECT_EQ(e.cel_belepesek.size(), 1u);
    ASSERT_EQ(e.indultak.size(), 1u);
    EXPECT_EQ(e.indultak[0].cel, MunkaKeres::Cel::Imap);
    EXPECT_EQ(e.m->ut, QStringLiteral("anna@pelda.hu@localhost:%1").arg(srv.port()));
    EXPECT_EQ(e.v->allapot(), Allapot::Bejelentkezve);
}

// A sign-in at the target that waits on a server that never answers: "Mégse" answers at once,
// the late answer of the worker is dropped, and a new request can start. Signing out and
// closing the window cancel it too.
TEST(Vezerlo, CelBelepesMegszakitasa)
{
    std::atomic<bool> hallgat{true};
    ImapSzkript srv([&](const ImapParancs& p) {
        if (p.nev == "LOGIN" && hallgat)
            return ImapLepes{};
        return ImapSzkript::alap(p);
    });
    Eset e;
    ASSERT_TRUE(e.belep());

    e.v->indit(imap_keres(srv.port()));
    ASSERT_TRUE(varj([&] { return srv.kapcsolatok() >= 1; }));
    e.v->cel_belepes_megszakit();
    ASSERT_EQ(e.cel_belepesek.size(), 1u);
    EXPECT_EQ(e.cel_belepesek[0].mod, Kimenetel::Mod::Megszakitva);
    EXPECT_EQ(e.v->allapot(), Allapot::Bejelentkezve);

    hallgat = false;
    e.v->indit(imap_keres(srv.port()));
    ASSERT_TRUE(varj([&] { return e.vegek == 1; }));
    EXPECT_EQ(e.cel_belepesek.size(), 1u); // the first worker's answer never came through
    EXPECT_EQ(e.indultak.size(), 1u);

    // Signed out while it waits: back at the login, nothing starts.
    hallgat = true;
    e.v->indit(imap_keres(srv.port()));
    EXPECT_EQ(e.v->allapot(), Allapot::CelBelepes);
    e.v->kijelentkezes();
    EXPECT_EQ(e.v->allapot(), Allapot::Kijelentkezve);
    hallgat = false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(e.indultak.size(), 1u);
    EXPECT_EQ(e.v->allapot(), Allapot::Kijelentkezve);

    // Closing the window while it waits closes at once.
    ASSERT_TRUE(e.belep());
    hallgat = true;
    e.v->indit(imap_keres(srv.port()));
    EXPECT_TRUE(e.v->bezarhat([](const QString&) {
        ADD_FAILURE() << "no job runs: nothing to ask";
        return false;
    }));
}
