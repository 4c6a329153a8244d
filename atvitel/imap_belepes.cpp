#include "atvitel/imap_belepes.h"

#include "imap/oauth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace varkonda {

namespace {

void appendlimit(const QByteArrayList& kepessegek, qint64& hatar)
{
    for (const QByteArray& c : kepessegek)
        if (c.startsWith("APPENDLIMIT="))
            hatar = c.mid(12).toLongLong();
}

std::optional<BelepesHiba> bont(ImapKapcsolat& k, BelepesHiba h)
{
    k.bont();
    return h;
}

} // namespace

CelBelepes::CelBelepes(const ImapCelBeallitas& c, const QString& felh, const QString& jelszo, const Esemeny& leallit)
    : c(c), sz(szovegek(c.profil)), felh(felh), jelszo(jelszo), leallit(leallit)
{
}

QString CelBelepes::nem_csatlakozott() const
{
    return QStringLiteral("Nem sikerült csatlakozni %1:\n").arg(sz.hozza);
}

std::optional<BelepesHiba> CelBelepes::friss_belep(std::unique_ptr<ImapKapcsolat>& k)
{
    struct Friss {
        bool& b;
        explicit Friss(bool& b) : b(b) { b = true; }
        ~Friss() { b = false; }
    } f(friss_token);
    return belep(k, false);
}

