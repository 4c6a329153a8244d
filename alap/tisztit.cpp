#include "alap/tisztit.h"

#include <algorithm>

namespace varkonda {

namespace {

// Exactly the characters trimmed from both ends; the set is fixed so that names don't
// depend on the Unicode tables of the Qt version.
bool ures_karakter(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool tiltott(char16_t c)
{
    return c < 0x20 || c == u'/' || c == u'\\' || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' ||
           c == u'?' || c == u'*';
}

void veget_cserel(QString& s)
{
    for (qsizetype i = s.size(); i > 0 && (s[i - 1] == u'.' || s[i - 1] == u' '); --i)
        s[i - 1] = u'_';
}

bool eszkoznev(const QString& tor)
{
    const QString n = tor.toUpper();
    if (n == u"CON" || n == u"PRN" || n == u"AUX" || n == u"NUL" || n == u"CONIN$" || n == u"CONOUT$")
        return true;
    // Windows 11 also reserves the superscript digits one to three after COM and LPT.
    const char16_t utolso = n.size() == 4 ? n[3].unicode() : 0;
    return (n.startsWith(u"COM") || n.startsWith(u"LPT")) &&
           ((utolso >= u'0' && utolso <= u'9') || utolso == 0xB9 || utolso == 0xB2 || utolso == 0xB3);
}

} // namespace

QString windows_nev(const QString& nev)
{
    QString ki = nev;
    veget_cserel(ki);
    // The device name counts up to the first dot, without the spaces before it: "nul .txt" is NUL.
    qsizetype tor = ki.indexOf(u'.');
    if (tor < 0)
        tor = ki.size();
    while (tor > 0 && ki[tor - 1] == u' ')
        --tor;
    if (eszkoznev(ki.left(tor))) {
        ki.insert(tor, u'_');
        ki = kodpontra_vag(ki, NEV_MAX_HOSSZ);
        veget_cserel(ki);
    }
    return ki;
}

QString tisztit(const std::optional<QString>& nev)
{
    if (!nev || nev->isEmpty())
        return QStringLiteral("nevtelen");
    const QString& s = *nev;

    qsizetype eleje = 0, vege = s.size();
    while (eleje < vege && ures_karakter(s[eleje].unicode()))
        ++eleje;
    while (vege > eleje && ures_karakter(s[vege - 1].unicode()))
        --vege;

    QString ki = kodpontra_vag(s.mid(eleje, vege - eleje), NEV_MAX_HOSSZ);
    // Every forbidden character is a single UTF-16 unit, so replacing after the cut is the same.
    for (QChar& c : ki)
        if (tiltott(c.unicode()))
            c = u'_';

    if (ki.isEmpty())
        return QStringLiteral("nevtelen");
    // "." and ".." are no names for a directory: an archive entry under them would climb out.
    if (std::all_of(ki.cbegin(), ki.cend(), [](QChar c) { return c == u'.'; }))
        ki.fill(u'_');
    return ki;
}

QString kodpontra_vag(const QString& s, qsizetype max)
{
    qsizetype i = 0;
    for (qsizetype kodpontok = 0; i < s.size() && kodpontok < max; ++kodpontok)
        i += s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
    return s.left(i);
}

QString egyedi_nev(const QString& nev, QStringList& foglalt, NevMod mod)
{
    const QString kulcs = nev.toCaseFolded();
    if (!foglalt.contains(kulcs)) {
        foglalt << kulcs;
        return nev;
    }
    for (int k = 2;; ++k) {
        const QString toldalek = QStringLiteral(" (%1)").arg(k);
        const QString jelolt =
            (mod == NevMod::Zip ? kodpontra_vag(nev, NEV_MAX_HOSSZ - toldalek.size()) : nev) + toldalek;
        if (!foglalt.contains(jelolt.toCaseFolded())) {
            foglalt << jelolt.toCaseFolded();
            return jelolt;
        }
    }
}

} // namespace varkonda
