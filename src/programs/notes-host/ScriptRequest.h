// The single-note script's request as its JavaScript reads it (JSON.parse of
// the argument, String() of values, truthiness), and the failures its
// statements raise, shared by the host's two libraries.
#pragma once

#include "HostScripts.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace kestrin::notes_host {

// argv[0] as JSON.parse reads it: any JSON value; none when it doesn't parse.
std::optional<QJsonValue> parseArgument(const QStringList& argv);
// A value as JavaScript's String() writes it, for messages.
QString jsString(const QJsonValue& v);
bool truthy(const QJsonValue& v);

ScriptError jsError(const QString& what);
ScriptError cantGet();
ScriptError cantConvert();

struct Request {
    QJsonObject p;
    QJsonValue value(const char* key) const { return p.value(QLatin1String(key)); }
    QString op() const;
    // p.html, which must be text.
    QString html() const;
};

// The request of a single-note run, or the script's own failure for one it
// can't read.
Request requestOf(const QStringList& argv);

} // namespace kestrin::notes_host
