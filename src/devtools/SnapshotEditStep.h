// The screenshot mode's edit step (--edit-note TITLE --replace OLD NEW): the
// note of that title opened in the note view's editor, its first OLD replaced
// by NEW and saved, through the view's own actions; one line on standard
// output: "edited: TITLE -> saved" or "edited: TITLE -> refused: MESSAGE".
#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class Store;

namespace SnapshotEditStep {

struct Edit {
    QString title, from, to;
};

// The edit the arguments ask for; none without a whole "--edit-note T
// --replace OLD NEW".
std::optional<Edit> edit(const QStringList& arguments);

// Runs the edit and prints its line; nothing without one.
QCoro::Task<> run(Store& store, QStringList arguments);

} // namespace SnapshotEditStep
} // namespace kestrin
