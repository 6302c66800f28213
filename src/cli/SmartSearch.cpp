// The smart search: one retrieval run, as the tool shows it.
#include "cli/SmartSearch.h"

#include "notes/index/NotesDB.h"
#include "models/Retriever.h"
#include "cli/NoteText.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>
#include <mutex>

namespace kestrin::cli {

QCoro::Task<SmartResult> runSmartSearch(const QString& question, const QList<Note>& notes, NotesDB& db,
                                        std::int64_t limit)
{
    // In the tool the pool query takes the index lock itself, for that one query.
    Retriever::Pool pool = [&db](const QString& query, const QStringList& terms, const QStringList& folders,
                                 int limit) {
        std::lock_guard guard(db.lock);
        return db.candidates(query, terms, folders, limit);
    };
    // The tool shows no progress for a search. Every argument is a named
    // value: GCC 12 mishandles some temporaries that live across a co_await.
    Retriever::Progress silent = [](const RetrievalProgress&) {};
    const QStringList noEarlierQuestions;
    const Retrieval run =
        co_await Retriever::retrieve(question, noEarlierQuestions, notes, std::move(pool), std::move(silent));

    SmartResult result;
    result.usedJudge = run.usedZid;
    result.candidateCount = run.candidateCount;
    if (run.plan)
        result.plan = SearchPlan{run.lookIn, run.plan->terms, run.plan->recent};
    for (const Ranked& r : run.kept) {
        if (result.rows.size() >= limit)
            break;
        result.rows.append({r.note, r.relevance, snippet(r.note)});
    }
    co_return result;
}

namespace {

// A smart search that may outlive the wait for it: it owns what it reads and
// rings `done` when it ends.
struct Race {
    std::optional<SmartResult> result;
    std::exception_ptr error;
    QTimer done;
};

QCoro::Task<> runInto(std::shared_ptr<Race> race, QString question, QList<Note> notes, NotesDB* db, std::int64_t limit)
{
    try {
        QCoro::Task<SmartResult> running = runSmartSearch(question, notes, *db, limit);
        race->result = co_await running;
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done.start(0);
}

} // namespace

QCoro::Task<std::optional<SmartResult>> runSmartSearchWithin(QString question, QList<Note> notes, NotesDB& db,
                                                             std::int64_t limit, std::chrono::milliseconds within)
{
    auto race = std::make_shared<Race>();
    race->done.setSingleShot(true);
    // Kept alive by the search itself, which ends with the process at the latest.
    static std::optional<QCoro::Task<>> running;
    running.emplace(runInto(race, std::move(question), std::move(notes), &db, limit));
    if (!race->result && !race->error) {
        auto ended = qCoro(&race->done, &QTimer::timeout, within);
        co_await ended;
    }
    if (race->error)
        std::rethrow_exception(race->error);
    co_return race->result;
}

} // namespace kestrin::cli
