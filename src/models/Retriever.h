// The retrieval pipeline: turns one question into the short, ordered list of
// notes behind an answer. It plans where to look (the planner and the Zid
// folder question, at once), takes up to 300 candidates from the index,
// has the Zid judge rate them (beside the question's wish for recent notes),
// ranks them and keeps the best. Model steps that fail are skipped: a run
// always returns a result, and its progress messages are the only trace.
//
// Its work runs on the worker pool: the folder listing, the index query
// (under the index lock) with the candidates, and the ranking. The coroutine
// itself resumes on the calling thread's event loop (normally the main
// thread) only to send the model requests, which are asynchronous I/O, and to
// pass results on. Progress messages are handed to the callback on the main
// thread, in order, and the run waits for each.
#pragma once

#include "notes/Note.h"
#include "models/Retrieval.h"
#include "models/RetrievalProgress.h"
#include "models/Zid.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace kestrin {
class NotesDB;
}

namespace kestrin::Retriever {

inline constexpr int poolLimit = 300;
inline constexpr double keepThreshold = 0.3;
inline constexpr qsizetype keepAtLeast = 6;
inline constexpr qsizetype keepFallback = 8;
inline constexpr qsizetype keepJudged = 40;
inline constexpr qsizetype keepUnjudged = 20;

using Progress = std::function<void(const RetrievalProgress&)>;

// The candidate pool: (note id, local score) pairs, best first. Called once
// per run on a worker thread; it must take whatever lock its index needs.
using PoolEntry = QPair<QString, double>;
using Pool = std::function<QList<PoolEntry>(const QString& query, const QStringList& terms, const QStringList& folders,
                                            int limit)>;

// The moment the ranking measures ages from, read once per run (on the
// thread that ranks); the current time when empty.
using Clock = std::function<QDateTime()>;

// `notes` are the notes the caller allows the run to return; `previous` the
// earlier questions of the conversation, oldest first. `db.lock` is taken
// around the candidate query only. `db` must outlive the run.
QCoro::Task<Retrieval> retrieve(QString question, QStringList previous, QList<Note> notes, NotesDB& db,
                                Progress progress, std::stop_token stop = {}, Clock now = {});
// The same with the pool supplied by the caller.
QCoro::Task<Retrieval> retrieve(QString question, QStringList previous, QList<Note> notes, Pool pool, Progress progress,
                                std::stop_token stop = {}, Clock now = {});

// --- The steps on their own --------------------------------------------

// A short follow-up (5 words or fewer, split at spaces) carries the newest
// previous question before it; anything else is the question alone.
QString searchText(const QString& question, const QStringList& previous);

// The plan's folders, then those of the first three Zid folders with a
// probability of 0.6 or more that are not in yet, up to 4 names.
QStringList lookIn(const std::optional<Plan>& plan, const QList<Zid::FolderScore>& zidFolders);

// "Looking in Work, Ideas · searching pricing, price…"
QString planMessage(const Plan& plan, const QStringList& lookIn);

// The ranked entries with relevance 0.3 or more; when fewer than 6 pass, the
// first 8 instead. At most 40 with a judgement, 20 without.
QList<Ranked> keep(const QList<Ranked>& ranked, bool judged);

} // namespace kestrin::Retriever
