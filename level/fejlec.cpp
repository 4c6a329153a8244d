#include "level/fejlec.h"

#include "alap/karakterkeszlet.h"
#include "alap/tisztit.h"

#include <QList>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <vector>

// Header reading follows the classic mail parser of the Python standard library, and RFC 2047
// decoding its decode_header()/make_header() pair, quirks included: archives made by earlier
// versions of this program named their entries that way, and names must not change.

namespace varkonda {

namespace {

// ---- Header section ------------------------------------------------------------------------

// A header line, a continuation line or an mbox "From " line: `^(From |[\041-\071\073-\176]*:|[\t ])`.
bool fejlec_sor(const QByteArray& s)
{
    if (s.startsWith("From ") || s.startsWith(' ') || s.startsWith('\t'))
        return true;
    for (const char c : s) {
        if (c == ':')
            return true;
        if (uchar(c) < 0x21 || uchar(c) > 0x7E)
            return false;
    }
    return false;
}

// The header section's lines with their line ends (a line ends at CRLF, CR or LF), up to the
// first line that is no header line: the empty line, or a body without one. The body is never
// split, so a message of many megabytes costs no copy of itself here.
std::vector<QByteArray> fejlec_sorai(const QByteArray& nyers)
{
    std::vector<QByteArray> ki;
    qsizetype eleje = 0;
    const qsizetype n = nyers.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = nyers[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < n && nyers[i + 1] == '\n')
            ++i;
        QByteArray sor = nyers.mid(eleje, i + 1 - eleje);
        if (!fejlec_sor(sor))
            return ki;
        ki.push_back(std::move(sor));
        eleje = i + 1;
    }
    if (eleje < n) {
        QByteArray sor = nyers.mid(eleje);
        if (fejlec_sor(sor))
            ki.push_back(std::move(sor));
    }
    return ki;
}

QByteArray jobbrol_sorvegek_nelkul(QByteArray s)
{
    while (!s.isEmpty() && (s.endsWith('\r') || s.endsWith('\n')))
        s.chop(1);
    return s;
}

struct Mezo {
    QByteArray nev;
    QByteArray ertek;
};

Mezo mezo(const std::vector<QByteArray>& forras)
{
    const QByteArray& elso = forras.front();
    const qsizetype k = elso.indexOf(':');
    QByteArray ertek = elso.mid(k + 1);
    qsizetype i = 0;
    while (i < ertek.size() && (ertek[i] == ' ' || ertek[i] == '\t'))
        ++i;
    ertek.remove(0, i);
    for (size_t j = 1; j < forras.size(); ++j)
        ertek += forras[j];
    return {elso.left(k), jobbrol_sorvegek_nelkul(ertek)};
}

// The header fields in order, with folded values as written (line ends inside kept).
std::vector<Mezo> mezok(const QByteArray& nyers)
{
    const std::vector<QByteArray> fejlec = fejlec_sorai(nyers);

    std::vector<Mezo> ki;
    std::vector<QByteArray> most;
    const auto lezar = [&] {
        if (!most.empty())
            ki.push_back(mezo(most));
        most.clear();
    };
    for (size_t i = 0; i < fejlec.size(); ++i) {
        const QByteArray& s = fejlec[i];
        if (s.startsWith(' ') || s.startsWith('\t')) {
            if (!most.empty())
                most.push_back(s); // a continuation before any field is dropped
            continue;
        }
        lezar();
        if (s.startsWith("From ")) {
            if (i + 1 == fejlec.size() && i != 0)
                break; // the body's first line
            continue;  // the mbox envelope line, or a misplaced one
        }
        if (s.startsWith(':'))
            continue; // no name: dropped, and its continuations with it
        most.push_back(s);
    }
    lezar();
    return ki;
}

// ---- RFC 2047 --------------------------------------------------------------------------------

// Python's str.isspace() and str.lstrip() on ASCII.
bool ures(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
}

bool csupa_ures(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (!ures(c))
            return false;
    return true;
}

// Python's str.splitlines(): also vertical tab, form feed and the file, group and record separators.
QList<QByteArray> sorokra(const QByteArray& s)
{
    QList<QByteArray> ki;
    qsizetype eleje = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) {
            ki << s.mid(eleje, i - eleje);
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            eleje = i + 1;
        }
    }
    if (eleje < s.size())
        ki << s.mid(eleje);
    return ki;
}

