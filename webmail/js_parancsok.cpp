/*
 * Scans script and JSON text in one forward pass, without building a syntax tree. The string and
 * comment skippers return the position just past what they step over, so the scanners that use
 * them resume in real code and never stop inside a literal. The call reader hands back arguments
 * as source text, and a caller turns one into a value with the string or JSON reader when it needs
 * it. Failure is an empty optional throughout, except that the call reader returns what it had
 * collected before the point it could not read.
 */
#include "webmail/js_parancsok.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace varkonda {

namespace {

bool nev_eleje(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$';
}
bool nev_resze(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}
bool idezojel(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// One past the closing quote of the literal that opens at i; no value when it never closes.
std::optional<qsizetype> sztring_vege(const QString& s, qsizetype i)
{
    // The quote character at i decides which one closes, so the other two kinds are plain text
    // inside. A backslash skips the character after it: in 'a\'b' the inner quote at index 3 is
    // passed over and the result is 6.
    const QChar q = s[i];
    for (qsizetype k = i + 1; k < s.size(); ++k) {
        if (s[k] == u'\\')
            ++k;
        else if (s[k] == q)
            return k + 1;
    }
    return std::nullopt;
}

// One past a comment that opens at i, or i itself when none opens there.
qsizetype megjegyzes_vege(const QString& s, qsizetype i)
{
    if (i + 1 >= s.size() || s[i] != u'/')
        return i;
    if (s[i + 1] == u'/') {
        const qsizetype v = s.indexOf(u'\n', i + 2);
        // A line comment on the last line has no newline and runs to the end of the text, as an
        // unclosed block comment does below. The caller's loop then simply stops.
        return v < 0 ? s.size() : v + 1;
    }
    if (s[i + 1] == u'*') {
        const qsizetype v = s.indexOf(QLatin1String("*/"), i + 2);
        return v < 0 ? s.size() : v + 2;
    }
    return i;
}

// The arguments of a call whose "(" stands at i, and one past its ")".
std::optional<std::pair<QStringList, qsizetype>> argumentumok(const QString& s, qsizetype i)
{
    QStringList args;
    // Commas split arguments only at depth 0, and one counter serves all three bracket kinds. (1,
    // [2, 3], 'a,b') gives three arguments: the comma in the array is at depth 1, and the string
    // is stepped over whole.
    int mely = 0;
    qsizetype eleje = i + 1;
    qsizetype k = i + 1;
    while (k < s.size()) {
        const QChar c = s[k];
        if (idezojel(c)) {
            const auto v = sztring_vege(s, k);
            if (!v)
                return std::nullopt;
            k = *v;
            continue;
        }
        if (const qsizetype m = megjegyzes_vege(s, k); m != k) {
            k = m;
            continue;
        }
        if (c == u'(' || c == u'[' || c == u'{') {
            ++mely;
        } else if (c == u')' || c == u']' || c == u'}') {
            // At depth 0 a closing bracket belongs to the call itself, so it has to be the round
            // one.
            if (mely == 0) {
                if (c != u')')
                    return std::nullopt;
                args << s.mid(eleje, k - eleje).trimmed();
                // f() yields one empty piece, which means no arguments. An empty piece beside
                // others, as in f(a,), is kept.
                if (args.size() == 1 && args.first().isEmpty())
                    args.clear();
                return std::make_pair(args, k + 1);
            }
            --mely;
        } else if (c == u',' && mely == 0) {
            args << s.mid(eleje, k - eleje).trimmed();
            eleje = k + 1;
        }
        ++k;
    }
    return std::nullopt;
}

} // namespace

std::vector<JsParancs> js_parancsok(const QString& s)
{
    std::vector<JsParancs> ki;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (idezojel(c)) {
            const auto v = sztring_vege(s, i);
            if (!v)
                break; // an unclosed string swallows the rest, as it would in a browser
            i = *v;
            continue;
        }
        if (const qsizetype m = megjegyzes_vege(s, i); m != i) {
            i = m;
            continue;
        }
        if (!nev_eleje(c)) {
            ++i;
            continue;
        }
        // A dotted name: this.add_message_row, parent.rcmail.set_env.
        qsizetype j = i;
        // Moves past each dot, so that only the last part of a dotted name is kept: for
        // parent.rcmail.set_env it ends at the "s" of set_env. A name that ends in a dot leaves an
        // empty part and is not taken as a call.
        qsizetype utolso = i;
        while (j < s.size() && (nev_resze(s[j]) || s[j] == u'.')) {
            if (s[j] == u'.')
                utolso = j + 1;
            ++j;
        }
        const QString nev = s.mid(utolso, j - utolso);
        qsizetype k = j;
        while (k < s.size() && s[k].isSpace())
            ++k;
        if (k < s.size() && s[k] == u'(' && !nev.isEmpty()) {
            if (auto a = argumentumok(s, k)) {
                ki.push_back({nev, a->first});
                // Resumes after the closing bracket, so calls nested in the arguments are not
                // listed by themselves; they stay in the argument text.
                i = a->second;
                continue;
            }
            break; // an unbalanced call: nothing after it can be read safely
        }
        i = j;
    }
    return ki;
}

