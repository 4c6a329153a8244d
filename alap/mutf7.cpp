#include "alap/mutf7.h"

namespace varkonda {

namespace {

constexpr char ABC[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int b64_ertek(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u',')
        return 63;
    return -1;
}

bool kozvetlen(char16_t c)
{
    return c >= 0x20 && c <= 0x7E && c != u'&';
}

void b64_kiir(QByteArray& ki, const QString& egysegek)
{
    quint32 puffer = 0;
    int bitek = 0;
    for (const QChar c : egysegek) {
        puffer = (puffer << 16) | c.unicode();
        bitek += 16;
        while (bitek >= 6) {
            bitek -= 6;
            ki += ABC[(puffer >> bitek) & 0x3F];
        }
    }
    if (bitek > 0)
        ki += ABC[(puffer << (6 - bitek)) & 0x3F];
}

} // namespace

QByteArray mutf7_kodol(const QString& nev)
{
    QByteArray ki;
    qsizetype i = 0;
    while (i < nev.size()) {
        const char16_t c = nev[i].unicode();
        if (c == u'&') {
            ki += "&-";
            ++i;
        } else if (kozvetlen(c)) {
            ki += char(c);
            ++i;
        } else {
            // One shifted run for all consecutive characters that cannot stand for themselves.
            qsizetype j = i;
            while (j < nev.size() && !kozvetlen(nev[j].unicode()) && nev[j] != u'&')
                ++j;
            ki += '&';
            b64_kiir(ki, nev.mid(i, j - i));
            ki += '-';
            i = j;
        }
    }
    return ki;
}

std::optional<QString> mutf7_dekodol(const QString& nev)
{
    QString ki;
    qsizetype i = 0;
    while (i < nev.size()) {
        const char16_t c = nev[i].unicode();
        if (c != u'&') {
            if (!kozvetlen(c))
                return std::nullopt; // only printable US-ASCII stands for itself
            ki += QChar(c);
            ++i;
            continue;
        }
        ++i;
        quint32 puffer = 0;
        int bitek = 0;
        QString egysegek;
        while (i < nev.size() && b64_ertek(nev[i].unicode()) >= 0) {
            puffer = (puffer << 6) | quint32(b64_ertek(nev[i].unicode()));
            bitek += 6;
            if (bitek >= 16) {
                bitek -= 16;
                egysegek += QChar(char16_t((puffer >> bitek) & 0xFFFF));
            }
            ++i;
        }
        if (i >= nev.size() || nev[i] != u'-')
            return std::nullopt; // a shift must end in "-"
        ++i;
        // Left-over bits beyond a whole UTF-16 unit must be zero padding of less than 6 bits.
        if (bitek >= 6 || (puffer & ((1u << bitek) - 1)) != 0)
            return std::nullopt;
        if (egysegek.isEmpty()) {
            ki += u'&';
            continue;
        }
        for (qsizetype k = 0; k < egysegek.size(); ++k) {
            const QChar u = egysegek[k];
            if (u.isHighSurrogate() && k + 1 < egysegek.size() && egysegek[k + 1].isLowSurrogate()) {
                ++k;
                continue;
            }
            if (u.isSurrogate())
                return std::nullopt;
        }
        ki += egysegek;
    }
    // Only the canonical form is accepted: no shifted printable ASCII, no split shifts.
    // Anything else is more likely a name that merely contains "&" than real modified UTF-7.
    if (mutf7_kodol(ki) != nev.toLatin1())
        return std::nullopt;
    return ki;
}

} // namespace varkonda
