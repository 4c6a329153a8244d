#include "atvitel/gmail_cimke.h"

#include "level/fejlec.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <cstdlib>

namespace varkonda {

namespace {

// A byte that may not survive the trip: anything outside ASCII (the webmail's view of a header
// may have dropped bytes that were not valid UTF-8), and 'X', which some servers store in place
// of each 8-bit byte of a header. Left out on both sides, so that the key stays the same.
bool valtozhat(char c)
{
    return static_cast<unsigned char>(c) >= 0x80 || c == 'X';
}

// One line, runs of white space as one space, nothing that may change on the way: the
// webmail and the servers fold differently.
QByteArray egy_sor(const QByteArray& v)
{
    QByteArray ki;
    bool ter = false;
    for (char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (valtozhat(c))
            continue;
        if (u <= 0x20 || u == 0x7f) {
            ter = !ki.isEmpty();
            continue;
        }
        if (ter)
            ki += ' ';
        ter = false;
        ki += c;
    }
    return ki;
}

QByteArray kulcs_indexe(const LevelKulcs& k)
{
    return k.azonosito.isEmpty() ? QByteArray("#") + k.kivonat : QByteArray("<") + k.azonosito;
}

// A message's size in the label against what is known of the source's.
bool meret_illik(qint64 cimke, MeretBecsles becsles, std::optional<qint64> pontos)
{
    if (cimke < 0)
        return true;
    if (pontos)
        return std::llabs(cimke - *pontos) <= 512;
    return !becsles.ismert() || becsles.tartalmaz(std::uint64_t(cimke));
}

QByteArray sorszamok(const std::vector<qint64>& v, std::size_t tol, std::size_t db)
{
    QByteArray ki;
    for (std::size_t i = tol; i < tol + db && i < v.size(); ++i) {
        if (!ki.isEmpty())
            ki += ',';
        ki += QByteArray::number(v[i]);
    }
    return ki;
}

// The header section's visible ASCII characters without what may change on the way: white
// space (folded or unfolded lines, a line end added), the bytes of valtozhat, and fields
// without a value, which servers drop or rewrite.
QByteArray lathato(const QByteArray& fejlec)
{
    QByteArray ki, mezo;
    ki.reserve(fejlec.size());
    const auto lezar = [&] {
        const qsizetype k = mezo.indexOf(':');
        if (k < 0 || k + 1 < mezo.size())
            ki += mezo;
        mezo.clear();
    };
    bool sor_eleje = true;
    for (char c : fejlec) {
        if (c == '\r' || c == '\n') {
            sor_eleje = true;
            continue;
        }
        // A line that starts with white space goes on the field before it.
        if (sor_eleje && c != ' ' && c != '\t')
            lezar();
        sor_eleje = false;
        if (c > 0x20 && c < 0x7f && !valtozhat(c))
            mezo += c;
    }
    lezar();
    return ki;
}

} // namespace

LevelKulcs level_kulcs(const QByteArray& fejlec)
{
    LevelKulcs k;
    k.azonosito = egy_sor(fejlec_ertek(fejlec, "Message-ID").value_or(QByteArray())).replace(' ', QByteArray());
    k.datum = egy_sor(fejlec_ertek(fejlec, "Date").value_or(QByteArray()));
    k.kivonat = QCryptographicHash::hash(lathato(fejlec), QCryptographicHash::Sha256).toHex();
    return k;
}

void CimkeTartalom::hozzaad(LevelKulcs k)
{
    index[kulcs_indexe(k)].push_back(qsizetype(elemek.size()));
    elemek.push_back(std::move(k));
    hasznalt.push_back(false);
    ++maradek;
}

bool CimkeTartalom::felhasznal(const LevelKulcs& level, MeretBecsles becsles, std::optional<qint64> pontos)
{
    const auto it = index.constFind(kulcs_indexe(level));
    if (it == index.constEnd())
        return false;
    for (qsizetype i : *it) {
        const LevelKulcs& e = elemek[std::size_t(i)];
        if (hasznalt[std::size_t(i)] || (!level.azonosito.isEmpty() && e.datum != level.datum) ||
            !meret_illik(e.meret, becsles, pontos))
            continue;
        hasznalt[std::size_t(i)] = true;
        --maradek;
        return true;
    }
    return false;
}

std::optional<CimkeTartalom> cimke_olvas(ImapKapcsolat& imap, const QByteArray& cimke, qint64 tol)
{
    if (!imap.parancs("EXAMINE " + cimke).ok())
        return std::nullopt;
    qint64 db = 0;
    static const QRegularExpression letezik(QStringLiteral("^([0-9]+) EXISTS"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray& l : imap.nem_cimkezett())
        if (const auto m = letezik.match(QString::fromLatin1(l)); m.hasMatch())
            db = m.captured(1).toLongLong();
    CimkeTartalom t;
    if (db < tol)
        return t;

    static const QRegularExpression fetch(QStringLiteral("^([0-9]+) FETCH "),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression meret(QStringLiteral("RFC822\\.SIZE ([0-9]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Each response's header text: its literal, or a quoted string or NIL written in the line.
    auto valaszok = [&](auto&& f) {
        const QByteArrayList& sorok = imap.nem_cimkezett();
        const std::vector<QByteArrayList>& lit = imap.literalok();
        for (qsizetype i = 0; i < sorok.size(); ++i) {
            const QString sor = QString::fromLatin1(sorok[i]);
            const auto m = fetch.match(sor);
            if (!m.hasMatch())
                continue;
            const QByteArray fej = std::size_t(i) < lit.size() && !lit[std::size_t(i)].isEmpty()
                                       ? lit[std::size_t(i)].first()
                                       : QByteArray();
            const auto mm = meret.match(sor);
            f(m.captured(1).toLongLong(), fej, mm.hasMatch() ? mm.captured(1).toLongLong() : -1);
        }
    };

    std::vector<LevelKulcs> kulcsok;
    QHash<qint64, std::size_t> sorszam_hely;
    std::vector<qint64> azonosito_nelkul;
    const ImapValasz v = imap.parancs(
        "FETCH " + QByteArray::number(tol) + ":* (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE)])", true);
    if (!v.ok())
        return std::nullopt;
    valaszok([&](qint64 sorszam, const QByteArray& fej, qint64 m) {
        LevelKulcs k = level_kulcs(fej);
        k.meret = m;
        if (k.azonosito.isEmpty())
            azonosito_nelkul.push_back(sorszam);
        sorszam_hely.insert(sorszam, kulcsok.size());
        kulcsok.push_back(std::move(k));
    });
    // Without a Message-ID only the whole header section tells the message apart.
    for (std::size_t k = 0; k < azonosito_nelkul.size(); k += 200) {
        if (!imap.parancs("FETCH " + sorszamok(azonosito_nelkul, k, 200) + " (BODY.PEEK[HEADER])", true).ok())
            return std::nullopt;
        valaszok([&](qint64 sorszam, const QByteArray& fej, qint64) {
            if (const auto it = sorszam_hely.constFind(sorszam); it != sorszam_hely.constEnd())
                kulcsok[*it].kivonat = level_kulcs(fej).kivonat;
        });
    }
    for (LevelKulcs& k : kulcsok)
        t.hozzaad(std::move(k));
    return t;
}

} // namespace varkonda
