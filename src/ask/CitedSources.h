// The notes an answer cites, and the one-line summary of a question's run.
#pragma once

#include "notes/Note.h"

#include <QList>
#include <QString>

#include <utility>

namespace kestrin {

// (1-based number, note) for each source the text cites as [n], in the
// sources' order, each once; the first four when the text cites none.
QList<std::pair<int, Note>> citedSources(const QString& text, const QList<Note>& sources);

// "Scanned 300 → read 12 · 8.4s".
QString summaryLine(int candidateCount, qsizetype notesRead, double elapsedSeconds);

} // namespace kestrin
