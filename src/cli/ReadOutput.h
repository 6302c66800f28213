// Output of `kestrin read`: the note's header lines and text, or one JSON object.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <cstdint>

namespace kestrin::cli {

// One note as read reports it.
struct ReadReport {
    Note note;
    QString text; // shown text, cut to `limit` characters
    bool truncated = false;
    std::int64_t limit = 0; // the --max-chars value
};

// The note's text as shown, cut to `limit` characters (0 or more).
ReadReport readReport(const Note& note, const QString& shown, std::int64_t limit);

QStringList readText(const ReadReport& report, const QDateTime& now);
QJsonObject readJSON(const ReadReport& report);

} // namespace kestrin::cli
