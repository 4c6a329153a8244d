#include "imap/imap_mappa.h"

#include "imap/imap_kapcsolat.h"
#include "alap/tisztit.h"
#include "alap/mutf7.h"

#include <stdexcept>

namespace varkonda {

namespace {

// One IMAP string or NIL at position i of a response; i moves past it. No value for NIL,
// throws std::invalid_argument on anything else.
std::optional<QByteArray> sztring_vagy_nil(const QByteArray& s, qsizetype& i)
{
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (s.mid(i, 3).toUpper() == "NIL") {
        i += 3;
        return std::nullopt;
    }
    if (i >= s.size() || s[i] != '"')
        throw std::invalid_argument("nem IMAP-szöveg");
    QByteArray ki;
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ki += s[++i];
            continue;
        }
        if (s[i] == '"') {
            ++i;
            return ki;
        }
        ki += s[i];
    }
    throw std::invalid_argument("lezáratlan IMAP-szöveg");
}

QChar elvalaszto_karakter(const std::optional<QByteArray>& e)
{
    return e && e->size() == 1 ? QChar(QLatin1Char(e->at(0))) : QChar();
}

} // namespace

std::optional<std::pair<QString, QChar>> szemelyes_nevter(const QByteArrayList& nem_cimkezett)
{
    for (const QByteArray& l : nem_cimkezett) {
        if (!l.toUpper().startsWith("NAMESPACE "))
            continue;
        qsizetype i = 10;
        while (i < l.size() && l[i] == ' ')
            ++i;
        if (!l.mid(i).startsWith("(("))
            return std::nullopt; // NIL: no personal namespace
        i += 2;
        try {
            const std::optional<QByteArray> elotag = sztring_vagy_nil(l, i);
            const std::optional<QByteArray> elv = sztring_vagy_nil(l, i);
            const QString nev = QString::fromUtf8(elotag.value_or(QByteArray()));
            return std::pair{mutf7_dekodol(nev).value_or(nev), elvalaszto_karakter(elv)};
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QChar> lista_elvalaszto(const QByteArrayList& nem_cimkezett)
{
    for (const QByteArray& l : nem_cimkezett) {
        if (!l.toUpper().startsWith("LIST "))
            continue;
        const qsizetype zar = l.indexOf(')');
        if (zar < 0)
            return std::nullopt;
        qsizetype i = zar + 1;
        try {
            return elvalaszto_karakter(sztring_vagy_nil(l, i));
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString gmail_cimkenev(const QString& nev)
{
    QString ki = nev.simplified();
    if (ki.isEmpty())
        ki = QStringLiteral("nevtelen");
    // The names of Gmail's own labels, which it will not give to a label of ours.
    static const QStringList SAJAT{
        QStringLiteral("INBOX"),     QStringLiteral("Spam"),   QStringLiteral("Trash"),     QStringLiteral("Bin"),
        QStringLiteral("Drafts"),    QStringLiteral("Sent"),   QStringLiteral("Sent Mail"), QStringLiteral("Starred"),
        QStringLiteral("Important"), QStringLiteral("Chats"),  QStringLiteral("All Mail"),  QStringLiteral("Scheduled"),
        QStringLiteral("Snoozed"),   QStringLiteral("Outbox"), QStringLiteral("[Gmail]"),
    };
    if (SAJAT.contains(ki, Qt::CaseInsensitive) || ki.startsWith(QLatin1String("[Gmail]"), Qt::CaseInsensitive))
        ki += QStringLiteral(" (mappa)");
    return ki;
}

QString elvalaszto_nelkul(const QString& nev, QChar elvalaszto)
{
    if (elvalaszto.isNull())
        return nev;
    QString ki = nev;
    ki.replace(elvalaszto, elvalaszto == u'_' ? u'-' : u'_');
    return ki;
}

QStringList cel_nevek(const QStringList& nevek, bool gmail, QChar elvalaszto)
{
    QStringList foglalt, ki;
    for (const QString& n : nevek)
        ki << egyedi_nev(gmail ? gmail_cimkenev(n) : elvalaszto_nelkul(n, elvalaszto), foglalt, NevMod::Gmail);
    return ki;
}

QByteArray mappa_sztring(const QString& nev, bool utf8)
{
    if (nev.contains(u'\r') || nev.contains(u'\n') || nev.contains(QChar(0)))
        throw std::invalid_argument(
            QStringLiteral("A(z) „%1” mappanév sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.")
                .arg(nev)
                .toStdString());
    return utf8 ? imap_idezett_utf8(nev.toUtf8()) : imap_sztring(mutf7_kodol(nev));
}

} // namespace varkonda
