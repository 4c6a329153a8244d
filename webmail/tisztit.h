#pragma once

#include <QString>
#include <optional>

namespace varkonda {

// Any text to a non-empty name of at most 120 code points usable as one path component.
QString tisztit(const std::optional<QString>& nev);

} // namespace varkonda
