// The job runner: every failure of a job ends in exactly one Hiba message.
#pragma once

#include "atvitel/uzenet.h"

#include <QString>
#include <functional>

namespace varkonda {

// Runs the job once. An exception becomes one "hiba" with its description, or with
// "Váratlan hiba: " and the kind's name when the description is empty. Nothing escapes.
void biztonsagos(const std::function<void()>& fn, UzenetSor& q);

// Inside a catch block: the text for the user of the exception being handled, by the same rule.
QString kivetel_szoveg();

// The text a job posts as "hiba" when no folder holds a message; names the webmail's host.
QString URES_UZENET(const QString& base);

} // namespace varkonda
