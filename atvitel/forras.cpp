/*
 * Counts the messages dealt with, posting each step to the queue, and builds the texts that name a
 * message. Those texts look the message up in mappak() by b.mappa and b.i without a range check,
 * so both must fit the current lists.
 */
#include "atvitel/forras.h"

#include "atvitel/atvitel.h"

namespace varkonda {

void AtvitelForras::jelent(const QString& szoveg)
{
    utolso_hely = szoveg;
    q.tesz(Uzenet::progress(++feldolgozott_db, szoveg));
}

void AtvitelForras::tovabb()
{
    q.tesz(Uzenet::progress(++feldolgozott_db, utolso_hely));
}

void AtvitelForras::hianyzik(Cel* cel, const QString& sor)
{
    if (cel)
        cel->kiurit();
    // The log keeps which messages are missing; the progress line goes on naming the last
    // message that came, so the count moves without an error as "where it is".
    q.tesz(Uzenet::status(sor));
    // A missing message counts as processed too: after five that came and one missing,
    // feldolgozott() is 6 and hibas() is 1.
    tovabb();
    ++hibas_db;
}

QString AtvitelForras::helyzet(const Beerkezett& b) const
{
    const ForrasMappa& m = mappak()[std::size_t(b.mappa)];
    // One arg() call fills all three places in a single pass, so a "%2" inside a folder name stays
    // plain text.
    return QStringLiteral("%1: %2/%3").arg(m.nev, QString::number(b.i + 1), QString::number(m.uidok.size()));
}

QString AtvitelForras::uid(const Beerkezett& b) const
{
    return mappak()[std::size_t(b.mappa)].uidok[b.i];
}

QString AtvitelForras::hol(const Beerkezett& b) const
{
    return mappak()[std::size_t(b.mappa)].nev + u'/' + uid(b);
}

QString AtvitelForras::megnevez(const Beerkezett& b) const
{
    const ForrasMappa& m = mappak()[std::size_t(b.mappa)];
    if (!b.nev_ismert)
        return QStringLiteral("%1: a(z) %2. levél").arg(m.nev).arg(b.i + 1);
    // The subject is cut at 120 UTF-16 units to keep the line short.
    QString mi = QStringLiteral("„%1”").arg(b.targy.isEmpty() ? QStringLiteral("(nincs tárgy)") : b.targy.left(120));
    if (b.datum.isValid())
        mi += QStringLiteral(" (%1)").arg(b.datum.toString(QStringLiteral("yyyy. MM. dd.")));
    return m.nev + QStringLiteral(": ") + mi;
}

QString AtvitelForras::azonosito(const Beerkezett& b) const
{
    return mappak()[std::size_t(b.mappa)].id + u'/' + uid(b);
}

} // namespace varkonda
