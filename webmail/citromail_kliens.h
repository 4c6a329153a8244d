// The client of the Citromail webmail: login, folders, message lists and raw messages.
#pragma once

#include "beallitasok.h"
#include "halozat/http_munkamenet.h"
#include "webmail/nevjegyek.h"
#include "webmail/uid_lista.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varkonda {

// A word with its Hungarian article: "az" before a vowel, "a" before anything else
// ("a citromail.hu", "az imap.example.hu").
QString nevelovel(const QString& szo);

// The webmail answered a request with its login page: the webmail session has ended.
class MunkamenetLejart : public std::runtime_error {
public:
    MunkamenetLejart();
};

// The text shown when a list or the mail page shows that the session has ended.
inline constexpr char LEJART_SZOVEG[] =
    "A citromailes bejelentkezés lejárt.\n\nLépj vissza, jelentkezz be újra, és indítsd újra a műveletet.";

// The close of every text about a failure before a run has fetched anything.
inline constexpr char MEG_NEM_KEZDODOTT[] =
    "\n\nA mentés még el sem kezdődött, így semmi sem veszett el. Próbáld újra egy kicsit később.";

// Where the client connects. The shipped program uses the build-time defaults; tests inject others.
struct KliensBeallitas {
    QString base = QString::fromUtf8(BASE);
    QString email_domain = QString::fromUtf8(EMAIL_DOMAIN);
    QString ca_fajl = QString::fromUtf8(CA_FAJL); // empty: the system's trust store
    HttpHatarok hatarok;                          // what one answer may cost
    std::function<void(int ms)> szunet;           // the pause between attempts; empty: a real wait
    // Sees every list page request before it goes out (tests change the folder meanwhile).
    std::function<void(const QString& mbox, int page)> lista_oldal_elott;
};

// A request kept failing. what() is the text for the user, naming what failed.
class WebmailHiba : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One folder's listing as a series of page requests, so that a caller can keep several
// folders' lists in flight. A reading must account for the folder's message count, or two
// readings must agree: the lists run newest first, and a message that arrives while the pages
// are read pushes the oldest one off the end unseen.
class ListaOlvaso {
public:
    explicit ListaOlvaso(QString mbox);
    const QString& mbox() const { return mbox_; }
    // The page to request next.
    int oldal() const { return oldal_; }
    // The pages of the reading in hand, as far as its pages have told: the pages after oldal()
    // up to it may be asked for ahead and handed in once their turn comes.
    qint64 ismert_oldalak() const { return oldalak; }
    // How many readings have ended: a page asked for in an earlier reading belongs to none.
    int olvasas() const { return olvasasok; }
    // A page that came. Throws WebmailHiba, MunkamenetLejart.
    void oldal_jott(const QJsonObject& oldal);
    // Whether the reading has come to its end.
    bool vege() const { return vege_; }
    // Once vege(): the uids, and a line for the log when count and list disagree for good.
    UidLista eredmeny();
    QString megjegyzes() const { return megjegyzes_; }
    // Once the first page has come: the folder's message count, and its size as the rows of
    // that page suggest; no value when the page did not tell.
    bool elso_oldal_megvan() const { return elso_megvan; }
    std::optional<qint64> becsult_db() const;
    std::optional<qint64> becsult_meret() const;

private:
    struct Olvasas {
        UidLista uidok;
        std::optional<qint64> uzenetszam; // the folder's message count, when every page said the same
        bool szamok_egyeznek = true;
        bool teljes() const { return szamok_egyeznek && uzenetszam && uidok.size() == *uzenetszam; }
    };
    void olvasas_vege();

    QString mbox_;
    int oldal_ = 1;
    qint64 oldalak = 1;
    Olvasas most;
    QSet<QString> latott;
    std::optional<Olvasas> elozo;
    int olvasasok = 0;
    bool vege_ = false;
    UidLista eredmeny_;
    QString megjegyzes_;
    bool elso_megvan = false;
    std::optional<qint64> elso_db;
    qint64 elso_oldalak = 1;
    qsizetype elso_sorok = 0, elso_meretek = 0;
    qint64 elso_meret_osszeg = 0;
};

