// Reading the scripts and JSON that the webmail puts into its answers as what they are: calls,
// string literals and values. A command name inside a string (a subject, a sender) is text.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace varkonda {

struct JsParancs {
    QString nev;      // the called function's own name: "add_message_row" of this.add_message_row(…)
    QStringList args; // the source text of each argument, trimmed
};

// The calls of a script, in order. Statements that are not calls are skipped; strings,
// template literals and comments are stepped over whole, so nothing inside them is read as code.
std::vector<JsParancs> js_parancsok(const QString& script);

// The value of an argument that is one string literal ('…' or "…"); no value otherwise.
std::optional<QString> js_sztring(const QString& arg);

// An argument written as JSON (object, array, number, string, true, false, null).
std::optional<QJsonValue> js_ertek(const QString& arg);

// Where the JSON value that begins at `tol` ends (one past its last character), stepping over
// strings and nesting; no value when it does not end.
std::optional<qsizetype> json_vege(const QString& szoveg, qsizetype tol);

// The members of a JSON object in the order written: (key, source text of the value).
// No value when the text is not an object.
std::optional<std::vector<std::pair<QString, QString>>> json_tagok(const QString& objektum);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hex_jegy(QChar c);

// The value of "kulcs": … in a page's set_env(…) data, as source text; no value when absent.
std::optional<QString> env_ertek(const QString& oldal, const QString& kulcs);

} // namespace varkonda
