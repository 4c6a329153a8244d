/*
 * Connects the tests to a running testbed: its settings are read from a file of KEY=value lines,
 * and its servers are controlled by running scripts/testbed. Most methods of Testbed are one call
 * of parancs, which waits for the script and throws when it fails, so a test goes on only after
 * the change was made. The accounts are described by manifests that the seeding methods consult
 * before they seed again. Apart from the testbed, munka_futtat runs a job on its own thread and
 * collects its messages, and python_json gets a value from a Python script.
 */
#include "testbed.h"

#include "atvitel/futtato.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <exception>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace varkonda::teszt {

std::optional<Testbed> testbed()
{
    const QString fajl = qEnvironmentVariable("VARKONDA_TESTBED");
    // Unset and empty both mean that there is no testbed; a name that cannot be read is an error
    // instead, so a mistyped path does not pass for a missing testbed.
    if (fajl.isEmpty())
        return std::nullopt;
    QFile f(fajl);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("VARKONDA_TESTBED names a file that cannot be read: " + fajl.toStdString());
    Testbed tb;
    for (const QByteArray& sor : f.readAll().split('\n')) {
        const int eq = sor.indexOf('=');
        // Leaves out comments, lines without '=' and lines with nothing before it.
        if (eq <= 0 || sor.startsWith('#'))
            continue;
        // The first '=' divides the line, so the value may contain more of them: export A="x=y"
        // gives the key A and the value x=y.
        QString ertek = QString::fromUtf8(sor.mid(eq + 1)).trimmed();
        // One pair of equal quotes is removed; a lone quote, being shorter than 2, stays. Escapes
        // inside are not undone.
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

// Read from the file at each call, so a seeding in between is seen. Content that is not a JSON
// object gives an empty object; an unreadable file throws.
QJsonObject Testbed::manifest() const
{
    QFile f((*this)["TESTBED_MANIFEST"]);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the testbed manifest cannot be read");
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Blocks until the script ends, for ten minutes at most, and returns its standard output. A script
// that does not start, runs out of time, crashes or exits with a code other than 0 throws, with
// its standard error in the message.
QByteArray Testbed::parancs(const QStringList& args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARKONDA_TESTBED_DIR"), (*this)["TESTBED_STATE"]);
    p.setProcessEnvironment(env);
    // The servers run as root; a user who started them with sudo (scripts/test) changes them so.
#ifdef _WIN32
    // Under Wine the script runs on the host through the tool bridge (bash.exe, see
    // scripts/windows.d/unix_hid.c), which passes no environment on: the state folder goes as
    // an argument, in its Windows form, which the bridge turns back into the host's path.
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral("VARKONDA_TESTBED_DIR=\"$0\" exec \"$1\" \"${@:2}\""),
                        (*this)["TESTBED_STATE"], QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed")} +
                args);
#else
    // -E hands on the environment, with the state folder set above; -n makes sudo fail at once
    // where it would ask for a password that nobody can type.
    if (env.contains(QStringLiteral("VARKONDA_TESTBED_SUDO")))
        p.start(QStringLiteral("sudo"), QStringList{QStringLiteral("-n"), QStringLiteral("-E"),
                                                    QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed")} +
                                            args);
    else
        p.start(QStringLiteral(VARKONDA_SOURCE_DIR "/scripts/testbed"), args);
#endif
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("scripts/testbed " + args.join(' ').toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

// Seeds just when the manifest shows another content than kind "rich", seed "1" and big_mb 3, so
// tests that share the account do not each pay for a seeding. The manifest must already be
// readable, or manifest() throws.
void Testbed::gazdag_fiok() const
{
    const QJsonObject m = manifest();
    if (m.value("kind").toString() == QLatin1String("rich") && m.value("seed").toString() == QLatin1String("1") &&
        m.value("big_mb").toInt() == 3)
        return;
    parancs({QStringLiteral("seed")});
}

// Gives a client that is already signed in; a refused login throws with the client's own message,
// so the result is never null.
std::unique_ptr<CitromailKliens> Testbed::belepett(const QString& user, const QString& pass) const
{
    auto k = std::make_unique<CitromailKliens>(kliens());
    const auto [ok, uz] = k->belepes(user, pass);
    if (!ok)
        throw std::runtime_error("login to the testbed failed: " + uz.toStdString());
    return k;
}

std::unique_ptr<CitromailKliens> Testbed::belepett() const
{
    return belepett((*this)["TESTBED_USER"], (*this)["TESTBED_PASS"]);
}

void Testbed::gmail_urit() const
{
    parancs({QStringLiteral("reset-gmail")});
}

QJsonObject Testbed::gmail_dump() const
{
    return json_parancs(QStringLiteral("gmail-dump"));
}

// An array or a single value is refused as well as broken JSON, so callers can rely on getting an
// object.
QJsonObject Testbed::json_parancs(const QString& nev) const
{
    QJsonParseError hiba;
    const QJsonDocument d = QJsonDocument::fromJson(parancs({nev}), &hiba);
    if (!d.isObject())
        throw std::runtime_error(nev.toStdString() + " printed no JSON object: " + hiba.errorString().toStdString());
    return d.object();
}

void Testbed::masik_urit() const
{
    parancs({QStringLiteral("reset-other")});
}

QJsonObject Testbed::masik_dump() const
{
    return json_parancs(QStringLiteral("other-dump"));
}

void Testbed::masik_kvota(const QString& meret) const
{
    parancs({QStringLiteral("other-quota"), meret});
}

// Ends a session on the server behind the client's back. The token is looked for in the form PHP
// serializes it, with its length: "abc" is sought as request_token|s:3:"abc"; in the decoded
// variables. The script deletes the rows that hold it and prints their number; anything but one
// row throws, as the test would then go on with the wrong sessions.
void Testbed::munkamenet_megszuntet(const QString& token) const
{
    // Roundcube keeps the request token among the session's variables (base64 in the database).
    static const char kod[] = R"PY(
import base64, json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
jel = ('request_token|s:%d:"%s";' % (len(sys.argv[2]), sys.argv[2])).encode()
ids = [r[0] for r in db.execute("SELECT sess_id, vars FROM session") if jel in base64.b64decode(r[1])]
for i in ids:
    db.execute("DELETE FROM session WHERE sess_id = ?", (i,))
db.commit()
print(json.dumps(len(ids)))
)PY";
    const int db = python_json(QString::fromLatin1(kod),
                               {(*this)["TESTBED_STATE"] + QStringLiteral("/roundcube/roundcube.db"), token})
                       .toInt();
    if (db != 1)
        throw std::runtime_error("the webmail session of the token was not found (" + std::to_string(db) + " rows)");
}

// Seeds the trap account unless its manifest already says "trap"; as with gazdag_fiok, the
// manifest has to be readable beforehand.
void Testbed::csapda_fiok() const
{
    if (csapda_manifest().value("kind").toString() != QLatin1String("trap"))
        parancs({QStringLiteral("seed"), QStringLiteral("--account"), QStringLiteral("trap")});
}

QJsonObject Testbed::csapda_manifest() const
{
    QFile f((*this)["TESTBED_TRAP_MANIFEST"]);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the manifest of the trap account cannot be read");
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::unique_ptr<CitromailKliens> Testbed::csapda_belepett() const
{
    return belepett((*this)["TESTBED_TRAP_USER"], (*this)["TESTBED_TRAP_PASS"]);
}

void Testbed::fault_beallit(const QString& nev, int status) const
{
    parancs({QStringLiteral("fault"), QStringLiteral("set"), nev, QString::number(status)});
}

void Testbed::fault_torol(const QString& nev) const
{
    QStringList args{QStringLiteral("fault"), QStringLiteral("clear")};
    // An empty name is left out altogether, as the script would otherwise get an empty argument in
    // its place.
    if (!nev.isEmpty())
        args << nev;
    parancs(args);
}

void Testbed::web(bool fut) const
{
    parancs({QStringLiteral("web"), fut ? QStringLiteral("start") : QStringLiteral("stop")});
}

void Testbed::php(bool fut) const
{
    parancs({QStringLiteral("php"), fut ? QStringLiteral("start") : QStringLiteral("stop")});
}

void Testbed::kesleltetes(int ms) const
{
    parancs({QStringLiteral("latency"), QString::number(ms)});
}

void Testbed::gmail_kvota(const QString& meret) const
{
    parancs({QStringLiteral("gmail-quota"), meret});
}

void Testbed::gmail_cimke_elront(const QString& nev) const
{
    parancs({QStringLiteral("gmail-break-label"), nev});
}

void Testbed::alaphelyzet() const
{
    parancs({QStringLiteral("normal")});
}

// Returns the uids that the script prints for the new messages, in its order, as strings. The
// folder is created just when letrehoz is true.
QStringList Testbed::hozzafuz(const QString& user, const QString& mappa, int n, bool letrehoz) const
{
    QStringList args{QStringLiteral("append"),  QStringLiteral("--user"), user, QStringLiteral("--folder"), mappa,
                     QStringLiteral("--count"), QString::number(n)};
    if (letrehoz)
        args << QStringLiteral("--create");
    const QJsonDocument d = QJsonDocument::fromJson(parancs(args));
    if (!d.isArray())
        throw std::runtime_error("append printed no JSON array");
    QStringList uidok;
    for (const QJsonValue& v : d.array())
        uidok << QString::number(v.toInteger());
    return uidok;
}

void Testbed::mappa_torol(const QString& user, const QString& mappa) const
{
    parancs({QStringLiteral("delete-folder"), QStringLiteral("--user"), user, QStringLiteral("--folder"), mappa});
}

// The mark is the log's present size in bytes, to be given to naplo_sorok_ota after the requests
// of interest. A log that does not exist yet gives 0, so all of it will count as new.
std::size_t Testbed::naplo_jel() const
{
    return static_cast<std::size_t>(QFileInfo((*this)["TESTBED_ACCESS_LOG"]).size());
}

QStringList Testbed::naplo_sorok_ota(std::size_t jel) const
{
    QFile f((*this)["TESTBED_ACCESS_LOG"]);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the access log of the testbed cannot be read");
    // A log shorter than the mark was started anew: all of it is newer.
    if (static_cast<qint64>(jel) <= f.size())
        f.seek(static_cast<qint64>(jel));
    // nginx writes each line with one write(), line break included.
    QStringList sorok = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The line break at the end leaves an empty last item. Even an empty log splits into one such
    // item, so last() has something to refer to.
    if (sorok.last().isEmpty())
        sorok.removeLast();
    return sorok;
}

void Testbed::halozat_beallit(const QString& nev, const QStringList& opciok) const
{
    parancs(QStringList{QStringLiteral("net"), nev} + opciok);
}

void Testbed::halozat_torol(const QString& nev) const
{
    QStringList args{QStringLiteral("net"), QStringLiteral("clear")};
    if (!nev.isEmpty())
        args << nev;
    parancs(args);
}

QString Testbed::relay_base() const
{
    const QString base = (*this)["TESTBED_RELAY_BASE"];
    if (base.isEmpty())
        throw std::runtime_error("the testbed has no network relay (TESTBED_RELAY_BASE); restart it");
    return base;
}

// The same client settings with the address alone replaced, so the CA and the mail domain still
// apply while the traffic goes through the relay.
KliensBeallitas Testbed::relay_kliens() const
{
    KliensBeallitas b = kliens();
    b.base = relay_base();
    return b;
}

static quint16 relay_port(const Testbed& tb, const QString& kulcs)
{
    const uint port = tb[kulcs].toUInt();
    // A missing key or a text that is no number comes out of toUInt as 0. The upper limit is
    // checked before narrowing, since 65979 would otherwise turn into port 443.
    if (port == 0 || port > 65535)
        throw std::runtime_error("the testbed has no network relay (" + kulcs.toStdString() + "); restart it");
    return static_cast<quint16>(port);
}

quint16 Testbed::gmail_relay_port() const
{
    return relay_port(*this, QStringLiteral("GMAIL_RELAY_PORT"));
}

quint16 Testbed::imap_relay_port() const
{
    return relay_port(*this, QStringLiteral("IMAP_RELAY_PORT"));
}

HalozatBeallitas::HalozatBeallitas(const Testbed& tb, QString nev, const QStringList& opciok)
    : tb_(tb), nev_(std::move(nev))
{
    // The member is used here, as the parameter nev was moved from above.
    tb_.halozat_beallit(nev_, opciok);
}

HalozatBeallitas::~HalozatBeallitas()
{
    // An exception that leaves a destructor ends the whole program, so a failed clearing is
    // recorded as a failure of the running test instead. The name "all" becomes an empty one,
    // which halozat_torol leaves out of the command.
    try {
        tb_.halozat_torol(nev_ == QLatin1String("all") ? QString() : nev_);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the relay " << nev_.toStdString() << " could not be cleared: " << e.what();
    }
}

// Runs munka on a thread of its own and returns the messages it posted, in the order they were
// taken from the queue. figyelo gets each of them on the caller's thread, while the job is still
// running. An exception from figyelo does not stop the job: it is kept until the job has ended and
// thrown then.
std::vector<Uzenet> munka_futtat(const std::function<void(UzenetSor&)>& munka,
                                 const std::function<void(const Uzenet&)>& figyelo)
{
    UzenetSor q;
    std::atomic<bool> vege{false};
    std::thread szal([&] {
        biztonsagos([&] { munka(q); }, q);
        // Set after biztonsagos has returned, so whatever it posts about a failed job is in the
        // queue by then too.
        vege.store(true);
    });
    std::vector<Uzenet> v;
    std::exception_ptr hiba; // the thread must be joined before anything leaves here
    for (;;) {
        const bool utolso = vege.load(); // read first: after it, everything posted is in q
        while (std::optional<Uzenet> u = q.vesz()) {
            // After its first exception figyelo is not called again, but the queue is still
            // emptied until the job ends.
            if (figyelo && !hiba) {
                try {
                    figyelo(*u);
                } catch (...) {
                    hiba = std::current_exception();
                }
            }
            // Moved from last, because figyelo still needs the message above.
            v.push_back(std::move(*u));
        }
        if (utolso)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Destroying a thread that was not joined would end the program, so the rethrow has to come
    // after this.
    szal.join();
    if (hiba)
        std::rethrow_exception(hiba);
    return v;
}

// Runs kod with args as sys.argv[1] onwards and bemenet on its standard input, and returns the one
// JSON value it prints. The script must print nothing else there, or parsing fails.
QJsonValue python_json(const QString& kod, const QStringList& args, const QByteArray& bemenet)
{
    QProcess p;
    // Debian's own interpreter starts faster than a version manager's shim in front of it.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    p.start(python, QStringList{QStringLiteral("-c"), kod} + args);
    if (!p.waitForStarted(30000))
        throw std::runtime_error("python3 did not start");
    if (!bemenet.isEmpty())
        p.write(bemenet);
    // Closed even when nothing was written, so a script that reads its input to the end gets there
    // instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("python3 failed: " + p.readAllStandardError().toStdString());
    QJsonParseError hiba;
    // Wrapped in an array so that any JSON value parses, not only objects and arrays.
    const QJsonDocument d = QJsonDocument::fromJson("[" + p.readAllStandardOutput() + "]", &hiba);
    // Output of "1" becomes [1] and passes. No output becomes [] and "1,2" becomes [1,2]; both
    // parse, but the count of items gives them away.
    if (!d.isArray() || d.array().size() != 1)
        throw std::runtime_error("python3 printed no JSON: " + hiba.errorString().toStdString());
    return d.array().at(0);
}

// Takes what the queue holds now, without waiting; for a complete list the job must have ended
// before.
std::vector<Uzenet> kiurit(UzenetSor& q)
{
    std::vector<Uzenet> v;
    while (std::optional<Uzenet> u = q.vesz())
        v.push_back(std::move(*u));
    return v;
}

QString sha256_hex(const QByteArray& adat)
{
    return QString::fromLatin1(QCryptographicHash::hash(adat, QCryptographicHash::Sha256).toHex());
}

// The first folder of that name, or an empty object when there is none. Numbers read from an empty
// object come out as 0, so a mistyped name can look like an empty folder.
QJsonObject manifest_mappa(const QJsonObject& manifest, const QString& nev)
{
    for (const QJsonValue& v : manifest.value("folders").toArray())
        if (v.toObject().value("name").toString() == nev)
            return v.toObject();
    return {};
}

} // namespace varkonda::teszt
