/*
 * Holds the wording the user sees about an IMAP target, and the tests on a server's answer that
 * help to pick it. szovegek gives one table of phrases per kind of target, and the functions for a
 * refused sign-in, a stopped run and a finished run build their messages from it. The tests look
 * for fixed words in upper-cased text, so the server's use of capitals does not matter. The same
 * limit test also judges the goodbyes that Savok collects.
 */
#include "atvitel/imap_szoveg.h"

#include "imap/oauth.h"

namespace varkonda {

namespace {

// What to do when the server has too many of the account's connections open already.
const QString SOK_KAPCSOLAT = QStringLiteral(
    "Egyszerre túl sok kapcsolat van nyitva a fiókodhoz: a telefonod vagy egy másik levelezőprogram is tart "
    "nyitva néhányat. Zárd be a többi levelezőprogramot, vagy várj néhány percet, aztán próbáld újra.");

} // namespace

const Szovegek& szovegek(CelProfil p)
{
    // Built at the first call and kept until the program ends, so callers may hold the reference,
    // as Savok does. The phrases fill the fields by position: a new one must go to the same place
    // in both tables, with the same %1 and %2 in it.
    static const Szovegek gmail{
        QStringLiteral("A Gmail"),
        QStringLiteral("a Gmail"),
        QStringLiteral("a Gmailben"),
        QStringLiteral("a Gmailnek"),
        QStringLiteral("a Gmaillel"),
        QStringLiteral("a Gmailhez"),
        QStringLiteral("A Gmail elutasította a belépést."),
        QStringLiteral("Ellenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó kell!). Az app-jelszóhoz "
                       "kapcsold be a kétlépcsős azonosítást."),
        QStringLiteral("A Gmail app-jelszót kér: a sima Gmail-jelszóval nem lehet belépni. Kapcsold be a kétlépcsős "
                       "azonosítást, hozz létre egy app-jelszót (Google-fiók › Biztonság › Alkalmazásjelszavak), és "
                       "azt add meg."),
        QStringLiteral("A Gmail-cím"),
        QStringLiteral("Az app-jelszó"),
        QStringLiteral("címkét"),
        QStringLiteral("a(z) „%1” címke nem jött létre: %2"),
        QStringLiteral("a „%1” címke alá kerülnek"),
        QStringLiteral("címkenevet"),
        QStringLiteral("valószínűleg elfogyott a napi feltöltési keret"),
        QStringLiteral("\n\nPróbáld újra később, akár holnap: az újabb átmásolás kihagyja a már átmásolt leveleket."),
        QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá"),
        QStringLiteral("Egyetlen levelet sem sikerült átmásolni a Gmailbe."),
        QStringLiteral("a Gmailből"),
    };
    static const Szovegek masik{
        QStringLiteral("A levelező"),
        QStringLiteral("a levelező"),
        QStringLiteral("a levelezőben"),
        QStringLiteral("a levelezőnek"),
        QStringLiteral("a levelezővel"),
        QStringLiteral("a levelezőhöz"),
        QStringLiteral("A levelező elutasította a belépést."),
        QStringLiteral("Ellenőrizd a felhasználónevet és a jelszót. Ha a leveleződ kétlépcsős azonosítást használ, a "
                       "jelszó helyett egy alkalmazásjelszó kell (a levelező fiókbeállításaiban hozhatod létre)."),
        QStringLiteral("A levelező alkalmazásjelszót kér: a sima jelszóval nem lehet belépni. Hozz létre egy "
                       "alkalmazásjelszót a levelező fiókbeállításaiban, és azt add meg."),
        QStringLiteral("A felhasználónév"),
        QStringLiteral("A jelszó"),
        QStringLiteral("mappát"),
        QStringLiteral("a(z) „%1” mappa nem jött létre: %2"),
        QStringLiteral("a(z) „%1” mappába kerülnek"),
        QStringLiteral("mappanevet"),
        QStringLiteral("valószínűleg betelt a tárhely, vagy elérted a levelező feltöltési korlátját"),
        QStringLiteral("\n\nSzabadíts fel helyet a levelezőben, vagy próbáld újra később: az újabb átmásolás kihagyja "
                       "a már átmásolt leveleket."),
        QStringLiteral("Kész! %1 levél átmásolva a levelező „Citromail” mappája alá"),
        QStringLiteral("Egyetlen levelet sem sikerült átmásolni a levelezőbe."),
        QStringLiteral("a levelezőből"),
    };
    // A profile other than Gmail gets the general wording.
    return p == CelProfil::Gmail ? gmail : masik;
}

QString csatlakozas_szoveg(CelProfil p, const QString& host)
{
    return p == CelProfil::Gmail ? QStringLiteral("Csatlakozás a Gmailhez...")
                                 : QStringLiteral("Csatlakozás a levelezőhöz (%1)...").arg(host);
}

// The code counts only at the start of the answer: " [overquota] Mailbox full" matches after
// trimming, "Mailbox full [ALERT]" does not. [OVERQUOTA is compared without its closing bracket,
// so anything may follow it, while the other two must be closed at once.
bool korlat_kod(const QString& szoveg)
{
    const QString s = szoveg.trimmed().toUpper();
    return s.startsWith(QLatin1String("[OVERQUOTA")) || s.startsWith(QLatin1String("[ALERT]")) ||
           s.startsWith(QLatin1String("[LIMIT]"));
}

// An answer without text still yields its status, so a message that quotes it does not end in
// nothing.
QString valasz_szoveg(const ImapValasz& v)
{
    return v.szoveg.isEmpty() ? QString::fromLatin1(v.allapot) : v.szoveg;
}

// Searched for anywhere in the text, because servers may put it in a response code or in plain
// words, with a hyphen, a space or neither.
bool csak_olvashato(const QString& szoveg)
{
    const QString s = szoveg.toUpper();
    return s.contains(QLatin1String("READ-ONLY")) || s.contains(QLatin1String("READ ONLY")) ||
           s.contains(QLatin1String("READONLY"));
}

// Tells a refusal of the folder name from one with another cause. An answer without a response
// code counts as the name's fault, an empty one included, and so does [CANNOT]; any other code,
// such as [OVERQUOTA], does not.
bool nevet_utasit_el(const QString& szoveg)
{
    const QString s = szoveg.trimmed().toUpper();
    return !s.startsWith(u'[') || s.startsWith(QLatin1String("[CANNOT]"));
}

// Both phrases are needed: the longer one has a word in the middle and so does not contain the
// shorter. The answer decides the advice in mit_tegyen and the flag in elutasitas.
bool sok_kapcsolat(const QString& szavai)
{
    const QString s = szavai.toUpper();
    return s.contains(QLatin1String("TOO MANY SIMULTANEOUS CONNECTIONS")) ||
           s.contains(QLatin1String("TOO MANY CONNECTIONS"));
}

// Gives the bytes of s, or nothing and the reason in miert, which begins with mi, the name of the
// field for the user. On success miert is left as it was. An empty s passes and gives empty bytes.
std::optional<QByteArray> ascii(const QString& s, const QString& mi, QString& miert)
{
    for (QChar c : s) {
        if (c.unicode() > 0x7f) {
            miert = mi + QStringLiteral(" ékezetes vagy más, nem ASCII karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
        // A line break would end the IMAP command line early, and a quoted string may hold neither
        // that nor NUL. Other control characters, such as a tab, pass.
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            miert = mi + QStringLiteral(" sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
    }
    // Exact here, since each character left is at most 0x7f.
    return s.toLatin1();
}

namespace {

// Advice to go with the server's own words. The particular causes are tried first, and whatever
// matches none of them gets the general hint to check the name and password.
QString mit_tegyen(const Szovegek& sz, const QString& szavai)
{
    const QString s = szavai.toUpper();
    if (sok_kapcsolat(szavai))
        return SOK_KAPCSOLAT;
    if (s.contains(QLatin1String("APPLICATION-SPECIFIC PASSWORD")))
        return sz.app_jelszo;
    // Another password would not help here, so the advice points to the Microsoft sign-in, but
    // only where this build offers it; otherwise to saving as ZIP.
    if (s.contains(QLatin1String("BASIC AUTHENTICATION IS DISABLED")))
        return microsoft_szolgaltato().elerheto()
                   ? QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                                    "belépést. Lépj vissza, és válaszd a „Bejelentkezés Microsoft-fiókkal” "
                                    "lehetőséget.")
                   : QStringLiteral("Ez a fiók jelszóval nem léphet be: a szolgáltató kikapcsolta a jelszavas "
                                    "belépést, a program ezen változata pedig nem kínál Microsoft-fiókos "
                                    "bejelentkezést. A leveleket ZIP-be mentheted.");
    return sz.ellenorizd;
}

} // namespace

BelepesHiba elutasitas(const Szovegek& sz, const ImapValasz& v)
{
    const QString szavai = v.szoveg.trimmed();
    // With nothing to quote, the sentence with the server's answer is left out and the refusal
    // counts as the password's fault.
    if (szavai.isEmpty())
        return {sz.elutasitva + QStringLiteral("\n\n") + sz.ellenorizd, true};
    // A refusal that says to wait (too many connections) is no fault of the password.
    return {sz.elutasitva + QStringLiteral("\n\n%1 válasza: %2\n\n").arg(sz.alany, szavai) + mit_tegyen(sz, szavai),
            !sok_kapcsolat(szavai)};
}

QString leallas_szoveg(const Szovegek& sz, const ImapLeallas& e, const QString& ott_van, const QString& szolgaltato)
{
    QString t;
    // The first three kinds only set the opening and share the ending after the switch, which
    // quotes the server and adds when to try again. The last two return a whole text of their own,
    // since there the cause is the sign-in and not a refused message. ott_van comes without its
    // full stop, which is added here.
    switch (e.fajta()) {
    case ImapLeallas::Fajta::Korlat:
        t = QStringLiteral("%1 most nem fogad több levelet (%2). Az átmásolás megállt; ").arg(sz.alany, sz.korlat_ok);
        break;
    case ImapLeallas::Fajta::Kapcsolat:
        t = QStringLiteral("%1 bontotta a kapcsolatot, és újra sem engedett be (%2). Az átmásolás megállt; ")
                .arg(sz.alany, sz.korlat_ok);
        break;
    case ImapLeallas::Fajta::Sorozat:
        // The 3 is fixed in the text and must agree with the number of refusals in a row that
        // stops the run.
        t = QStringLiteral("%1 egymás után 3 levelet nem fogadott el, ezért az átmásolás megállt; ").arg(sz.alany);
        break;
    case ImapLeallas::Fajta::Szolgaltatas:
        return QStringLiteral("Az átmásolás megállt, mert a %1 bejelentkezési szolgáltatása nem adott új belépést; ")
                   .arg(szolgaltato) +
               ott_van + QStringLiteral(".\n\n") + QString::fromUtf8(e.what()) +
               QStringLiteral("\n\nAz újabb átmásolás kihagyja a már átmásolt leveleket.");
    case ImapLeallas::Fajta::Bejelentkezes:
        // The text of the exception must be whole sentences of advice, as the next sentence goes
        // on from it with what to do afterwards.
        return QStringLiteral("Az átmásolás megállt; ") + ott_van + QStringLiteral(".\n\n") +
               QString::fromUtf8(e.what()) +
               QStringLiteral(" Aztán indítsd újra az átmásolást: az a már átmásolt leveleket kihagyja.");
    }
    // The server's words are joined on after arg has run, so a %1 in them stays as it is.
    return t + ott_van + QStringLiteral(".\n\n%1 válasza: ").arg(sz.alany) + QString::fromUtf8(e.what()) + sz.kesobb;
}

Uzenet vegso_uzenet(const Szovegek& sz, const Szamlalas& n, const AtvitelForras& forras, const Nevjegyek& nj,
                    qint64 hatar, const QString& nem_orzi)
{
    // The whole report is put together first, and only then is its kind chosen: error, incomplete
    // or done. The later cuts rely on the first word being "Kész!" with a space after it.
    QString szoveg = sz.vegso.arg(QString::number(n.atmasolt));
    // Goes before the full stop: 12 copied and 3 found there give one sentence with both numbers.
    if (n.mar_ott > 0)
        szoveg += QStringLiteral(", %1 levél már ott volt").arg(n.mar_ott);
    szoveg += u'.';
    szoveg += forras.kihagyott_szoveg();
    // Failures on the way in and on the way out are added up; messages over the limit are told
    // apart below, with the limit itself.
    if (n.sikertelen + forras.hibas() > 0)
        szoveg += QStringLiteral("\n\n%1 levelet nem sikerült átmásolni. A listájuk a naplóban található.")
                      .arg(QString::number(n.sikertelen + forras.hibas()));
    if (n.tul_nagy > 0)
        szoveg += QStringLiteral("\n\n%1 levél túl nagy %2 (legfeljebb %3 bájtot fogad); ezeket a ZIP-be "
                                 "mentéssel őrizheted meg. A listájuk a naplóban található.")
                      .arg(n.tul_nagy)
                      .arg(sz.nek)
                      .arg(hatar);
    // This note alone does not change the kind: with nothing missing the run still ends as done.
    if (!nem_orzi.isEmpty())
        szoveg += QStringLiteral("\n\n") + nem_orzi;
    // A list that came down empty adds no line, and only a failed download makes the run
    // incomplete.
    if (!nj.jo())
        szoveg += QStringLiteral("\n\nA névjegyeket nem sikerült letölteni: %1.").arg(nj.hiba);
    else if (nj.db > 0)
        szoveg +=
            QStringLiteral("\n\n%1 névjegy letöltve: a „Névjegyek mentése…” gombbal mentheted el őket.").arg(nj.db);
    // A run that copied nothing is no success, however it got to its end.
    if (n.atmasolt + n.mar_ott == 0)
        return Uzenet::hiba(sz.semmi + szoveg.mid(szoveg.indexOf(u'\n')));
    // Messages that are not there, too big ones included, or no address book: no success.
    const qint64 hianyzik = n.sikertelen + forras.hibas() + n.tul_nagy;
    // With 2 failed uploads, 1 failed at the source and 1 too big, hianyzik is 4, though the text
    // below names 3 and 1. The cut after the first space drops "Kész!", so the report goes on with
    // the number copied. If only the address book failed, the count passed on is 0.
    if (hianyzik > 0 || !nj.jo())
        return Uzenet::hianyos(hianyzik,
                               (hianyzik > 0 ? QStringLiteral("Az átmásolás nem teljes: %1 levél hiányzik %2.")
                                                   .arg(QString::number(hianyzik), sz.bol)
                                             : QStringLiteral("Az átmásolás nem teljes: a névjegyek nem "
                                                              "jöttek le.")) +
                                   QStringLiteral("\n\n") + szoveg.mid(szoveg.indexOf(u' ') + 1));
    return Uzenet::kesz(szoveg);
}

} // namespace varkonda
