/*
 * Writes a ZIP export under a temporary name and gives it its real name once it is closed. A
 * constructor opens a new archive or continues an old one, the caller writes through iro() and
 * reports its counts with allas(), and the end comes through lezar(), irasi_hiba() or, failing
 * both, the destructor. All three close the writer at most once, with lezarva as the guard, and a
 * readable archive then goes through elnevez() and nevet_ad(). The free functions at the end build
 * and recognise the names that this leaves on the disk.
 */
#include "atvitel/zip_archivum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varkonda {

namespace {

CelLeallt letrehozasi_hiba(const QString& cel_zip, const ZipHiba& h)
{
    return CelLeallt((QStringLiteral("Nem sikerült létrehozni a ZIP-fájlt:\n") + cel_zip + QStringLiteral("\n\n") +
                      QString::fromUtf8(h.what())));
}

// What reszleges_nev() puts after the stem of the chosen name, as a pattern.
QString reszleges_minta()
{
    // Must change together with reszleges_nev(), or folytatott_cel() and folytathato_fajlok() no
    // longer know the partial archives. It matches " (részleges 2026-12-15 14-03)", with or
    // without " (2)" after it.
    return QStringLiteral(" \\(részleges \\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}\\)(?: \\(\\d+\\))?");
}

} // namespace

Archivum::Archivum(const QString& cel, UzenetSor& q, const KimenetBurok& burok) : cel(cel), q(q)
{
    AtmenetiFajl f;
    try {
        f = atmeneti_fajl(cel);
    } catch (const ZipHiba& h) {
        throw letrehozasi_hiba(cel, h);
    }
    atmeneti = f.utvonal;
    zip = std::make_unique<ZipIro>(burok ? burok(std::move(f.ki)) : std::move(f.ki), 6);
    // From here on a window that is closed waits for the archive: it holds what was promised.
    q.zaro_lepes(QStringLiteral("Kilépés előtt a program megvárja, hogy a letöltés leálljon, és lezárja a "
                                "ZIP-fájlt, hogy az eddig letöltött levelek megmaradjanak."));
}

Archivum::Archivum(const QString& cel, const QString& meglevo, const ZipTartalom& t, UzenetSor& q,
                   const KimenetBurok& burok)
    : cel(cel), atmeneti(meglevo), q(q), folytatott(true)
{
    try {
        // regi is set only for a file of the user's; it stays empty when a temporary file is
        // continued in place, and the clean-up here and in elnevez() goes by that.
        if (!atmeneti_nev(meglevo)) {
            regi = meglevo;
            atmeneti = masolat(meglevo, t.vege);
        }
        std::unique_ptr<Kimenet> ki = fajl_kimenet_folytat(atmeneti);
        zip = std::make_unique<ZipIro>(burok ? burok(std::move(ki)) : std::move(ki), t.bejegyzesek, t.vege, 6);
    } catch (const ZipHiba& h) {
        // When masolat() itself threw, atmeneti still names the user's file, hence the second
        // test: only a finished copy is removed. A temporary file continued in place is kept as
        // well.
        if (!regi.isEmpty() && atmeneti != regi)
            QFile::remove(atmeneti);
        throw CelLeallt(QStringLiteral("Nem sikerült írni a folytatandó ZIP-fájlt:\n") + meglevo +
                        QStringLiteral("\n\n") + QString::fromUtf8(h.what()) +
                        QStringLiteral("\n\nA korábbi ZIP-fájl érintetlen maradt."));
    }
    q.zaro_lepes(QStringLiteral("Kilépés előtt a program megvárja, hogy a letöltés leálljon, és lezárja a "
                                "ZIP-fájlt, hogy az eddig letöltött levelek megmaradjanak."));
}

Archivum::~Archivum()
{
    // lezar() throws when the close or the naming fails, and an exception must not leave a
    // destructor.
    if (!lezarva) {
        try {
            lezar(Lezaras::Korai);
        } catch (...) {
        }
    }
}

QString Archivum::lezar(Lezaras mod)
{
    // Set before the close is tried: if zar() throws, irasi_hiba() sees it and does not close a
    // second time, and neither does the destructor.
    lezarva = true;
    q.zaro_lepes(QStringLiteral("A ZIP-fájl lezárása: a program a lemezre írja, ami még nincs ott. Lassú "
                                "lemezen (pendrive, hálózati meghajtó) ez eltarthat egy ideig; addig a program "
                                "nem lép ki, mert a ZIP-fájl csak így lesz olvasható."));
    try {
        zip->zar();
    } catch (const ZipHiba& h) {
        throw irasi_hiba(h);
    }
    return elnevez(mod);
}