struct KodoltSzo {
    qsizetype eleje = -1, vege = -1; // the whole "=?...?=" in the text
    QByteArray charset, kodolas, kodolt;
};

// The leftmost match from `tol` of `=\?([^?]*?)\?([qQbB])\?(.*?)\?=`, where the last group
// does not cross a line feed.
KodoltSzo kovetkezo_szo(const QByteArray& s, qsizetype tol)
{
    for (qsizetype i = s.indexOf("=?", tol); i >= 0; i = s.indexOf("=?", i + 1)) {
        const qsizetype k1 = s.indexOf('?', i + 2);
        if (k1 < 0)
            break;
        if (k1 + 2 >= s.size() || !QByteArray("qQbB").contains(s[k1 + 1]) || s[k1 + 2] != '?')
            continue;
        const qsizetype k2 = s.indexOf("?=", k1 + 3);
        if (k2 < 0)
            continue;
        if (s.indexOf('\n', k1 + 3) >= 0 && s.indexOf('\n', k1 + 3) < k2)
            continue;
        return {i, k2 + 2, s.mid(i + 2, k1 - i - 2), QByteArray(1, s[k1 + 1]).toLower(), s.mid(k1 + 3, k2 - k1 - 3)};
    }
    return {};
}

QByteArray q_dekodol(QByteArray s)
{
    s.replace('_', ' ');
    QByteArray ki;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size() && std::isxdigit(uchar(s[i + 1])) && std::isxdigit(uchar(s[i + 2]))) {
            ki += char(QByteArray::fromHex(s.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            ki += s[i];
        }
    }
    return ki;
}

