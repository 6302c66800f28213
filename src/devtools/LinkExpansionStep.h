// The screenshot mode's link expansion step (--expand-links): once the store
// is neither syncing nor expanding, one line of what automatic link expansion
// sees in the index, one expansion pass, and one line of the store's status
// and error afterwards. Prints nothing when the store has no index.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class Store;

namespace LinkExpansionStep {

// "2025-03-01 08:00:00 +0000": the date in UTC.
QString dateText(const QDateTime& date);
// The first of the notes with the latest creation date.
std::optional<Note> newestNote(const QList<Note>& notes);
// "first import: <date> · newest note: <title> created <date> · candidates: <n> · enabled: <bool>".
QString diagnosisLine(const QDateTime& firstImport, const std::optional<Note>& newest, qsizetype candidates,
                      bool enabled);
// "expand links: <status> <error>", the blank always written.
QString resultLine(const QString& status, const std::optional<QString>& error);

// The whole step; does nothing unless one argument is "--expand-links".
QCoro::Task<> run(Store& store, QStringList arguments);

} // namespace LinkExpansionStep
} // namespace kestrin