CelLeallt Archivum::irasi_hiba(const ZipHiba& h)
{
    QString t =
        QStringLiteral("Nem sikerült írni a ZIP-fájlt:\n") + cel + QStringLiteral("\n\n") + QString::fromUtf8(h.what());
    // Unset when a write failed in the middle of the run, so the archive is closed here; already
    // set when lezar() comes here after its own close failed.
    if (!lezarva) {
        // Whatever went wrong while writing, the entries written so far are kept.
        lezarva = true;
        try {
            zip->zar();
        } catch (const ZipHiba&) {
        }
    }
    // An unreadable archive keeps its temporary name. A readable one is named as after an early
    // end, and if the naming fails, its text is appended, so that the user learns both the first
    // failure and where the file is.
    if (!zip->olvashato())
        t += QStringLiteral("\n\nA félkész ZIP-fájl itt maradt, valószínűleg nem olvasható:\n") + atmeneti;
    else {
        try {
            t += QStringLiteral("\n\n") + elnevez(Lezaras::Korai);
        } catch (const std::runtime_error& e) {
            t += QStringLiteral("\n\n") + QString::fromUtf8(e.what());
        }
    }
    return CelLeallt(t);
}

qint64 Archivum::levelek() const
{
    return qint64(zip->bejegyzesek()) - nevjegy;
}

// A temporary file beside cel with the first hossz bytes of forras: cloned where the file
// system can, else copied.
QString Archivum::masolat(const QString& forras, std::uint64_t hossz)
{
    AtmenetiFajl f = atmeneti_fajl(cel);
    const QString ut = f.utvonal;
    try {
        // A clone takes over the whole file, not just hossz bytes; the second constructor
        // therefore gives the writer t.vege as the place to go on from.
        if (!klonoz(forras, ut)) {
            QFile be(forras);
            if (!be.open(QIODevice::ReadOnly))
                throw ZipHiba(be.errorString().toStdString());
            std::uint64_t kesz = 0;
            // Pieces of at most 1 MiB: 2 500 000 bytes go as 1 048 576, 1 048 576 and 402 848. An
            // empty read before hossz is reached means an error or a file that is too short, and
            // without the throw the loop would not end.
            while (kesz < hossz) {
                const QByteArray b = be.read(qint64(std::min<std::uint64_t>(hossz - kesz, 1 << 20)));
                if (b.isEmpty())
                    throw ZipHiba(be.errorString().toStdString());
                f.ki->irj(b.constData(), size_t(b.size()));
                kesz += std::uint64_t(b.size());
            }
        }
        f.ki->zar();
    } catch (...) {
        // Closed before the removal, since Windows does not delete a file that is open in the
        // usual way.
        f.ki.reset();
        QFile::remove(ut);
        throw;
    }
    return ut;
}

// After a good close: the archive's name, and the sentence that says so. The file that was
// continued goes once the continued archive has a name: the chosen one it had is replaced,
// a partial one is held whole in the new.
QString Archivum::elnevez(Lezaras mod)
{
    // Comes first because it throws when no name could be given, and the continued file then
    // stays. If regi is the chosen name itself, it is not removed here: a complete archive has
    // replaced it, and beside a partial one it must remain.
    const QString t = nevet_ad(mod);
    if (!regi.isEmpty() && regi != cel && hol != regi && hol != atmeneti && !hol.isEmpty())
        QFile::remove(regi);
    return t;
}

