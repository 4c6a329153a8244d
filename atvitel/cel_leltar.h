// What an IMAP target already holds, as a run knows it: for every webmail folder the target
// folder its messages go to (or why they go nowhere), and for every target folder what it held
// before the run (the index a message is compared with, so that a later run skips what an
// earlier one copied) and how many messages it is known to hold now.
#pragma once

#include "atvitel/gmail_cimke.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

namespace varkonda {

class CelLeltar {
public:
    // The run's folders, none with a place yet.
    void mappak(std::size_t db);
    // The messages of folder i go to the target folder nev.
    void hova(std::size_t i, const QString& nev) { cel_mappa[i] = nev; }
    // The messages of folder i go nowhere, for this reason (for the log, message by message).
    void sehova(std::size_t i, const QString& miert) { mappa_hiba[i] = miert; }
    // The target folder of folder i; empty: none.
    const QString& cel(std::size_t i) const { return cel_mappa[i]; }
    const QString& miert_nem(std::size_t i) const { return mappa_hiba[i]; }
    bool kihagy(std::size_t i) const { return cel_mappa[i].isEmpty(); }

    // Whether the target folder nev was read already.
    bool ismert(const QString& nev) const { return tartalom.contains(nev); }
    // What the target folder nev held when read: its index, and the count known in it.
    void felvesz(const QString& nev, CimkeTartalom t);

    // Whether the messages of folder i are compared: its target folder holds some not matched
    // yet.
    bool osszevet(std::size_t i) const;
    // Whether the target folder of folder i holds this message (header section; the whole
    // message when there is one, for its exact size; else the list's size figure). Each copy
    // there matches one message, no more.
    bool megvan(std::size_t i, const QByteArray& fejlec, const QByteArray* teljes, MeretBecsles meret);

    // The messages known to be in the target folder nev.
    qint64 db(const QString& nev) const { return darab.value(nev); }
    // One more stored there.
    void tarolva(const QString& nev) { darab[nev] += 1; }
    // At least this many are there (read after a drop).
    void legalabb(const QString& nev, qint64 n) { darab[nev] = std::max(darab.value(nev), n); }

private:
    std::vector<QString> cel_mappa;         // per folder: the folder its messages go to; empty: none
    std::vector<QString> mappa_hiba;        // per folder without one: why
    QHash<QString, CimkeTartalom> tartalom; // per target folder: what it held before this run
    QHash<QString, qint64> darab;           // per target folder: the messages known to be in it
};

} // namespace varkonda
