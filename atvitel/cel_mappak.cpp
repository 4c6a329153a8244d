#include "atvitel/cel_mappak.h"

#include "atvitel/imap_szoveg.h"

#include <QRegularExpression>
#include <stdexcept>

namespace varkonda {

void hierarchia(ImapKapcsolat& imap, const QByteArrayList& kepessegek, ImapHierarchia& hier)
{
    std::optional<std::pair<QString, QChar>> nevter;
    if (kepessegek.contains("NAMESPACE") && imap.parancs("NAMESPACE").ok())
        nevter = szemelyes_nevter(imap.nem_cimkezett());
    if (nevter) {
        hier.elotag = nevter->first;
        hier.elvalaszto = nevter->second;
        return;
    }
    if (imap.parancs("LIST \"\" \"\"").ok())
        if (const auto e = lista_elvalaszto(imap.nem_cimkezett()))
            hier.elvalaszto = *e;
}

MappaKeszites::MappaKeszites(const ImapHierarchia& hier, const QStringList& nevek, bool gmail)
    : gmail(gmail), felso_(hier.felso()), all(std::size_t(nevek.size()))
{
    const QStringList cel = cel_nevek(nevek, gmail, hier.elvalaszto);
    try {
        felso_s = mappa_sztring(felso_, hier.utf8);
    } catch (const std::invalid_argument&) {
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        Mappa& a = all[i];
        a.nev = hier.alatta(cel[qsizetype(i)]);
        try {
            a.s = mappa_sztring(a.nev, hier.utf8);
        } catch (const std::invalid_argument& e) {
            a.miert = QString::fromUtf8(e.what());
            a.nev_elutasitva = false;
        }
    }
}

QByteArrayList MappaKeszites::parancsok() const
{
    QByteArrayList sorok;
    if (felso_s)
        sorok << "CREATE " + *felso_s;
    for (const Mappa& a : all)
        if (!a.s.isEmpty())
            sorok << "CREATE " + a.s << "EXAMINE " + a.s;
    return sorok;
}

QByteArrayList MappaKeszites::valaszok(const std::vector<ImapKapcsolat::Kotegben>& v, bool korlat_bucsu)
{
    std::size_t k = felso_s ? 1 : 0;
    QByteArrayList feliratkozas;
    if (felso_s && !gmail)
        feliratkozas << "SUBSCRIBE " + *felso_s;
    static const QRegularExpression letezik(QStringLiteral("^([0-9]+) EXISTS"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (Mappa& a : all) {
        if (a.s.isEmpty())
            continue;
        const ImapValasz& l = v[k].valasz;
        const ImapKapcsolat::Kotegben& ex = v[k + 1];
        k += 2;
        // A failed EXAMINE leaves nothing selected.
        examine = true;
        kivalasztott = ex.valasz.ok() ? a.s : QByteArray();
        const QString valasz = valasz_szoveg(l);
        if (!l.ok() && (korlat_kod(l.szoveg) || korlat_bucsu))
            throw ImapLeallas(ImapLeallas::Fajta::Korlat, valasz);
        if (!ex.valasz.ok()) {
            a.miert = valasz;
            a.nev_elutasitva = !l.ok() && nevet_utasit_el(l.szoveg);
            continue;
        }
        a.van = true;
        for (const QByteArray& u : ex.nem_cimkezett)
            if (const auto m = letezik.match(QString::fromLatin1(u)); m.hasMatch())
                a.db = m.captured(1).toLongLong();
        if (!gmail)
            feliratkozas << "SUBSCRIBE " + a.s;
    }
    return feliratkozas;
}

} // namespace varkonda
