// The counts in the "env" member of a list action's answer.
#pragma once

#include <QJsonObject>
#include <QStringView>
#include <optional>

namespace varkonda {

// "pagecount" of page 1; no value when it is unusable.
std::optional<qint64> lista_oldalszam(const QJsonObject& env);
// "messagecount", the folder's message count: no value when it is no number or none that fits.
std::optional<qint64> lista_uzenetszam(const QJsonObject& env);
// Whether a list row's id is a uid: ASCII digits, at least one.
bool uid_alak(QStringView id);

} // namespace varkonda
