// Message lists through the webmail's AJAX list action, raw messages through view source.
#include "webmail/citromail_kliens.h"
#include "webmail/lista.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "webmail/js_parancsok.h"

#include <QRegularExpression>
#include <QUrl>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace varkonda {

// Looks for the password field in the raw bytes, so it works before the charset or the media type
// is known.
bool login_oldal(const QByteArray& body)
{
    return body.contains("name=\"_pass\"");
}

bool szerver_hiba(long status)
{
    return status == 429 || status >= 500;
}

namespace {

// Any JSON value, not only an object or an array: a scalar answer is "not an object", which
// is another failure than a page that does not parse at all.
QJsonValue json_ertek(const QString& szoveg)
{
    // The brackets turn a scalar into a one-element array. An empty answer gives no element and
    // "1,2" gives two, and both throw like text that does not parse.
    QJsonParseError hiba;
    const QJsonDocument d = QJsonDocument::fromJson((u'[' + szoveg + u']').toUtf8(), &hiba);
    if (hiba.error != QJsonParseError::NoError || !d.isArray() || d.array().size() != 1)
        throw std::runtime_error("A levéllista nem JSON.");
    return d.array().first();
}

std::runtime_error lista_hiba(const QString& mbox, const char* mi)
{
    return std::runtime_error(QStringLiteral("A(z) „%1” mappa levéllistája nem értelmezhető: %2")
                                  .arg(mbox, QString::fromUtf8(mi))
                                  .toStdString());
}

} // namespace

