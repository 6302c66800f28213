// The tool's JSON output: one object, indented, keys of every object sorted,
// "/" never escaped, so agents and diffs see the same bytes for the same data.
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace kestrin::cli {

// The object as UTF-8 text (two-space indent, sorted keys), no final newline.
QByteArray jsonText(const QJsonObject& object);
// Prints jsonText and a newline to standard output.
void printJSON(const QJsonObject& object);

} // namespace kestrin::cli