std::optional<BelepesHiba> CelBelepes::belep(std::unique_ptr<ImapKapcsolat>& k, bool tovabbi)
{
    const bool gmail = c.profil == CelProfil::Gmail;
    bool utf8 = false;
    k = std::make_unique<ImapKapcsolat>(c.host, c.port, c.ca_fajl, c.idokorlat_ms, c.tls);
    k->megszakito([this] { return leallit.is_set(); });
    try {
        k->kapcsolodj();
    } catch (const ImapHiba& e) {
        return BelepesHiba{nem_csatlakozott() + QString::fromUtf8(e.what()), false, e.halozati()};
    }
    try {
        if (const ImapValasz u = k->udvozles(); !u.ok())
            return bont(*k, elutasitas(sz, u));
        const ImapValasz cap = k->parancs("CAPABILITY");
        kepesseg = varkonda::kepessegek(k->nem_cimkezett(), cap);
        if (!kepesseg.contains("IMAP4REV1") && !kepesseg.contains("IMAP4"))
            return bont(*k, elutasitas(sz));
        appendlimit(kepesseg, hatar_);

        if (auto h = c.token ? token_belepes(*k) : jelszo_belepes(*k))
            return bont(*k, std::move(*h));
        // The capabilities may change once signed in.
        const QByteArrayList utana = varkonda::kepessegek(k->nem_cimkezett(), belepve);
        appendlimit(utana, hatar_);
        // Literals without a continuation request as far as the server allows: several
        // uploads in flight without a round trip each.
        k->literal(literal_mod(utana.isEmpty() ? kepesseg : utana));
        if (!gmail) {
            if (!utana.isEmpty())
                kepesseg = utana;
            else if (const ImapValasz v = k->parancs("CAPABILITY"); v.ok())
                kepesseg = varkonda::kepessegek(k->nem_cimkezett(), v);
            appendlimit(kepesseg, hatar_);
            k->literal(literal_mod(kepesseg));
            // Names in UTF-8 where the server takes them: nothing to encode, nothing lost.
            if (kepesseg.contains("UTF8=ACCEPT") && k->parancs("ENABLE UTF8=ACCEPT").ok() &&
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
            return elutasitas(sz);
        return BelepesHiba{nem_csatlakozott() + QString::fromUtf8(e.what())};
    }
    if (!tovabbi) {
        if (utf8)
            utf8_ = true;
    } else if (utf8 != utf8_) {
        // Folder names are encoded for the main connection's way.
        k->bont();
        return BelepesHiba{QStringLiteral("a mappanevek kódolása eltér")};
    }
    return std::nullopt;
}

// LOGIN with the password.
std::optional<BelepesHiba> CelBelepes::jelszo_belepes(ImapKapcsolat& k)
{
    QString miert;
    QString j = jelszo;
    // Google shows the app password in groups of four; the spaces are no part of it.
    // Any other password is sent as it was typed.
    if (c.profil == CelProfil::Gmail)
        j.remove(u' ');
    const auto cb = ascii(felh, sz.cim_mi, miert);
    const auto jb = cb ? ascii(j, sz.jelszo_mi, miert) : std::nullopt;
    if (!cb || !jb)
        return BelepesHiba{nem_csatlakozott() + miert};
    belepve = k.parancs("LOGIN " + imap_sztring(*cb) + ' ' + imap_idezett(*jb));
    if (!belepve.ok())
        return elutasitas(sz, belepve);
    return std::nullopt;
}

// The sign-in with a token: OAUTHBEARER where the server offers it, else XOAUTH2. A fresh
// token after a drop; a refresh token the provider no longer takes ends the run.
std::optional<BelepesHiba> CelBelepes::token_belepes(ImapKapcsolat& k)
{
    const bool bearer = kepesseg.contains("AUTH=OAUTHBEARER");
    if (!bearer && !kepesseg.contains("AUTH=XOAUTH2"))
        return BelepesHiba{nem_csatlakozott() +
                           QStringLiteral("a kiszolgáló nem fogadja a %1-fiókkal való bejelentkezést (csak jelszóval "
                                          "lehet belépni).")
                               .arg(c.token->szolgaltato().nev)};
    const QString& fiok = c.token->fiok();
    token_hiba_.reset();
    ImapValasz v;
    // A token refused while it should still be good (withdrawn at the provider, or its
    // life shorter there than announced) gets one more go with a fresh one: the provider
    // then says whether a new sign-in is needed.
    for (bool friss = friss_token;; friss = true) {
        QByteArray token;
        try {
            token = c.token->hozzaferes(friss, [this] { return leallit.is_set(); });
        } catch (const OAuthUjraKell& e) {
            ujra_kell_ = QString::fromUtf8(e.what());
            return BelepesHiba{*ujra_kell_};
        } catch (const OAuthHiba& e) {
            // The sign-in service, not the mailbox: no word of the mailbox's limits.
            token_hiba_ = QString::fromUtf8(e.what());
            return BelepesHiba{nem_csatlakozott() + *token_hiba_};
        }
        v = bearer ? k.hitelesit("OAUTHBEARER", oauthbearer_valasz(fiok, token), kepesseg.contains("SASL-IR"), "\x01")
                   : k.hitelesit("XOAUTH2", xoauth2_valasz(fiok, token), kepesseg.contains("SASL-IR"), {});
        token.fill('\0');
        if (v.ok()) {
            belepve = v;
            return std::nullopt;
        }
        // Too many connections is no fault of the token: a fresh one would not help.
        if (sok_kapcsolat(v.szoveg))
            return elutasitas(sz, v);
        if (friss || !k.el())
            break;
    }
    // What the server says of a refused token: its status (JSON) and its own text.
    const QJsonObject o = QJsonDocument::fromJson(k.sasl_hiba()).object();
    QString ok = valasz_szoveg(v);
    if (const QString st = o.value(QLatin1String("status")).toString(); !st.isEmpty())
        ok += QStringLiteral(", ") + st;
    return BelepesHiba{QStringLiteral("%1 nem fogadta el a %2-fiókkal való bejelentkezést (%3).\n\nJelentkezz be újra "
                                      "a %2-fiókkal, és ügyelj rá, hogy ugyanazzal a fiókkal lépj be, amelynek a "
                                      "címét megadtad (%4).")
                           .arg(sz.alany, c.token->szolgaltato().nev, ok, fiok)};
}

} // namespace varkonda