// Missing, null, boolean, zero and empty values all mean one page. Numbers lose their fraction
// (2.9 is 2), numeric text may have spaces around it, and other text or a filled array or object
// gives no value. The text "0" does yield 0, which the reader's maximum with 1 absorbs.
std::optional<qint64> lista_oldalszam(const QJsonObject& env)
{
    const QJsonValue v = env.value(QLatin1String("pagecount"));
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
    case QJsonValue::Bool:
        return 1;
    case QJsonValue::Double: {
        const double d = std::trunc(v.toDouble());
        if (d == 0)
            return 1;
        // Compared before the cast, because converting an out-of-range double is undefined. As a
        // double the upper limit rounds up to 2^63, so equality has to be caught as well.
        if (d >= double(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        if (d <= double(std::numeric_limits<qint64>::min()))
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QJsonValue::String: {
        const QString s = v.toString();
        if (s.isEmpty())
            return 1;
        static const QRegularExpression egesz(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = egesz.match(s);
        if (!m.hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        // The pattern has already ensured the shape, so a failed conversion can only be an
        // overflow; it is clamped on the side of its sign.
        if (!ok)
            return m.captured(1).startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                                  : std::numeric_limits<qint64>::max();
        return n;
    }
    case QJsonValue::Array:
        if (v.toArray().isEmpty())
            return 1;
        return std::nullopt;
    case QJsonValue::Object:
        if (v.toObject().isEmpty())
            return 1;
        return std::nullopt;
    }
    return std::nullopt;
}

// ASCII digits only, where QChar's own digit test would also accept other scripts. The uid is put
// into URLs without encoding, which relies on this form.
bool uid_alak(QStringView id)
{
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}

std::optional<qint64> lista_uzenetszam(const QJsonObject& env)
{
    const QJsonValue v = env.value(QLatin1String("messagecount"));
    // A count written as text is treated as missing. A negative number passes here and is raised
    // to 0 in the estimate.
    if (!v.isDouble())
        return std::nullopt;
    // A count past what a qint64 holds is no count: converting it would be undefined.
    const double d = std::trunc(v.toDouble());
    if (!(d >= -9.2e18 && d <= 9.2e18))
        return std::nullopt;
    return qint64(d);
}

// Percent-encodes the UTF-8 bytes of the folder id and leaves the slash as it is: "é/a" becomes
// "%C3%A9/a".
QByteArray mappa_url(const QString& mbox)
{
    // Checked before the conversion, since toUtf8 would replace a lone surrogate without an error
    // and the URL would name a different folder. A proper pair is stepped over as one.
    for (qsizetype i = 0; i < mbox.size(); ++i) {
        const QChar c = mbox[i];
        if (c.isHighSurrogate() && i + 1 < mbox.size() && mbox[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            throw std::runtime_error("A mappa azonosítója nem írható le UTF-8 kódolással.");
    }
    static const char HEX[] = "0123456789ABCDEF";
    QByteArray ki;
    for (const char ch : mbox.toUtf8()) {
        // A plain char may be negative from 0x80 up, which would make the shifted value a wrong
        // index into the digit table.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~' || c == '/') {
            ki += char(c);
        } else {
            ki += '%';
            ki += HEX[c >> 4];
            ki += HEX[c & 15];
        }
    }
    return ki;
}

Fejlecek CitromailKliens::ajax_fejlecek() const
{
    Fejlecek h{{"X-Requested-With", "XMLHttpRequest"}, {"Accept", "application/json, text/javascript, */*; q=0.01"}};
    if (token)
        h.append({"X-Roundcube-Request", token->toUtf8()});
    return h;
}

namespace {

const QString FELULET_SZOVEG = QStringLiteral(
    "\n\nValószínűleg megváltozott a citromail webes felülete. Kérlek jelezd a készítőnek, hogy frissítse az "
    "alkalmazást.");
const QString UJRA_SZOVEG = QString::fromUtf8(MEG_NEM_KEZDODOTT);

// Makes two readings comparable regardless of row order. The sort is by text, so "10" comes before
// "9", which does no harm as both sides are sorted alike.
QStringList rendezve(const UidLista& u)
{
    QStringList l = u.lista();
    l.sort();
    return l;
}

} // namespace

// Has three outcomes: the object; no value, with the reason in miert, for an answer that could not
// be used; or an exception for an ended session or JSON that is not an object. json_hiba is only
// ever set to true here, so the caller has to start it at false.
std::optional<QJsonObject> CitromailKliens::lista_ertekel(const QString& mbox, const HttpValasz& v, QString& miert,
                                                          bool& json_hiba)
{
    // Comes first because a login page can arrive with status 200 and would otherwise be reported
    // as an answer that is not JSON.
    if (login_oldal(v.body))
        throw MunkamenetLejart();
    // Another status with a body that is not HTML goes on to be parsed, so a JSON answer sent with
    // 403 is still read.
    if (szerver_hiba(v.status) || (v.status != 200 && v.mediaType() == "text/html")) {
        miert = QStringLiteral("HTTP %1").arg(v.status);
        return std::nullopt;
    }
    QJsonValue ertek;
    try {
        ertek = json_ertek(v.szoveg());
    } catch (const std::runtime_error&) {
        json_hiba = true;
        miert = QStringLiteral("a válasz nem JSON");
        return std::nullopt;
    }
    if (!ertek.isObject())
        throw WebmailHiba(lista_hiba(mbox, "a válasz nem JSON-objektum.").what());
    return ertek.toObject();
}

// Builds the exception and leaves throwing it to the caller. A first page that is not JSON gets
// the text about a changed web interface; every other case names the page and the reason.
WebmailHiba CitromailKliens::lista_feladva(const QString& mbox, int page, const QString& miert, bool json_hiba)
{
    if (json_hiba && page == 1)
        return WebmailHiba(
            (QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni.").arg(mbox) + FELULET_SZOVEG)
                .toStdString());
    return WebmailHiba(QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni: a(z) %2. oldal "
                                      "háromszori próbálkozásra sem jött le (%3).%4")
                           .arg(mbox, QString::number(page), miert, UJRA_SZOVEG)
                           .toStdString());
}

QString CitromailKliens::lista_oldal_url(const QString& mbox, int page) const
{
    try {
        return lista_url(mbox, page);
    } catch (const std::runtime_error& e) {
        // An id with a lone surrogate cannot be written into a URL at all.
        throw WebmailHiba(QStringLiteral("A(z) „%1” mappa levéllistáját nem sikerült lekérdezni: %2")
                              .arg(mbox, QString::fromUtf8(e.what()))
                              .toStdString());
    }
}

HttpMunkamenet::KeresId CitromailKliens::lista_oldal_indit(const QString& mbox, int page)
{
    HttpMunkamenet& sm = munkamenet();
    // The URL is built before the hook is called, so an id that cannot be encoded throws before
    // the hook runs or a request starts.
    const QString url = lista_oldal_url(mbox, page);
    if (b.lista_oldal_elott)
        b.lista_oldal_elott(mbox, page);
    return sm.indit(url, 30, ajax_fejlecek());
}

// Lists run newest first: a message that arrives while the pages are read pushes every later
// page down by one, and the oldest message drops off the end unseen. So a reading must account
// for the folder's message count, or two readings must agree.
ListaOlvaso::ListaOlvaso(QString mbox) : mbox_(std::move(mbox)) {}

// Takes the pages of one reading in order and adds them to `most`. On the last page it hands the
// reading to olvasas_vege, which either finishes or resets the state so that page 1 is wanted
// again.
void ListaOlvaso::oldal_jott(const QJsonObject& oldal)
{
    const QJsonValue env = oldal.value(QLatin1String("env"));
    // A page without env is accepted; the counts from earlier pages stay in force.
    if (!env.isUndefined()) {
        if (!env.isObject())
            throw WebmailHiba(lista_hiba(mbox_, "az „env” tag nem objektum.").what());
        const std::optional<qint64> n = lista_oldalszam(env.toObject());
        if (!n)
            throw WebmailHiba(lista_hiba(mbox_, "a „pagecount” érték használhatatlan.").what());
        // The page count can only grow within a reading, so a later page that reports fewer does
        // not cut it short.
        oldalak = std::max(oldalak, *n);
        if (const std::optional<qint64> db = lista_uzenetszam(env.toObject())) {
            // Compared before it is overwritten: two pages of one reading that report different
            // counts show that the folder changed in between.
            if (most.uzenetszam && *most.uzenetszam != *db)
                most.szamok_egyeznek = false;
            most.uzenetszam = db;
        }
    }
    const QJsonValue exec = oldal.value(QLatin1String("exec"));
    if (!exec.isUndefined() && !exec.isString())
        throw WebmailHiba(lista_hiba(mbox_, "az „exec” tag nem szöveg.").what());
    qsizetype sorok = 0;
    // The script is read as calls: a subject that reads "session_error(" is a subject. An
    // ended session comes with an error message before its session_error call: the end of
    // the session is what counts, so that the job can sign in again.
    const std::vector<JsParancs> parancsok = js_parancsok(exec.toString());
    for (const JsParancs& c : parancsok)
        if (c.nev == QLatin1String("session_error"))
            throw MunkamenetLejart();
    for (const JsParancs& c : parancsok) {
        if (c.nev == QLatin1String("display_message") && c.args.size() >= 2 &&
            js_sztring(c.args[1]) == QStringLiteral("error")) {
            // A message that is not a plain literal is shown as its source text rather than lost.
            const QString uzenet = html_szoveg(js_sztring(c.args[0]).value_or(c.args[0]));
            throw WebmailHiba(QStringLiteral("A(z) „%1” mappa levéllistája helyett a citromail hibaüzenetet "
                                             "adott: „%2”%3")
                                  .arg(mbox_, uzenet, UJRA_SZOVEG)
                                  .toStdString());
        }
        if (c.nev != QLatin1String("add_message_row") || c.args.isEmpty())
            continue;
        const QString& uid = c.args[0];
        // The argument is tested as source text, so a bare number passes and a quoted id is
        // skipped without being counted as a row.
        if (!uid_alak(uid))
            continue;
        // Counted before the duplicate test: a page made up of rows already seen is still not past
        // the end.
        ++sorok;
        MeretBecsles meret;
        if (c.args.size() >= 2)
            if (const auto oszlopok = js_ertek(c.args[1]); oszlopok && oszlopok->isObject())
                meret = meret_becsles(oszlopok->toObject().value(QLatin1String("size")).toString());
        // A new arrival pushes the last row of page 1 to the top of page 2, where it comes again.
        // Keeping it once lets the number of uids be compared with the message count.
        if (!latott.contains(uid)) {
            latott.insert(uid);
            most.uidok.hozzaad(uid, meret);
        }
    }
    // The estimates come from the very first page and stay unchanged through repeated readings.
    if (!elso_megvan) {
        elso_megvan = true;
        elso_db = most.uzenetszam;
        elso_oldalak = oldalak;
        for (qsizetype i = 0; i < most.uidok.size(); ++i)
            if (const MeretBecsles m = most.uidok.meret(i); m.ismert()) {
                ++elso_meretek;
                // Each size counts as the middle of its range, so 1000 to 1999 adds 1499. The sum
                // is formed in 64 bits.
                elso_meret_osszeg += (qint64(m.min) + qint64(m.max)) / 2;
            }
        elso_sorok = most.uidok.size();
    }
    // Past the end, a page count that runs away ends here.
    const bool utolso_oldal =
        (oldal_ > 1 && sorok == 0) || oldal_ >= oldalak || oldal_ >= std::numeric_limits<int>::max();
    // An empty page ends the reading from page 2 on; an empty page 1 with a page count of 5 still
    // leads to page 2.
    if (!utolso_oldal) {
        ++oldal_;
        return;
    }
    olvasas_vege();
}

void ListaOlvaso::olvasas_vege()
{
    // The finished reading is moved out and the state is reset before it is judged, so a further
    // reading can start clean whichever way this goes.
    Olvasas o = std::move(most);
    most = {};
    latott.clear();
    oldal_ = 1;
    oldalak = 1;
    ++olvasasok;
    if (o.teljes()) {
        o.uidok.tomorit();
        eredmeny_ = std::move(o.uidok);
        vege_ = true;
        return;
    }
    // Compares with the reading just before this one. If the second differs from the first and the
    // third equals the second, the third is accepted.
    if (elozo && rendezve(elozo->uidok) == rendezve(o.uidok)) {
        // Two equal readings below the reported count mean that some messages cannot be listed.
        // The result stands, with a note for the user.
        if (o.uzenetszam && o.uidok.size() < *o.uzenetszam)
            megjegyzes_ = QStringLiteral("A(z) „%1” mappában a citromail %2 levelet jelez, de csak %3 listázható.")
                              .arg(mbox_, QString::number(*o.uzenetszam), QString::number(o.uidok.size()));
        o.uidok.tomorit();
        eredmeny_ = std::move(o.uidok);
        vege_ = true;
        return;
    }
    // Tested last, so a fifth reading that is complete or agrees with the fourth still succeeds.
    if (olvasasok >= 5)
        throw WebmailHiba(QStringLiteral("A(z) „%1” mappa levéllistája olvasás közben újra és újra megváltozott, "
                                         "ezért nem biztos, hogy minden levél szerepelne benne.%2")
                              .arg(mbox_, UJRA_SZOVEG)
                              .toStdString());
    elozo = std::move(o);
}

std::optional<qint64> ListaOlvaso::becsult_db() const
{
    if (elso_db)
        return std::max<qint64>(0, *elso_db);
    // Without a reported count, the rows of the first page are the total only when it was the
    // single page.
    if (elso_megvan && elso_oldalak <= 1)
        return elso_sorok;
    return std::nullopt;
}

// Multiplies the mean size on the first page by the message count: 10 sized rows adding up to
// 30000 in a folder of 200 give 600000. Rows of unknown size are left out of the mean.
std::optional<qint64> ListaOlvaso::becsult_meret() const
{
    const std::optional<qint64> db = becsult_db();
    if (!db)
        return std::nullopt;
    if (*db == 0)
        return 0;
    if (elso_meretek == 0)
        return std::nullopt;
    // The rows of the first page stand for the whole folder.
    return qint64(double(elso_meret_osszeg) / double(elso_meretek) * double(*db));
}

// Moves the list out, so it is meant to be taken once, after the reading has ended.
UidLista ListaOlvaso::eredmeny()
{
    return std::move(eredmeny_);
}

QString CitromailKliens::lista_url(const QString& mbox, int page) const
{
    // Without _remote=1 the webmail answers the list action with the HTML mail page.
    return b.base + QStringLiteral("?_task=mail&_action=list&_mbox=") + QString::fromLatin1(mappa_url(mbox)) +
           QStringLiteral("&_page=") + QString::number(page) + QStringLiteral("&_remote=1&_unlock=loading1");
}

// When the download form is asked for but no token is known, the URL falls back to the plain
// source view.
QString CitromailKliens::level_url(const QString& mbox, const QString& uid, bool letoltes) const
{
    QString url = b.base + QStringLiteral("?_task=mail&_action=viewsource&_uid=") + uid + QStringLiteral("&_mbox=") +
                  QString::fromLatin1(mappa_url(mbox));
    // The download form gives the message byte for byte; it needs the request token.
    if (letoltes && token)
        url += QStringLiteral("&_save=1") + token_param();
    return url;
}

QString CitromailKliens::token_param() const
{
    // Starts with "&" because it is appended to an existing query, and is empty without a token.
    return token ? QStringLiteral("&_token=") + QString::fromLatin1(QUrl::toPercentEncoding(*token)) : QString();
}

// The order decides: a 503 with an HTML body is Hibas, while a 404 with one is HibaOldal or, with
// a password field, Lejart. HTML is not taken for a message even with status 200, and neither is
// an empty body.
CitromailKliens::LevelValasz CitromailKliens::level_ertekel(const HttpValasz& v)
{
    if (szerver_hiba(v.status))
        return LevelValasz::Hibas;
    if (v.mediaType() == "text/html")
        return login_oldal(v.body) ? LevelValasz::Lejart : LevelValasz::HibaOldal;
    if (v.status == 200 && !v.body.isEmpty())
        return LevelValasz::Jo;
    return LevelValasz::Hibas;
}

QString CitromailKliens::fejlec_url() const
{
    return b.base + QStringLiteral("?_task=mail&_action=headers&_remote=1");
}

QByteArray CitromailKliens::fejlec_urlap(const QString& mbox, const QString& uid) const
{
    return urlenc_form({{QStringLiteral("_uid"), uid}, {QStringLiteral("_mbox"), mbox}});
}

HttpMunkamenet::KeresId CitromailKliens::fejlec_indit(const QString& mbox, const QString& uid)
{
    return munkamenet().indit_post(fejlec_url(), fejlec_urlap(mbox, uid), "application/x-www-form-urlencoded", 30,
                                   ajax_fejlecek());
}

// No value means that the headers could not be had from this answer; an ended session throws,
// whether it shows as a login page or as a session_error call.
std::optional<QByteArray> CitromailKliens::fejlec_ertekel(const HttpValasz& v)
{
    if (login_oldal(v.body))
        throw MunkamenetLejart();
    if (v.status != 200)
        return std::nullopt;
    QJsonValue ertek;
    try {
        ertek = json_ertek(v.szoveg());
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    // JSON that is not an object turns into an empty one here, so it has no calls and ends as no
    // value.
    for (const JsParancs& c : js_parancsok(ertek.toObject().value(QLatin1String("exec")).toString())) {
        if (c.nev == QLatin1String("session_error"))
            throw MunkamenetLejart();
        if (c.nev == QLatin1String("set_headers") && !c.args.isEmpty())
            if (const auto html = js_sztring(c.args[0])) {
                // The view indents folded lines with non-breaking spaces; they are folds again.
                static const QRegularExpression behuzas(QStringLiteral("\\n\\x{00A0}+"));
                // A line break followed by four such spaces becomes a break and one tab, the form
                // of a folded header line.
                return html_szoveg(*html).replace(behuzas, QStringLiteral("\n\t")).toUtf8();
            }
    }
    return std::nullopt;
}

} // namespace varkonda
