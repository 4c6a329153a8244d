#include "level/belso_datum.h"

#include "level/fejlec.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace varkonda {

namespace {

constexpr std::array<const char*, 12> HONAPOK = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> NAPOK = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct Zona {
    const char* nev;
    int ora;
};
// The zone names whose offset is known; every other name (the military letters but Z among
// them) tells nothing reliable, so such a date counts as local time.
constexpr Zona ZONAK[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"AST", -4}, {"ADT", -3}, {"EST", -5},
                          {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

struct Jel {
    enum Fajta { Szam, Szo, Vesszo, Kettospont, Eltolas } fajta;
    QByteArray t;
};

bool egyezik(const QByteArray& a, const char* b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// Comments become white space; nested comments and quoted pairs in them are allowed.
std::optional<QByteArray> megjegyzes_nelkul(const QByteArray& s)
{
    QByteArray ki;
    int mely = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (mely > 0) {
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++mely;
            else if (c == ')' && --mely == 0)
                ki += ' ';
        } else if (c == '(') {
            mely = 1;
        } else if (c == ')') {
            return std::nullopt;
        } else {
            ki += c;
        }
    }
    if (mely > 0)
        return std::nullopt;
    return ki;
}

std::optional<std::vector<Jel>> jelekre(const QByteArray& s)
{
    std::vector<Jel> ki;
    for (qsizetype i = 0; i < s.size();) {
        const char c = s[i];
        auto futam = [&](qsizetype tol, auto pred) {
            qsizetype j = tol;
            while (j < s.size() && pred(static_cast<unsigned char>(s[j])))
                ++j;
            return j;
        };
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const qsizetype j = futam(i, ::isdigit);
            ki.push_back({Jel::Szam, s.mid(i, j - i)});
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            const qsizetype j = futam(i, ::isalpha);
            ki.push_back({Jel::Szo, s.mid(i, j - i)});
            i = j;
        } else if (c == '+' || c == '-') {
            const qsizetype j = futam(i + 1, ::isdigit);
            if (j == i + 1)
                return std::nullopt;
            ki.push_back({Jel::Eltolas, s.mid(i, j - i)});
            i = j;
        } else if (c == ',') {
            ki.push_back({Jel::Vesszo, {}});
            ++i;
        } else if (c == ':') {
            ki.push_back({Jel::Kettospont, {}});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return ki;
}

} // namespace

std::optional<QDateTime> rfc5322_datum(const QByteArray& ertek)
{
    for (char c : ertek)
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
    const auto tiszta = megjegyzes_nelkul(ertek);
    if (!tiszta)
        return std::nullopt;
    const auto jelek_ = jelekre(*tiszta);
    if (!jelek_)
        return std::nullopt;
    const std::vector<Jel>& j = *jelek_;
    size_t i = 0;
    auto van = [&](Jel::Fajta f) { return i < j.size() && j[i].fajta == f; };
    auto szam = [&](int min_hossz, int max_hossz) -> std::optional<int> {
        if (!van(Jel::Szam) || j[i].t.size() < min_hossz || j[i].t.size() > max_hossz)
            return std::nullopt;
        return j[i++].t.toInt();
    };

    // Day of the week: optional, and not checked against the date.
    if (van(Jel::Szo)) {
        if (std::none_of(NAPOK.begin(), NAPOK.end(), [&](const char* n) { return egyezik(j[i].t, n); }))
            return std::nullopt;
        ++i;
        if (van(Jel::Vesszo))
            ++i;
    }
    const auto nap = szam(1, 2);
    if (!nap || !van(Jel::Szo))
        return std::nullopt;
    int honap = 0;
    for (size_t h = 0; h < HONAPOK.size(); ++h)
        if (egyezik(j[i].t, HONAPOK[h]))
            honap = int(h) + 1;
    if (honap == 0)
        return std::nullopt;
    ++i;
    if (!van(Jel::Szam))
        return std::nullopt;
    const qsizetype ev_hossz = j[i].t.size();
    auto ev = szam(2, 4);
    if (!ev)
        return std::nullopt;
    // Obsolete years: two digits up to 49 are this century, the rest the last one; three
    // digits count from 1900.
    if (ev_hossz == 2)
        *ev += *ev < 50 ? 2000 : 1900;
    else if (ev_hossz == 3)
        *ev += 1900;

    const auto ora = szam(1, 2);
    if (!ora || !van(Jel::Kettospont))
        return std::nullopt;
    ++i;
    const auto perc = szam(2, 2);
    if (!perc)
        return std::nullopt;
    int mp = 0;
    if (van(Jel::Kettospont)) {
        ++i;
        const auto m = szam(2, 2);
        if (!m)
            return std::nullopt;
        mp = *m;
    }
    if (*ora > 23 || *perc > 59 || mp > 60)
        return std::nullopt;
    mp = std::min(mp, 59); // a leap second has no place in the clock functions

    std::optional<int> eltolas; // seconds east of UTC; none: local time
    if (van(Jel::Eltolas)) {
        const QByteArray& z = j[i++].t;
        if (z.size() != 5)
            return std::nullopt;
        const int hh = z.mid(1, 2).toInt(), mm = z.mid(3, 2).toInt();
        if (mm > 59)
            return std::nullopt;
        if (z != "-0000")
            eltolas = (z[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
    } else if (van(Jel::Szo)) {
        for (const Zona& zn : ZONAK)
            if (egyezik(j[i].t, zn.nev))
                eltolas = zn.ora * 3600;
        ++i;
    }
    if (i != j.size())
        return std::nullopt;

    const QDate d(*ev, honap, *nap);
    const QTime t(*ora, *perc, mp);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    const QDateTime ki = eltolas ? QDateTime(d, t, Qt::UTC).addSecs(-*eltolas) : QDateTime(d, t, Qt::LocalTime);
    if (!ki.isValid())
        return std::nullopt;
    return ki;
}

std::optional<QByteArray> belso_datum(const QByteArray& nyers)
{
    const auto fejlec = fejlec_ertek(nyers, "Date");
    if (!fejlec)
        return std::nullopt;
    const auto pillanat = rfc5322_datum(*fejlec);
    if (!pillanat)
        return std::nullopt;
    return belso_datum(*pillanat);
}

std::optional<QByteArray> belso_datum(const QDateTime& pillanat)
{
    if (!pillanat.isValid())
        return std::nullopt;
    const QDateTime helyi = pillanat.toLocalTime();
    if (!helyi.isValid())
        return std::nullopt;
    // Old local mean times have offsets with seconds; the written offset is whole minutes,
    // and the clock time is shifted with it so that the instant stays the same.
    const int eltolas_perc = (helyi.offsetFromUtc() + (helyi.offsetFromUtc() >= 0 ? 30 : -30)) / 60;
    const QDateTime mezok = pillanat.toUTC().addSecs(eltolas_perc * 60);
    const QDate d = mezok.date();
    const QTime t = mezok.time();
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return std::nullopt;
    const int abs_perc = std::abs(eltolas_perc);
    char buf[48];
    std::snprintf(buf, sizeof buf, "\"%02d-%s-%04d %02d:%02d:%02d %c%02d%02d\"", d.day(), HONAPOK[d.month() - 1],
                  d.year(), t.hour(), t.minute(), t.second(), eltolas_perc >= 0 ? '+' : '-', abs_perc / 60,
                  abs_perc % 60);
    return QByteArray(buf);
}

std::optional<QDateTime> belso_datum_olvas(const QByteArray& ertek)
{
    QByteArray s = ertek.trimmed();
    if (s.startsWith('"') && s.endsWith('"') && s.size() >= 2)
        s = s.mid(1, s.size() - 2).trimmed();
    const QList<QByteArray> r = s.split(' ');
    if (r.size() != 3)
        return std::nullopt;
    const QList<QByteArray> n = r[0].split('-');
    const QList<QByteArray> ido = r[1].split(':');
    const QByteArray& z = r[2];
    if (n.size() != 3 || ido.size() != 3 || z.size() != 5 || (z[0] != '+' && z[0] != '-'))
        return std::nullopt;
    int honap = 0;
    for (size_t h = 0; h < HONAPOK.size(); ++h)
        if (n[1].compare(HONAPOK[h], Qt::CaseInsensitive) == 0)
            honap = int(h) + 1;
    bool ok[6];
    const QDate d(n[2].toInt(&ok[0]), honap, n[0].toInt(&ok[1]));
    const QTime t(ido[0].toInt(&ok[2]), ido[1].toInt(&ok[3]), std::min(ido[2].toInt(&ok[4]), 59));
    const int eltolas = z.mid(1, 2).toInt(&ok[5]) * 60 + z.mid(3, 2).toInt();
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || !d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t, Qt::UTC).addSecs(-(z[0] == '-' ? -1 : 1) * eltolas * 60);
}

} // namespace varkonda
