#include "jobs/munka_zip.h"

#include "jobs/fejlec.h"
#include "jobs/futtato.h"
#include "jobs/zip_iro.h"

#include <stdexcept>
#include <vector>

namespace varkonda {

namespace {

struct FeltMappa {
    QString id;
    QString nev;
    QStringList uidok;
};

const char LEJART_ZIP[] =
    "A citromailes bejelentkezés lejárt, ezért a mentés megállt. Az eddig letöltött levelek a ZIP-ben vannak.\n\n"
    "Lépj vissza, jelentkezz be újra, és indítsd újra a mentést.";

std::runtime_error letrehozasi_hiba(const QString& cel_zip, const ZipHiba& h)
{
    return std::runtime_error(
        (QStringLiteral("Nem sikerült létrehozni a ZIP-fájlt:\n") + cel_zip + QStringLiteral("\n\n") +
         QString::fromUtf8(h.what()))
            .toStdString());
}

std::runtime_error irasi_hiba(const QString& cel_zip, const ZipHiba& h, const ZipIro& zip)
{
    QString t = QStringLiteral("Nem sikerült írni a ZIP-fájlt:\n") + cel_zip + QStringLiteral("\n\n") +
        QString::fromUtf8(h.what());
    if (!zip.olvashato())
        t += QStringLiteral("\n\nA ZIP-fájl valószínűleg nem olvasható.");
    else if (zip.bejegyzesek() > 0)
        t += QStringLiteral("\n\nAz addig mentett %1 levél olvasható a ZIP-ben.").arg(zip.bejegyzesek());
    return std::runtime_error(t.toStdString());
}

// Closing writes the central directory: a disk that is full by now fails here too.
void lezar(ZipIro& zip, const QString& cel_zip)
{
    try {
        zip.zar();
    } catch (const ZipHiba& h) {
        throw irasi_hiba(cel_zip, h, zip);
    }
}

} // namespace

void munka_zip(CitromailKliens& kliens, const QString& cel_zip, UzenetSor& q, const Esemeny& leallit)
{
    // Mapping: every folder's uid list first, so that the total is known before any fetch.
    std::vector<FeltMappa> terkep;
    qint64 ossz = 0;
    for (const Mappa& m : kliens.mappak()) {
        if (leallit.is_set())
            return;
        QStringList uidok = kliens.uidok(m.id);
        ossz += uidok.size();
        // One-pass arg(): a folder name may hold "%1" itself.
        q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: %1 (%2 levél)").arg(m.nev, QString::number(uidok.size()))));
        terkep.push_back({m.id, m.nev, std::move(uidok)});
    }
    if (ossz == 0) {
        q.tesz(Uzenet::hiba(URES_UZENET(kliens.beallitas().base)));
        return;
    }
    q.tesz(Uzenet::max(ossz));

    // Transfer: one message in memory at a time, deflated straight into the archive. ZipIro
    // closes the archive on any way out that does not close it here.
    std::unique_ptr<Kimenet> ki;
    try {
        ki = fajl_kimenet(cel_zip);
    } catch (const ZipHiba& h) {
        throw letrehozasi_hiba(cel_zip, h);
    }
    ZipIro zip(std::move(ki), 6);
    qint64 kesz = 0, hibas = 0;
    try {
        for (const FeltMappa& f : terkep) {
            const qsizetype n = f.uidok.size();
            for (qsizetype i = 0; i < n; ++i) {
                const QString& uid = f.uidok[i];
                if (leallit.is_set()) {
                    q.tesz(Uzenet::status(QStringLiteral("Megszakítva.")));
                    lezar(zip, cel_zip);
                    return;
                }
                std::optional<QByteArray> nyers = kliens.level(f.id, uid);
                ++kesz;
                if (!nyers || nyers->isEmpty()) {
                    const QString t = QStringLiteral("HIBA: ") + f.nev + QLatin1Char('/') + uid;
                    q.tesz(Uzenet::progress(kesz, t));
                    q.tesz(Uzenet::status(t)); // the log keeps which messages are missing
                    ++hibas;
                    continue;
                }
                zip.hozzaad(bejegyzes_nev(f.nev, i + 1, *nyers), *nyers);
                nyers.reset();
                q.tesz(Uzenet::progress(kesz, QStringLiteral("%1: %2/%3").arg(f.nev, QString::number(i + 1), QString::number(n))));
            }
        }
    } catch (const MunkamenetLejart&) {
        // The login page came instead of a message: nothing more can be fetched.
        lezar(zip, cel_zip);
        q.tesz(Uzenet::hiba(QString::fromUtf8(LEJART_ZIP)));
        return;
    } catch (const ZipHiba& h) {
        throw irasi_hiba(cel_zip, h, zip);
    }
    lezar(zip, cel_zip);

    QString t = QStringLiteral("Kész! %1 levél mentve ide:\n%2").arg(QString::number(zip.bejegyzesek()), cel_zip);
    if (hibas > 0)
        t += QStringLiteral("\n\n%1 levelet nem sikerült letölteni. A listájuk a naplóban található.").arg(hibas);
    q.tesz(Uzenet::kesz(t));
}

} // namespace varkonda
