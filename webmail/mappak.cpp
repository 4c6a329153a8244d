// Folder discovery: the folder ids named on the webmail's mail page, sorted and named.
#include "webmail/citromail_kliens.h"
#include "alap/mutf7.h"
#include "alap/tisztit.h"

#include "webmail/js_parancsok.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <string>
#include <unicode/uchar.h>
#include <utility>

namespace varkonda {

const std::array<std::pair<const char*, const char*>, 8> SZEP_NEVEK{{
    {"INBOX", "Erkezettek"},
    {"Sent", "Kuldottek"},
    {"Drafts", "Piszkozatok"},
    {"Junk", "Keretlen"},
    {"Trash", "Kuka"},
    {"Archive", "Archivalas"},
    {"Promotions", "Promotions"},
    {"Social", "Social"},
}};

namespace {

const QString FRISSITES_SZOVEG =
    QStringLiteral("\n\nValószínűleg megváltozott a citromail webes felülete. Kérlek jelezd a készítőnek, hogy "
                   "frissítse az alkalmazást.");

[[noreturn]] void escape_hiba(const QString& nyers, const QString& jeloles)
{
    throw std::runtime_error(
        (QStringLiteral("A citromail mappalistáját nem sikerült beolvasni: a(z) „%1” mappanévben hibás a(z) „%2” "
                        "jelölés.")
             .arg(nyers, jeloles) +
         FRISSITES_SZOVEG)
            .toStdString());
}

void kodpont_hozzaad(QString& ki, char32_t kp)
{
    // A surrogate code stays a single UTF-16 unit: a lone code point that has no UTF-8 form.
    if (kp > 0xFFFF)
        ki += QChar::fromUcs4(kp);
    else
        ki += QChar(char16_t(kp));
}

// A Unicode character name or (corrected) name alias, letter case ignored.
std::optional<char32_t> nevbol(const QString& nev)
{
    std::string ascii;
    for (const QChar c : nev) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return std::nullopt;
        ascii += char(QChar::toUpper(c.unicode()));
    }
    for (const UCharNameChoice fajta : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
        UErrorCode hiba = U_ZERO_ERROR;
        const UChar32 kp = u_charFromName(fajta, ascii.c_str(), &hiba);
        if (U_SUCCESS(hiba) && kp >= 0)
            return char32_t(kp);
    }
    return std::nullopt;
}

// The quoted strings of the "mailboxes_list" array, not yet decoded. No value when the page
// has no such array. The array ends at the first "]" outside a quoted string, so a folder
// named "Lista [2024]" neither loses its name nor hides the folders after it.
std::optional<QStringList> lista_nyers_nevei(const QString& oldal)
{
    static const QRegularExpression kezdet(QStringLiteral("\"mailboxes_list\"\\s*:\\s*\\["),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const qsizetype n = oldal.size();
    auto it = kezdet.globalMatch(oldal);
    while (it.hasNext()) {
        QStringList nevek;
        qsizetype i = it.next().capturedEnd();
        while (i < n) {
            const QChar c = oldal[i];
            if (c == u']')
                return nevek;
            if (c == u'"') {
                // A quoted string: items are any character but the quote and the backslash,
                // or a backslash with any one character except a line feed.
                qsizetype j = i + 1;
                bool zart = false;
                while (j < n) {
                    if (oldal[j] == u'"') {
                        zart = true;
                        break;
                    }
                    if (oldal[j] == u'\\') {
                        if (j + 1 < n && oldal[j + 1] != u'\n') {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    ++j;
                }
                if (zart) {
                    nevek << oldal.mid(i + 1, j - i - 1);
                    i = j + 1;
                    continue;
                }
            }
            ++i;
        }
    }
    return std::nullopt;
}

// An "_mbox=" value as a link writes it: "+" is a space, "%XX" a byte, a lone "%" itself.
QString mbox_ertek(const QString& nyers)
{
    QByteArray bajtok;
    for (qsizetype i = 0; i < nyers.size(); ++i) {
        const QChar c = nyers[i];
        if (c == u'+') {
            bajtok += ' ';
        } else if (c == u'%' && i + 2 < nyers.size() && hex_jegy(nyers[i + 1]) >= 0 && hex_jegy(nyers[i + 2]) >= 0) {
            bajtok += char(hex_jegy(nyers[i + 1]) * 16 + hex_jegy(nyers[i + 2]));
            i += 2;
        } else {
            bajtok += char(c.unicode()); // the pattern admits only ASCII
        }
    }
    return QString::fromUtf8(bajtok);
}

// One attempt at a page of the webmail: its login page means the session has ended; a server
// error is a failed attempt, with its status as the reason.
bool oldal_jott(const HttpValasz& v, QString& miert)
{
    if (login_oldal(v.body))
        throw MunkamenetLejart();
    if (szerver_hiba(v.status)) {
        miert = QStringLiteral("HTTP %1").arg(v.status);
        return false;
    }
    return true;
}

} // namespace

QString escape_dekodol(const QString& nyers)
{
    QString ki;
    ki.reserve(nyers.size());
    const qsizetype n = nyers.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = nyers[i];
        if (c != u'\\') {
            // The page is UTF-8 text: a raw non-ASCII character is itself.
            ki += c;
            ++i;
            continue;
        }
        if (i + 1 >= n)
            escape_hiba(nyers, QStringLiteral("\\"));
        const char16_t d = nyers[i + 1].unicode();
        const qsizetype kezd = i;
        i += 2;
        auto hexa = [&](int jegyek) -> char32_t {
            char32_t ertek = 0;
            for (int k = 0; k < jegyek; ++k) {
                if (i >= n || hex_jegy(nyers[i]) < 0)
                    escape_hiba(nyers, nyers.mid(kezd, i - kezd + 1));
                ertek = ertek * 16 + char32_t(hex_jegy(nyers[i]));
                ++i;
            }
            return ertek;
        };
        switch (d) {
        case u'\\':
            ki += u'\\';
            break;
        case u'"':
            ki += u'"';
            break;
        case u'\'':
            ki += u'\'';
            break;
        case u'/':
            ki += u'/';
            break; // JSON may write "/" as "\/"
        case u'a':
            ki += QChar(0x07);
            break;
        case u'b':
            ki += QChar(0x08);
            break;
        case u'f':
            ki += QChar(0x0C);
            break;
        case u'n':
            ki += QChar(0x0A);
            break;
        case u'r':
            ki += QChar(0x0D);
            break;
        case u't':
            ki += QChar(0x09);
            break;
        case u'v':
            ki += QChar(0x0B);
            break;
        case u'0':
        case u'1':
        case u'2':
        case u'3':
        case u'4':
        case u'5':
        case u'6':
        case u'7': {
            char32_t ertek = d - u'0';
            for (int k = 0; k < 2 && i < n && nyers[i] >= u'0' && nyers[i] <= u'7'; ++k, ++i)
                ertek = ertek * 8 + (nyers[i].unicode() - u'0');
            kodpont_hozzaad(ki, ertek);
            break;
        }
        case u'x':
            kodpont_hozzaad(ki, hexa(2));
            break;
        case u'u':
            kodpont_hozzaad(ki, hexa(4));
            break;
        case u'U': {
            const char32_t kp = hexa(8);
            if (kp > 0x10FFFF)
                escape_hiba(nyers, nyers.mid(kezd, i - kezd));
            kodpont_hozzaad(ki, kp);
            break;
        }
        case u'N': {
            if (i >= n || nyers[i] != u'{')
                escape_hiba(nyers, nyers.mid(kezd, 3));
            const qsizetype zar = nyers.indexOf(u'}', i + 1);
            if (zar < 0)
                escape_hiba(nyers, nyers.mid(kezd));
            const QString nev = nyers.mid(i + 1, zar - i - 1);
            const std::optional<char32_t> kp = nev.isEmpty() ? std::nullopt : nevbol(nev);
            if (!kp)
                escape_hiba(nyers, nyers.mid(kezd, zar + 1 - kezd));
            kodpont_hozzaad(ki, *kp);
            i = zar + 1;
            break;
        }
        default:
            ki += u'\\';
            ki += QChar(d);
        }
    }
    return ki;
}

QStringList mappa_azonositok(const QString& oldal)
{
    // The login page instead of the mail page: without this a lapsed session would look
    // like an account that holds only the default folders, all empty.
    if (login_oldal(oldal.toUtf8()))
        throw MunkamenetLejart();

    QStringList nevek;
    if (const auto nyers = lista_nyers_nevei(oldal)) {
        for (const QString& n : *nyers)
            nevek << escape_dekodol(n);
    }

    if (nevek.isEmpty()) {
        static const QRegularExpression mbox(QStringLiteral("_mbox=([A-Za-z0-9%._+-]+)"));
        for (auto it = mbox.globalMatch(oldal); it.hasNext();) {
            const QString id = mbox_ertek(it.next().captured(1));
            if (!nevek.contains(id))
                nevek << id;
        }
    }

    if (nevek.isEmpty()) {
        static const QRegularExpression data_id(QStringLiteral("data-id=\"([^\"]+)\""));
        for (auto it = data_id.globalMatch(oldal); it.hasNext();) {
            const QString id = it.next().captured(1);
            if (!id.startsWith(u'_') && !nevek.contains(id))
                nevek << id;
        }
    }

    if (nevek.isEmpty()) {
        for (const auto& [id, nev] : SZEP_NEVEK)
            nevek << QString::fromUtf8(id);
    }
    return nevek;
}

int rendezes(const QString& id)
{
    static const std::pair<const char*, int> RANGOK[] = {
        {"INBOX", 0},      {"Sent", 1},   {"Drafts", 2}, {"Archive", 3},
        {"Promotions", 4}, {"Social", 5}, {"Junk", 8},   {"Trash", 9},
    };
    for (const auto& [nev, rang] : RANGOK) {
        if (id == QLatin1String(nev))
            return rang;
    }
    return 6;
}

QString megjelenitett_nev(const QString& id)
{
    for (const auto& [szep_id, nev] : SZEP_NEVEK) {
        if (id == QLatin1String(szep_id))
            return QString::fromUtf8(nev);
    }
    // The id stays as the webmail wrote it; only the name the user sees is decoded.
    return tisztit(mutf7_dekodol(id).value_or(id));
}

MappaTerkep mappa_terkep(const QStringList& azonositok)
{
    QStringList rendezett = azonositok;
    std::stable_sort(rendezett.begin(), rendezett.end(),
                     [](const QString& a, const QString& b) { return rendezes(a) < rendezes(b); });
    MappaTerkep terkep;
    for (const QString& id : rendezett) {
        if (std::none_of(terkep.begin(), terkep.end(), [&](const Mappa& m) { return m.id == id; }))
            terkep.push_back({id, megjelenitett_nev(id)});
    }
    return terkep;
}

bool levelezo_oldal(const QString& oldal)
{
    return env_ertek(oldal, QStringLiteral("task")) == QStringLiteral("\"mail\"");
}

QString html_szoveg(const QString& html)
{
    static const QRegularExpression sortores(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cimke(QStringLiteral("<[^>]*>"));
    static const QRegularExpression hivatkozas(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    QString t = html;
    t.replace(sortores, QStringLiteral("\n"));
    t.remove(cimke);
    QString ki;
    qsizetype utolso = 0;
    for (auto it = hivatkozas.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ki += QStringView(t).mid(utolso, m.capturedStart() - utolso);
        utolso = m.capturedEnd();
        const QString nev = m.captured(1);
        char32_t kp = 0;
        if (nev.startsWith(u'#')) {
            bool ok = false;
            kp = nev.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? nev.mid(2).toUInt(&ok, 16)
                                                                          : nev.mid(1).toUInt(&ok, 10);
            if (!ok || kp > 0x10FFFF)
                kp = 0;
        } else {
            static const std::pair<const char*, char32_t> NEVEK[] = {{"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                                                                     {"quot", u'"'}, {"apos", u'\''}, {"nbsp", 0xA0}};
            for (const auto& [n, c] : NEVEK)
                if (nev == QLatin1String(n))
                    kp = c;
        }
        if (kp)
            ki += QString::fromUcs4(&kp, 1);
        else
            ki += m.captured(0);
    }
    ki += QStringView(t).mid(utolso);
    return ki;
}

namespace {

// The attributes of every tag of one kind: the text between "<li" and ">".
QStringList cimkek(const QString& oldal, const QString& nev)
{
    const QRegularExpression minta(QStringLiteral("<%1\\s[^>]*>").arg(nev), QRegularExpression::CaseInsensitiveOption);
    QStringList ki;
    for (auto it = minta.globalMatch(oldal); it.hasNext();)
        ki << it.next().captured(0);
    return ki;
}

// The attributes of a tag, names in lower case, values with their character references
// decoded; a word inside a value is no attribute.
QHash<QString, QString> attributumok(const QString& cimke)
{
    QHash<QString, QString> ki;
    qsizetype i = cimke.indexOf(u' ');
    const qsizetype n = cimke.size();
    while (i >= 0 && i < n) {
        while (i < n && (cimke[i].isSpace() || cimke[i] == u'/'))
            ++i;
        const qsizetype eleje = i;
        while (i < n && !cimke[i].isSpace() && cimke[i] != u'=' && cimke[i] != u'>' && cimke[i] != u'/')
            ++i;
        const QString nev = cimke.mid(eleje, i - eleje).toLower();
        if (nev.isEmpty())
            break;
        QString ertek;
        if (i < n && cimke[i] == u'=') {
            ++i;
            if (i < n && (cimke[i] == u'"' || cimke[i] == u'\'')) {
                const QChar q = cimke[i];
                const qsizetype zar = cimke.indexOf(q, i + 1);
                const qsizetype vege = zar < 0 ? n : zar;
                ertek = cimke.mid(i + 1, vege - i - 1);
                i = vege + 1;
            } else {
                const qsizetype e = i;
                while (i < n && !cimke[i].isSpace() && cimke[i] != u'>')
                    ++i;
                ertek = cimke.mid(e, i - e);
            }
        }
        ki.insert(nev, html_szoveg(ertek));
    }
    return ki;
}

// The id the folder lists give a folder's row: "rcmli" and the id in URL-safe base64.
QString sor_azonosito(const QString& id)
{
    QByteArray b64 = id.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("rcmli") + QString::fromLatin1(b64);
}

QHash<QString, QString> sor_osztalyok(const QString& oldal)
{
    QHash<QString, QString> ki;
    for (const QString& li : cimkek(oldal, QStringLiteral("li"))) {
        const QHash<QString, QString> a = attributumok(li);
        ki.insert(a.value(QStringLiteral("id")), a.value(QStringLiteral("class")));
    }
    return ki;
}

bool virtualis(const QHash<QString, QString>& osztalyok, const QString& id)
{
    return osztalyok.value(sor_azonosito(id)).split(u' ').contains(QStringLiteral("virtual"));
}

} // namespace

QStringList virtualis_mappak(const QString& oldal, const QStringList& azonositok)
{
    const QHash<QString, QString> osztalyok = sor_osztalyok(oldal);
    QStringList ki;
    for (const QString& id : azonositok)
        if (virtualis(osztalyok, id))
            ki << id;
    return ki;
}

std::optional<QStringList> beallitas_mappak(const QString& oldal)
{
    const std::optional<QString> sorok = env_ertek(oldal, QStringLiteral("subscriptionrows"));
    if (!sorok)
        return std::nullopt;
    const auto tagok = json_tagok(*sorok);
    if (!tagok)
        return std::nullopt;
    const QHash<QString, QString> osztalyok = sor_osztalyok(oldal);
    // A folder that exists but cannot be selected shows a disabled check box although it is
    // not one of the protected folders (whose box is disabled too).
    QSet<QString> tiltott;
    for (const QString& input : cimkek(oldal, QStringLiteral("input"))) {
        const QHash<QString, QString> a = attributumok(input);
        if (a.value(QStringLiteral("name")) == QLatin1String("_subscribed[]") && a.contains(QStringLiteral("disabled")))
            tiltott.insert(a.value(QStringLiteral("value")));
    }
    QStringList ki;
    for (const auto& [id, ertek] : *tagok) {
        if (id == QLatin1String("*"))
            continue;
        const std::optional<QJsonValue> sor = js_ertek(ertek);
        const bool vedett = sor && sor->isArray() && sor->toArray().at(2).toBool();
        if (virtualis(osztalyok, id) || (!vedett && tiltott.contains(id)))
            continue;
        ki << id;
    }
    return ki;
}

MappaTerkep CitromailKliens::mappak(bool* teljes, const std::function<void(const MappaTerkep&)>& mellett)
{
    munkamenet();
    // The page the sign-in has just landed on is the one asked for here; a minute on, a folder
    // made meanwhile could be missing from it.
    constexpr auto FRISS = std::chrono::seconds(60);
    const std::optional<ErkezoOldal> erkezett = std::exchange(erkezo, std::nullopt);
    QString oldal;
    if (erkezett && std::chrono::steady_clock::now() - erkezett->ido <= FRISS) {
        oldal = erkezett->szoveg;
    } else {
        const QString url = b.base + QStringLiteral("?_task=mail");
        HttpValasz v;
        QString ok;
        const bool megvan = probalkozik(ok, [&](QString& miert) {
            v = s->get(url, 30);
            return oldal_jott(v, miert);
        });
        oldal = v.szoveg();
        // The fixed default list stands in only for a real mail page that names no folder; any
        // other page would make a full account look like eight empty folders.
        if (megvan && v.status != 200)
            ok = QStringLiteral("HTTP %1").arg(v.status);
        else if (megvan && !levelezo_oldal(oldal) && !oldal.contains(QLatin1String("\"mailboxes_list\"")))
            ok = QStringLiteral("nem a levelezőoldal érkezett");
        else if (megvan)
            ok.clear();
        if (!ok.isEmpty())
            throw WebmailHiba((QStringLiteral("A citromail levelezőoldala nem jött le (%1), ezért a mappák listája "
                                              "nem olvasható.")
                                   .arg(ok) +
                               QString::fromUtf8(MEG_NEM_KEZDODOTT))
                                  .toStdString());
    }

    QStringList azonositok = mappa_azonositok(oldal);
    static const QRegularExpression token_minta(QStringLiteral("\"request_token\"\\s*:\\s*\"([^\"]+)\""),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (const QRegularExpressionMatch m = token_minta.match(oldal); m.hasMatch())
        token = m.captured(1);
    if (const auto e = env_ertek(oldal, QStringLiteral("session_lifetime")))
        elettartam = e->toInt();
    // A parent that was never created is listed, but it holds no mail and cannot be listed.
    for (const QString& id : virtualis_mappak(oldal, azonositok))
        azonositok.removeAll(id);

    // The mail page names the subscribed folders only; the folder settings name them all.
    // A moment's failure of that page must not cost the unsubscribed folders, so it gets the
    // same attempts as the mail page; what it answers otherwise is taken as it is.
    std::optional<QStringList> mind;
    QString beallitas_ok;
    bool mellette = false;
    probalkozik(beallitas_ok, [&](QString& miert) {
        const HttpMunkamenet::KeresId id = s->indit(b.base + QStringLiteral("?_task=settings&_action=folders"), 30);
        if (mellett && !std::exchange(mellette, true)) {
            try {
                mellett(mappa_terkep(azonositok));
            } catch (...) {
                s->elvet(id);
                throw;
            }
        }
        const HttpValasz bv = s->var(id);
        if (!oldal_jott(bv, miert))
            return false;
        if (bv.status == 200)
            mind = beallitas_mappak(bv.szoveg());
        return true;
    });
    if (mind && !mind->isEmpty())
        azonositok = *mind;
    if (teljes)
        *teljes = mind && !mind->isEmpty();
    return mappa_terkep(azonositok);
}

} // namespace varkonda
