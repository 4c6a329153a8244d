#include "atvitel/alvasgatlo.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef VARKONDA_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QUuid>
#endif

namespace varkonda {

namespace {

std::mutex gyar_mx;
std::function<std::unique_ptr<AlvasGatlo>()> gyar_fv;

#ifdef _WIN32
// The execution state belongs to the thread that set it: the job's thread takes it and lets
// it go (or ends, which lets it go too).
class WindowsGatlo final : public AlvasGatlo {
public:
    bool tilt(const QString&) override { return SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0; }
    void felold() override { SetThreadExecutionState(ES_CONTINUOUS); }
};
#endif

#ifdef VARKONDA_DBUS
class LogindGatlo final : public AlvasGatlo {
public:
    explicit LogindGatlo(QString cim) : cim(std::move(cim)) {}
    ~LogindGatlo() override { felold(); }

    bool tilt(const QString& miert) override
    {
        // A connection of this object's own: the job's thread has no event loop, and a blocking
        // call needs none.
        const QString nev = QStringLiteral("varkonda-alvasgatlo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDBusConnection busz = cim.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, nev)
                                             : QDBusConnection::connectToBus(cim, nev);
        kapcsolat = nev;
        if (!busz.isConnected())
            return false;
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        m << QStringLiteral("sleep:idle") << QStringLiteral("Varkonda") << miert << QStringLiteral("block");
        const QDBusMessage v = busz.call(m, QDBus::Block, 10000);
        if (v.type() != QDBusMessage::ReplyMessage || v.arguments().isEmpty())
            return false;
        zar = v.arguments().first().value<QDBusUnixFileDescriptor>();
        return zar.isValid();
    }

    void felold() override
    {
        // Closing the descriptor ends the lock.
        zar = QDBusUnixFileDescriptor();
        if (!kapcsolat.isEmpty())
            QDBusConnection::disconnectFromBus(kapcsolat);
        kapcsolat.clear();
    }

private:
    QString cim, kapcsolat;
    QDBusUnixFileDescriptor zar;
};
#endif

} // namespace

std::unique_ptr<AlvasGatlo> rendszer_alvasgatlo()
{
#ifdef _WIN32
    return std::make_unique<WindowsGatlo>();
#elif defined(VARKONDA_DBUS)
    return std::make_unique<LogindGatlo>(QString());
#else
    return nullptr;
#endif
}

#ifdef VARKONDA_DBUS
std::unique_ptr<AlvasGatlo> logind_alvasgatlo(const QString& busz_cim)
{
    return std::make_unique<LogindGatlo>(busz_cim);
}
#endif

void alvasgatlo_gyar(std::function<std::unique_ptr<AlvasGatlo>()> gyar)
{
    std::lock_guard l(gyar_mx);
    gyar_fv = std::move(gyar);
}

EbrenMarad::EbrenMarad(const QString& miert)
{
    {
        std::lock_guard l(gyar_mx);
        g = gyar_fv ? gyar_fv() : rendszer_alvasgatlo();
    }
    // A system that will not hold off sleep is no reason not to run the job.
    tart = g && g->tilt(miert);
}

EbrenMarad::~EbrenMarad()
{
    if (g && tart)
        g->felold();
}

} // namespace varkonda
