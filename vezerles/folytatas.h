// Continuing an export that stopped: which archives at or beside a chosen path can be continued,
// and what each holds, read on a worker (a cut archive is inflated entry by entry to find what is
// whole in it, which takes a while for a big file). No widgets: the window shows what these find.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <vector>

namespace varkonda {

// An archive of this program that an export can continue.
struct FolytathatoMentes {
    QString ut;          // the file
    qint64 levelek = 0;  // the messages in it (the address book not counted)
    bool csonka = false; // cut short by a kill or a power cut: no central directory
    QDateTime modositva;
    QHash<QString, qint64> mappankent; // messages in it per webmail folder id
    QString fiok;                      // the webmail account it was made from; empty: not recorded
    QString idegen;                    // why the account signed in cannot continue it; empty: it can

    // One line for the offer: the file's name, how many messages, whether it was cut short, when.
    QString leiras() const;
};

// The file at cel (when it is an archive of this program) and the temporary and partial
// archives a stopped export left beside it, the newest first. Files that cannot be continued
// are left out. Reads every candidate: call it on a worker.
// fiok: the account signed in, whose right to continue each archive is told (idegen).
std::vector<FolytathatoMentes> folytathatok_keres(const QString& cel, const QString& fiok = {});

// One file the user chose to continue: the archive, or why it cannot be continued (in Hungarian;
// the file was not changed). Reads the whole file when it was cut short: call it on a worker.
struct FolytatasOlvasat {
    std::vector<FolytathatoMentes> mentes; // one, or none when refused
    QString hiba;
};
FolytatasOlvasat folytatas_olvas(const QString& ut, const QString& fiok = {});

// The text of the refusal: the file, the reason (which says that the file was not touched), and
// what the user can do instead.
QString folytatas_hiba_szoveg(const QString& ut, const QString& ok);

} // namespace varkonda
