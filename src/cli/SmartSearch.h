// The smart search behind `kestrin search`: the retrieval pipeline (planner,
// candidate pool, relevance judge, ranker) with no earlier questions, its
// kept notes turned into result rows.
#pragma once

#include "notes/Note.h"
#include "cli/SearchOutput.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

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

// The most a smart search waits on the model service in all, whatever each
// request's own limits (the tool's KESTRIN_TIME_SCALE shortens it in tests).
inline constexpr std::chrono::seconds smartSearchLimit{60};

// The same, given up after `limit`: nothing then, and the search goes on
// without it (its requests end with the process). `db` must outlive the
// process's command.
QCoro::Task<std::optional<SmartResult>> runSmartSearchWithin(QString question, QList<Note> notes, NotesDB& db,
                                                             std::int64_t limit, std::chrono::milliseconds within);

} // namespace kestrin::cli
