#include "webmail/tisztit.h"

#include <algorithm>

namespace varkonda {

namespace {

// Exactly the characters trimmed from both ends; the set is fixed so that names don't
// depend on the Unicode tables of the Qt version.
bool ures_karakter(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool tiltott(char16_t c)
{
    return c < 0x20 || c == u'/' || c == u'\\' || c == u'<' || c == u'>' || c == u':'
        || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

} // namespace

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

} // namespace varkonda
