// The counts in the "env" member of a list action's answer.
#pragma once

#include <QJsonObject>
#include <optional>

namespace varkonda {

// "pagecount" of page 1; no value when it is unusable.
std::optional<qint64> lista_oldalszam(const QJsonObject& env);
// "messagecount", the folder's message count: no value when it is no number or none that fits.
std::optional<qint64> lista_uzenetszam(const QJsonObject& env);

} // namespace varkonda
