#include "webmail/tisztit.h"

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

constexpr qsizetype MAX_HOSSZ = 120; // code points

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

    QString ki;
    ki.reserve(vege - eleje);
    qsizetype kodpontok = 0;
    bool csak_pont = true;
    for (qsizetype i = eleje; i < vege && kodpontok < MAX_HOSSZ; ++kodpontok) {
        const QChar c = s[i];
        // A surrogate pair is one character; a lone surrogate counts as one as well.
        if (c.isHighSurrogate() && i + 1 < vege && s[i + 1].isLowSurrogate()) {
            ki += c;
            ki += s[i + 1];
            i += 2;
            csak_pont = false;
            continue;
        }
        ki += tiltott(c.unicode()) ? QChar(u'_') : c;
        csak_pont = csak_pont && c == u'.';
        ++i;
    }

    if (ki.isEmpty())
        return QStringLiteral("nevtelen");
    // "." and ".." are no names for a directory: an archive entry under them would climb out.
    if (csak_pont)
        ki.fill(u'_');
    return ki;
}

} // namespace varkonda
