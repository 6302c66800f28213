// `kestrin search`: the notes that matter for a question, ranked; smart when
// a model key is saved, local (offline) otherwise or with --local.
#include "base/Demo.h"
#include "base/Pace.h"
#include "text/CaseFold.h"
#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SyncMark.h"
#include "models/KeyStore.h"
#include "models/ServiceTrouble.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/LocalSearch.h"
#include "cli/NoteText.h"
#include "cli/OfflineSearch.h"
#include "cli/Resolve.h"
#include "cli/SearchOutput.h"
#include "cli/SmartSearch.h"
#include "cli/Tool.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace kestrin::cli {

namespace {

QList<SearchRow> localRows(const QString& question, const QList<Note>& notes, NotesDB& db, std::int64_t limit)
{
    QList<SearchRow> rows;
    for (const ScoredNote& s : localSearch(question, notes, db, limit))
        rows.append({s.note, s.score, resultSnippet(s.note)});
    return rows;
}

// The search over the whole visible library: the smart search, and the
// offline one within a folder.
QCoro::Task<> searchLibrary(SearchReport& report, NotesDB& index, const std::optional<QString>& folder, bool forceLocal,
                            bool haveKey, std::int64_t limit)
{
    // Both searches need the sentence model, the slowest thing to load: it
    // loads on one thread while the notes are read on another. A library
    // without vectors never compares the question by meaning: no model.
    bool vectors = false;
    {
        std::lock_guard guard(index.lock);
        vectors = index.hasVectors();
    }
    const auto loadModel = [question = report.query] { Embedder::vector(question); };
    QFuture<void> modelLoaded = vectors ? QtConcurrent::run(loadModel) : QtFuture::makeReadyFuture();
    const auto readIndex = [&index] { return loadVisibleNotes(index); };
    QList<Note> notes = co_await QtConcurrent::run(readIndex);
    co_await modelLoaded;

    if (folder) {
        const QList<Note> all = std::move(notes);
        notes.clear();
        for (const Note& n : all)
            if (text::equalsIgnoringCase(n.folder, *folder))
                notes.append(n);
        // Only for its message: a name no visible note has as its folder.
        if (notes.isEmpty())
            resolveFolder(*folder, all);
    }

    bool ranLocal = true;
    if (!forceLocal && haveKey) {
        ServiceTrouble::clear();
        const std::chrono::milliseconds within(Pace::scaled(int(smartSearchLimit.count() * 1000)));
        QCoro::Task<std::optional<SmartResult>> smartSearch =
            runSmartSearchWithin(report.query, notes, index, limit, within);
        const std::optional<SmartResult> smart = co_await smartSearch;
        if (smart) {
            report.mode = smart->usedJudge ? QStringLiteral("smart") : QStringLiteral("local");
            report.candidateCount = smart->candidateCount;
            report.plan = smart->plan;
            report.rows = smart->rows;
            ranLocal = report.rows.isEmpty();
        } else {
            ServiceTrouble::note(ServiceTrouble::Kind::noAnswer);
        }
        // Results the service had no part in say why, in one line.
        if (!smart || !smart->usedJudge)
            if (const QString why = ServiceTrouble::localResultsLine(ServiceTrouble::first(), smartSearchLimit);
                !why.isEmpty())
                notice(QStringLiteral("(") + why + QStringLiteral(")"));
    }
    if (ranLocal) {
        const auto search = [&report, &notes, &index, limit] { return localRows(report.query, notes, index, limit); };
        report.rows = co_await QtConcurrent::run(search);
        report.mode = QStringLiteral("local");
        if (!forceLocal && KeyStore::load().isEmpty())
            notice(QStringLiteral("(no OpenRouter key found, so this used the offline search)"));
    }
}

// A smart search on an index whose first sync never finished (the app may
// still be building it) builds it first, as a question in the app waits for
// it: a half-built index would answer that the notes hold nothing.
QCoro::Task<> indexFirst(NotesDB& index)
{
    std::optional<QString> synced;
    {
        std::lock_guard guard(index.lock);
        synced = index.meta(QStringLiteral("last_sync"));
    }
    if (synced || (Demo::noSync() && !Demo::isOn()))
        co_return;
    // Another program is building it: a second sync of the whole library
    // beside it would only slow both (fifty searches at once, fifty syncs).
    if (SyncMark::running(index))
        fail(QStringLiteral("busy: your notes are being indexed for the first time. Search again when that is done, "
                            "or now with --local (only the notes indexed so far)."));
    notice(QStringLiteral("Indexing your notes before the first search\u2026"));
    try {
        const Indexer::Progress progress = [](int done, int total) { printProgress(done, total); };
        QCoro::Task<Indexer::Result> syncing = Indexer::sync(index, progress);
        co_await syncing;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<> searchCommand(CommandRequest words)
{
    const SearchRequest request = searchRequest(words);
    SearchReport report;
    report.query = request.query;

    const std::unique_ptr<NotesDB> db = openIndex(IndexUse::mayWrite);
    NotesDB& index = *db;
    const bool haveKey = !KeyStore::load().isEmpty();
    if ((request.forceLocal || !haveKey) && !request.folder) {
        report.rows = co_await offlineRows(report.query, index, request.limit, &report.indexLine);
        report.mode = QStringLiteral("local");
        if (!request.forceLocal)
            notice(QStringLiteral("(no OpenRouter key found, so this used the offline search)"));
    } else {
        if (!request.forceLocal && haveKey) {
            QCoro::Task<> indexing = indexFirst(index);
            co_await indexing;
        }
        QCoro::Task<> searching =
            searchLibrary(report, index, request.folder, request.forceLocal, haveKey, request.limit);
        co_await searching;
    }
    co_await finishSearch(report, index, request.json);
}

} // namespace kestrin::cli