QString Archivum::nevet_ad(Lezaras mod)
{
    const qint64 db = levelek();
    const bool volt = QFileInfo::exists(cel);
    // The address book is not counted, so a new archive holding nothing else is removed too,
    // whatever mod says, and hol stays empty. A continued archive is kept even without messages.
    if (db == 0 && !folytatott) {
        QFile::remove(atmeneti);
        return volt ? QStringLiteral("Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl; a választott "
                                     "néven álló korábbi fájl érintetlen maradt.")
                    : QStringLiteral("Egyetlen levél sem került a ZIP-be, ezért nem maradt ZIP-fájl.");
    }
    try {
        if (mod == Lezaras::Teljes) {
            veglegesit(atmeneti, cel);
            hol = cel;
            return {};
        }
        // Whatever ended the run, a name beside the chosen one: a file found later under the
        // chosen name always holds the whole account.
        const QDateTime most = QDateTime::currentDateTime();
        // The time is taken once, so the tries differ only in their number: no number first, then
        // " (2)", " (3)" and so on. A false from veglegesit_ha_szabad() moves on to the next name,
        // and after 1000 tries the loop gives up.
        for (int i = 1; hol.isEmpty(); ++i) {
            const QString nev = reszleges_nev(cel, most, i);
            if (veglegesit_ha_szabad(atmeneti, nev))
                hol = nev;
            else if (i == 1000)
                throw ZipHiba(std::strerror(EEXIST));
        }
    } catch (const ZipHiba& h) {
        // The archive is closed and whole, only its name is missing, so utvonal() gives the
        // temporary path.
        hol = atmeneti;
        throw CelLeallt(QStringLiteral("A ZIP-fájl elkészült, %1 levéllel, és olvasható, de nem sikerült a "
                                       "helyére tenni (%2). Itt található:\n%3")
                            .arg(QString::number(db), QString::fromUtf8(h.what()), atmeneti));
    }
    if (mod == Lezaras::Hianyos)
        return {};
    return korai_szoveg(volt ? QStringLiteral("\n\nA választott néven álló korábbi fájl érintetlen maradt.")
                             : QStringLiteral("\n\nA választott nevet csak a teljes mentés kapja meg, hogy az a "
                                              "név mindig az összes levelet jelentse."));
}

// Where the messages of a run that ended early are, and how many of the run's are missing.
QString Archivum::korai_szoveg(const QString& utana) const
{
    // With ossz 120 and bent 100, 20 are missing; never below 0. The texts go into one arg() call,
    // so a "%1" in the file's path is not taken for a placeholder.
    const qint64 hiany = std::max<qint64>(0, ossz - bent);
    return QStringLiteral("A(z) %1 levélből %2 van a részleges ZIP-fájlban, %3 hiányzik belőle:\n%4")
               .arg(QString::number(ossz), QString::number(bent), QString::number(hiany), hol) +
           utana;
}

bool Archivum::atmeneti_nev(const QString& ut)
{
    // Looks only at the end, so a full path and a bare file name both do.
    static const QRegularExpression re(QStringLiteral("\\.reszleges-[A-Za-z0-9]{6}$"));
    return re.match(ut).hasMatch();
}

QString reszleges_nev(const QString& cel, const QDateTime& ido, int sorszam)
{
    // completeBaseName() drops only the last extension: "a.b.zip" becomes "a.b (részleges …).zip".
    const QFileInfo f(cel);
    QString nev =
        f.completeBaseName() + QStringLiteral(" (részleges ") + ido.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + u')';
    if (sorszam > 1)
        nev += QStringLiteral(" (%1)").arg(sorszam);
    if (!f.suffix().isEmpty())
        nev += u'.' + f.suffix();
    return f.dir().filePath(nev);
}

QString folytatott_cel(const QString& meglevo)
{
    // "mentes.zip.reszleges-a1B2c3" gives "mentes.zip": the X's only stand for the length of the
    // random part.
    if (Archivum::atmeneti_nev(meglevo))
        return meglevo.chopped(QStringLiteral(".reszleges-XXXXXX").size());
    const QFileInfo f(meglevo);
    // The greedy first group leaves only the last such suffix to be cut off. A name without one is
    // returned unchanged, so the archive is then continued under its own name.
    static const QRegularExpression re(QStringLiteral("^(.*)") + reszleges_minta() + u'$');
    const QRegularExpressionMatch m = re.match(f.completeBaseName());
    if (!m.hasMatch())
        return meglevo;
    QString nev = m.captured(1);
    if (!f.suffix().isEmpty())
        nev += u'.' + f.suffix();
    return f.dir().filePath(nev);
}

QStringList folytathato_fajlok(const QString& cel)
{
    const QFileInfo f(cel);
    const QString alap = f.fileName(), tozs = f.completeBaseName();
    const QString vege = f.suffix().isEmpty() ? QString() : u'.' + f.suffix();
    // The chosen name is escaped because it may hold characters with a meaning in a pattern, such
    // as the parentheses in "mentes (1).zip".
    const QRegularExpression reszleges(u'^' + QRegularExpression::escape(tozs) + reszleges_minta() +
                                       QRegularExpression::escape(vege) + u'$');
    QStringList ki;
    const QFileInfoList l = f.dir().entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& x : l) {
        const QString n = x.fileName();
        if ((n.startsWith(alap + QStringLiteral(".reszleges-")) && Archivum::atmeneti_nev(n)) ||
            reszleges.match(n).hasMatch())
            ki << x.filePath();
    }
    return ki;
}

} // namespace varkonda
