/*
 * Builds a throwaway certificate authority and three server certificates by running the openssl
 * command line in a temporary directory, and hands out their paths. The first teszt_ca() call does
 * the work; later calls return the same paths. Signing reads the CA's own files, so the CA has to
 * be made first. On Windows the CA can also be put among the machine's roots until the process
 * ends.
 */
#include "teszt_ca.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

namespace varkonda::teszt {

namespace {

// The arguments name files relative to mappa, hence the working directory. With the channels
// merged, openssl's error output ends up in the exception's text. An openssl that cannot be
// started or runs past 60 seconds throws too.
void futtat(const QString& mappa, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(mappa);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + args.join(' ').toStdString() + "\n" + p.readAll().toStdString());
}

// Leaves nev.key, nev.csr, nev.ext and nev.pem in m. With ca_alairja, ca.pem and ca.key must
// already be there.
void tanusitvany(const QString& m, const QString& nev, const QString& cn, const QString& san, bool ca_alairja)
{
    // -nodes leaves the key without a passphrase, so nothing stops to ask for one.
    futtat(m, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               nev + ".key", "-out", nev + ".csr", "-subj", "/CN=" + cn});
    QFile ext(m + "/" + nev + ".ext");
    ext.open(QIODevice::WriteOnly);
    ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8());
    ext.close();
    if (ca_alairja)
        futtat(m, {"x509", "-req", "-in", nev + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                   "30", "-sha256", "-extfile", nev + ".ext", "-out", nev + ".pem"});
    else
        futtat(m, {"x509", "-req", "-in", nev + ".csr", "-signkey", nev + ".key", "-days", "30", "-sha256", "-extfile",
                   nev + ".ext", "-out", nev + ".pem"});
}

TesztCA keszit()
{
    // Static, because the directory is deleted with this object: a local one would leave the
    // returned paths pointing at nothing.
    static QTemporaryDir dir(QDir::tempPath() + "/varkonda-ca-XXXXXX");
    const QString m = dir.path();
    futtat(m, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=Varkonda Teszt CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    tanusitvany(m, "szerver", "localhost", "DNS:localhost,IP:127.0.0.1", true);
    tanusitvany(m, "rossz", "masik.example", "DNS:masik.example", true);
    // Same names as szerver, so a client that refuses this one objects to the issuer, not to the
    // host name.
    tanusitvany(m, "idegen", "localhost", "DNS:localhost,IP:127.0.0.1", false);
    // Filled by position, in the order of TesztCA's fields; all are strings, so the compiler would
    // not notice a swap.
    return {m,
            m + "/ca.pem",
            m + "/szerver.pem",
            m + "/szerver.key",
            m + "/rossz.pem",
            m + "/rossz.key",
            m + "/idegen.pem",
            m + "/idegen.key"};
}

#ifdef _WIN32
// Wine's chain engine does not look into the CA list that Qt hands Schannel, so under Wine
// (VARKONDA_TESZT_CA_TAROLOBA set by scripts/windows-test) the CA is among the machine's trusted
// roots while the test process runs, and leaves with it.
class GyokerTaroloban {
public:
    explicit GyokerTaroloban(const QString& pem)
    {
        if (qEnvironmentVariableIsEmpty("VARKONDA_TESZT_CA_TAROLOBA"))
            return;
        QFile f(pem);
        f.open(QIODevice::ReadOnly);
        const QByteArray der = QSslCertificate(f.readAll()).toDer();
        HCERTSTORE t = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (!t || !CertAddEncodedCertificateToStore(t, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                    DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &ca_))
            throw std::runtime_error("the test CA could not be put among the trusted roots");
        // Written now: the store stays open as long as the certificate's context, and the chain
        // engine reads the roots afresh.
        CertControlStore(t, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(t, 0);
    }
    ~GyokerTaroloban()
    {
        // Null when the variable was not set and nothing was added.
        if (ca_)
            CertDeleteCertificateFromStore(ca_);
    }
    GyokerTaroloban(const GyokerTaroloban&) = delete;
    GyokerTaroloban& operator=(const GyokerTaroloban&) = delete;

private:
    PCCERT_CONTEXT ca_ = nullptr;
};
#endif

} // namespace

const TesztCA& teszt_ca()
{
    static const TesztCA ca = keszit();
#ifdef _WIN32
    static const GyokerTaroloban taroloban(ca.ca);
#endif
    return ca;
}

} // namespace varkonda::teszt
