#include "atvitel/imap_cel.h"

#include "atvitel/atvitel.h"
#include "level/belso_datum.h"
#include "level/fejlec.h"
#include "atvitel/futtato.h"
#include "atvitel/gmail_cimke.h"
#include "imap/imap_mappa.h"
#include "atvitel/zip_forras.h"
#include "alap/proba.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace varkonda {

namespace {

// What to do when the server has too many of the account's connections open already.
const QString SOK_KAPCSOLAT = QStringLiteral(
    "Egyszerre túl sok kapcsolat van nyitva a fiókodhoz: a telefonod vagy egy másik levelezőprogram is tart "
    "nyitva néhányat. Zárd be a többi levelezőprogramot, vagy várj néhány percet, aztán próbáld újra.");

// What the user reads about the target, in the words that fit it: Gmail has labels, any other
// server has folders.
struct Szovegek {
    QString alany, kis, benne, nek, vele, hozza; // "A Gmail", "a Gmail", "a Gmailben", "a Gmailnek", ...
    QString elutasitva;                          // the first line of a refused sign-in
    QString ellenorizd;                          // what to check when the server refused the credentials
    QString app_jelszo;                          // the server asks for an app password
    QString cim_mi, jelszo_mi;                   // what the LOGIN arguments are called
    QString mappat, mappa_nem_jott, mappaba_kerulnek, mappanevet;
    QString korlat_ok; // why a server stops taking messages
    QString kesobb;
    QString vegso; // "Kész! {n} levél átmásolva ...": the final text
    QString semmi; // the first line of a run that copied nothing
    QString bol;   // "a Gmailből"
};

const Szovegek& szovegek(CelProfil p)
{
    static const Szovegek gmail{
        QStringLiteral("A Gmail"),
        QStringLiteral("a Gmail"),
        QStringLiteral("a Gmailben"),
        QStringLiteral("a Gmailnek"),
        QStringLiteral("a Gmaillel"),
        QStringLiteral("a Gmailhez"),
        QStringLiteral("A Gmail elutasította a belépést."),
        QStringLiteral("Ellenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó kell!). Az app-jelszóhoz "
                       "kapcsold be a kétlépcsős azonosítást."),
        QStringLiteral("A Gmail app-jelszót kér: a sima Gmail-jelszóval nem lehet belépni. Kapcsold be a kétlépcsős "
                       "azonosítást, hozz létre egy app-jelszót (Google-fiók › Biztonság › Alkalmazásjelszavak), és "
                       "azt add meg."),
        QStringLiteral("A Gmail-cím"),
        QStringLiteral("Az app-jelszó"),
        QStringLiteral("címkét"),
        QStringLiteral("a(z) „%1” címke nem jött létre: %2"),
        QStringLiteral("a „%1” címke alá kerülnek"),
        QStringLiteral("címkenevet"),
        QStringLiteral("valószínűleg elfogyott a napi feltöltési keret"),
        QStringLiteral("\n\nPróbáld újra később, akár holnap: az újabb átmásolás kihagyja a már átmásolt leveleket."),
        QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá"),
        QStringLiteral("Egyetlen levelet sem sikerült átmásolni a Gmailbe."),
        QStringLiteral("a Gmailből"),
    };
    static const Szovegek masik{
        QStringLiteral("A levelező"),
        QStringLiteral("a levelező"),
        QStringLiteral("a levelezőben"),
        QStringLiteral("a levelezőnek"),
        QStringLiteral("a levelezővel"),
        QStringLiteral("a levelezőhöz"),
        QStringLiteral("A levelező elutasította a belépést."),
        QStringLiteral("Ellenőrizd a felhasználónevet és a jelszót. Ha a leveleződ kétlépcsős azonosítást használ, a "
                       "jelszó helyett egy alkalmazásjelszó kell (a levelező fiókbeállításaiban hozhatod létre)."),
        QStringLiteral("A levelező alkalmazásjelszót kér: a sima jelszóval nem lehet belépni. Hozz létre egy "
                       "alkalmazásjelszót a levelező fiókbeállításaiban, és azt add meg."),
        QStringLiteral("A felhasználónév"),
        QStringLiteral("A jelszó"),
        QStringLiteral("mappát"),
        QStringLiteral("a(z) „%1” mappa nem jött létre: %2"),
        QStringLiteral("a(z) „%1” mappába kerülnek"),
        QStringLiteral("mappanevet"),
        QStringLiteral("valószínűleg betelt a tárhely, vagy elérted a levelező feltöltési korlátját"),
        QStringLiteral("\n\nSzabadíts fel helyet a levelezőben, vagy próbáld újra később: az újabb átmásolás kihagyja "
                       "a már átmásolt leveleket."),
        QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá"),
        QStringLiteral("Egyetlen levelet sem sikerült átmásolni a levelezőbe."),
        QStringLiteral("a levelezőből"),
    };
    return p == CelProfil::Gmail ? gmail : masik;
}

QString csatlakozas_szoveg(const ImapCelBeallitas& c)
{
    return c.profil == CelProfil::Gmail ? QStringLiteral("Csatlakozás a Gmailhez...")
                                        : QStringLiteral("Csatlakozás a levelezőhöz (%1)...").arg(c.host);
}

// A server ends a run that goes past its limits in one of these ways.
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

// An APPEND refused because the connection has the mailbox selected read-only.
bool csak_olvashato(const QString& szoveg)
{
    const QString s = szoveg.toUpper();
    return s.contains(QLatin1String("READ-ONLY")) || s.contains(QLatin1String("READ ONLY")) ||
           s.contains(QLatin1String("READONLY"));
}

// A refusal of the folder's name itself, as against a failure of the server: no response code
// ("NO Invalid label name") or [CANNOT].
bool nevet_utasit_el(const QString& szoveg)
{
    const QString s = szoveg.trimmed().toUpper();
    return !s.startsWith(u'[') || s.startsWith(QLatin1String("[CANNOT]"));
}

// The run cannot go on at the target; what() is the text for the user, without counts.
class ImapLeallas : public std::runtime_error {
public:
    enum class Fajta { Korlat, Kapcsolat, Sorozat, Bejelentkezes, Szolgaltatas };
    ImapLeallas(Fajta f, const QString& reszlet) : std::runtime_error(reszlet.toStdString()), f(f) {}
    Fajta fajta() const { return f; }

private:
    Fajta f;
};

// The user name or the password as the bytes of LOGIN; no value and the reason when it cannot go.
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

void appendlimit(const QByteArrayList& kepessegek, qint64& hatar)
{
    for (const QByteArray& c : kepessegek)
        if (c.startsWith("APPENDLIMIT="))
            hatar = c.mid(12).toLongLong();
}

// The target side of the copy: the connection, the folders and what they hold, the uploads.
class ImapCel final : public Cel {
public:
    ImapCel(const ImapCelBeallitas& c, const QString& felh, const QString& jelszo, UzenetSor& q, const Esemeny& leallit)
        : c(c), sz(szovegek(c.profil)), felh(felh), jelszo(jelszo), q(q), leallit(leallit)
    {
    }

    bool gmail() const { return c.profil == CelProfil::Gmail; }
    QString nem_csatlakozott() const { return QStringLiteral("Nem sikerült csatlakozni %1:\n").arg(sz.hozza); }

    // Connection, greeting, CAPABILITY and LOGIN. No value on success, else the text for "hiba".
    // An abort is heard in every wait from the first byte on (Megszakitva).
    std::optional<QString> belep() { return belep(imap, false); }

    // The main connection made again: a sign-in with a token takes a fresh one.
    std::optional<QString> friss_belep()
    {
        struct Friss {
            bool& b;
            explicit Friss(bool& b) : b(b) { b = true; }
            ~Friss() { b = false; }
        } f(friss_token);
        return belep();
    }

