// The smart search: one retrieval run, as the tool shows it.
#include "cli/SmartSearch.h"

#include "notes/index/NotesDB.h"
#include "models/Retriever.h"
#include "cli/NoteText.h"

#include <QObject>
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
        result.rows.append({r.note, r.relevance, resultSnippet(r.note)});
    }
    co_return result;
}

namespace {

// Rings once the search has ended. A signal of its own: awaiting a private
// signal such as QTimer::timeout binds a reference to the null argument
// that stands for its private tag, which is undefined behaviour.
class RaceEnd : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void ended();
};

// A smart search that may outlive the wait for it: it owns what it reads and
// rings `done` when it ends.
struct Race {
    std::optional<SmartResult> result;
    std::exception_ptr error;
    RaceEnd done;
};

QCoro::Task<> runInto(std::shared_ptr<Race> race, QString question, QList<Note> notes, NotesDB* db, std::int64_t limit)
{
    try {
        QCoro::Task<SmartResult> running = runSmartSearch(question, notes, *db, limit);
        race->result = co_await running;
    } catch (...) {
        race->error = std::current_exception();
    }
    // From the event loop, as a timer would: the waiter may not have started to wait yet.
    QMetaObject::invokeMethod(&race->done, &RaceEnd::ended, Qt::QueuedConnection);
}

} // namespace

QCoro::Task<std::optional<SmartResult>> runSmartSearchWithin(QString question, QList<Note> notes, NotesDB& db,
                                                             std::int64_t limit, std::chrono::milliseconds within)
{
    auto race = std::make_shared<Race>();
    // Kept alive by the search itself, which ends with the process at the latest.
    static std::optional<QCoro::Task<>> running;
    running.emplace(runInto(race, std::move(question), std::move(notes), &db, limit));
    if (!race->result && !race->error) {
        auto ended = qCoro(&race->done, &RaceEnd::ended, within);
        co_await ended;
    }
    if (race->error)
        std::rethrow_exception(race->error);
    co_return race->result;
}

} // namespace kestrin::cli

#include "SmartSearch.moc"