std::optional<QString> js_sztring(const QString& arg)
{
    const QString a = arg.trimmed();
    // The literal must end exactly where the text ends. 'a' + 'b' is refused because its first
    // literal closes at 3, not at 9.
    if (a.size() < 2 || !idezojel(a[0]) || sztring_vege(a, 0) != a.size())
        return std::nullopt;
    QString ki;
    ki.reserve(a.size());
    for (qsizetype i = 1; i + 1 < a.size(); ++i) {
        const QChar c = a[i];
        if (c != u'\\') {
            ki += c;
            continue;
        }
        // The index stays inside the text: a backslash right before the last quote would have
        // escaped it, and the check above would have refused the argument.
        ++i;
        const QChar e = a[i];
        switch (e.unicode()) {
        case u'n':
            ki += u'\n';
            break;
        case u'r':
            ki += u'\r';
            break;
        case u't':
            ki += u'\t';
            break;
        case u'b':
            ki += QChar(0x08);
            break;
        case u'f':
            ki += QChar(0x0C);
            break;
        case u'v':
            ki += QChar(0x0B);
            break;
        case u'0':
            ki += QChar(0);
            break;
        case u'\n':
            break; // a line continuation
        case u'x':
        case u'u': {
            const int jegyek = e == u'x' ? 2 : 4;
            char16_t ertek = 0;
            bool jo = true;
            for (int k = 1; k <= jegyek; ++k) {
                const qsizetype p = i + k;
                const int h = p < a.size() - 1 ? hex_jegy(a[p]) : -1;
                if (h < 0) {
                    jo = false;
                    break;
                }
                ertek = char16_t(ertek * 16 + h);
            }
            if (jo) {
                ki += QChar(ertek);
                i += jegyek;
            } else {
                ki += e; // not an escape after all: the letter itself, as a browser reads it
            }
            break;
        }
        default:
            ki += e;
        }
    }
    return ki;
}

std::optional<QJsonValue> js_ertek(const QString& arg)
{
    QJsonParseError hiba;
    // The brackets let a bare scalar pass as a document. They also make "1,2" parse as two
    // elements and an empty argument as none, which the size test refuses. Single-quoted strings
    // are not JSON and fail here.
    const QJsonDocument d = QJsonDocument::fromJson((u'[' + arg + u']').toUtf8(), &hiba);
    if (hiba.error != QJsonParseError::NoError || !d.isArray() || d.array().size() != 1)
        return std::nullopt;
    return d.array().first();
}

// Finds the end by brackets and quotes alone and does not validate what lies between, so a result
// does not prove that the value parses.
std::optional<qsizetype> json_vege(const QString& s, qsizetype tol)
{
    if (tol >= s.size())
        return std::nullopt;
    if (idezojel(s[tol]))
        return sztring_vege(s, tol);
    if (s[tol] != u'{' && s[tol] != u'[') {
        qsizetype k = tol;
        while (k < s.size() && s[k] != u',' && s[k] != u'}' && s[k] != u']' && s[k] != u')' && !s[k].isSpace())
            ++k;
        // A scalar of no length, as when a comma stands at tol, is no value.
        return k > tol ? std::optional<qsizetype>(k) : std::nullopt;
    }
    int mely = 0;
    for (qsizetype k = tol; k < s.size(); ++k) {
        const QChar c = s[k];
        if (idezojel(c)) {
            const auto v = sztring_vege(s, k);
            if (!v)
                return std::nullopt;
            // Minus one because the loop steps on by itself.
            k = *v - 1;
        } else if (c == u'{' || c == u'[') {
            ++mely;
        } else if (c == u'}' || c == u']') {
            if (--mely == 0)
                return k + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::pair<QString, QString>>> json_tagok(const QString& objektum)
{
    const QString s = objektum.trimmed();
    if (s.isEmpty() || s[0] != u'{')
        return std::nullopt;
    std::vector<std::pair<QString, QString>> ki;
    // k is shared with the lambda and moves forward through key, colon, value and separator.
    // {"a":1,"b":[2,3]} gives ("a", "1") and ("b", "[2,3]"). Repeated keys are all kept, in order.
    qsizetype k = 1;
    auto ures = [&] {
        while (k < s.size() && s[k].isSpace())
            ++k;
    };
    for (;;) {
        ures();
        if (k >= s.size())
            return std::nullopt;
        if (s[k] == u'}')
            return ki;
        if (s[k] != u'"')
            return std::nullopt;
        const auto kv = sztring_vege(s, k);
        if (!kv)
            return std::nullopt;
        const auto kulcs = js_sztring(s.mid(k, *kv - k));
        k = *kv;
        ures();
        if (!kulcs || k >= s.size() || s[k] != u':')
            return std::nullopt;
        ++k;
        ures();
        const auto vv = json_vege(s, k);
        if (!vv)
            return std::nullopt;
        ki.emplace_back(*kulcs, s.mid(k, *vv - k));
        k = *vv;
        ures();
        if (k < s.size() && s[k] == u',')
            ++k;
        else if (k >= s.size() || s[k] != u'}')
            return std::nullopt;
    }
}

int hex_jegy(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<QString> env_ertek(const QString& oldal, const QString& kulcs)
{
    const QString minta = u'"' + kulcs + u'"';
    // A match without a colon after it is a value or other text, so the search goes on from the
    // next character. The key is compared as written in the page, without decoding escapes.
    for (qsizetype i = oldal.indexOf(minta); i >= 0; i = oldal.indexOf(minta, i + 1)) {
        qsizetype k = i + minta.size();
        while (k < oldal.size() && oldal[k].isSpace())
            ++k;
        if (k >= oldal.size() || oldal[k] != u':')
            continue;
        ++k;
        while (k < oldal.size() && oldal[k].isSpace())
            ++k;
        if (const auto v = json_vege(oldal, k))
            return oldal.mid(k, *v - k);
    }
    return std::nullopt;
}

} // namespace varkonda
