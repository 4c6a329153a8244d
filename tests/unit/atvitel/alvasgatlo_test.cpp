// The keep-awake against a stand-in for logind on a private D-Bus bus of its own (dbus-daemon):
// the lock asked for as logind wants it, held while the guard lives, let go when it goes.
#include "atvitel/alvasgatlo.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <QString>
#include <windows.h>
#endif

#ifdef VARKONDA_DBUS
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <mutex>
#include <string>
#include <thread>
#include <poll.h>
#include <unistd.h>

using namespace varkonda;

namespace {

// logind's Manager with its Inhibit: each lock is a pipe whose write end goes to the caller;
// the read end sees the end of the pipe once the caller has closed it.
class LogindHelyettes : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::mutex m;
    std::vector<int> olvasok;
    QStringList kerelmek;
    ~LogindHelyettes() override
    {
        for (int fd : olvasok)
            ::close(fd);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& mit, const QString& ki, const QString& miert, const QString& mod)
    {
        int p[2];
        if (::pipe(p) != 0)
            return {};
        {
            std::lock_guard l(m);
            olvasok.push_back(p[0]);
            kerelmek << mit + u'|' + ki + u'|' + miert + u'|' + mod;
        }
        QDBusUnixFileDescriptor d(p[1]);
        ::close(p[1]);
        return d;
    }
};

// Whether the caller still holds the lock: its end of the pipe is open.
bool tartja(int olvaso)
{
    pollfd p{olvaso, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Waits until the caller has let go: its end of the pipe closed.
bool elengedte(int olvaso)
{
    pollfd p{olvaso, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1 && (p.revents & (POLLHUP | POLLIN));
}

// A session bus of the test's own (dbus-daemon), stopped when this goes. cim stays empty when
// there is no dbus-daemon (van false) or it gave no address (hiba says why).
class SajatBusz {
public:
    SajatBusz()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        van = !daemon.isEmpty();
        if (!van)
            return;
        p.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!p.waitForStarted())
            hiba = "dbus-daemon did not start";
        else if (!p.waitForReadyRead(10000))
            hiba = "dbus-daemon printed no address";
        else if ((cim = QString::fromUtf8(p.readLine()).trimmed()).isEmpty())
            hiba = "dbus-daemon printed an empty address";
    }
    ~SajatBusz()
    {
        p.kill();
        p.waitForFinished();
    }
    SajatBusz(const SajatBusz&) = delete;
    SajatBusz& operator=(const SajatBusz&) = delete;

    bool van = false;
    QString cim;
    std::string hiba;

private:
    QProcess p;
};

} // namespace

TEST(AlvasGatlo, LogindLockHeldWhileTheGuardLives)
{
    const SajatBusz busz;
    if (!busz.van)
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_FALSE(busz.cim.isEmpty()) << busz.hiba;
    const QString cim = busz.cim;

    QThread szal;
    szal.start();
    LogindHelyettes h;
    h.moveToThread(&szal);
    {
        QDBusConnection c = QDBusConnection::connectToBus(cim, QStringLiteral("logind-helyettes"));
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(c.registerObject(QStringLiteral("/org/freedesktop/login1"), &h, QDBusConnection::ExportAllSlots));

        for (int kor = 0; kor < 2; ++kor) {
            SCOPED_TRACE(kor);
            alvasgatlo_gyar([cim] { return logind_alvasgatlo(cim); });
            int olvaso = -1;
            // The second time on a thread of its own without an event loop, as a job runs.
            const auto futas = [&] {
                const EbrenMarad e(QStringLiteral("A levelek átvitele folyamatban van."));
                EXPECT_TRUE(e.tartja());
                std::lock_guard l(h.m);
                ASSERT_EQ(h.olvasok.size(), std::size_t(kor + 1));
                olvaso = h.olvasok.back();
                EXPECT_EQ(h.kerelmek.back(),
                          QStringLiteral("sleep:idle|Varkonda|A levelek átvitele folyamatban van.|block"));
                EXPECT_TRUE(tartja(olvaso));
            };
            if (kor == 0)
                futas();
            else
                std::thread(futas).join();
            ASSERT_GE(olvaso, 0);
            EXPECT_TRUE(elengedte(olvaso));
        }
        alvasgatlo_gyar({});
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-helyettes"));
    szal.quit();
    szal.wait();
}

// No logind on the bus: no lock, and no failure either (the job runs all the same).
TEST(AlvasGatlo, NoLogindIsNoFailure)
{
    const SajatBusz busz;
    if (!busz.van)
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_FALSE(busz.cim.isEmpty()) << busz.hiba;
    const QString cim = busz.cim;
    alvasgatlo_gyar([cim] { return logind_alvasgatlo(cim); });
    {
        const EbrenMarad e(QStringLiteral("x"));
        EXPECT_FALSE(e.tartja());
    }
    alvasgatlo_gyar([] { return logind_alvasgatlo(QStringLiteral("unix:path=/nincs/ilyen/busz")); });
    {
        const EbrenMarad e(QStringLiteral("x"));
        EXPECT_FALSE(e.tartja());
    }
    alvasgatlo_gyar({});
}

#include "alvasgatlo_test.moc"

#elif defined(_WIN32)

// The thread's execution state: taken while the guard lives, and the state it had before is
// back once it goes (ES_CONTINUOUS alone: the system may sleep again).
TEST(AlvasGatlo, ExecutionStateHeldWhileTheGuardLives)
{
    const EXECUTION_STATE elotte = SetThreadExecutionState(ES_CONTINUOUS);
    {
        varkonda::EbrenMarad e(QStringLiteral("teszt"));
        EXPECT_TRUE(e.tartja());
        EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) & ES_SYSTEM_REQUIRED,
                  EXECUTION_STATE(ES_SYSTEM_REQUIRED));
    }
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS) & ES_SYSTEM_REQUIRED, EXECUTION_STATE(0));
    SetThreadExecutionState(elotte);
}

#else

TEST(AlvasGatlo, LogindLockHeldWhileTheGuardLives)
{
    GTEST_SKIP() << "a build without D-Bus";
}

#endif
