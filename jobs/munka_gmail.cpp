#include "jobs/munka_gmail.h"

#include "jobs/belso_datum.h"
#include "jobs/futtato.h"
#include "jobs/gmail_cimke.h"
#include "jobs/imap_kapcsolat.h"
#include "jobs/level_forras.h"
#include "webmail/mutf7.h"

#include <QHash>
#include <chrono>
#include <thread>
#include <vector>

namespace varkonda {

namespace {

const QString CIMKE = QStringLiteral("Citromail");

const QString ELUTASITVA = QStringLiteral(
    "A Gmail elutasította a belépést.\n\nEllenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó "
    "kell!). Az app-jelszóhoz kapcsold be a kétlépcsős azonosítást.");
const QString NEM_CSATLAKOZOTT = QStringLiteral("Nem sikerült csatlakozni a Gmailhez:\n");
const QString KESOBB = QStringLiteral(
    "\n\nPróbáld újra később, akár holnap: az újabb átmásolás kihagyja a már átmásolt leveleket.");

// Gmail ends a run that goes past its limits in one of these ways.
bool korlat_kod(const QString& szoveg)
{
    const QString s = szoveg.trimmed().toUpper();
    return s.startsWith(QLatin1String("[OVERQUOTA")) || s.startsWith(QLatin1String("[ALERT]")) ||
           s.startsWith(QLatin1String("[LIMIT]"));
}

// What the server said, for the user: its text, or its bare status when it gave none.
QString valasz_szoveg(const ImapValasz& v)
{
    return v.szoveg.isEmpty() ? QString::fromLatin1(v.allapot) : v.szoveg;
}

// A refusal of the label's name itself, as against a failure of the server: no response code
// ("NO Invalid label name") or [CANNOT].
bool nevet_utasit_el(const QString& szoveg)
{
    const QString s = szoveg.trimmed().toUpper();
    return !s.startsWith(u'[') || s.startsWith(QLatin1String("[CANNOT]"));
}

// The run cannot go on at the Gmail side; what() is the text for the user, without counts.
class GmailLeallt : public std::runtime_error {
public:
    enum class Fajta { Korlat, Kapcsolat, Sorozat };
    GmailLeallt(Fajta f, const QString& reszlet) : std::runtime_error(reszlet.toStdString()), f(f) {}
    Fajta fajta() const { return f; }

private:
    Fajta f;
};

// The address or the password as the bytes of LOGIN; no value and the reason when it cannot go.
std::optional<QByteArray> ascii(const QString& s, const QString& mi, QString& miert)
{
    for (QChar c : s) {
        if (c.unicode() > 0x7f) {
            miert = mi + QStringLiteral(" ékezetes vagy más, nem ASCII karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            miert = mi + QStringLiteral(" sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
    }
    return s.toLatin1();
}

// A label name on the wire: modified UTF-7, then an IMAP string. A name with a line break
// or NUL is refused here, before the encoding would hide it.
QByteArray cimke_sztring(const QString& nev)
{
    if (nev.contains(u'\r') || nev.contains(u'\n') || nev.contains(QChar(0)))
        throw std::invalid_argument(
            QStringLiteral("A(z) „%1” címkenév sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.")
                .arg(nev)
                .toStdString());
    return imap_sztring(mutf7_kodol(nev));
}

// The Gmail side of the import: the connection, the labels and what they hold, the uploads.
class Gmail : public LevelCel {
public:
    Gmail(const GmailBeallitas& g, const QString& cim, const QString& jelszo, UzenetSor& q, const Esemeny& leallit)
        : g(g), cim(cim), jelszo(jelszo), q(q), leallit(leallit)
    {
    }

    // Connection, greeting, CAPABILITY and LOGIN. No value on success, else the text for "hiba".
    std::optional<QString> belep()
    {
        imap = std::make_unique<ImapKapcsolat>(g.host, g.port, g.ca_fajl, g.idokorlat_ms);
        if (megszakithato)
            megszakithatova(); // the new connection hears the abort as the old one did
        try {
            imap->kapcsolodj();
        } catch (const ImapHiba& e) {
            return NEM_CSATLAKOZOTT + QString::fromUtf8(e.what());
        }
        try {
            if (!imap->udvozles().ok())
                return bont(ELUTASITVA);
            const ImapValasz cap = imap->parancs("CAPABILITY");
            const QByteArrayList k = kepessegek(imap->nem_cimkezett(), cap);
            if (!k.contains("IMAP4REV1") && !k.contains("IMAP4"))
                return bont(ELUTASITVA);
            for (const QByteArray& c : k)
                if (c.startsWith("APPENDLIMIT="))
                    appendlimit = c.mid(12).toLongLong();

            QString miert;
            QString szokoz_nelkul = jelszo;
            // Google shows the app password in groups of four; the spaces are no part of it.
            szokoz_nelkul.remove(u' ');
            const auto c = ascii(cim, QStringLiteral("A Gmail-cím"), miert);
            const auto j = c ? ascii(szokoz_nelkul, QStringLiteral("Az app-jelszó"), miert) : std::nullopt;
            if (!c || !j)
                return bont(NEM_CSATLAKOZOTT + miert);
            const ImapValasz login = imap->parancs("LOGIN " + imap_sztring(*c) + ' ' + imap_idezett(*j));
            if (!login.ok())
                return bont(ELUTASITVA);
            // The capabilities may change once signed in.
            for (const QByteArray& c2 : kepessegek(imap->nem_cimkezett(), login))
                if (c2.startsWith("APPENDLIMIT="))
                    appendlimit = c2.mid(12).toLongLong();
        } catch (const ImapHiba& e) {
            // The server hanging up on us is a refusal; a time-out or a broken line is not.
            imap->bont();
            if (e.szerver_zarta())
                return ELUTASITVA;
            return NEM_CSATLAKOZOTT + QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }

    // LOGOUT as far as it goes: it never replaces the text a run ends with.
    void kijelentkezik() noexcept
    {
        try {
            q.zaro_lepes(QStringLiteral("Kijelentkezés a Gmailből, aztán a program kilép."));
            if (imap && imap->el())
                imap->kijelentkezes();
        } catch (...) {
        }
        if (imap)
            imap->bont();
    }

    // Every folder's label: created, or found, and read. A folder whose label name the server
    // refuses goes to the top label, and the log says so; a label that failed for another
    // reason makes its folder's uploads fail, so that they are counted and named.
    void elokeszit(const std::vector<ForrasMappa>& mappak)
    {
        cel_cimke.assign(mappak.size(), QString());
        cimke_hiba.assign(mappak.size(), QString());
        halozaton([&] {
            try {
                imap->parancs("CREATE " + cimke_sztring(CIMKE));
            } catch (const std::invalid_argument&) {
            }
        });
        for (std::size_t i = 0; i < mappak.size(); ++i) {
            if (leallit.is_set())
                throw Megszakitva();
            const QString nev = CIMKE + u'/' + mappak[i].nev;
            QString miert;
            bool nev_elutasitva = true;
            const bool megvan = halozaton([&] {
                QByteArray sz;
                try {
                    sz = cimke_sztring(nev);
                } catch (const std::invalid_argument& e) {
                    miert = QString::fromUtf8(e.what());
                    return false;
                }
                const ImapValasz l = imap->parancs("CREATE " + sz);
                const QString valasz = valasz_szoveg(l);
                if (!l.ok() && (korlat_kod(l.szoveg) || imap->bucsuzott()))
                    throw GmailLeallt(GmailLeallt::Fajta::Korlat, valasz);
                // An existing label answers NO too; whether it can be opened tells them apart.
                std::optional<CimkeTartalom> t = cimke_olvas(*imap, sz);
                if (!t) {
                    miert = valasz;
                    nev_elutasitva = !l.ok() && nevet_utasit_el(l.szoveg);
                    return false;
                }
                tartalom.insert(nev, std::move(*t));
                return true;
            });
            if (megvan) {
                cel_cimke[i] = nev;
                continue;
            }
            if (!nev_elutasitva) {
                cimke_hiba[i] = QStringLiteral("a(z) „%1” címke nem jött létre: %2").arg(nev, miert);
                q.tesz(Uzenet::status(QStringLiteral("A(z) „%1” mappa leveleit nem lehet átmásolni, mert a(z) „%2” "
                                                     "címkét nem sikerült létrehozni (%3).")
                                          .arg(mappak[i].nev, nev, miert)));
                continue;
            }
            cel_cimke[i] = CIMKE;
            q.tesz(Uzenet::status(QStringLiteral("A(z) „%1” mappa levelei a „%2” címke alá kerülnek, mert a Gmail "
                                                 "nem fogadta el a(z) „%3” címkenevet (%4).")
                                      .arg(mappak[i].nev, CIMKE, nev, miert)));
            if (!tartalom.contains(CIMKE))
                halozaton([&] {
                    if (auto t = cimke_olvas(*imap, cimke_sztring(CIMKE)))
                        tartalom.insert(CIMKE, std::move(*t));
                });
        }
    }

    bool osszevet(qsizetype mappa) const override
    {
        const auto it = tartalom.constFind(cel_cimke[std::size_t(mappa)]);
        return it != tartalom.constEnd() && it->maradt() > 0;
    }

    bool megvan(qsizetype mappa, const QByteArray& fejlec, const QByteArray* teljes, MeretBecsles meret) override
    {
        const auto it = tartalom.find(cel_cimke[std::size_t(mappa)]);
        if (it == tartalom.end())
            return false;
        std::optional<qint64> pontos;
        if (teljes)
            pontos = crlf(*teljes).size();
        return it->felhasznal(level_kulcs(fejlec), meret, pontos);
    }

    enum class Eredmeny { Ok, Hibas, TulNagy };

    // One message into its label. Throws GmailLeallt when the run cannot go on.
    Eredmeny feltolt(qsizetype mappa, const QByteArray& nyers, QString& hiba)
    {
        const std::optional<QByteArray> datum = belso_datum(nyers);
        const QByteArray uzenet = crlf(nyers);
        if (appendlimit > 0 && uzenet.size() > appendlimit) {
            hiba = QStringLiteral("%1 bájt, a Gmail legfeljebb %2 bájtot fogad").arg(uzenet.size()).arg(appendlimit);
            return Eredmeny::TulNagy;
        }
        const QString& cimke = cel_cimke[std::size_t(mappa)];
        if (cimke.isEmpty()) {
            hiba = cimke_hiba[std::size_t(mappa)];
            return sikertelen(hiba);
        }
        try {
            const QByteArray sz = cimke_sztring(cimke);
            // A dropped connection sends the same message once more on the new one.
            const ImapValasz v =
                halozaton([&] { return imap->append(sz, "(\\Seen)", datum.value_or(QByteArray()), uzenet); });
            if (v.ok()) {
                sorozat = 0;
                if (++sikeres_ota >= 20)
                    ujra_szabad = true;
                return Eredmeny::Ok;
            }
            hiba = valasz_szoveg(v);
            if (korlat_kod(v.szoveg) || imap->bucsuzott())
                throw GmailLeallt(GmailLeallt::Fajta::Korlat, hiba);
        } catch (const std::invalid_argument& e) {
            hiba = QString::fromUtf8(e.what());
        }
        return sikertelen(hiba);
    }

    qint64 hatar() const { return appendlimit; }
    // From now on an abort cuts a long upload short (before: the sign-in runs to its end).
    void megszakithatova()
    {
        megszakithato = true;
        imap->megszakito([this] { return leallit.is_set(); });
    }

private:
    std::optional<QString> bont(const QString& szoveg)
    {
        imap->bont();
        return szoveg;
    }

    // A refused upload; three in a row end the run.
    Eredmeny sikertelen(const QString& hiba)
    {
        if (++sorozat >= 3)
            throw GmailLeallt(GmailLeallt::Fajta::Sorozat, hiba);
        return Eredmeny::Hibas;
    }

    // The end of the run after a failure of the connection: a server that said goodbye is
    // telling us about its limits.
    GmailLeallt leallas(const ImapHiba& e) const
    {
        return GmailLeallt(imap->bucsuzott() ? GmailLeallt::Fajta::Korlat : GmailLeallt::Fajta::Kapcsolat,
                           QString::fromUtf8(e.what()));
    }

    // Runs f on the connection; a connection that is gone is opened again once, and f runs
    // again on the new one.
    template <class F>
    auto halozaton(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ImapHiba& e) {
            if (imap->bucsuzott() || !ujrakapcsolodik())
                throw leallas(e);
        }
        try {
            return f();
        } catch (const ImapHiba& e) {
            throw leallas(e);
        }
    }

    // A dropped connection: after a short pause, connect and sign in again. Once, and again
    // only after a good number of uploads went through: a server that keeps hanging up is
    // telling us to stop.
    bool ujrakapcsolodik()
    {
        if (!ujra_szabad)
            return false;
        ujra_szabad = false;
        sikeres_ota = 0;
        q.tesz(Uzenet::status(QStringLiteral("Megszakadt a kapcsolat a Gmaillel; újracsatlakozás...")));
        imap->bont();
        const auto vege = std::chrono::steady_clock::now() + std::chrono::milliseconds(g.ujra_szunet_ms);
        while (std::chrono::steady_clock::now() < vege) {
            if (leallit.is_set())
                throw Megszakitva();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (const auto h = belep()) {
            q.tesz(Uzenet::status(QStringLiteral("Az újracsatlakozás nem sikerült: ") + *h));
            return false;
        }
        return true;
    }

    const GmailBeallitas& g;
    QString cim, jelszo;
    UzenetSor& q;
    const Esemeny& leallit;
    std::unique_ptr<ImapKapcsolat> imap;
    qint64 appendlimit = 0;
    std::vector<QString> cel_cimke;         // per folder: the label its messages go to; empty: none
    std::vector<QString> cimke_hiba;        // per folder without a label: why
    QHash<QString, CimkeTartalom> tartalom; // per label: what it held before this run
    int sorozat = 0;                        // failed uploads in a row
    bool megszakithato = false;
    bool ujra_szabad = true;
    int sikeres_ota = 0;
};

} // namespace

void munka_gmail(CitromailKliens& kliens, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                 const Esemeny& leallit, const GmailBeallitas& gmail)
{
    q.tesz(Uzenet::status(QStringLiteral("Csatlakozás a Gmailhez...")));
    Gmail g(gmail, gmail_cim, app_jelszo, q, leallit);
    if (const auto hiba = g.belep()) {
        q.tesz(Uzenet::hiba(*hiba));
        return;
    }

    // One message fetched ahead while the one before it uploads.
    ForrasBeallitas fb = gmail.forras;
    LevelForras forras(kliens, q, leallit, fb);
    try {
        forras.terkepez(NevMod::Gmail);
    } catch (const Megszakitva&) {
        g.kijelentkezik();
        return;
    } catch (...) {
        g.kijelentkezik();
        throw;
    }
    if (forras.ossz() == 0) {
        g.kijelentkezik();
        q.tesz(Uzenet::hiba(URES_UZENET(kliens.beallitas().base)));
        return;
    }

    q.tesz(Uzenet::max(forras.ossz()));
    g.megszakithatova();
    qint64 atmasolt = 0, mar_ott = 0, sikertelen = 0, tul_nagy = 0;
    const auto gmailben = [&] { return QString::number(atmasolt + mar_ott); };
    try {
        g.elokeszit(forras.mappak());
        forras.indit(&g);
        forras.atvisz([&](Beerkezett& b) {
            if (b.fajta == Beerkezett::Fajta::MarOtt) {
                ++mar_ott;
                forras.jelent(forras.helyzet(b) + QStringLiteral(" (már a Gmailben volt)"));
                return;
            }
            QString hiba;
            const QByteArray nyers = std::move(b.nyers);
            switch (g.feltolt(b.mappa, nyers, hiba)) {
            case Gmail::Eredmeny::Ok:
                ++atmasolt;
                forras.jelent(forras.helyzet(b));
                break;
            case Gmail::Eredmeny::Hibas:
                forras.jelent(QStringLiteral("Feltöltési hiba: ") + hiba);
                q.tesz(Uzenet::status(QStringLiteral("Feltöltési hiba: %1: %2").arg(forras.hol(b), hiba)));
                ++sikertelen;
                break;
            case Gmail::Eredmeny::TulNagy:
                forras.jelent(QStringLiteral("Túl nagy a Gmailnek: ") + forras.hol(b));
                q.tesz(Uzenet::status(QStringLiteral("Túl nagy a Gmailnek: %1 (%2)").arg(forras.hol(b), hiba)));
                ++tul_nagy;
                break;
            }
        });
    } catch (const Megszakitva&) {
        forras.megall();
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva. Eddig %1 levél van a Gmailben.").arg(gmailben())));
        g.kijelentkezik();
        return;
    } catch (const GmailLeallt& e) {
        forras.megall();
        g.kijelentkezik();
        QString t;
        switch (e.fajta()) {
        case GmailLeallt::Fajta::Korlat:
            t = QStringLiteral("A Gmail most nem fogad több levelet (valószínűleg elfogyott a napi feltöltési keret). "
                               "Az átmásolás megállt; eddig %1 levél van a Gmailben.");
            break;
        case GmailLeallt::Fajta::Kapcsolat:
            t = QStringLiteral("A Gmail bontotta a kapcsolatot, és újra sem engedett be (valószínűleg elfogyott a "
                               "napi feltöltési keret). Az átmásolás megállt; eddig %1 levél van a Gmailben.");
            break;
        case GmailLeallt::Fajta::Sorozat:
            t = QStringLiteral("A Gmail egymás után 3 levelet nem fogadott el, ezért az átmásolás megállt; eddig %1 "
                               "levél van a Gmailben.");
            break;
        }
        t = t.arg(gmailben()) + QStringLiteral("\n\nA Gmail válasza: ") + QString::fromUtf8(e.what()) + KESOBB;
        q.tesz(Uzenet::hiba(t));
        return;
    } catch (const MunkamenetLejart&) {
        forras.megall();
        g.kijelentkezik();
        q.tesz(Uzenet::hiba(QStringLiteral("A citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült, "
                                           "ezért az átmásolás megállt; eddig %1 levél van a Gmailben.\n\nLépj "
                                           "vissza, jelentkezz be újra, és indítsd újra az átmásolást: az a már "
                                           "átmásolt leveleket kihagyja.")
                                .arg(gmailben())));
        return;
    } catch (const WebmailHalott& h) {
        forras.megall();
        g.kijelentkezik();
        const QString ok = h.sorozat() == 0
                               ? QStringLiteral("A citromail egy perce nem válaszol")
                               : QStringLiteral("A citromail nem válaszol: %1 levél egymás után nem jött le")
                                     .arg(h.sorozat());
        q.tesz(Uzenet::hiba(ok + QStringLiteral(", ezért az átmásolás megállt; eddig %1 levél van a Gmailben.\n\n"
                                                "Ellenőrizd az internetkapcsolatot, és indítsd újra az átmásolást: "
                                                "az a már átmásolt leveleket kihagyja.")
                                     .arg(gmailben())));
        return;
    } catch (...) {
        forras.megall();
        g.kijelentkezik();
        throw;
    }

    g.kijelentkezik();

    // Gmail's IMAP carries no contacts: the address book is handed to the final screen, which
    // offers to save it as a file for Google Contacts' import.
    Nevjegyek nevjegyek;
    try {
        nevjegyek = forras.nevjegyek();
    } catch (const Megszakitva&) {
        q.tesz(Uzenet::status(
            QStringLiteral("Megszakítva. Az átmásolás kész (%1 levél van a Gmailben), a névjegyek letöltése elmaradt.")
                .arg(gmailben())));
        return;
    }
    if (nevjegyek.db > 0)
        q.tesz(Uzenet::nevjegyek(nevjegyek.db, nevjegyek.vcf));

    QString szoveg =
        QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá").arg(QString::number(atmasolt));
    if (mar_ott > 0)
        szoveg += QStringLiteral(", %1 levél már ott volt").arg(mar_ott);
    szoveg += u'.';
    szoveg += forras.kihagyott_szoveg();
    if (sikertelen + forras.hibas() > 0)
        szoveg += QStringLiteral("\n\n%1 levelet nem sikerült átmásolni. A listájuk a naplóban található.")
                      .arg(QString::number(sikertelen + forras.hibas()));
    if (tul_nagy > 0)
        szoveg += QStringLiteral("\n\n%1 levél túl nagy a Gmailnek (legfeljebb %2 bájtot fogad); ezeket a ZIP-be "
                                 "mentéssel őrizheted meg. A listájuk a naplóban található.")
                      .arg(tul_nagy)
                      .arg(g.hatar());
    if (!nevjegyek.jo())
        szoveg += QStringLiteral("\n\nA névjegyeket nem sikerült letölteni: %1.").arg(nevjegyek.hiba);
    else if (nevjegyek.db > 0)
        szoveg += QStringLiteral("\n\n%1 névjegy letöltve: a „Névjegyek mentése…” gombbal mentheted el őket.")
                      .arg(nevjegyek.db);
    // A run that copied nothing is no success, however it got to its end.
    if (atmasolt + mar_ott == 0)
        szoveg = QStringLiteral("Egyetlen levelet sem sikerült átmásolni a Gmailbe.") +
                 szoveg.mid(szoveg.indexOf(u'\n'));
    q.tesz(atmasolt + mar_ott > 0 ? Uzenet::kesz(szoveg) : Uzenet::hiba(szoveg));
}

} // namespace varkonda
