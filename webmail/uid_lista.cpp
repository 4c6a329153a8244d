#include "webmail/uid_lista.h"

#include <QRegularExpression>
#include <cmath>

namespace varkonda {

MeretBecsles meret_becsles(const QString& szoveg)
{
    // The figure is rounded (or cut) to whole units, or to one decimal; one step of the last
    // digit either way covers both, and a few bytes more the line ends that become CR LF.
    static const QRegularExpression minta(QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)\\s*([KMGkmg]?)i?[Bb]?\\s*$"));
    const QRegularExpressionMatch m = minta.match(szoveg);
    if (!m.hasMatch())
        return {};
    bool ok = false;
    const double szam = QString(m.captured(1)).replace(u',', u'.').toDouble(&ok);
    if (!ok)
        return {};
    const QChar egyseg = m.captured(2).isEmpty() ? QChar(u'B') : m.captured(2)[0].toUpper();
    double szorzo = 1;
    if (egyseg == u'K')
        szorzo = 1024;
    else if (egyseg == u'M')
        szorzo = 1024.0 * 1024;
    else if (egyseg == u'G')
        szorzo = 1024.0 * 1024 * 1024;
    // Any figure is clamped before it becomes an integer: a server may write more digits than
    // a uint32_t holds, and converting such a double is undefined.
    const double felso = double(std::numeric_limits<std::uint32_t>::max());
    if (szorzo == 1)
        return {std::uint32_t(std::min(szam, felso)), std::uint32_t(std::min(szam + 64, felso))};
    const double lepes = m.captured(1).contains(u'.') || m.captured(1).contains(u',') ? 0.1 : 1;
    const double lo = std::max(0.0, (szam - lepes) * szorzo);
    const double hi = (szam + lepes) * szorzo + 64;
    return {std::uint32_t(std::min(lo, felso)), std::uint32_t(std::min(hi, felso))};
}

void UidLista::hozzaad(QStringView uid, MeretBecsles meret)
{
    adat += uid.toLatin1().toStdString();
    vegek.push_back(std::uint32_t(adat.size()));
    if (meret.ismert() || !meretek.empty()) {
        meretek.resize(vegek.size() - 1);
        meretek.push_back(meret);
    }
}

QString UidLista::operator[](qsizetype i) const
{
    const std::uint32_t eleje = i == 0 ? 0 : vegek[std::size_t(i) - 1];
    return QString::fromLatin1(adat.data() + eleje, qsizetype(vegek[std::size_t(i)] - eleje));
}

MeretBecsles UidLista::meret(qsizetype i) const
{
    return std::size_t(i) < meretek.size() ? meretek[std::size_t(i)] : MeretBecsles{};
}

void UidLista::tomorit()
{
    adat.shrink_to_fit();
    vegek.shrink_to_fit();
    meretek.shrink_to_fit();
}

QStringList UidLista::lista() const
{
    QStringList ki;
    ki.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        ki << (*this)[i];
    return ki;
}

} // namespace varkonda
