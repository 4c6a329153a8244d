/*
 * Turns ZIP archives on disk into records the window can offer for continuing an export. Both the
 * search around a path and the reading of one chosen file go through the same helper, which reads
 * the archive and sums up its entries. They differ in what they do with a bad file: the search
 * drops it silently, while the single read returns the reason as text. No state is kept between
 * calls.
 */
#include "vezerles/folytatas.h"

#include "atvitel/munka_zip.h"
#include "zip/zip_olvaso.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>

namespace varkonda {

namespace {

FolytathatoMentes mentes(const QString& ut, const ZipTartalom& t, const QString& fiok)
{
    FolytathatoMentes m;
    m.ut = ut;
    m.fiok = t.fiok;
    m.idegen = idegen_fiok(t, fiok);
    m.csonka = !t.kozponti;
    m.modositva = QFileInfo(ut).lastModified();
    for (const MeglevoBejegyzes& b : t.bejegyzesek) {
        // The address book's entry names no folder and no message.
        if (b.az.mappa.isEmpty() && b.az.uid.isEmpty())
            continue;
        // Both counts grow together, so the numbers per folder add up to levelek.
        ++m.levelek;
        ++m.mappankent[QString::fromUtf8(b.az.mappa)];
    }
    return m;
}

} // namespace

QString FolytathatoMentes::leiras() const
{
    // The count is filled into the literal before the join, so a %1 in the file's name stays as it
    // is.
    QString t = QFileInfo(ut).fileName() + QStringLiteral("  —  %1 levél").arg(levelek);
    if (csonka)
        t += QStringLiteral(", félbemaradt");
    t += QStringLiteral(", ") + modositva.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    t += fiok.isEmpty() ? QStringLiteral(", fiók: nincs feljegyezve") : QStringLiteral(", fiók: ") + fiok;
    return t;
}

std::vector<FolytathatoMentes> folytathatok_keres(const QString& cel, const QString& fiok)
{
    QStringList jeloltek;
    if (QFileInfo(cel).isFile())
        jeloltek << cel;
    jeloltek << folytathato_fajlok(cel);
    std::vector<FolytathatoMentes> ki;
    for (const QString& ut : jeloltek) {
        try {
            ki.push_back(mentes(ut, zip_olvas(ut), fiok));
        } catch (const std::exception&) {
            // Not an archive to continue: a new export leaves it as it is.
        }
    }
    // Archives with equal times keep the order they were gathered in, so cel stays ahead of those
    // beside it.
    std::stable_sort(ki.begin(), ki.end(),
                     [](const FolytathatoMentes& a, const FolytathatoMentes& b) { return a.modositva > b.modositva; });
    return ki;
}

FolytatasOlvasat folytatas_olvas(const QString& ut, const QString& fiok)
{
    FolytatasOlvasat o;
    try {
        FolytathatoMentes m = mentes(ut, zip_olvas(ut), fiok);
        // Another account's archive is refused here, whereas the search keeps it in the list with
        // idegen set.
        if (!m.idegen.isEmpty()) {
            o.hiba = m.idegen;
            return o;
        }
        o.mentes.push_back(std::move(m));
    } catch (const ZipOlvasHiba& h) {
        // The reader's own message is shown unchanged; other exceptions are wrapped in a general
        // sentence.
        o.hiba = QString::fromUtf8(h.what());
    } catch (const std::exception& h) {
        o.hiba = QStringLiteral("A fájlt nem sikerült beolvasni (%1).").arg(QString::fromUtf8(h.what()));
    }
    return o;
}

// Both texts go in with one arg call, so a %2 in the path is not replaced by the reason.
QString folytatas_hiba_szoveg(const QString& ut, const QString& ok)
{
    // The reasons say themselves that the file was left as it was.
    return QStringLiteral("A mentés nem folytatható ezzel a fájllal:\n%1\n\n%2\n\nVálassz másik fájlt, vagy kezdj új "
                          "mentést.")
        .arg(QDir::toNativeSeparators(ut), ok);
}

} // namespace varkonda