// Folder id (as the webmail writes it) and display name, in processing order.
struct Mappa {
    QString id;
    QString nev;
    bool operator==(const Mappa&) const = default;
};
using MappaTerkep = std::vector<Mappa>;

class CitromailKliens {
public:
    explicit CitromailKliens(KliensBeallitas beallitas = {});
    ~CitromailKliens();
    CitromailKliens(const CitromailKliens&) = delete;
    CitromailKliens& operator=(const CitromailKliens&) = delete;

    // Never throws: every failure is a false flag with the text for the user. A success keeps
    // the user name and password in memory, for ujra_belepes, until the client is destroyed.
    std::pair<bool, QString> belepes(const QString& user, const QString& pw);
    // Signs in again with what the last successful belepes was given; false when that fails
    // or there is nothing to sign in with. Throws Megszakitva.
    bool ujra_belepes();

    // The folders of the account, in processing order. teljes: false when only the subscribed
    // folders could be read. mellett, when given, runs once the folder settings page has been
    // asked for, with the subscribed folders the mail page names (the map of a page without the
    // unsubscribed ones): the requests it starts run beside that page, on connections of their
    // own. Throws MunkamenetLejart on the login page, WebmailHiba when the mail page does not
    // come, std::runtime_error on a malformed folder name, Megszakitva.
    MappaTerkep mappak(bool* teljes = nullptr, const std::function<void(const MappaTerkep&)>& mellett = {});

    // Whether a session of a successful sign-in is at hand.
    bool bejelentkezve() const { return s != nullptr; }
    // Whether messages can come by the download form, byte for byte: it needs the request token.
    bool letolto_urlap() const { return token.has_value(); }

    // One list page's answer: the page, or no value for a failed attempt with miert set (and
    // json_hiba when it was no JSON). Throws MunkamenetLejart, WebmailHiba.
    static std::optional<QJsonObject> lista_ertekel(const QString& mbox, const HttpValasz& v, QString& miert,
                                                    bool& json_hiba);
    // The failure once a page's third attempt failed too.
    static WebmailHiba lista_feladva(const QString& mbox, int page, const QString& miert, bool json_hiba);
    // Starts a list page's request on the session, asked as the webmail's own scripts ask it
    // (with the request token), after beallitas().lista_oldal_elott has seen it. Its answer
    // comes from munkamenet().halad() and means what lista_ertekel says. Throws WebmailHiba
    // when the id cannot be written into a URL, std::runtime_error without a session.
    HttpMunkamenet::KeresId lista_oldal_indit(const QString& mbox, int page);
    // Starts the search for the newest message of every subscribed folder (webmail/legujabb.h
    // reads its answer). Throws std::runtime_error without a session.
    HttpMunkamenet::KeresId legujabbak_indit();
    // Page oldal (from 2) of that search's answer: keres is the search's id (its env's
    // search_request), which the webmail keeps in the session.
    HttpMunkamenet::KeresId legujabbak_oldal_indit(const QString& keres, int oldal);
    // One message: its URL in the download form (byte for byte; it needs the request token) or
    // the plain view (line ends rewritten), and what an answer is. The attempts are the
    // fetching's of a run (LevelForras), which keeps several messages in flight.
    enum class LevelValasz { Jo, HibaOldal, Lejart, Hibas };
    QString level_url(const QString& mbox, const QString& uid, bool letoltes) const;
    static LevelValasz level_ertekel(const HttpValasz& v);
    // The header view of a message: its header section as the webmail shows it. A POST of the
    // uid and the folder to this address, as the webmail's own page asks for it: older
    // versions read the uid from a POST only, and every version takes it so.
    QString fejlec_url() const;
    QByteArray fejlec_urlap(const QString& mbox, const QString& uid) const;
    // Starts a header-view request on the session, asked as the list pages are.
    HttpMunkamenet::KeresId fejlec_indit(const QString& mbox, const QString& uid);
    // The header section from a header-view answer (HTML undone); no value when there is none.
    // Throws MunkamenetLejart.
    static std::optional<QByteArray> fejlec_ertekel(const HttpValasz& v);

