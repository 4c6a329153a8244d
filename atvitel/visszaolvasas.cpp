/*
 * Checks on one stored message whether the server kept its date, its \Seen flag and its bytes.
 * minta() notes, right after an upload, how to find the message again and what was sent;
 * visszaolvas() later opens the folder, finds the message by uid or by Message-ID, fetches its
 * data and compares. The check is a courtesy to the user, so whatever goes wrong in it gives an
 * empty answer and leaves the copy's result alone.
 */
#include "atvitel/visszaolvasas.h"

#include "level/belso_datum.h"
#include "level/fejlec.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

namespace varkonda {

std::optional<Minta> minta(const QByteArray& s, const QByteArray& uzenet, const QByteArray& datum,
                           const QString& valasz)
{
    const QByteArray id = fejlec_ertek(uzenet, "Message-ID").value_or(QByteArray()).trimmed();
    if (id.isEmpty() || datum.isEmpty())
        return std::nullopt;
    // An id that imap_idezett() refuses with std::invalid_argument means no sample, not a failed
    // upload.
    try {
        Minta m{s, imap_idezett(id), datum, {}, uzenet.size(), {}};
        // "[APPENDUID 38505 3955] Done" gives 3955; the first number is the folder's UIDVALIDITY
        // and is not kept. Any other answer leaves uid empty, and the Message-ID search takes its
        // place.
        static const QRegularExpression appenduid(QStringLiteral("^\\[APPENDUID [0-9]+ ([0-9]+)\\]"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (const auto u = appenduid.match(valasz.trimmed()); u.hasMatch())
            m.uid = u.captured(1).toLatin1();
        // The 4 bytes of the blank line stay in, because BODY[HEADER] returns them too and the two
        // are compared byte for byte. Without a blank line the whole message is header.
        const qsizetype vege = uzenet.indexOf("\r\n\r\n");
        m.fejlec = vege < 0 ? uzenet : uzenet.left(vege + 4);
        return m;
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

QString visszaolvas(ImapKapcsolat& imap, const Minta& m) noexcept
{
    try {
        // EXAMINE opens the folder read-only and BODY.PEEK below does not set \Seen, so the
        // reading cannot itself bring about the flag it looks for.
        if (!imap.parancs("EXAMINE " + m.s).ok())
            return {};
        QByteArray szam, fetch = "FETCH ";
        if (!m.uid.isEmpty()) {
            szam = m.uid;
            fetch = "UID FETCH ";
        } else {
            if (!imap.parancs("SEARCH HEADER Message-ID " + m.azonosito).ok())
                return {};
            // "SEARCH 4 9 12" gives 12, the last one listed, when several messages have the same
            // id. An answer without numbers leaves szam empty, which the check below turns into an
            // empty result.
            for (const QByteArray& l : imap.nem_cimkezett())
                if (l.toUpper().startsWith("SEARCH ") && !l.trimmed().endsWith("SEARCH"))
                    szam = l.trimmed().mid(l.trimmed().lastIndexOf(' ') + 1);
        }
        bool ok = false;
        if (szam.toLongLong(&ok) <= 0 || !ok)
            return {};
        if (!imap.parancs(fetch + szam + " (FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])", true).ok())
            return {};
        static const QRegularExpression zaszlok(QStringLiteral("FLAGS \\(([^)]*)\\)"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression datum(QStringLiteral("INTERNALDATE (\"[^\"]*\")"),
                                              QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression meret(QStringLiteral("RFC822\\.SIZE ([0-9]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QByteArrayList& sorok = imap.nem_cimkezett();
        const std::vector<QByteArrayList>& lit = imap.literalok();
        // The lines and their literals go by the same index: lit[i] holds what came with sorok[i].
        for (qsizetype i = 0; i < sorok.size(); ++i) {
            const QString sor = QString::fromLatin1(sorok[i]);
            // A server may send FETCH lines about other messages in between; they are skipped.
            // Even a UID FETCH answer begins with the sequence number, so the uid is looked for
            // inside the parentheses, and \b keeps 395 from matching 3955.
            if (m.uid.isEmpty()
                    ? !sor.startsWith(QString::fromLatin1(szam + " FETCH"), Qt::CaseInsensitive)
                    : !sor.contains(QRegularExpression(QStringLiteral("^[0-9]+ FETCH \\(.*\\bUID ") +
                                                           QString::fromLatin1(szam) + QStringLiteral("\\b"),
                                                       QRegularExpression::CaseInsensitiveOption)))
                continue;
            QStringList mi;
            const auto d = datum.match(sor);
            const auto kuldott = belso_datum_olvas(m.datum);
            const auto kapott = d.hasMatch() ? belso_datum_olvas(d.captured(1).toLatin1()) : std::nullopt;
            // Compared as parsed values, so a mere difference in spelling does not count. A date
            // from the server that cannot be parsed counts as changed; a missing one, or a sent
            // date that cannot be parsed, does not.
            if (d.hasMatch() && kuldott && (!kapott || *kapott != *kuldott))
                mi << QStringLiteral("a levelek dátumát");
            const auto z = zaszlok.match(sor);
            // Presumes that the sample was stored as read: one uploaded without \Seen would be
            // reported here as changed.
            if (z.hasMatch() && !z.captured(1).split(u' ').contains(QLatin1String("\\Seen"), Qt::CaseInsensitive))
                mi << QStringLiteral("azt, hogy a levelek olvasottak");
            const auto mm = meret.match(sor);
            const QByteArray fej = std::size_t(i) < lit.size() && !lit[std::size_t(i)].isEmpty()
                                       ? lit[std::size_t(i)].first()
                                       : QByteArray();
            // A size or header missing from the answer is no difference; only what came back and
            // differs counts.
            if ((mm.hasMatch() && mm.captured(1).toLongLong() != m.meret) || (!fej.isEmpty() && fej != m.fejlec))
                mi << QStringLiteral("a levelek pontos tartalmát (a fejlécükön vagy a méretükön változtat)");
            if (mi.isEmpty())
                return {};
            // Two parts are joined as "a és b", three as "a, b és c".
            return QStringLiteral("Ez a levelező nem őrzi meg %1; a levelek ott vannak, de ebben eltérnek "
                                  "attól, ahogy a citromailben voltak.")
                .arg(mi.size() == 1
                         ? mi.first()
                         : mi.mid(0, mi.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" és ") + mi.last());
        }
    } catch (...) {
    }
    return {};
}

} // namespace varkonda
