/*
 * Chooses the connection each upload goes out on, opens another when a waiting literal would hold
 * the next one up, and closes them at the end. Connection 0 is the main one, and number i above it
 * is tobbi[i - 1]. Choosing and cutting connections need the main one in place; the lookup by
 * number and the final logout cope without it.
 */
#include "atvitel/imap_savok.h"

namespace varkonda {

Savok::Savok(int legtobb, const QByteArrayList& kepessegek, Belep tovabbi, UzenetSor& q, const Szovegek& sz)
    : legtobb(legtobb), kepessegek(kepessegek), tovabbi(std::move(tovabbi)), q(q), sz(sz)
{
}

const ImapKapcsolat* Savok::sav_ha_van(int i) const
{
    if (i == 0)
        return imap.get();
    // Number 2 with one extra connection asks 1 < 1 and gives null.
    return std::size_t(i - 1) < tobbi.size() ? tobbi[std::size_t(i - 1)].get() : nullptr;
}

ImapKapcsolat* Savok::sav_ha_van(int i)
{
    return const_cast<ImapKapcsolat*>(std::as_const(*this).sav_ha_van(i));
}

int Savok::valaszt(qint64 meret, bool egy_sav, const std::function<int()>& legregebbi)
{
    if (egy_sav) {
        if (imap->folytatasra_var())
            imap->folytatasig();
        return 0;
    }
    for (int i = 0; i < db(); ++i) {
        ImapKapcsolat& k = sav(i);
        if (k.folytatasra_var())
            k.beolvas();
        if (!k.folytatasra_var())
            return i;
    }
    // With legtobb 3 and only the main connection, busy with a literal, a second literal that must
    // wait opens number 1.
    if (imap->folytatasra_kell(meret) && db() < legtobb && !tobbi_eleg)
        if (const auto i = uj_sav())
            return *i;
    const int i = legregebbi();
    sav(i).folytatasig();
    return i;
}

// One more connection, signed in. A server that will not have it leaves the uploads on those
// there are, for the rest of the run.
std::optional<int> Savok::uj_sav()
{
    std::unique_ptr<ImapKapcsolat> k;
    if (const auto h = tovabbi(k)) {
        tobbi_eleg = true;
        q.tesz(Uzenet::status(QStringLiteral("Újabb kapcsolat %1 nem jött létre, a feltöltés a meglévő "
                                             "kapcsolaton megy tovább (%2).")
                                  .arg(sz.hozza, h->szoveg.simplified())));
        return std::nullopt;
    }
    tobbi.push_back(std::move(k));
    return db() - 1;
}

std::optional<QString> Savok::korlat_bucsu_szoveg() const
{
    for (int i = 0; i < db(); ++i)
        if (const ImapKapcsolat* k = sav_ha_van(i))
            if (const std::optional<QString> b = k->bucsu(); b && korlat_kod(*b))
                return b;
    return std::nullopt;
}

void Savok::bucsuzottakat_bont()
{
    // Closed ones stay in tobbi, so the numbers held by uploads still fit.
    for (int i = 0; i < db(); ++i)
        if (sav(i).bucsuzott())
            sav(i).bont();
}

void Savok::tobbit_zar()
{
    for (auto& k : tobbi) {
        // The key is an address that a later connection may get again, so it goes before the
        // object does.
        valasztott.remove(k.get());
        try {
            if (k->el())
                k->kijelentkezes();
        } catch (const ImapHiba&) {
        }
        k->bont();
    }
    tobbi.clear();
}

void Savok::bont()
{
    for (auto& k : tobbi)
        k->bont();
    imap->bont();
}

void Savok::kijelentkezik() noexcept
{
    try {
        for (auto& k : tobbi) {
            // Caught one by one, so a failed logout does not keep the others from theirs.
            try {
                if (k->el())
                    k->kijelentkezes();
            } catch (...) {
            }
            k->bont();
        }
        if (imap && imap->el())
            imap->kijelentkezes();
    } catch (...) {
    }
    if (imap)
        imap->bont();
}

void Savok::kivalasztast_elhagy(ImapKapcsolat& k, const QByteArray& s)
{
    const auto it = valasztott.constFind(&k);
    if (it == valasztott.constEnd() || it->compare(s, Qt::CaseInsensitive) != 0)
        return;
    // Removing ends the iterator's life, and s is compared before that. A refused UNSELECT is
    // followed by CLOSE; a refused CLOSE is not repeated.
    valasztott.remove(&k);
    if (k.parancs(elhagyo_parancs()).ok() || elhagyo_parancs() == "CLOSE")
        return;
    k.parancs("CLOSE");
}

} // namespace varkonda
