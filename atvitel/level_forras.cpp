/*
 * Presents one webmail account as a source that a run reads message by message. The mapping fills
 * the folder list and the fetcher is built on that same list, so terkepez() comes before indit(),
 * and indit() before the first kovetkezo(). atvisz() then pulls messages until none is left,
 * reports the failed ones itself and hands the others on. nevjegyek() comes last, because it waits
 * for the fetching to end before it uses the client.
 */
#include "atvitel/level_forras.h"

#include "atvitel/atvitel.h"
#include "atvitel/futtato.h"
#include "atvitel/letolto.h"
#include "atvitel/terkepezo.h"
#include "atvitel/ujra_belepes.h"
#include "level/belso_datum.h"
#include "level/fejlec.h"

#include <exception>
#include <utility>

namespace varkonda {

// The order of the members matters: letolto is constructed from belepes and from terkepezo's
// folder list, so both stand before it and are destroyed after it. The client, the queue and the
// abort flag are references and must outlive this object.
struct LevelForras::Belso {
    CitromailKliens& k;
    UzenetSor& q;
    const Esemeny& leallit;
    UjraBelepes belepes;
    Terkepezo terkepezo;
    Letolto letolto;
    Cel* cel = nullptr;

    Belso(CitromailKliens& k, UzenetSor& q, const Esemeny& l, const ForrasBeallitas& b)
        : k(k), q(q), leallit(l), belepes(k, q), terkepezo(k, q, l, b, belepes),
          letolto(k, q, l, b, belepes, terkepezo.mappak())
    {
    }
};

LevelForras::LevelForras(CitromailKliens& kliens, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b)
    : AtvitelForras(q), d(std::make_unique<Belso>(kliens, q, leallit, b))
{
    Belso* p = d.get();
    // The client can ask here whether to break off: yes on the user's abort and also once the
    // fetcher was stopped. The callback holds a bare pointer, so the destructor has to remove it
    // before d goes.
    kliens.megszakito([p] { return p->leallit.is_set() || p->letolto.megallitva(); });
}

LevelForras::~LevelForras()
{
    d->letolto.megall();
    d->k.megszakito({});
}

void LevelForras::terkepez(NevMod mod, const Cel* cel)
{
    d->terkepezo.terkepez(mod, cel);
}

qsizetype LevelForras::kihagyott() const
{
    return d->terkepezo.kihagyott();
}

QString LevelForras::kihagyott_szoveg() const
{
    const qsizetype n = d->terkepezo.kihagyott();
    // Empty when nothing was left out, so callers can append the result without a test.
    if (n == 0)
        return {};
    return QStringLiteral("\n\n%1 mappa kimaradt, mert nem jelölted ki.").arg(n);
}

const std::vector<ForrasMappa>& LevelForras::mappak() const
{
    return d->terkepezo.mappak();
}

qint64 LevelForras::ossz() const
{
    return d->terkepezo.ossz();
}

void LevelForras::indit(Cel* cel)
{
    // Kept for atvisz(), which reports missing messages to the same target.
    d->cel = cel;
    d->letolto.indit(cel);
}

std::optional<Beerkezett> LevelForras::kovetkezo()
{
    return d->letolto.kovetkezo();
}

void LevelForras::megall()
{
    d->letolto.megall();
}

void LevelForras::atvisz(const std::function<void(Beerkezett&)>& f)
{
    for (;;) {
        if (d->leallit.is_set())
            throw Megszakitva();
        std::optional<Beerkezett> b = kovetkezo();
        if (!b)
            return;
        if (b->fajta == Beerkezett::Fajta::Hibas) {
            hianyzik(d->cel, hiba_sor(*b));
            continue;
        }
        // The note does not hold the message back: it still goes to f below.
        if (b->fajta == Beerkezett::Fajta::Level && !b->pontos)
            d->q.tesz(Uzenet::status(QStringLiteral("Nem bájtra pontos: %1 csak a webmail egyszerű forrásnézetében "
                                                    "jött le, a sorvégeit a webmail átírta.")
                                         .arg(hol(*b))));
        f(*b);
    }
}

QString LevelForras::ures_szoveg() const
{
    return URES_UZENET(d->k.beallitas().base);
}

Nevjegyek LevelForras::nevjegyek()
{
    if (d->leallit.is_set())
        throw Megszakitva();
    // The fetching thread has handed on its last message and ended; the session is free.
    d->letolto.bevar();
    d->q.tesz(Uzenet::status(QStringLiteral("Névjegyek letöltése...")));
    Nevjegyek n;
    try {
        n = d->belepes.belepve([&] { return d->k.nevjegyek(); });
    } catch (const MunkamenetLejart&) {
        // Only the lost session becomes a result here; other exceptions leave the method. The text
        // is a fragment without capital or full stop, because it is set into a longer sentence.
        n.hiba = QStringLiteral("a citromailes bejelentkezés lejárt, és az újra bejelentkezés sem sikerült");
    }
    // Failure is tested before the count, so that a failed download is not reported as an empty
    // address book.
    if (!n.jo())
        d->q.tesz(Uzenet::status(QStringLiteral("A névjegyeket nem sikerült letölteni: %1.").arg(n.hiba)));
    else if (n.db == 0)
        d->q.tesz(Uzenet::status(QStringLiteral("A citromailes címjegyzékben nincs névjegy.")));
    else
        d->q.tesz(Uzenet::status(QStringLiteral("%1 névjegy letöltve.").arg(n.db)));
    return n;
}

void LevelForras::nev_fejlecbol(Beerkezett& b, const QByteArray& fej)
{
    // Only words for the log: a header that does not decode leaves the message named by its
    // place, and nothing of the run is disturbed.
    try {
        // Both headers are decoded into locals first, so an exception leaves the subject and date
        // of b as they were. A missing Subject gives an empty one and a Date without a value an
        // invalid QDate; the name still counts as known.
        QString targy = rfc2047_dekodol(fejlec_ertek(fej, "Subject").value_or(QByteArray())).simplified();
        QDate datum;
        if (const auto d = rfc5322_datum(fejlec_ertek(fej, "Date").value_or(QByteArray())))
            datum = d->date();
        b.targy = std::move(targy);
        b.datum = datum;
        b.nev_ismert = true;
    } catch (const std::exception&) {
        b.nev_ismert = false;
    }
}

QString LevelForras::hiba_sor(const Beerkezett& b) const
{
    QString miert;
    QString tamogatas = azonosito(b);
    // Status 0 means no answer came. A 503 is reported with its number, as is a 200 marked
    // szerver_hiba; a plain 200 that still failed was an error page.
    if (b.status == 0) {
        miert = QStringLiteral("nem jött le, mert nem sikerült kapcsolódni a citromailhez (nézd meg az "
                               "internetkapcsolatot)");
        if (!b.halo_hiba.isEmpty())
            tamogatas += QStringLiteral(", ") + b.halo_hiba;
    } else if (b.szerver_hiba || b.status != 200) {
        miert = QStringLiteral("nem jött le, a citromail hibát jelzett (%1)").arg(b.status);
    } else {
        miert = QStringLiteral("nem jött le, a citromail hibaoldalt adott helyette");
    }
    // One arg() call with all three texts, so that a "%1" inside a subject is not replaced in
    // turn.
    return QStringLiteral("%1 — %2  [%3]").arg(megnevez(b), miert, tamogatas);
}

} // namespace varkonda
