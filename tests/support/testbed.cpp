#include "testbed.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>

namespace varkonda::teszt {

std::optional<Testbed> testbed()
{
    const QString fajl = qEnvironmentVariable("VARKONDA_TESTBED");
    if (fajl.isEmpty())
        return std::nullopt;
    QFile f(fajl);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("VARKONDA_TESTBED names a file that cannot be read: " + fajl.toStdString());
    Testbed tb;
    for (const QByteArray& sor : f.readAll().split('\n')) {
        const int eq = sor.indexOf('=');
        if (eq <= 0 || sor.startsWith('#'))
            continue;
        QString ertek = QString::fromUtf8(sor.mid(eq + 1)).trimmed();
        if (ertek.size() >= 2 && (ertek.startsWith('"') || ertek.startsWith('\'')) && ertek.endsWith(ertek[0]))
            ertek = ertek.mid(1, ertek.size() - 2);
        QString kulcs = QString::fromUtf8(sor.left(eq)).trimmed();
        if (kulcs.startsWith(QStringLiteral("export ")))
            kulcs = kulcs.mid(7).trimmed();
        tb.ertekek[kulcs] = ertek;
    }
    return tb;
}

KliensBeallitas Testbed::kliens() const
{
    KliensBeallitas b;
    b.base = (*this)["TESTBED_BASE"];
    b.email_domain = (*this)["TESTBED_EMAIL_DOMAIN"];
    b.ca_fajl = (*this)["TESTBED_CA"];
    return b;
}

QJsonObject Testbed::manifest() const
{
    QFile f((*this)["TESTBED_MANIFEST"]);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the testbed manifest cannot be read");
    return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray Testbed::parancs(const QStringList& args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARKONDA_TESTBED_DIR"), (*this)["TESTBED_STATE"]);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed"), args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("scripts/testbed " + args.join(' ').toStdString() + " failed: " +
                                 p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

} // namespace varkonda::teszt