int b64_ertek(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Lenient base64 as Python's binascii.a2b_base64 reads it: characters outside the alphabet are
// skipped, padding ends the data once a quantum has two characters, and a quantum left with
// one character, or with two or three and no padding, fails.
QByteArray b_dekodol(QByteArray s)
{
    if (const qsizetype hiany = s.size() % 4)
        s += QByteArray("===").left(4 - hiany);
    QByteArray ki;
    int hely = 0, kitolto = 0;
    unsigned bal = 0;
    for (const char c : s) {
        if (c == '=') {
            if (hely >= 2 && hely + ++kitolto >= 4)
                return ki;
            continue;
        }
        const int v = b64_ertek(c);
        if (v < 0)
            continue;
        kitolto = 0;
        switch (hely) {
        case 0:
            bal = unsigned(v);
            hely = 1;
            break;
        case 1:
            ki += char((bal << 2) | (unsigned(v) >> 4));
            bal = unsigned(v) & 0x0F;
            hely = 2;
            break;
        case 2:
            ki += char((bal << 4) | (unsigned(v) >> 2));
            bal = unsigned(v) & 0x03;
            hely = 3;
            break;
        default:
            ki += char((bal << 6) | unsigned(v));
            hely = 0;
            break;
        }
    }
    if (hely != 0)
        throw std::runtime_error("base64");
    return ki;
}

// Charset names as the mail library files them (so that aliases compare equal).
QByteArray kanonikus(const QByteArray& cs)
{
    static const QList<QPair<QByteArray, QByteArray>> ALIAS = {
        {"latin_1", "iso-8859-1"},   {"latin-1", "iso-8859-1"},   {"latin_2", "iso-8859-2"},
        {"latin-2", "iso-8859-2"},   {"latin_3", "iso-8859-3"},   {"latin-3", "iso-8859-3"},
        {"latin_4", "iso-8859-4"},   {"latin-4", "iso-8859-4"},   {"latin_5", "iso-8859-9"},
        {"latin-5", "iso-8859-9"},   {"latin_6", "iso-8859-10"},  {"latin-6", "iso-8859-10"},
        {"latin_7", "iso-8859-13"},  {"latin-7", "iso-8859-13"},  {"latin_8", "iso-8859-14"},
        {"latin-8", "iso-8859-14"},  {"latin_9", "iso-8859-15"},  {"latin-9", "iso-8859-15"},
        {"latin_10", "iso-8859-16"}, {"latin-10", "iso-8859-16"}, {"cp949", "ks_c_5601-1987"},
        {"euc_jp", "euc-jp"},        {"euc_kr", "euc-kr"},        {"ascii", "us-ascii"},
    };
    for (const auto& [alias, nev] : ALIAS)
        if (cs == alias)
            return nev;
    return cs;
}

const QByteArray USASCII = "us-ascii";
const QByteArray UNKNOWN8BIT = "unknown-8bit";

struct Darab {
    QString szoveg;
    QByteArray charset; // canonical; "us-ascii" for text outside encoded words
};

QString ismeretlen_8bit(const QByteArray& b)
{
    QString s;
    s.reserve(b.size());
    for (const char c : b)
        s += uchar(c) < 0x80 ? QChar(uchar(c)) : QChar(0xFFFD);
    return s;
}

Darab darab(const QByteArray& bajtok, const QByteArray& charset)
{
    const QByteArray cs = kanonikus(charset);
    if (cs == UNKNOWN8BIT)
        return {ismeretlen_8bit(bajtok), cs};
    // An empty name reads as ASCII; ICU would take it for its default converter. ICU also
    // accepts options after a comma, which no mail charset has.
    const QByteArray kodolo = cs.isEmpty() ? USASCII : cs;
    std::optional<QString> s;
    if (!kodolo.contains(','))
        s = dekodol_szigoru(bajtok, kodolo);
    if (!s)
        throw std::runtime_error("charset");
    return {*s, cs};
}

bool nem_ctext(QChar c)
{
    return (c.unicode() < 0x80 && ures(char(c.unicode()))) || c == u'(' || c == u')' || c == u'\\';
}

bool ascii_jellegu(const QByteArray& cs)
{
    return cs == USASCII;
}

QString osszefuz(const std::vector<Darab>& bemenet)
{
    // Runs of one charset become one piece, joined by a space.
    std::vector<Darab> darabok;
    for (const Darab& d : bemenet) {
        if (!darabok.empty() && darabok.back().charset == d.charset)
            darabok.back().szoveg += QLatin1Char(' ') + d.szoveg;
        else
            darabok.push_back(d);
    }
    // A space between encoded and plain text, unless the plain side has one (or a parenthesis
    // or backslash) at the joint.
    QString ki;
    bool van = false, elozo_kodolt = false, elozo_szelen = false;
    for (const Darab& d : darabok) {
        bool kodolt = !ascii_jellegu(d.charset);
        if (van) {
            const bool szelen = !d.szoveg.isEmpty() && nem_ctext(d.szoveg.front());
            if (elozo_kodolt) {
                if (!kodolt && !szelen) {
                    ki += QLatin1Char(' ');
                    kodolt = false;
                }
            } else if (kodolt && !elozo_szelen) {
                ki += QLatin1Char(' ');
            }
        }
        elozo_szelen = !d.szoveg.isEmpty() && nem_ctext(d.szoveg.back());
        elozo_kodolt = kodolt;
        ki += d.szoveg;
        van = true;
    }
    return ki;
}

QString ascii_dekodol(const QByteArray& ertek)
{
    if (kovetkezo_szo(ertek, 0).eleje < 0)
        return QString::fromLatin1(ertek);

    struct Szo {
        QByteArray szoveg;
        QByteArray kodolas; // empty: plain text
        QByteArray charset;
    };
    std::vector<Szo> szavak;
    for (const QByteArray& sor : sorokra(ertek)) {
        qsizetype poz = 0;
        bool elso = true;
        for (;;) {
            const KodoltSzo k = kovetkezo_szo(sor, poz);
            QByteArray sima = sor.mid(poz, (k.eleje < 0 ? sor.size() : k.eleje) - poz);
            if (elso) {
                qsizetype i = 0;
                while (i < sima.size() && ures(sima[i]))
                    ++i;
                sima.remove(0, i);
                elso = false;
            }
            if (!sima.isEmpty())
                szavak.push_back({sima, {}, {}});
            if (k.eleje < 0)
                break;
            szavak.push_back({k.kodolt, k.kodolas, k.charset.toLower()});
            poz = k.vege;
        }
    }

    // White space alone between two encoded words goes.
    std::vector<bool> torol(szavak.size(), false);
    for (size_t n = 2; n < szavak.size(); ++n)
        if (!szavak[n].kodolas.isEmpty() && !szavak[n - 2].kodolas.isEmpty() && csupa_ures(szavak[n - 1].szoveg))
            torol[n - 1] = true;

    // Decoded bytes; neighbours of one charset run together (plain text with a space between).
    struct Bajtok {
        QByteArray b;
        std::optional<QByteArray> charset;
    };
    std::vector<Bajtok> osszevont;
    for (size_t n = 0; n < szavak.size(); ++n) {
        if (torol[n])
            continue;
        const Szo& s = szavak[n];
        Bajtok d;
        if (s.kodolas.isEmpty())
            d.b = s.szoveg;
        else {
            d.b = s.kodolas == "q" ? q_dekodol(s.szoveg) : b_dekodol(s.szoveg);
            d.charset = s.charset;
        }
        if (osszevont.empty() || osszevont.back().charset != d.charset)
            osszevont.push_back(d);
        else if (!d.charset)
            osszevont.back().b += ' ' + d.b;
        else
            osszevont.back().b += d.b;
    }

    std::vector<Darab> darabok;
    for (const Bajtok& b : osszevont)
        darabok.push_back(b.charset ? darab(b.b, *b.charset) : Darab{QString::fromLatin1(b.b), USASCII});
    return osszefuz(darabok);
}

bool van_8bit(const QByteArray& b)
{
    for (const char c : b)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

} // namespace

QByteArray fejresz(const QByteArray& nyers)
{
    qsizetype p = nyers.indexOf("\n\n");
    const qsizetype crlf = nyers.indexOf("\n\r\n");
    if (crlf >= 0 && (p < 0 || crlf < p))
        p = crlf;
    return p < 0 ? nyers : nyers.left(p + 1);
}

std::optional<QByteArray> fejlec_ertek(const QByteArray& nyers, const QByteArray& nev)
{
    const QByteArray keresett = nev.toLower();
    for (const Mezo& m : mezok(nyers))
        if (m.nev.toLower() == keresett)
            return m.ertek;
    return std::nullopt;
}

QString rfc2047_dekodol(const QByteArray& ertek)
{
    // Raw 8-bit text is not decoded at all: its bytes become U+FFFD, encoded words stay as written.
    if (van_8bit(ertek))
        return ismeretlen_8bit(ertek);
    return ascii_dekodol(ertek);
}

QString bejegyzes_nev(const QString& mappa, qint64 index, const QByteArray& nyers)
{
    QString targy, datum;
    try {
        const std::vector<Mezo> m = mezok(nyers);
        const auto elso = [&](const char* nev) -> QByteArray {
            for (const Mezo& x : m)
                if (x.nev.toLower() == nev)
                    return x.ertek;
            return {};
        };
        targy = rfc2047_dekodol(elso("subject"));
        if (targy.isEmpty())
            targy = QStringLiteral("nincs_targy");
        const QByteArray d = elso("date");
        if (van_8bit(d))
            throw std::runtime_error("date");
        datum = tisztit(QString::fromLatin1(d)).left(30);
    } catch (const std::exception&) {
        targy = QStringLiteral("level");
        datum.clear();
    }
    return mappa + QLatin1Char('/') + QString::number(index).rightJustified(4, QLatin1Char('0')) + QLatin1Char('_') +
           datum + QLatin1Char('_') + tisztit(targy) + QStringLiteral(".eml");
}

} // namespace varkonda