    // The same into k: the main connection, or (tovabbi) one more beside it for the uploads,
    // which must speak as the main one does.
    std::optional<QString> belep(std::unique_ptr<ImapKapcsolat>& k, bool tovabbi)
    {
        bool utf8 = false;
        k = std::make_unique<ImapKapcsolat>(c.host, c.port, c.ca_fajl, c.idokorlat_ms, c.tls);
        valasztott.remove(k.get());
        k->megszakito([this] { return leallit.is_set(); });
        try {
            k->kapcsolodj();
        } catch (const ImapHiba& e) {
            return nem_csatlakozott() + QString::fromUtf8(e.what());
        }
        try {
            if (const ImapValasz u = k->udvozles(); !u.ok())
                return bont(*k, elutasitva(u));
            const ImapValasz cap = k->parancs("CAPABILITY");
            kepessegek = varkonda::kepessegek(k->nem_cimkezett(), cap);
            if (!kepessegek.contains("IMAP4REV1") && !kepessegek.contains("IMAP4"))
                return bont(*k, elutasitva());
            appendlimit(kepessegek, hatar_);

            if (const auto h = c.token ? token_belepes(*k) : jelszo_belepes(*k))
                return bont(*k, *h);
            // The capabilities may change once signed in.
            const QByteArrayList utana = varkonda::kepessegek(k->nem_cimkezett(), belepve);
            appendlimit(utana, hatar_);
            // Literals without a continuation request as far as the server allows: several
            // uploads in flight without a round trip each.
            k->literal(literal_mod(utana.isEmpty() ? kepessegek : utana));
            if (!gmail()) {
                if (!utana.isEmpty())
                    kepessegek = utana;
                else if (const ImapValasz v = k->parancs("CAPABILITY"); v.ok())
                    kepessegek = varkonda::kepessegek(k->nem_cimkezett(), v);
                appendlimit(kepessegek, hatar_);
                k->literal(literal_mod(kepessegek));
                // Names in UTF-8 where the server takes them: nothing to encode, nothing lost.
                if (kepessegek.contains("UTF8=ACCEPT") && k->parancs("ENABLE UTF8=ACCEPT").ok() &&
                    std::any_of(k->nem_cimkezett().begin(), k->nem_cimkezett().end(),
                                [](const QByteArray& l) { return l.toUpper().contains("UTF8=ACCEPT"); })) {
                    k->utf8_engedve(true);
                    utf8 = true;
                }
            }
        } catch (const ImapHiba& e) {
            // The server hanging up on us is a refusal; a time-out or a broken line is not.
            k->bont();
            if (e.szerver_zarta())
                return elutasitva();
            return nem_csatlakozott() + QString::fromUtf8(e.what());
        }
        if (!tovabbi) {
            if (utf8)
                hier.utf8 = true;
        } else if (utf8 != hier.utf8) {
            // Folder names are encoded for the main connection's way.
            k->bont();
            return QStringLiteral("a mappanevek kódolása eltér");
        }
        return std::nullopt;
    }

    // LOGIN with the password.
    std::optional<QString> jelszo_belepes(ImapKapcsolat& k)
    {
        QString miert;
        QString j = jelszo;
        // Google shows the app password in groups of four; the spaces are no part of it.
        // Any other password is sent as it was typed.
        if (gmail())
            j.remove(u' ');
        const auto cb = ascii(felh, sz.cim_mi, miert);
        const auto jb = cb ? ascii(j, sz.jelszo_mi, miert) : std::nullopt;
        if (!cb || !jb)
            return nem_csatlakozott() + miert;
        belepve = k.parancs("LOGIN " + imap_sztring(*cb) + ' ' + imap_idezett(*jb));
        if (!belepve.ok())
            return elutasitva(belepve);
        return std::nullopt;
    }

    // A refused sign-in in the server's own words, and for the refusals known by their words
    // what to do: a wrong password, too many connections and a password that can never work
    // call for different things. Without words, what to check.
    QString elutasitva(const ImapValasz& v = {}) const
    {
        const QString szavai = v.szoveg.trimmed();
        if (szavai.isEmpty())
            return sz.elutasitva + QStringLiteral("\n\n") + sz.ellenorizd;
        return sz.elutasitva + QStringLiteral("\n\n%1 válasza: %2\n\n").arg(sz.alany, szavai) + mit_tegyen(szavai);
    }

    static bool sok_kapcsolat(const QString& szavai)
    {
        const QString s = szavai.toUpper();
        return s.contains(QLatin1String("TOO MANY SIMULTANEOUS CONNECTIONS")) ||
               s.contains(QLatin1String("TOO MANY CONNECTIONS"));
    }

