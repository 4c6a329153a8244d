// The dialogs of continuing a stopped export: the file to continue, the offer to continue what a
// chosen path already holds, and the refusal of a file that cannot be continued.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace varkonda {

// The open dialog of "Félbehagyott mentés folytatása…": the chosen file, or empty when cancelled.
QString folytatas_parbeszed(QWidget* szulo, const QString& alap);

// What the user answered to the offer; melyik: the index of the archive chosen among several.
struct FolytatasValasz {
    enum Mit { Folytatas, UjMentes, Megse } mit = Megse;
    int melyik = 0;
};
// The offer: each archive that can be continued as one line, the newest first.
FolytatasValasz folytatas_kerdes(QWidget* szulo, const QStringList& mentesek);

// A file that cannot be continued: the text says why; the user picks another file, starts a new
// export, or leaves it.
enum class FolytatasHibaValasz { MasikFajl, UjMentes, Megse };
FolytatasHibaValasz folytatas_hiba(QWidget* szulo, const QString& szoveg);

// A file that is no archive of the program's stands at the chosen path ut: true when the user
// lets the new export replace it (once the export is whole).
bool csere_kerdes(QWidget* szulo, const QString& ut);

} // namespace varkonda
