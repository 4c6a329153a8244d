#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace varkonda {

// The longest name a directory or entry name part gets, in code points.
inline constexpr qsizetype NEV_MAX_HOSSZ = 120;

// Any text to a non-empty name of at most NEV_MAX_HOSSZ code points usable as one path component.
QString tisztit(const std::optional<QString>& nev);

// The form of a directory or file name that Windows can create, for archives that are unpacked
// there: a reserved device name (CON, PRN, AUX, NUL, COM0–COM9, LPT0–LPT9, CONIN$, CONOUT$; in any
// case, with or without an extension) gets "_" after its stem, and dots and spaces at the end
// (which Windows drops, making "a." and "a" one name) become "_". Any other name stays as it is;
// a name that gets the "_" is cut to NEV_MAX_HOSSZ code points again.
QString windows_nev(const QString& nev);

// The first max code points of s; a surrogate pair is one, and so is a lone surrogate.
QString kodpontra_vag(const QString& s, qsizetype max);

// Folder names in the result are compared without regard to case, as Windows and macOS
// file systems and Gmail labels compare them.
enum class NevMod { Zip, Gmail };

// A later folder whose name equals an earlier one's gets " (2)", " (3)" and so on; for the
// ZIP the name is cut so that name and suffix stay within NEV_MAX_HOSSZ code points.
QString egyedi_nev(const QString& nev, QStringList& foglalt, NevMod mod);

} // namespace varkonda