    QString mit_tegyen(const QString& szavai) const
    {
        const QString s = szavai.toUpper();
        if (sok_kapcsolat(szavai))
            return SOK_KAPCSOLAT;
        if (s.contains(QLatin1String("APPLICATION-SPECIFIC PASSWORD")))
            return sz.app_jelszo;
        if (s.contains(QLatin1String("BASIC AUTHENTICATION IS DISABLED")))
            return microsoft_szolgaltato().elerheto()
                       ? QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                                        "belépést. Lépj vissza, és válaszd a „Bejelentkezés Microsoft-fiókkal” "
                                        "lehetőséget.")
                       : QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                                        "belépést, a program ezen változata pedig nem kínál Microsoft-fiókos "
                                        "bejelentkezést. A leveleket ZIP-be mentheted.");
        return sz.ellenorizd;
    }

    // The sign-in with a token: OAUTHBEARER where the server offers it, else XOAUTH2. A fresh
    // token after a drop; a refresh token the provider no longer takes ends the run.
    std::optional<QString> token_belepes(ImapKapcsolat& k)
    {
        const bool bearer = kepessegek.contains("AUTH=OAUTHBEARER");
        if (!bearer && !kepessegek.contains("AUTH=XOAUTH2"))
            return nem_csatlakozott() +
                   QStringLiteral("a kiszolgáló nem fogadja a %1-fiókkal való bejelentkezést (csak jelszóval "
                                  "lehet belépni).")
                       .arg(c.token->szolgaltato().nev);
        const QString& fiok = c.token->fiok();
        token_hiba = false;
        ImapValasz v;
        // A token refused while it should still be good (withdrawn at the provider, or its
        // life shorter there than announced) gets one more go with a fresh one: the provider
        // then says whether a new sign-in is needed.
        for (bool friss = friss_token;; friss = true) {
            QByteArray token;
            try {
                token = c.token->hozzaferes(friss, [this] { return leallit.is_set(); });
            } catch (const OAuthUjraKell& e) {
                ujra_kell = true;
                ujra_kell_szoveg = QString::fromUtf8(e.what());
                return ujra_kell_szoveg;
            } catch (const OAuthHiba& e) {
                // The sign-in service, not the mailbox: no word of the mailbox's limits.
                token_hiba = true;
                token_hiba_szoveg = QString::fromUtf8(e.what());
                return nem_csatlakozott() + token_hiba_szoveg;
            }
            v = bearer ? k.hitelesit("OAUTHBEARER", oauthbearer_valasz(fiok, token), kepessegek.contains("SASL-IR"),
                                     "\x01")
                       : k.hitelesit("XOAUTH2", xoauth2_valasz(fiok, token), kepessegek.contains("SASL-IR"), {});
            token.fill('\0');
            if (v.ok()) {
                belepve = v;
                return std::nullopt;
            }
            // Too many connections is no fault of the token: a fresh one would not help.
            if (sok_kapcsolat(v.szoveg))
                return elutasitva(v);
            if (friss || !k.el())
                break;
        }
        // What the server says of a refused token: its status (JSON) and its own text.
        const QJsonObject o = QJsonDocument::fromJson(k.sasl_hiba()).object();
        QString ok = valasz_szoveg(v);
        if (const QString st = o.value(QLatin1String("status")).toString(); !st.isEmpty())
            ok += QStringLiteral(", ") + st;
        return QStringLiteral("%1 nem fogadta el a %2-fiókkal való bejelentkezést (%3).\n\nJelentkezz be újra a "
                              "%2-fiókkal, és ügyelj rá, hogy ugyanazzal a fiókkal lépj be, amelynek a címét megadtad "
                              "(%4).")
            .arg(sz.alany, c.token->szolgaltato().nev, ok, fiok);
    }

    ~ImapCel() override { kijelentkezik(); }

    // LOGOUT as far as it goes: it never replaces the text a run ends with.
    void kijelentkezik() noexcept
    {
        if (kijelentkezett)
            return;
        kijelentkezett = true;
        try {
            q.zaro_lepes(QStringLiteral("Kijelentkezés %1, aztán a program kilép.").arg(sz.bol));
            for (auto& k : tobbi) {
                try {
                    if (k->el())
                        k->kijelentkezes();
                } catch (...) {
                }
                k->bont();
            }
            if (imap && imap->el())
                imap->kijelentkezes();
        } catch (...) {
        }
        if (imap)
            imap->bont();
    }

    // Every folder's place at the target: created, or found, and read. A folder whose name the
    // server refuses goes to the top folder, and the log says so; a folder that failed for
    // another reason is left out, its messages named one by one, never fetched.
    void elokeszit(const std::vector<ForrasMappa>& mappak) override
    {
        leallasnal([&] {
            eleszt();
            mappakat_keszit(mappak);
        });
    }

    void mappakat_keszit(const std::vector<ForrasMappa>& mappak)
    {
        if (!gmail())
            halozaton([&] { hierarchia(); });
        QStringList nevek;
        for (const ForrasMappa& m : mappak)
            nevek << m.nev;
        const QStringList cel = cel_nevek(nevek, gmail(), hier.elvalaszto);
        felso = hier.felso();
        cel_mappa.assign(mappak.size(), QString());
        mappa_hiba.assign(mappak.size(), QString());

        // Every folder is made and opened in one go, one round trip for them all, as a distant
        // server would otherwise cost several round trips a folder: CREATE (an existing folder
        // answers NO too) and EXAMINE, whose answer tells whether the folder is there and how
        // many messages it holds; then the subscriptions of those that are.
        struct Allapot {
            QString nev;
            QByteArray s; // empty: the name cannot be sent
            QString miert;
            bool van = false;
            bool nev_elutasitva = true;
            qint64 db = 0;
        };
        std::vector<Allapot> all(mappak.size());
        halozaton([&] {
            QByteArrayList sorok;
            std::optional<QByteArray> felso_s;
            try {
                felso_s = mappa_sztring(felso, hier.utf8);
                sorok << "CREATE " + *felso_s;
            } catch (const std::invalid_argument&) {
            }
            for (std::size_t i = 0; i < mappak.size(); ++i) {
                Allapot& a = all[i];
                a = Allapot{};
                a.nev = hier.alatta(cel[qsizetype(i)]);
                try {
                    a.s = mappa_sztring(a.nev, hier.utf8);
                    sorok << "CREATE " + a.s << "EXAMINE " + a.s;
                } catch (const std::invalid_argument& e) {
                    a.miert = QString::fromUtf8(e.what());
                    a.nev_elutasitva = false;
                }
            }
            if (leallit.is_set())
                throw Megszakitva();
            const auto v = imap->parancsok(sorok);
            std::size_t k = felso_s ? 1 : 0;
            QByteArrayList feliratkozas;
            if (felso_s && !gmail())
                feliratkozas << "SUBSCRIBE " + *felso_s;
            static const QRegularExpression letezik(QStringLiteral("^([0-9]+) EXISTS"),
                                                    QRegularExpression::CaseInsensitiveOption);
            for (Allapot& a : all) {
                if (a.s.isEmpty())
                    continue;
                const ImapValasz& l = v[k].valasz;
                const ImapKapcsolat::Kotegben& ex = v[k + 1];
                k += 2;
                // A failed EXAMINE leaves nothing selected.
                if (ex.valasz.ok())
                    valasztott.insert(imap.get(), a.s);
                else
                    valasztott.remove(imap.get());
                const QString valasz = valasz_szoveg(l);
                if (!l.ok() && (korlat_kod(l.szoveg) || korlat_bucsu()))
                    throw ImapLeallas(ImapLeallas::Fajta::Korlat, valasz);
                if (!ex.valasz.ok()) {
                    a.miert = valasz;
                    a.nev_elutasitva = !l.ok() && nevet_utasit_el(l.szoveg);
                    continue;
                }
                a.van = true;
                for (const QByteArray& u : ex.nem_cimkezett)
                    if (const auto m = letezik.match(QString::fromLatin1(u)); m.hasMatch())
                        a.db = m.captured(1).toLongLong();
                if (!gmail())
                    feliratkozas << "SUBSCRIBE " + a.s;
            }
            // Mail programs show only the folders a user subscribed to. A refused subscription
            // changes nothing else. The folder EXAMINEd last is left in the same round trip
            // (kivalasztast_elhagy).
            const bool elhagy = !feliratkozas.isEmpty() && valasztott.contains(imap.get());
            if (elhagy)
                feliratkozas << elhagyo_parancs();
            if (!feliratkozas.isEmpty()) {
                const auto fv = imap->parancsok(feliratkozas);
                if (elhagy && fv.back().valasz.ok())
                    valasztott.remove(imap.get());
            }
        });
        for (std::size_t i = 0; i < mappak.size(); ++i) {
            if (leallit.is_set())
                throw Megszakitva();
            Allapot& a = all[i];
            const QString& nev = a.nev;
            if (a.van && !tartalom.contains(nev)) {
                // What a folder holds is read only where it holds anything.
                std::optional<CimkeTartalom> t = a.db > 0 ? halozaton([&] { return olvas(a.s); }) : CimkeTartalom{};
                if (t) {
                    db.insert(nev, t->osszes());
                    tartalom.insert(nev, std::move(*t));
                } else {
                    a.van = false;
                    a.nev_elutasitva = false;
                    a.miert = QStringLiteral("nem nyitható meg");
                }
            }
            if (a.van) {
                cel_mappa[i] = nev;
                continue;
            }
            const QString& miert = a.miert;
            if (!a.nev_elutasitva) {
                mappa_hiba[i] = sz.mappa_nem_jott.arg(nev, miert);
                q.tesz(Uzenet::status(QStringLiteral("A(z) „%1” mappa leveleit nem lehet átmásolni, mert a(z) „%2” %3 "
                                                     "nem sikerült létrehozni (%4).")
                                          .arg(mappak[i].nev, nev, sz.mappat, miert)));
                continue;
            }
            cel_mappa[i] = felso;
            q.tesz(Uzenet::status(
                QStringLiteral("A(z) „%1” mappa levelei %2, mert %3 nem fogadta el a(z) „%4” %5 (%6).")
                    .arg(mappak[i].nev, sz.mappaba_kerulnek.arg(felso), sz.kis, nev, sz.mappanevet, miert)));
            if (!tartalom.contains(felso))
                halozaton([&] {
                    if (auto t = olvas(mappa_sztring(felso, hier.utf8))) {
                        db.insert(felso, t->osszes());
                        tartalom.insert(felso, std::move(*t));
                    }
                });
        }
    }

    bool osszevet(qsizetype mappa) const override
    {
        const auto it = tartalom.constFind(cel_mappa[std::size_t(mappa)]);
        return it != tartalom.constEnd() && it->maradt() > 0;
    }

    bool kihagy(qsizetype mappa) const override { return cel_mappa[std::size_t(mappa)].isEmpty(); }
    const QString& miert_nem(qsizetype mappa) const { return mappa_hiba[std::size_t(mappa)]; }

    bool megvan(qsizetype mappa, const QByteArray& fejlec, const QByteArray* teljes, MeretBecsles meret) override
    {
        const auto it = tartalom.find(cel_mappa[std::size_t(mappa)]);
        if (it == tartalom.end())
            return false;
        std::optional<qint64> pontos;
        if (teljes)
            pontos = crlf(*teljes).size();
        return it->felhasznal(level_kulcs(fejlec), meret, pontos);
    }

    // --- as the target of the transfer ---

    NevMod nev_mod() const override { return NevMod::Gmail; } // any IMAP server may compare names without case

    void atvesz(Beerkezett& b, AtvitelForras& forras) override
    {
        fo = &forras;
        Fuggo f;
        f.nyers_nelkul(b);
        switch (b.fajta) {
        case Beerkezett::Fajta::MarOtt:
            f.eredmeny = Eredmeny::MarOtt;
            break;
        case Beerkezett::Fajta::Kihagyott:
            f.eredmeny = Eredmeny::Kihagyott;
            break;
        default:
            elokeszit_level(f, std::move(b.nyers));
            break;
        }
        leallasnal([&] {
            const bool megy = !f.eredmeny;
            if (megy)
                helyet_csinal(f.uzenet.size());
            // What one upload costs alone is measured once uploads went side by side: the
            // answers in flight are waited for, this one goes alone, and its answer is waited for.
            const bool proba = megy && !egy_sav && egyedul_db == 0 && egyutt_db >= 4 && sav_db() > 1 &&
                               imap->folytatasra_kell(f.uzenet.size());
            if (proba)
                while (uton_db() > 0) {
                    elsore_var();
                    kiad();
                }
            ablak.push_back(std::move(f));
            if (megy)
                kuld(ablak.back());
            if (proba && ablak.back().uton)
                elsore_var();
            begyujt();
            kiad();
            // Reports wait behind an answer still on its way; not without bound.
            while (ablak.size() >= ABLAK_MAX) {
                elsore_var();
                kiad();
            }
        });
    }

    // Before the source reports a message of its own (one it could not fetch), every message
    // handed on earlier is reported, so that the reports keep the processing order.
    void kiurit() override
    {
        leallasnal([&] {
            while (!ablak.empty()) {
                if (!ablak.front().eredmeny)
                    elsore_var();
                kiad();
            }
        });
    }

    // The connection is not kept while the address book comes from the webmail.
    // The answers of the last uploads come in first.
    std::optional<Uzenet> levelek_utan(const AtvitelForras&) override
    {
        try {
            kiurit();
        } catch (const CelLeallt& e) {
            return Uzenet::hiba(QString::fromUtf8(e.what()));
        } catch (const Megszakitva&) {
            return Uzenet::status(QStringLiteral("Megszakítva. ") + lezar(false));
        }
        visszaolvas();
        kijelentkezik();
        return std::nullopt;
    }

    // IMAP carries no contacts: the address book is handed to the final screen, which offers
    // to save it as a file for the new mailbox's address book.
    void nevjegyek(const Nevjegyek& n) override
    {
        if (n.db > 0)
            q.tesz(Uzenet::nevjegyek(n.db, n.vcf));
    }

    QString lezar(bool) override
    {
        ablakot_zar();
        kijelentkezik();
        return QStringLiteral("Eddig %1 levél van %2.").arg(ott(), sz.benne);
    }

    QString megszakitva_nevjegyeknel() override
    {
        return QStringLiteral("Megszakítva. Az átmásolás kész (%1 levél van %2), a névjegyek letöltése elmaradt.")
            .arg(ott(), sz.benne);
    }

    QString megallt() override
    {
        ablakot_zar();
        kijelentkezik();
        return QStringLiteral("az átmásolás megállt; ") + ott_van() + u'.';
    }

    QString ujrainditas() const override
    {
        return QStringLiteral("indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja.");
    }

    Uzenet vegso(const AtvitelForras& forras, const Nevjegyek& n) override
    {
        QString szoveg = sz.vegso.arg(QString::number(atmasolt));
        if (mar_ott > 0)
            szoveg += QStringLiteral(", %1 levél már ott volt").arg(mar_ott);
        szoveg += u'.';
        szoveg += forras.kihagyott_szoveg();
        if (sikertelen + forras.hibas() > 0)
            szoveg += QStringLiteral("\n\n%1 levelet nem sikerült átmásolni. A listájuk a naplóban található.")
                          .arg(QString::number(sikertelen + forras.hibas()));
        if (tul_nagy > 0)
            szoveg += QStringLiteral("\n\n%1 levél túl nagy %2 (legfeljebb %3 bájtot fogad); ezeket a ZIP-be "
                                     "mentéssel őrizheted meg. A listájuk a naplóban található.")
                          .arg(tul_nagy)
                          .arg(sz.nek)
                          .arg(hatar_);
        if (!nem_orzi.isEmpty())
            szoveg += QStringLiteral("\n\n") + nem_orzi;
        if (!n.jo())
            szoveg += QStringLiteral("\n\nA névjegyeket nem sikerült letölteni: %1.").arg(n.hiba);
        else if (n.db > 0)
            szoveg +=
                QStringLiteral("\n\n%1 névjegy letöltve: a „Névjegyek mentése…” gombbal mentheted el őket.").arg(n.db);
        // A run that copied nothing is no success, however it got to its end.
        if (atmasolt + mar_ott == 0)
            return Uzenet::hiba(sz.semmi + szoveg.mid(szoveg.indexOf(u'\n')));
        // Messages that are not there, too big ones included, or no address book: no success.
        const qint64 hianyzik = sikertelen + forras.hibas() + tul_nagy;
        if (hianyzik > 0 || !n.jo())
            return Uzenet::hianyos(
                hianyzik, (hianyzik > 0 ? QStringLiteral("Az átmásolás nem teljes: %1 levél hiányzik %2.")
                                              .arg(QString::number(hianyzik), sz.bol)
                                        : QStringLiteral("Az átmásolás nem teljes: a névjegyek nem jöttek le.")) +
                              QStringLiteral("\n\n") + szoveg.mid(szoveg.indexOf(u' ') + 1));
        return Uzenet::kesz(szoveg);
    }

    // A failed sign-in leaves nothing to log out of.
    void nem_kell_kijelentkezni() { kijelentkezett = true; }

