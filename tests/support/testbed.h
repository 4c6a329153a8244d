// The running testbed (scripts/testbed): its env file, named by VARKONDA_TESTBED.
// End-to-end tests skip when no testbed is up, so unit runs work anywhere.
#pragma once

#include "atvitel/uzenet.h"
#include "support/alkalmazas.h"
#include "webmail/citromail_kliens.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varkonda::teszt {

struct Testbed {
    QMap<QString, QString> ertekek;
    QString operator[](const QString& kulcs) const { return ertekek.value(kulcs); }
    // A client for the testbed's webmail, trusting its CA.
    KliensBeallitas kliens() const;
    // The seed manifest (JSON).
    QJsonObject manifest() const;
    // Runs scripts/testbed with the arguments; returns its standard output (throws on failure).
    QByteArray parancs(const QStringList& args) const;

    // Seeds the rich account again unless the manifest already describes it (another run may
    // have left a generated bulk account behind).
    void gazdag_fiok() const;
    // A client logged in to the webmail; throws with the login's text when it fails.
    std::unique_ptr<CitromailKliens> belepett(const QString& user, const QString& pass) const;
    // The rich account (TESTBED_USER) signed in on a client of its own.
    std::unique_ptr<CitromailKliens> belepett() const;
    // The Gmail stand-in: emptied, and read back as JSON (scripts/testbed gmail-dump).
    void gmail_urit() const;
    QJsonObject gmail_dump() const;
    // The other provider (MASIK_*): emptied, read back as gmail_dump() reads the stand-in, and
    // its storage limit, as gmail_kvota() sets the stand-in's.
    void masik_urit() const;
    QJsonObject masik_dump() const;
    void masik_kvota(const QString& meret) const;
    // Runs scripts/testbed with one command and parses its output as a JSON object.
    QJsonObject json_parancs(const QString& nev) const;
    // Ends the webmail session whose request token this is, at the webmail's side (its row in
    // the session store goes), as an expiry would; the client learns of it on its next request.
    void munkamenet_megszuntet(const QString& token) const;

    // The hostile account (TESTBED_TRAP_*): seeded again unless its manifest still describes it,
    // its manifest, and a client logged in to it.
    void csapda_fiok() const;
    QJsonObject csapda_manifest() const;
    std::unique_ptr<CitromailKliens> csapda_belepett() const;

    // Faults and odd conditions, switched while the testbed runs. Each stays until it is undone;
    // alaphelyzet() undoes all of them, for a test's set-up or tear-down.
    // Requests to the webmail answer `status` (502, 503 or 429) with nginx's own HTML error page.
    // nev: "mind" (every page), "mail-oldal" (GET ?_task=mail without _action), "viewsource",
    // "settings-folders", or "lista-MBOX-PAGE" for the list action, MBOX the _mbox value as it
    // stands in the URL ("INBOX", "R%26AOk-gi") and PAGE the _page value or "*" for every page.
    void fault_beallit(const QString& nev, int status = 502) const;
    // That fault, or every fault when nev is empty.
    void fault_torol(const QString& nev = {}) const;
    // The web server alone down (connections refused) or up again.
    void web(bool fut) const;
    // PHP alone down (the web server answers 502) or up again; sessions survive.
    void php(bool fut) const;
    // Every webmail request waits ms milliseconds at the server before the webmail runs.
    void kesleltetes(int ms) const;
    // The Gmail stand-in's storage limit ("2M", "500k", "none"). Dovecot takes it at login, so a
    // connection open before the change keeps the old limit.
    void gmail_kvota(const QString& meret) const;
    // The stand-in can neither create nor open this label (ASCII), as a failing server: CREATE
    // answers with its internal error. gmail_urit() mends it.
    void gmail_cimke_elront(const QString& nev) const;
    void alaphelyzet() const;

    // n generated messages appended to a folder of a webmail account over IMAP (the folder created
    // and subscribed first when letrehoz); their uids. The account's manifest is marked as changed,
    // so gazdag_fiok() and csapda_fiok() seed again afterwards. mappa: the IMAP name, or a UTF-8
    // name when it has non-ASCII letters.
    QStringList hozzafuz(const QString& user, const QString& mappa, int n, bool letrehoz = false) const;
    // The folder with its subfolders goes.
    void mappa_torol(const QString& user, const QString& mappa) const;

    // The web server's access log (TESTBED_ACCESS_LOG, nginx's combined format): a mark at its
    // current end, and the lines written after a mark. nginx writes a line when it has sent the
    // response.
    std::size_t naplo_jel() const;
    QStringList naplo_sorok_ota(std::size_t jel) const;

    // The network relays (scripts/testbed net): "web" in front of the webmail, "gmail" in front
    // of the Gmail stand-in, "other" in front of the other provider, or "all". Options in the
    // script's words, e.g. {"setup-ms=1000"}, {"delay-ms=20"}, {"cut-at=APPEND:3", "once"}; they
    // replace the relay's earlier settings and reach every connection opened afterwards.
    void halozat_beallit(const QString& nev, const QStringList& opciok) const;
    // That relay, or every one when nev is empty, transparent again (alaphelyzet() does it too).
    void halozat_torol(const QString& nev = {}) const;
    // The relayed addresses: the webmail's base URL, a client for it, the two IMAP ports.
    QString relay_base() const;
    KliensBeallitas relay_kliens() const;
    quint16 gmail_relay_port() const;
    quint16 imap_relay_port() const;
};

// A relay's settings for one scope: set at construction, the relay transparent again when it
// ends. A failure to clear is reported as a test failure, never thrown from the destructor.
class HalozatBeallitas {
public:
    HalozatBeallitas(const Testbed& tb, QString nev, const QStringList& opciok);
    ~HalozatBeallitas();
    HalozatBeallitas(const HalozatBeallitas&) = delete;
    HalozatBeallitas& operator=(const HalozatBeallitas&) = delete;

private:
    const Testbed& tb_;
    QString nev_;
};

// Runs python3 -c kod with the arguments and parses its standard output as JSON (throws on failure).
QJsonValue python_json(const QString& kod, const QStringList& args = {}, const QByteArray& bemenet = {});

// Runs a job under the runner on a thread of its own, as the window starts it, and returns its
// messages in order. `figyelo`, when given, sees each message on this thread as it arrives.
std::vector<Uzenet> munka_futtat(const std::function<void(UzenetSor&)>& munka,
                                 const std::function<void(const Uzenet&)>& figyelo = {});

// Every message waiting on the queue, in the order posted.
std::vector<Uzenet> kiurit(UzenetSor& q);

// Lower-case hexadecimal SHA-256.
QString sha256_hex(const QByteArray& adat);

// The folder of that IMAP name in a manifest (an empty object when there is none).
QJsonObject manifest_mappa(const QJsonObject& manifest, const QString& nev);

// No value when VARKONDA_TESTBED is not set.
std::optional<Testbed> testbed();

} // namespace varkonda::teszt

// In a GoogleTest body: skips the test when no testbed runs.
#define VARKONDA_TESTBED_KELL(tb)                                                                                      \
    auto tb##_opt = ::varkonda::teszt::testbed();                                                                      \
    if (!tb##_opt)                                                                                                     \
        GTEST_SKIP() << "no testbed (VARKONDA_TESTBED is not set)";                                                    \
    const ::varkonda::teszt::Testbed& tb = *tb##_opt
