// The smart search behind `kestrin search`: the retrieval pipeline (planner,
// candidate pool, relevance judge, ranker) with no earlier questions, its
// kept notes turned into result rows.
#pragma once

#include "notes/Note.h"
#include "cli/SearchOutput.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>

namespace kestrin {
class NotesDB;
}

namespace kestrin::cli {

struct SmartResult {
    QList<SearchRow> rows;  // the first `limit` kept notes, with their judged relevance
    bool usedJudge = false; // the relevance judge answered: the mode word is "smart"
    int candidateCount = 0;
    std::optional<SearchPlan> plan;
};

// Runs the retrieval over `notes` (already narrowed to what may be shown).
QCoro::Task<SmartResult> runSmartSearch(const QString& question, const QList<Note>& notes, NotesDB& db,
                                        std::int64_t limit);

} // namespace kestrin::cli
