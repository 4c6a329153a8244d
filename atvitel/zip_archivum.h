// The archive a ZIP export writes, under a temporary name until it is closed, and the name it
// takes then: the chosen one only for the whole account, a partial one beside it for less, so
// that the user's file is never replaced by less.
#pragma once

#include "atvitel/atvitel.h"
#include "atvitel/uzenet.h"
#include "zip/zip_iro.h"
#include "zip/zip_olvaso.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace varkonda {

// Where the archive's bytes go: the file, or a slower or failing disk put around it (tests).
using KimenetBurok = std::function<std::unique_ptr<Kimenet>(std::unique_ptr<Kimenet> fajl)>;

// How a closed archive is named.
enum class Lezaras {
    Teljes,  // every message and the address book: the chosen name, whatever stood there
    Korai,   // the run ended early: never the chosen name, but a partial one beside it
    Hianyos, // the run got to its end without some messages or the address book: never the
             // chosen name, so that the name the user chose always means the whole account
};

class Archivum {
public:
    // A new archive that takes the name cel once it is closed. Throws CelLeallt.
    Archivum(const QString& cel, UzenetSor& q, const KimenetBurok& burok);
    // Continues the archive at meglevo, which takes the name cel once it is complete. A
    // temporary file of the program's is continued in place: its entries stay where they are,
    // what follows the last whole one is cut off. Any other file is the user's, which stays
    // byte for byte as it is until the continued archive, written beside it from a copy of its
    // whole entries, is closed and takes its place. Throws CelLeallt.
    Archivum(const QString& cel, const QString& meglevo, const ZipTartalom& t, UzenetSor& q, const KimenetBurok& burok);
    // A job that ends by a failure it cannot handle still leaves a readable archive, as far as
    // the disk allows.
    ~Archivum();
    Archivum(const Archivum&) = delete;
    Archivum& operator=(const Archivum&) = delete;

    ZipIro& iro() { return *zip; }

    // Closes the archive and names it. Returns the sentence that says where the messages are
    // (nothing for a complete or a lacking archive: the final text says it); throws the text
    // for the user.
    QString lezar(Lezaras mod);
    // The text for a failure of the output; the entries written so far are kept and named.
    CelLeallt irasi_hiba(const ZipHiba& h);

    // Where the closed archive is (empty before).
    const QString& utvonal() const { return hol; }
    qint64 levelek() const;
    // The run's messages (of its chosen folders) and how many of them the archive holds.
    void allas(qint64 bent_, qint64 ossz_)
    {
        bent = bent_;
        ossz = ossz_;
    }
    // The address book's entry is in: the texts count messages only.
    void nevjegy_bent() { nevjegy = 1; }
    void nevjegy_kint() { nevjegy = 0; }

    // A name that atmeneti_fajl() gives.
    static bool atmeneti_nev(const QString& ut);

private:
    QString masolat(const QString& forras, std::uint64_t hossz);
    QString elnevez(Lezaras mod);
    QString nevet_ad(Lezaras mod);
    QString korai_szoveg(const QString& utana) const;

    QString cel, atmeneti, hol;
    QString regi; // the user's file that is continued beside itself
    UzenetSor& q;
    std::unique_ptr<ZipIro> zip;
    bool lezarva = false;
    bool folytatott = false;
    qint64 nevjegy = 0;
    qint64 bent = 0, ossz = 0;
};

// The name a continued archive takes once complete.
QString folytatott_cel(const QString& meglevo);

// What a stopped export left beside the path cel the user chose, for offering to continue it:
// its temporary files ("cel.reszleges-XXXXXX") and its partial archives
// ("cel-name (részleges YYYY-MM-DD HH-MM).zip"), the newest first. Nothing is opened.
QStringList folytathato_fajlok(const QString& cel);

// The name beside cel under which an archive that lacks messages, or whose run ended early, is
// kept: "mentes.zip" -> "mentes (részleges 2026-12-15 14-03).zip".
QString reszleges_nev(const QString& cel, const QDateTime& ido, int sorszam = 1);

} // namespace varkonda
