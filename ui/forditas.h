// Qt's own texts (the save dialog's buttons and labels, the question's "Igen"/"Nem", the context
// menus) in Hungarian, so that nothing in the window speaks English.
#pragma once

class QString;

namespace varkonda {

// Installs Qt's Hungarian translation on the running application. It is looked for beside the
// program first (translations/, as the Windows build ships it), then where Qt keeps its own.
// Returns false when none was found: the window still works, with Qt's English texts.
bool magyar_qt_forditas();

} // namespace varkonda
