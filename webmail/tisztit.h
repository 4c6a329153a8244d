#pragma once

#include <QString>
#include <optional>

namespace varkonda {

// The longest name a directory or entry name part gets, in code points.
inline constexpr qsizetype NEV_MAX_HOSSZ = 120;

// Any text to a non-empty name of at most NEV_MAX_HOSSZ code points usable as one path component.
QString tisztit(const std::optional<QString>& nev);

// The first max code points of s; a surrogate pair is one, and so is a lone surrogate.
QString kodpontra_vag(const QString& s, qsizetype max);

} // namespace varkonda
