// `kestrin search --local`, and the option reading and printing every search shares.
#include "cli/OfflineSearch.h"

#include "text/Whitespace.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "cli/Dispatch.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/LocalSearch.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <thread>

namespace kestrin::cli {

namespace {

} // namespace

SearchRequest searchRequest(const CommandRequest& request)
{
    SearchRequest r;
    r.json = request.flag(QStringLiteral("--json"));
    r.forceLocal = request.flag(QStringLiteral("--local"));
    r.limit = request.count(QStringLiteral("--limit"));
    r.folder = request.value(QStringLiteral("--folder"));
    r.query = text::trimHorizontal(request.words.join(u' '));
    if (r.query.isEmpty())
        fail(QStringLiteral("what should I search for? e.g. kestrin search \"what did I decide about pricing, and "
                            "when?\""));
    return r;
}

QCoro::Task<QList<SearchRow>> offlineRows(const QString& query, NotesDB& index, std::int64_t limit, QString* indexLine)
{
    // The vectors are read in one pass and the notes of the hits only,
    // never the whole library.
    const auto search = [&query, &index, limit, indexLine] {
        QList<SearchRow> rows;
        for (const ScoredNote& s : localSearch(query, index, policy(), std::nullopt, limit))
            rows.append({s.note, s.score, resultSnippet(s.note)});
        if (indexLine)
            *indexLine = indexAgeLine(index);
        return rows;
    };
    co_return co_await QtConcurrent::run(search);
}

QCoro::Task<> finishSearch(SearchReport& report, NotesDB& index, bool json)
{
    for (SearchRow& row : report.rows)
        row.note.title = shownTitle(row.note.title);
    if (report.indexLine.isEmpty()) {
        const auto age = [&index] { return indexAgeLine(index); };
        report.indexLine = co_await QtConcurrent::run(age);
    }
    // Damaged full-text or vector pages read as no hits, not as an error.
    failIfDamaged(index);

    if (json)
        printJSON(searchJSON(report));
    else
        for (const QString& line : searchText(report))
            printLine(line);
}

QCoro::Task<> offlineSearchCommand(CommandRequest words)
{
    const SearchRequest request = searchRequest(words);
    if (!request.forceLocal || request.folder)
        continueInFullTool();
    // The pool's thread the search runs on starts while the index opens:
    // starting a thread costs about a millisecond, which the search would
    // wait for.
    QThreadPool::globalInstance()->start([] {});
    const std::unique_ptr<NotesDB> db = openIndex(IndexUse::onlyReads);
    // The question's vector is readied while the full text is searched; a
    // library without vectors has nothing to compare it with, and loading
    // the model would cost more than the whole search.
    bool vectors = false;
    {
        std::lock_guard guard(db->lock);
        vectors = db->hasVectors();
    }
    if (vectors)
        std::thread([query = request.query] { Embedder::vector(query); }).detach();
    SearchReport report;
    report.query = request.query;
    // The index's age is read on the search's thread, after the rows: a
    // second trip to the pool would cost as much as reading it.
    report.rows = co_await offlineRows(report.query, *db, request.limit, &report.indexLine);
    report.mode = QStringLiteral("local");
    co_await finishSearch(report, *db, request.json);
}

} // namespace kestrin::cli