    // The webmail's vCard export of the address book, with three attempts against failed
    // requests and server errors. Throws MunkamenetLejart on the login page, Megszakitva.
    Nevjegyek nevjegyek();

    // The webmail's own keep-alive request.
    enum class Ebrenlet { El, Lejart, Hiba };
    Ebrenlet ebren_tart();
    // The session lifetime the mail page announced, in seconds; 0 when unknown.
    int elettartam_s() const { return elettartam; }

    // Asked while requests and pauses wait, also on the sessions of later sign-ins.
    void megszakito(Megszakito m);
    // A pause between attempts; throws Megszakitva.
    void szunet(int ms);

    const KliensBeallitas& beallitas() const { return b; }
    QString host() const; // host name of the base URL

    // The session of the last successful sign-in; throws when there is none.
    HttpMunkamenet& munkamenet() const;

    std::optional<QString> email_cim;

private:
    // Tests put a client on a scripted webmail's session without its login pages.
    friend struct KliensTeszt;

    QString lista_url(const QString& mbox, int page) const;
    QString legujabbak_url() const;
    // Throws WebmailHiba when the id cannot be written into a URL.
    QString lista_oldal_url(const QString& mbox, int page) const;
    // The headers of the webmail's own scripted requests, the request token among them.
    Fejlecek ajax_fejlecek() const;
    // The request token as a URL parameter ("&_token=..."), encoded; empty without a token.
    QString token_param() const;
    // The attempts of a request that runs on its own, as Probak counts them (three, with pauses
    // of 1 s and then 2 s). proba returns true when its attempt worked, or false with ok set to
    // why it did not; a failed request (HttpHiba) is a failed attempt too, with its description
    // in ok. False after the last. Whatever else proba throws (an ended session, an abort, a
    // final error) passes through.
    bool probalkozik(QString& ok, const std::function<bool(QString& ok)>& proba);

    KliensBeallitas b;
    Megszakito m;
    int elettartam = 0;
    QString user_, pw_;                // of the last successful sign-in; in memory only
    std::unique_ptr<HttpMunkamenet> s; // of the last successful sign-in
    std::optional<QString> token;      // the request token of that session's pages
    // The mail page that the last sign-in's redirect ended on. The folder reading that follows
    // the sign-in takes it, while it is fresh, instead of asking for the same page again.
    struct ErkezoOldal {
        QString szoveg;
        std::chrono::steady_clock::time_point ido;
    };
    std::optional<ErkezoOldal> erkezo;
};

// The ids of the folders the settings page lists, in its order, without the ones that
// cannot hold mail; no value when the page carries no folder list.
std::optional<QStringList> beallitas_mappak(const QString& oldal);
// The ids that a page marks as virtual folders (parents that hold no mail).
QStringList virtualis_mappak(const QString& oldal, const QStringList& azonositok);
// Whether an answer is the webmail's login page: the session behind the request has ended.
// Every request that can meet it asks this.
bool login_oldal(const QByteArray& body);
// Whether a status is a failure of the server that a later attempt may mend (429, 5xx).
bool szerver_hiba(long status);
// Whether a page is the mail page of a signed-in session.
bool levelezo_oldal(const QString& oldal);
// HTML text to plain text: tags dropped, <br> as line ends, character references decoded.
QString html_szoveg(const QString& html);

// Percent-encoding of a folder id in request URLs: "/" kept, upper-case hex.
// Throws std::runtime_error when the id has no UTF-8 form (a lone surrogate).
QByteArray mappa_url(const QString& mbox);

// The folder ids found in the mail page's text, before sorting (primary source, fallbacks,
// default list). Throws std::runtime_error on a malformed escape.
QStringList mappa_azonositok(const QString& oldal);
// Sorts and names the ids: the folder map.
MappaTerkep mappa_terkep(const QStringList& azonositok);
// Escape decoding of one quoted name of the folder list. Throws std::runtime_error.
QString escape_dekodol(const QString& nyers);
// Display name of a folder id.
QString megjelenitett_nev(const QString& id);
int rendezes(const QString& id);
// Fixed display names of the well-known folder ids; also the default folder list, in this order.
extern const std::array<std::pair<const char*, const char*>, 8> SZEP_NEVEK;

} // namespace varkonda
