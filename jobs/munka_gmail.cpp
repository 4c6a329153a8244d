#include "jobs/munka_gmail.h"

#include "jobs/belso_datum.h"
#include "jobs/futtato.h"
#include "jobs/imap_kapcsolat.h"
#include "webmail/mutf7.h"

#include <vector>

namespace varkonda {

namespace {

const QString CIMKE = QStringLiteral("Citromail");

const QString ELUTASITVA = QStringLiteral(
    "A Gmail elutasította a belépést.\n\nEllenőrizd a Gmail-címet és az APP-JELSZÓT (nem a sima Gmail-jelszó "
    "kell!). Az app-jelszóhoz kapcsold be a kétlépcsős azonosítást.");
const QString NEM_CSATLAKOZOTT = QStringLiteral("Nem sikerült csatlakozni a Gmailhez:\n");
const QString LEJART = QStringLiteral(
    "A citromailes bejelentkezés lejárt, ezért az átmásolás megállt. Az eddig átmásolt levelek a Gmailben "
    "vannak.\n\nLépj vissza, jelentkezz be újra, és indítsd újra az átmásolást.");

struct Mappaja {
    QString id;
    QString nev;
    QStringList uidok;
};

// The address or the password as the bytes of LOGIN; no value and the reason when it cannot go.
std::optional<QByteArray> ascii(const QString& s, const QString& mi, QString& miert)
{
    for (QChar c : s) {
        if (c.unicode() > 0x7f) {
            miert = mi + QStringLiteral(" ékezetes vagy más, nem ASCII karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
        if (c == u'\r' || c == u'\n' || c == u'\0') {
            miert = mi + QStringLiteral(" sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.");
            return std::nullopt;
        }
    }
    return s.toLatin1();
}

// Connection, greeting, CAPABILITY and LOGIN. No value on success, else the text for "hiba".
std::optional<QString> belepes(ImapKapcsolat& imap, const QString& cim, const QString& jelszo)
{
    try {
        imap.kapcsolodj();
    } catch (const ImapHiba& e) {
        return NEM_CSATLAKOZOTT + QString::fromUtf8(e.what());
    }
    try {
        if (!imap.udvozles().ok())
            return ELUTASITVA;
        const ImapValasz cap = imap.parancs("CAPABILITY");
        const QByteArrayList k = kepessegek(imap.nem_cimkezett(), cap);
        if (!k.contains("IMAP4REV1") && !k.contains("IMAP4"))
            return ELUTASITVA;

        QString miert;
        QString szokoz_nelkul = jelszo;
        // Google shows the app password in groups of four; the spaces are no part of it.
        szokoz_nelkul.remove(u' ');
        const auto c = ascii(cim, QStringLiteral("A Gmail-cím"), miert);
        const auto j = c ? ascii(szokoz_nelkul, QStringLiteral("Az app-jelszó"), miert) : std::nullopt;
        if (!c || !j)
            return NEM_CSATLAKOZOTT + miert;
        if (!imap.parancs("LOGIN " + imap_sztring(*c) + ' ' + imap_idezett(*j)).ok())
            return ELUTASITVA;
    } catch (const ImapHiba& e) {
        // The server hanging up on us is a refusal; a time-out or a broken line is not.
        if (e.szerver_zarta())
            return ELUTASITVA;
        return NEM_CSATLAKOZOTT + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// A label name on the wire: modified UTF-7, then an IMAP string. A name with a line break
// or NUL is refused here, before the encoding would hide it.
QByteArray cimke_sztring(const QString& nev)
{
    if (nev.contains(u'\r') || nev.contains(u'\n') || nev.contains(QChar(0)))
        throw std::invalid_argument(
            QStringLiteral("A(z) „%1” címkenév sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.")
                .arg(nev)
                .toStdString());
    return imap_sztring(mutf7_kodol(nev));
}

void letrehoz(ImapKapcsolat& imap, const QString& nev)
{
    // An existing label, a refused name or a lost connection: the APPENDs will tell.
    try {
        imap.parancs("CREATE " + cimke_sztring(nev));
    } catch (const std::exception&) {
    }
}

// No value when the message went up, else the description of the failure.
std::optional<QString> feltolt(ImapKapcsolat& imap, const QString& cimke, const std::optional<QByteArray>& datum,
                               const QByteArray& uzenet)
{
    try {
        const ImapValasz v = imap.append(cimke_sztring(cimke), "(\\Seen)", datum.value_or(QByteArray()), uzenet);
        if (v.ok())
            return std::nullopt;
        return v.szoveg.isEmpty() ? QString::fromLatin1(v.allapot) : v.szoveg;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

void munka_gmail(CitromailKliens& kliens, const QString& gmail_cim, const QString& app_jelszo, UzenetSor& q,
                 const Esemeny& leallit, const GmailBeallitas& gmail)
{
    q.tesz(Uzenet::status(QStringLiteral("Csatlakozás a Gmailhez...")));
    ImapKapcsolat imap(gmail.host, gmail.port, gmail.ca_fajl, gmail.idokorlat_ms);
    if (const auto hiba = belepes(imap, gmail_cim, app_jelszo)) {
        imap.bont();
        q.tesz(Uzenet::hiba(*hiba));
        return;
    }
    letrehoz(imap, CIMKE);

    // Mapping. A failure of the webmail leaves the job here; the connection is then closed
    // without LOGOUT when imap goes out of scope.
    std::vector<Mappaja> terkep;
    qint64 ossz = 0;
    for (const Mappa& m : kliens.mappak()) {
        if (leallit.is_set()) {
            imap.kijelentkezes();
            return;
        }
        QStringList uidok = kliens.uidok(m.id);
        ossz += uidok.size();
        q.tesz(Uzenet::status(
            QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(m.nev, QString::number(uidok.size()))));
        terkep.push_back({m.id, m.nev, std::move(uidok)});
    }
    if (ossz == 0) {
        imap.kijelentkezes();
        q.tesz(Uzenet::hiba(URES_UZENET(kliens.beallitas().base)));
        return;
    }

    // Transfer.
    q.tesz(Uzenet::max(ossz));
    qint64 kesz = 0, atmasolt = 0, sikertelen = 0;
    for (const Mappaja& mappa : terkep) {
        const QString almappa = CIMKE + u'/' + mappa.nev;
        letrehoz(imap, almappa);
        const QString n = QString::number(mappa.uidok.size());
        for (qsizetype i = 0; i < mappa.uidok.size(); ++i) {
            const QString& uid = mappa.uidok[i];
            if (leallit.is_set()) {
                q.tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
                imap.kijelentkezes();
                return;
            }
            std::optional<QByteArray> nyers;
            try {
                nyers = kliens.level(mappa.id, uid);
            } catch (const MunkamenetLejart&) {
                // Uploading the login page as a message would be worse than stopping.
                try {
                    imap.kijelentkezes();
                } catch (const std::exception&) {
                }
                q.tesz(Uzenet::hiba(LEJART));
                return;
            }
            ++kesz;
            const QString hol = mappa.nev + u'/' + uid;
            if (!nyers) {
                const QString szoveg = QStringLiteral("HIBA: ") + hol;
                q.tesz(Uzenet::progress(kesz, szoveg));
                q.tesz(Uzenet::status(szoveg));
                ++sikertelen;
                continue;
            }
            const std::optional<QByteArray> datum = belso_datum(*nyers);
            const QByteArray uzenet = crlf(*nyers);
            nyers.reset();

            std::optional<QString> hiba = feltolt(imap, almappa, datum, uzenet);
            if (hiba)
                hiba = feltolt(imap, CIMKE, datum, uzenet);
            if (hiba) {
                q.tesz(Uzenet::progress(kesz, QStringLiteral("Feltöltési hiba: ") + *hiba));
                q.tesz(Uzenet::status(QStringLiteral("Feltöltési hiba: %1: %2").arg(hol, *hiba)));
                ++sikertelen;
                continue;
            }
            ++atmasolt;
            q.tesz(Uzenet::progress(kesz, QStringLiteral("%1: %2/%3").arg(mappa.nev, QString::number(i + 1), n)));
        }
    }

    try {
        imap.kijelentkezes();
    } catch (const std::exception&) {
    }
    QString szoveg =
        QStringLiteral("Kész! %1 levél átmásolva a Gmail „Citromail” címkéje alá.").arg(QString::number(atmasolt));
    if (sikertelen > 0)
        szoveg += QStringLiteral("\n\n%1 levelet nem sikerült átmásolni. A listájuk a naplóban található.")
                      .arg(QString::number(sikertelen));
    q.tesz(Uzenet::kesz(szoveg));
}

} // namespace varkonda