private:
    QString ott() const { return QString::number(atmasolt + mar_ott); }
    QString ott_van() const { return QStringLiteral("eddig %1 levél van %2").arg(ott(), sz.benne); }

    // Runs f; when the run cannot go on at the target, logs out and throws the text for the user.
    template <class F> auto leallasnal(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ImapLeallas& e) {
            ablakot_zar();
            kijelentkezik();
            QString t;
            switch (e.fajta()) {
            case ImapLeallas::Fajta::Korlat:
                t = QStringLiteral("%1 most nem fogad több levelet (%2). Az átmásolás megállt; ")
                        .arg(sz.alany, sz.korlat_ok);
                break;
            case ImapLeallas::Fajta::Kapcsolat:
                t = QStringLiteral("%1 bontotta a kapcsolatot, és újra sem engedett be (%2). Az átmásolás megállt; ")
                        .arg(sz.alany, sz.korlat_ok);
                break;
            case ImapLeallas::Fajta::Sorozat:
                t = QStringLiteral("%1 egymás után 3 levelet nem fogadott el, ezért az átmásolás megállt; ")
                        .arg(sz.alany);
                break;
            case ImapLeallas::Fajta::Szolgaltatas:
                throw CelLeallt(QStringLiteral("Az átmásolás megállt, mert a %1 bejelentkezési szolgáltatása nem adott "
                                               "új belépést; ")
                                    .arg(c.token ? c.token->szolgaltato().nev : QString()) +
                                ott_van() + QStringLiteral(".\n\n") + QString::fromUtf8(e.what()) +
                                QStringLiteral("\n\nAz újabb átmásolás kihagyja a már átmásolt leveleket."));
            case ImapLeallas::Fajta::Bejelentkezes:
                throw CelLeallt(
                    QStringLiteral("Az átmásolás megállt; ") + ott_van() + QStringLiteral(".\n\n") +
                    QString::fromUtf8(e.what()) +
                    QStringLiteral(" Aztán indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja."));
            }
            throw CelLeallt(t + ott_van() + QStringLiteral(".\n\n%1 válasza: ").arg(sz.alany) +
                            QString::fromUtf8(e.what()) + sz.kesobb);
        }
    }

    static std::optional<QString> bont(ImapKapcsolat& k, const QString& szoveg)
    {
        k.bont();
        return szoveg;
    }

    // The personal namespace and the delimiter: NAMESPACE where the server has it, else the
    // delimiter that LIST "" "" names, with no prefix.
    void hierarchia()
    {
        std::optional<std::pair<QString, QChar>> nevter;
        if (kepessegek.contains("NAMESPACE") && imap->parancs("NAMESPACE").ok())
            nevter = szemelyes_nevter(imap->nem_cimkezett());
        if (nevter) {
            hier.elotag = nevter->first;
            hier.elvalaszto = nevter->second;
            return;
        }
        if (imap->parancs("LIST \"\" \"\"").ok())
            if (const auto e = lista_elvalaszto(imap->nem_cimkezett()))
                hier.elvalaszto = *e;
    }

    // A goodbye that names a limit ([OVERQUOTA], [ALERT], [LIMIT]). Any other goodbye (a
    // server ending a connection that sat idle, one shutting down) is a dropped connection.
    bool korlat_bucsu() const
    {
        for (int i = 0; i < sav_db(); ++i)
            if (const ImapKapcsolat* k = sav_ha_van(i))
                if (const std::optional<QString> b = k->bucsu(); b && korlat_kod(*b))
                    return true;
        return false;
    }

    // The end of the run after a failure of the connection: a server that said goodbye with a
    // limit is telling us about its limits.
    ImapLeallas leallas(const ImapHiba& e) const
    {
        if (ujra_kell)
            return ImapLeallas(ImapLeallas::Fajta::Bejelentkezes, ujra_kell_szoveg);
        if (token_hiba)
            return ImapLeallas(ImapLeallas::Fajta::Szolgaltatas, token_hiba_szoveg);
        return ImapLeallas(korlat_bucsu() ? ImapLeallas::Fajta::Korlat : ImapLeallas::Fajta::Kapcsolat,
                           QString::fromUtf8(e.what()));
    }

    // Runs f on the connection; a connection that is gone is opened again once, and f runs
    // again on the new one.
    template <class F> auto halozaton(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ImapHiba& e) {
            if (korlat_bucsu() || !ujrakapcsolodik())
                throw leallas(e);
        }
        try {
            return f();
        } catch (const ImapHiba& e) {
            throw leallas(e);
        }
    }

    // The sign-in came before the mapping and the user's choice, which may have taken long: a
    // connection that sat idle is asked whether it still lives, and one that the server ended
    // meanwhile is replaced by a new sign-in. That is no drop: the reconnect after one stays.
    void eleszt()
    {
        if (imap->el() && imap->tetlen_ms() < c.tetlen_ms)
            return;
        try {
            const ImapValasz v = imap->parancs("NOOP");
            if (v.ok() && !imap->bucsuzott())
                return;
        } catch (const ImapHiba&) {
        }
        if (korlat_bucsu())
            throw ImapLeallas(ImapLeallas::Fajta::Korlat, *imap->bucsu());
        imap->bont();
        const auto h = friss_belep();
        if (h && token_hiba)
            throw ImapLeallas(ImapLeallas::Fajta::Szolgaltatas, token_hiba_szoveg);
        if (h)
            throw ImapLeallas(ujra_kell ? ImapLeallas::Fajta::Bejelentkezes : ImapLeallas::Fajta::Kapcsolat, *h);
    }

    // --- the uploads in flight ---
    //
    // Each message goes out as soon as it arrives, without waiting for the answers of those
    // before it (non-synchronising literals where the server allows them). The window keeps
    // every message handed on, in processing order, until it is reported; one in flight keeps
    // its bytes, for a drop may make it go again. Reports leave the window only from its
    // front, so they come in the order the messages came.

    enum class Eredmeny { Ok, Hibas, TulNagy, MarOtt, Kihagyott };

    struct Fuggo {
        Beerkezett b; // the message as handed on, its bytes moved out
        QString nev;  // the target folder
        QByteArray s, datum, uzenet;
        QByteArray tag;    // the APPEND in flight
        int sav = 0;       // on which connection (0: the main one)
        qint64 elotte = 0; // the messages known in its folder when it went: it lies beyond
        bool uton = false; // sent (at least in part), no answer yet
        std::optional<Eredmeny> eredmeny;
        QString hiba;
        bool korlat = false;                          // the refusal names a limit: the run stops
        bool sorozatba = false;                       // a refusal that counts towards three in a row
        bool csak_olvashato = false;                  // refused once for the connection's read-only selection
        std::chrono::steady_clock::time_point kuldve; // when its APPEND went
        int egyutt = -1;                              // uploads in flight beside it when it went (-1: not measured)
        void nyers_nelkul(const Beerkezett& be)
        {
            b.mappa = be.mappa;
            b.i = be.i;
            b.fajta = be.fajta;
            b.pontos = be.pontos;
        }
    };

    // APPENDs in flight: at first this many; each answer that comes while the count alone held
    // the next message back allows one more, up to the most, so that a distant target gets as
    // many as its round trip needs (the window doubles every round trip while it is the bound)
    // and a near one, which answers before the window fills, no more than it uses. At most this
    // many bytes in flight (one larger message goes alone), and this many messages waiting for
    // their reports.
    static constexpr int ABLAK_DB = 8;
    static constexpr int ABLAK_DB_MAX = 128;
    static constexpr qint64 ABLAK_BAJT = 8 << 20;
    static constexpr std::size_t ABLAK_MAX = 256;

    // The message made ready to go, or its outcome when it cannot go.
    void elokeszit_level(Fuggo& f, QByteArray nyers)
    {
        // Its subject and date, for the log's words should it not get there.
        const qsizetype fej_vege = nyers.indexOf("\r\n\r\n");
        LevelForras::nev_fejlecbol(f.b, fej_vege < 0 ? nyers : nyers.left(fej_vege + 2));
        // A date-time with every message: some servers store none without it (and refuse the
        // APPEND); where the Date header gives none, the time of the upload.
        f.datum = belso_datum(nyers).value_or(QByteArray());
        if (f.datum.isEmpty())
            f.datum = belso_datum(QDateTime::currentDateTime()).value_or(QByteArray());
        f.uzenet = crlf(nyers);
        nyers.clear();
        if (hatar_ > 0 && f.uzenet.size() > hatar_) {
            f.hiba =
                QStringLiteral("%1 bájt, %2 legfeljebb %3 bájtot fogad").arg(f.uzenet.size()).arg(sz.kis).arg(hatar_);
            f.eredmeny = Eredmeny::TulNagy;
            f.uzenet.clear();
            return;
        }
        f.nev = cel_mappa[std::size_t(f.b.mappa)];
        try {
            f.s = mappa_sztring(f.nev, hier.utf8);
        } catch (const std::invalid_argument& e) {
            f.hiba = QString::fromUtf8(e.what());
            f.eredmeny = Eredmeny::Hibas;
            f.sorozatba = true;
            f.uzenet.clear();
        }
    }

    qsizetype uton_db() const
    {
        return std::count_if(ablak.begin(), ablak.end(), [](const Fuggo& f) { return f.uton; });
    }

    // Waits for answers until one more message of this size may go.
    void helyet_csinal(qint64 meret)
    {
        for (;;) {
            const qsizetype db = uton_db();
            const bool bajt_elfer = uton_bajt + meret <= ABLAK_BAJT;
            if (db == 0 || (db < ablak_db && bajt_elfer))
                return;
            const qint64 elotte = jo_valasz;
            elsore_var();
            // Only an answer that took the message, once the connection has taken a first
            // window whole: a failing target gets no more in flight. Nor while the job is still
            // finding out whether the connections side by side help: a wider window would send
            // the rest before the upload that goes alone for comparison (meres_felvesz).
            if (bajt_elfer && jo_valasz > elotte && jo_valasz >= ABLAK_DB && ablak_db < ABLAK_DB_MAX && !meres_folyik())
                ++ablak_db;
            kiad();
        }
    }

    void nincs_uton(Fuggo& f)
    {
        if (!f.uton)
            return;
        f.uton = false;
        uton_bajt -= f.uzenet.size();
        f.tag.clear();
    }

    void kuld(Fuggo& f)
    {
        f.uton = true;
        f.elotte = db.value(f.nev);
        uton_bajt += f.uzenet.size();
        try {
            f.sav = savot_valaszt(f.uzenet.size());
            kivalasztast_elhagy(sav(f.sav), f.s);
            f.kuldve = std::chrono::steady_clock::now();
            // Only uploads whose literal waits for the go-ahead are measured: they are what the
            // connections side by side are for.
            f.egyutt = sav(f.sav).folytatasra_kell(f.uzenet.size()) && (sav_db() > 1 || uton_db() == 1)
                           ? int(uton_db()) - 1
                           : -1;
            f.tag = sav(f.sav).append_kezd(f.s, "(\\Seen)", f.datum, f.uzenet);
        } catch (const ImapHiba& e) {
            ledobott(e);
        } catch (const std::invalid_argument& e) {
            nincs_uton(f);
            f.hiba = QString::fromUtf8(e.what());
            f.eredmeny = Eredmeny::Hibas;
            f.sorozatba = true;
        }
    }

    // Some servers refuse an APPEND into the mailbox that the same connection has selected
    // read-only ("NO Current box is selected READ-ONLY."), and every folder is EXAMINEd on the
    // main connection to read what it holds. The selection is left first: UNSELECT where the
    // server has it, else CLOSE, which after EXAMINE expunges nothing.
    void kivalasztast_elhagy(ImapKapcsolat& k, const QByteArray& s)
    {
        const auto it = valasztott.constFind(&k);
        if (it == valasztott.constEnd() || it->compare(s, Qt::CaseInsensitive) != 0)
            return;
        valasztott.remove(&k);
        if (k.parancs(elhagyo_parancs()).ok() || elhagyo_parancs() == "CLOSE")
            return;
        k.parancs("CLOSE");
    }

    QByteArray elhagyo_parancs() const { return kepessegek.contains("UNSELECT") ? "UNSELECT" : "CLOSE"; }

    // What a folder holds, read on the main connection, which has it selected afterwards.
    std::optional<CimkeTartalom> olvas(const QByteArray& s, qint64 tol = 1)
    {
        valasztott.insert(imap.get(), s);
        return cimke_olvas(*imap, s, tol);
    }

    // The messages whose upload met a read-only selection go again, now that it is left.
    void ujrakuld()
    {
        if (!ujra_kuldeni)
            return;
        ujra_kuldeni = false;
        for (Fuggo& f : ablak)
            if (!f.eredmeny && !f.uton && !f.uzenet.isEmpty())
                kuld(f);
    }

    // --- connections side by side ---
    //
    // Where a literal must wait for the server's continuation request (no LITERAL+, or a
    // message over LITERAL-'s 4096 bytes, as with Gmail), nothing else can go on that
    // connection meanwhile: each such upload costs a round trip. Up to c.savok connections
    // take them in turn, so that the round trips overlap. Each one speaks as the main one
    // does; a drop on any of them is a drop of the target (one reconnect, every message in
    // flight looked up), and they are opened again as needed.

    ImapKapcsolat& sav(int i) { return i == 0 ? *imap : *tobbi[std::size_t(i - 1)]; }
    const ImapKapcsolat* sav_ha_van(int i) const
    {
        if (i == 0)
            return imap.get();
        return std::size_t(i - 1) < tobbi.size() ? tobbi[std::size_t(i - 1)].get() : nullptr;
    }
    ImapKapcsolat* sav_ha_van(int i) { return const_cast<ImapKapcsolat*>(std::as_const(*this).sav_ha_van(i)); }
    int sav_db() const { return 1 + int(tobbi.size()); }

    // The connection for the next upload: one where no literal waits (the main one first),
    // else a new one for a literal that will wait too, else the one whose literal has waited
    // longest, once it has gone.
    int savot_valaszt(qint64 meret)
    {
        if (egy_sav) {
            if (imap->folytatasra_var())
                imap->folytatasig();
            return 0;
        }
        for (int i = 0; i < sav_db(); ++i) {
            ImapKapcsolat& k = sav(i);
            if (k.folytatasra_var())
                k.beolvas();
            if (!k.folytatasra_var())
                return i;
        }
        if (imap->folytatasra_kell(meret) && sav_db() < c.savok && !tobbi_eleg)
            if (const auto i = uj_sav())
                return *i;
        int i = 0;
        for (const Fuggo& f : ablak)
            if (f.uton && !f.tag.isEmpty() && sav(f.sav).folytatasra_var()) {
                i = f.sav;
                break;
            }
        sav(i).folytatasig();
        return i;
    }

    // One more connection, signed in. A server that will not have it leaves the uploads on
    // those there are, for the rest of the run.
    std::optional<int> uj_sav()
    {
        std::unique_ptr<ImapKapcsolat> k;
        if (const auto h = belep(k, true)) {
            tobbi_eleg = true;
            q.tesz(Uzenet::status(QStringLiteral("Újabb kapcsolat %1 nem jött létre, a feltöltés a meglévő "
                                                 "kapcsolaton megy tovább (%2).")
                                      .arg(sz.hozza, h->simplified())));
            return std::nullopt;
        }
        tobbi.push_back(std::move(k));
        return sav_db() - 1;
    }

    // --- whether the server keeps what was sent ---
    //
    // Some servers drop the \Seen flag or the date given with APPEND, or change the bytes of a
    // header. One message copied in this run is read back once the uploads are done: what the
    // server did to it, it does to all, and the user is told once. The copy goes on either way.

    struct Minta {
        QByteArray s, azonosito, datum, fejlec;
        qint64 meret = 0;
        QByteArray uid; // from the answer's APPENDUID; empty: looked for by its Message-ID
    };

    // The first message copied that can be found again: by the uid the answer gave, or by its
    // Message-ID.
    void mintat_tesz(const Fuggo& f, const QString& valasz)
    {
        if (minta || gmail() || f.uzenet.isEmpty())
            return;
        const QByteArray id = fejlec_ertek(f.uzenet, "Message-ID").value_or(QByteArray()).trimmed();
        if (id.isEmpty() || f.datum.isEmpty())
            return;
        try {
            Minta m{f.s, imap_idezett(id), f.datum, {}, f.uzenet.size(), {}};
            static const QRegularExpression appenduid(QStringLiteral("^\\[APPENDUID [0-9]+ ([0-9]+)\\]"),
                                                      QRegularExpression::CaseInsensitiveOption);
            if (const auto u = appenduid.match(valasz.trimmed()); u.hasMatch())
                m.uid = u.captured(1).toLatin1();
            const qsizetype vege = f.uzenet.indexOf("\r\n\r\n");
            m.fejlec = vege < 0 ? f.uzenet : f.uzenet.left(vege + 4);
            minta = std::move(m);
        } catch (const std::invalid_argument&) {
        }
    }

    void visszaolvas() noexcept
    {
        if (!minta || !imap || !imap->el() || leallit.is_set())
            return;
        const Minta m = *std::exchange(minta, std::nullopt);
        try {
            valasztott.insert(imap.get(), m.s);
            if (!imap->parancs("EXAMINE " + m.s).ok())
                return;
            QByteArray szam, fetch = "FETCH ";
            if (!m.uid.isEmpty()) {
                szam = m.uid;
                fetch = "UID FETCH ";
            } else {
                if (!imap->parancs("SEARCH HEADER Message-ID " + m.azonosito).ok())
                    return;
                for (const QByteArray& l : imap->nem_cimkezett())
                    if (l.toUpper().startsWith("SEARCH ") && !l.trimmed().endsWith("SEARCH"))
                        szam = l.trimmed().mid(l.trimmed().lastIndexOf(' ') + 1);
            }
            bool ok = false;
            if (szam.toLongLong(&ok) <= 0 || !ok)
                return;
            if (!imap->parancs(fetch + szam + " (FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])", true).ok())
                return;
            static const QRegularExpression zaszlok(QStringLiteral("FLAGS \\(([^)]*)\\)"),
                                                    QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression datum(QStringLiteral("INTERNALDATE (\"[^\"]*\")"),
                                                  QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression meret(QStringLiteral("RFC822\\.SIZE ([0-9]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
            const QByteArrayList& sorok = imap->nem_cimkezett();
            const std::vector<QByteArrayList>& lit = imap->literalok();
            for (qsizetype i = 0; i < sorok.size(); ++i) {
                const QString sor = QString::fromLatin1(sorok[i]);
                if (m.uid.isEmpty()
                        ? !sor.startsWith(QString::fromLatin1(szam + " FETCH"), Qt::CaseInsensitive)
                        : !sor.contains(QRegularExpression(QStringLiteral("^[0-9]+ FETCH \\(.*\\bUID ") +
                                                               QString::fromLatin1(szam) + QStringLiteral("\\b"),
                                                           QRegularExpression::CaseInsensitiveOption)))
                    continue;
                QStringList mi;
                const auto d = datum.match(sor);
                const auto kuldott = belso_datum_olvas(m.datum);
                const auto kapott = d.hasMatch() ? belso_datum_olvas(d.captured(1).toLatin1()) : std::nullopt;
                if (d.hasMatch() && kuldott && (!kapott || *kapott != *kuldott))
                    mi << QStringLiteral("a levelek dátumát");
                const auto z = zaszlok.match(sor);
                if (z.hasMatch() && !z.captured(1).split(u' ').contains(QLatin1String("\\Seen"), Qt::CaseInsensitive))
                    mi << QStringLiteral("azt, hogy a levelek olvasottak");
                const auto mm = meret.match(sor);
                const QByteArray fej = std::size_t(i) < lit.size() && !lit[std::size_t(i)].isEmpty()
                                           ? lit[std::size_t(i)].first()
                                           : QByteArray();
                if ((mm.hasMatch() && mm.captured(1).toLongLong() != m.meret) || (!fej.isEmpty() && fej != m.fejlec))
                    mi << QStringLiteral("a levelek pontos tartalmát (a fejlécükön vagy a méretükön változtat)");
                if (mi.isEmpty())
                    return;
                nem_orzi = QStringLiteral("Ez a levelező nem őrzi meg %1; a levelek ott vannak, de ebben eltérnek "
                                          "attól, ahogy a citromailben voltak.")
                               .arg(mi.size() == 1 ? mi.first()
                                                   : mi.mid(0, mi.size() - 1).join(QStringLiteral(", ")) +
                                                         QStringLiteral(" és ") + mi.last());
                q.tesz(Uzenet::status(nem_orzi));
                return;
            }
        } catch (...) {
        }
    }

    // Whether the job is still finding out if the connections side by side help.
    bool meres_folyik() const { return !egy_sav && egyutt_db > 0 && egyedul_db == 0 && sav_db() > 1; }

    // Whether the connections side by side help. Some servers store the messages of one folder
    // one at a time, and slower with every connection that waits for its turn: there each
    // upload takes as long as all those in flight beside it together. An upload that went
    // beside others, shared by their number, tells what one costs side by side; one sent alone
    // on purpose, once a few went side by side, what it costs alone. Only answers that were
    // waited for count, as they came just then. Where side by side is no clear gain, the
    // uploads go on on the main connection alone, the others closed once their answers are
    // in, for the rest of the run.
    void meres_felvesz(const Fuggo& f)
    {
        if (egy_sav || f.egyutt < 0)
            return;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f.kuldve).count();
        if (f.egyutt == 0) {
            // Only the one sent alone on purpose: an earlier one may have waited for a
            // continuation that the server held back for others.
            if (egyedul_db == 0 && egyutt_db >= 4) {
                egyedul_ms = ms;
                egyedul_db = 1;
            }
        } else {
            egyutt_ms += ms / (f.egyutt + 1);
            ++egyutt_db;
        }
        if (egyedul_db == 0 || egyutt_db < 4 || egyutt_ms / egyutt_db * 1.5 < egyedul_ms / egyedul_db)
            return;
        egy_sav = true;
        tobbi_eleg = true;
        q.tesz(Uzenet::status(QStringLiteral("%1 több kapcsolaton sem fogadja gyorsabban a leveleket, a feltöltés "
                                             "egy kapcsolaton megy tovább.")
                                  .arg(sz.alany)));
    }

    // The connections beside the main one go once nothing of theirs is in flight.
    void tobbit_zar()
    {
        if (!egy_sav || tobbi.empty())
            return;
        for (const Fuggo& f : ablak)
            if (f.uton && f.sav > 0)
                return;
        for (auto& k : tobbi) {
            valasztott.remove(k.get());
            try {
                if (k->el())
                    k->kijelentkezes();
            } catch (const ImapHiba&) {
            }
            k->bont();
        }
        tobbi.clear();
    }

    // The answer of a message in flight.
    // mert: the answer was waited for, so that it came just now: its upload is measured.
    void megold(Fuggo& f, const ImapValasz& v, bool mert = false)
    {
        nincs_uton(f);
        // A refusal of the connection's selection, not of the message: it goes again once the
        // selection is left, and only a second refusal counts.
        if (!v.ok() && !f.csak_olvashato && csak_olvashato(v.szoveg)) {
            f.csak_olvashato = true;
            if (ImapKapcsolat* k = sav_ha_van(f.sav))
                valasztott.insert(k, f.s);
            ujra_kuldeni = true;
            return;
        }
        if (v.ok()) {
            ++jo_valasz;
            f.eredmeny = Eredmeny::Ok;
            mintat_tesz(f, v.szoveg);
            f.uzenet.clear();
            db[f.nev] += 1;
            if (mert)
                meres_felvesz(f);
            return;
        }
        f.eredmeny = Eredmeny::Hibas;
        f.hiba = valasz_szoveg(v);
        f.korlat = korlat_kod(v.szoveg) || korlat_bucsu();
        f.sorozatba = true;
        f.uzenet.clear();
    }

    // The answers that have come, without waiting. A server that said goodbye gets nothing
    // more: it is hanging up.
    void begyujt()
    {
        try {
            for (Fuggo& f : ablak)
                if (f.uton && !f.tag.isEmpty())
                    if (auto v = sav(f.sav).valasz_ha_van(f.tag))
                        megold(f, *v);
            // What it sent before it hangs up is still read (ledobott).
            for (int i = 0; i < sav_db(); ++i)
                if (sav(i).bucsuzott())
                    throw ImapHiba(QStringLiteral("A kiszolgáló bontotta a kapcsolatot."), true);
        } catch (const ImapHiba& e) {
            ledobott(e);
        }
        ujrakuld();
    }

    // Waits for the answer of the oldest message in flight.
    void elsore_var()
    {
        ujrakuld();
        for (Fuggo& f : ablak) {
            if (!f.uton)
                continue;
            try {
                if (auto v = sav(f.sav).valasz_ha_van(f.tag))
                    megold(f, *v);
                else
                    megold(f, sav(f.sav).valaszra_var(f.tag), true);
            } catch (const ImapHiba& e) {
                ledobott(e);
            }
            break;
        }
        ujrakuld();
    }

    // The connection failed with messages in flight. A goodbye with a limit ends the run; else
    // a new connection, once, where every message whose answer did not come is looked for in
    // its folder first: what arrived is not sent again, the rest goes again in order.
    void ledobott(const ImapHiba& e)
    {
        // Answers that came before the end count: a server going down answers what it holds on
        // each connection before its goodbye, and those answers may still be on their way, on
        // the connection that ended or on those beside it. Each connection still open is read
        // until its uploads are answered, it ends, or a few seconds pass; then those that said
        // goodbye are closed.
        const auto hatarido =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(c.idokorlat_ms, 5000));
        for (Fuggo& f : ablak) {
            if (!f.uton || f.tag.isEmpty())
                continue;
            try {
                if (ImapKapcsolat* k = sav_ha_van(f.sav)) {
                    const auto maradt = std::chrono::duration_cast<std::chrono::milliseconds>(
                        hatarido - std::chrono::steady_clock::now());
                    if (auto v = k->el() ? k->valaszra_var(f.tag, int(std::max<qint64>(maradt.count(), 0)))
                                         : k->valasz_ha_van(f.tag))
                        megold(f, *v);
                }
            } catch (const ImapHiba&) {
            }
        }
        for (int i = 0; i < sav_db(); ++i)
            if (sav(i).bucsuzott())
                sav(i).bont();
        if (korlat_bucsu() || !ujrakapcsolodik())
            throw leallas(e);
        try {
            // A message without its answer lies beyond what its folder was known to hold when it
            // went; answers on several connections come in no order of storing, so the count
            // known now may include messages stored after it.
            QHash<QString, qint64> tol;
            for (const Fuggo& f : ablak)
                if (f.uton) {
                    const auto it = tol.constFind(f.nev);
                    if (it == tol.constEnd() || f.elotte < *it)
                        tol.insert(f.nev, f.elotte);
                }
            QHash<QString, std::optional<CimkeTartalom>> uj;
            for (Fuggo& f : ablak) {
                if (!f.uton)
                    continue;
                nincs_uton(f);
                if (!uj.contains(f.nev)) {
                    const qint64 ismert = tol.value(f.nev);
                    uj.insert(f.nev, olvas(f.s, ismert + 1));
                    // What arrived beyond the known is known now; what is found below of ours
                    // is not counted again.
                    if (const auto& t = uj[f.nev])
                        db[f.nev] = std::max(db.value(f.nev), ismert + t->osszes());
                }
                auto& t = uj[f.nev];
                const qsizetype vege = f.uzenet.indexOf("\r\n\r\n");
                if (t && t->felhasznal(level_kulcs(vege < 0 ? f.uzenet : f.uzenet.left(vege + 2)), MeretBecsles{},
                                       f.uzenet.size())) {
                    f.eredmeny = Eredmeny::Ok;
                    f.uzenet.clear();
                    q.tesz(Uzenet::status(
                        QStringLiteral("A kapcsolat bontása előtt elküldött levél megérkezett, nem megy fel "
                                       "még egyszer.")));
                }
            }
        } catch (const ImapHiba& e2) {
            throw leallas(e2);
        }
        // Nothing is in flight now: the connections beside the main one go, and come again
        // when needed.
        tobbi.clear();
        for (Fuggo& f : ablak)
            if (!f.eredmeny && !f.uton && !f.uzenet.isEmpty())
                kuld(f);
    }

    // Reports the messages at the front of the window whose outcome is known. Throws
    // ImapLeallas at a limit or at the third refusal in a row.
    void kiad()
    {
        while (!ablak.empty() && ablak.front().eredmeny) {
            Fuggo f = std::move(ablak.front());
            ablak.pop_front();
            jelentes(f, true);
        }
        tobbit_zar();
    }

    void jelentes(const Fuggo& f, bool megallhat)
    {
        AtvitelForras& forras = *fo;
        switch (*f.eredmeny) {
        case Eredmeny::MarOtt:
            ++mar_ott;
            forras.jelent(forras.helyzet(f.b) + QStringLiteral(" (már %1 volt)").arg(sz.benne));
            return;
        case Eredmeny::Kihagyott:
            // Its folder could not be made: named, counted, and no failure of the upload.
            q.tesz(Uzenet::status(QStringLiteral("%1 — nem került át: %2  [%3]")
                                      .arg(forras.megnevez(f.b), miert_nem(f.b.mappa), forras.azonosito(f.b))));
            forras.tovabb();
            ++sikertelen;
            return;
        case Eredmeny::Ok:
            sorozat = 0;
            ujrakapcsolas.sikerult();
            ++atmasolt;
            forras.jelent(forras.helyzet(f.b));
            return;
        case Eredmeny::TulNagy:
            q.tesz(Uzenet::status(QStringLiteral("%1 — nem került át, mert túl nagy %2 (%3)  [%4]")
                                      .arg(forras.megnevez(f.b), sz.nek, f.hiba, forras.azonosito(f.b))));
            forras.tovabb();
            ++tul_nagy;
            return;
        case Eredmeny::Hibas:
            break;
        }
        // A limit ends the run with the server's answer, which tells this message and those
        // after it that met the same limit; the next run copies them.
        if (f.korlat && megallhat) {
            korlat_megallt = true;
            throw ImapLeallas(ImapLeallas::Fajta::Korlat, f.hiba);
        }
        if (f.korlat && korlat_megallt)
            return;
        q.tesz(Uzenet::status(
            QStringLiteral("%1 — nem került át: %2  [%3]").arg(forras.megnevez(f.b), f.hiba, forras.azonosito(f.b))));
        forras.tovabb();
        ++sikertelen;
        // A refused upload; three in a row end the run.
        if (f.sorozatba && ++sorozat >= 3 && megallhat)
            throw ImapLeallas(ImapLeallas::Fajta::Sorozat, f.hiba);
    }

    // The run ends with messages in the window: the answers on their way are waited for as
    // long as the connection and the abort allow, and every message is reported; one whose
    // answer never came is named as such. No stop is thrown from here.
    void ablakot_zar() noexcept
    {
        if (ablak.empty() || !fo)
            return;
        for (Fuggo& f : ablak) {
            // A lost connection still gives the answers that came before its end.
            if (ImapKapcsolat* k = f.uton && !f.tag.isEmpty() ? sav_ha_van(f.sav) : nullptr) {
                try {
                    megold(f, k->valaszra_var(f.tag));
                } catch (...) {
                }
            }
            // One refused for a read-only selection goes again here and is waited for.
            if (!f.eredmeny && f.csak_olvashato && !f.uzenet.isEmpty() && imap && imap->el()) {
                try {
                    kivalasztast_elhagy(*imap, f.s);
                    megold(f, imap->append(f.s, "(\\Seen)", f.datum, f.uzenet));
                } catch (...) {
                }
            }
            if (!f.eredmeny) {
                nincs_uton(f);
                f.eredmeny = Eredmeny::Hibas;
                f.hiba =
                    QStringLiteral("%1 nem igazolta vissza, hogy megkapta (lehet, hogy mégis ott van)").arg(sz.alany);
            }
        }
        try {
            while (!ablak.empty()) {
                Fuggo f = std::move(ablak.front());
                ablak.pop_front();
                jelentes(f, false);
            }
        } catch (...) {
        }
        ablak.clear();
    }

    // A dropped connection: after a short pause, connect and sign in again. Once, and again
    // only after a good number of uploads went through: a server that keeps hanging up is
    // telling us to stop.
    bool ujrakapcsolodik()
    {
        if (!ujrakapcsolas.felhasznal())
            return false;
        // A new connection starts with the first window again.
        ablak_db = ABLAK_DB;
        jo_valasz = 0;
        q.tesz(Uzenet::status(QStringLiteral("Megszakadt a kapcsolat %1; újracsatlakozás...").arg(sz.vele)));
        for (auto& k : tobbi)
            k->bont();
        imap->bont();
        const auto vege = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.ujra_szunet_ms);
        while (std::chrono::steady_clock::now() < vege) {
            if (leallit.is_set())
                throw Megszakitva();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const auto h = friss_belep();
        if (h) {
            q.tesz(Uzenet::status(QStringLiteral("Az újracsatlakozás nem sikerült: ") + *h));
            return false;
        }
        return true;
    }

    const ImapCelBeallitas& c;
    const Szovegek& sz;
    QString felh, jelszo;
    UzenetSor& q;
    const Esemeny& leallit;
    std::unique_ptr<ImapKapcsolat> imap;
    std::vector<std::unique_ptr<ImapKapcsolat>> tobbi; // beside it, for the uploads
    bool tobbi_eleg = false;                           // the server would not have one more
    // Per connection: the mailbox it has (or may have) selected read-only.
    QHash<const ImapKapcsolat*, QByteArray> valasztott;
    bool ujra_kuldeni = false; // an upload refused for a read-only selection waits to go again
    // Whether the connections side by side help (meres_felvesz): what uploads cost alone, and
    // side by side each shared by their number; once they do not, the main one alone.
    double egyedul_ms = 0, egyutt_ms = 0;
    int egyedul_db = 0, egyutt_db = 0;
    bool egy_sav = false;
    std::optional<Minta> minta; // the message to read back (visszaolvas)
    QString nem_orzi;           // what the server did not keep, for the final text
    QByteArrayList kepessegek;
    ImapHierarchia hier;
    QString felso;
    qint64 hatar_ = 0;
    std::vector<QString> cel_mappa;         // per folder: the folder its messages go to; empty: none
    std::vector<QString> mappa_hiba;        // per folder without one: why
    QHash<QString, CimkeTartalom> tartalom; // per target folder: what it held before this run
    QHash<QString, qint64> db;              // per target folder: the messages known to be in it
    int sorozat = 0;                        // failed uploads in a row
    std::deque<Fuggo> ablak;                // messages handed on and not reported yet, in order
    qint64 uton_bajt = 0;                   // the bytes of the messages in flight
    int ablak_db = ABLAK_DB;                // the APPENDs allowed in flight now
    qint64 jo_valasz = 0;                   // APPENDs the target took since the last (re)connection
    AtvitelForras* fo = nullptr;            // the source that reports them
    bool korlat_megallt = false;            // a limit stopped the run
    // One reconnect after a drop, the next only after a good number of uploads went through.
    EgyUjra ujrakapcsolas{20};
    bool kijelentkezett = false;
    ImapValasz belepve;       // the answer to the sign-in, with the capabilities it may carry
    bool friss_token = false; // the next sign-in takes a fresh token (a connection made again)
    bool ujra_kell = false;   // the provider took the refresh token no more: sign in again
    QString ujra_kell_szoveg;
    bool token_hiba = false; // the provider's sign-in service gave no token
    QString token_hiba_szoveg;
    qint64 atmasolt = 0, mar_ott = 0, sikertelen = 0, tul_nagy = 0;
};

} // namespace

std::optional<QString> imap_belepes_proba(const ImapCelBeallitas& cel, const QString& felhasznalo,
                                          const QString& jelszo, const Esemeny& leallit)
{
    UzenetSor q;
    ImapCel c(cel, felhasznalo, jelszo, q, leallit);
    const std::optional<QString> hiba = c.belep();
    if (hiba)
        c.nem_kell_kijelentkezni();
    return hiba;
}

bool belepes_elutasitva(const QString& hiba)
{
    // A refusal that says to wait (too many connections) is no fault of the password.
    for (const CelProfil p : {CelProfil::Gmail, CelProfil::Masik}) {
        const QString& eleje = szovegek(p).elutasitva;
        if (hiba == eleje || (hiba.startsWith(eleje + QStringLiteral("\n\n")) && !hiba.endsWith(SOK_KAPCSOLAT)))
            return true;
    }
    return false;
}

namespace {

// The sign-in at the target, then the transfer from whatever source atvisz makes: the source
// is made once the target is, and goes before it.
void imap_atvitel(const QString& felhasznalo, const QString& jelszo, UzenetSor& q, const Esemeny& leallit,
                  const ImapCelBeallitas& cel, const std::function<void(Cel&)>& atvisz)
{
    q.tesz(Uzenet::status(csatlakozas_szoveg(cel)));
    ImapCel c(cel, felhasznalo, jelszo, q, leallit);
    try {
        if (const auto hiba = c.belep()) {
            c.nem_kell_kijelentkezni();
            q.tesz(Uzenet::hiba(*hiba));
            return;
        }
    } catch (const Megszakitva&) {
        c.kijelentkezik();
        q.tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
        return;
    }
    atvisz(c);
}

} // namespace

void munka_imap(CitromailKliens& kliens, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                const Esemeny& leallit, const ImapCelBeallitas& cel)
{
    imap_atvitel(felhasznalo, jelszo, q, leallit, cel, [&](Cel& c) { atvitel(kliens, c, q, leallit, cel.forras); });
}

void munka_imap_archivum(const QString& archivum, const QString& felhasznalo, const QString& jelszo, UzenetSor& q,
                         const Esemeny& leallit, const ImapCelBeallitas& cel)
{
    imap_atvitel(felhasznalo, jelszo, q, leallit, cel, [&](Cel& c) {
        ZipForras forras(archivum, q, leallit, cel.forras.valaszto);
        atvitel(forras, c, q);
    });
}

} // namespace varkonda
