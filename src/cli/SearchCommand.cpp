// `kestrin search`: the notes that matter for a question, ranked; smart when
// a model key is saved, local (offline) otherwise or with --local.
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/LocalSearch.h"
#include "cli/NoteText.h"
#include "cli/Options.h"
#include "cli/Resolve.h"
#include "cli/SearchOutput.h"
#include "cli/SmartSearch.h"
#include "cli/Tool.h"
#include "models/KeyStore.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "text/CaseFold.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kestrin::cli {

namespace {

// No search returns more than a few hundred notes; a larger limit only
// risks overflow further down.
constexpr std::int64_t maxSearchLimit = 100000;

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Spaces and tabs trimmed from both ends; line breaks stay.
QString trimBlanks(const QString& s)
{
    qsizetype start = 0, end = s.size();
    while (start < end && isBlank(s[start]))
        ++start;
    while (end > start && isBlank(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

QList<SearchRow> localRows(const QString& question, const QList<Note>& notes, NotesDB& db, std::int64_t limit)
{
    QList<SearchRow> rows;
    for (const ScoredNote& s : localSearch(question, notes, db, limit))
        rows.append({s.note, s.score, snippet(s.note)});
    return rows;
}

// The search over the whole visible library: the smart search, and the
// offline one within a folder.
QCoro::Task<> searchLibrary(SearchReport& report, NotesDB& index, const std::optional<QString>& folder,
                            bool forceLocal, bool haveKey, std::int64_t limit)
{
    // Both searches need the sentence model, the slowest thing to load: it
    // loads on one thread while the notes are read on another.
    const auto loadModel = [question = report.query] { Embedder::vector(question); };
    QFuture<void> modelLoaded = QtConcurrent::run(loadModel);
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
        SmartResult smart = co_await runSmartSearch(report.query, notes, index, limit);
        report.mode = smart.usedJudge ? QStringLiteral("smart") : QStringLiteral("local");
        report.candidateCount = smart.candidateCount;
        report.plan = smart.plan;
        report.rows = smart.rows;
        ranLocal = report.rows.isEmpty();
    }
    if (ranLocal) {
        const auto search = [&report, &notes, &index, limit] { return localRows(report.query, notes, index, limit); };
        report.rows = co_await QtConcurrent::run(search);
        report.mode = QStringLiteral("local");
        if (!forceLocal && KeyStore::load().isEmpty())
            notice(QStringLiteral("(no OpenRouter key found, so this used the offline search)"));
    }
}

} // namespace

QCoro::Task<> searchCommand()
{
    const bool json = hasFlag(QStringLiteral("--json"));
    const bool forceLocal = hasFlag(QStringLiteral("--local"));
    std::int64_t limit = intOption(QStringLiteral("--limit"), 10);
    const std::optional<QString> folder = optionValue(QStringLiteral("--folder"));

    SearchReport report;
    report.query = trimBlanks(args().join(u' '));
    if (report.query.isEmpty())
        fail(QStringLiteral("what should I search for? e.g. kestrin search \"what did I decide about pricing, and "
                            "when?\""));
    if (limit < 0)
        fail(QStringLiteral("--limit can't be negative"));
    limit = std::min(limit, maxSearchLimit);

    const std::unique_ptr<NotesDB> db = openIndex();
    NotesDB& index = *db;
    const bool haveKey = !KeyStore::load().isEmpty();
    if ((forceLocal || !haveKey) && !folder) {
        // The offline search reads the vectors in one pass and the notes of
        // its hits only, never the whole library.
        const auto search = [&report, &index, limit] {
            QList<SearchRow> rows;
            for (const ScoredNote& s : localSearch(report.query, index, policy(), std::nullopt, limit))
                rows.append({s.note, s.score, snippet(s.note)});
            return rows;
        };
        report.rows = co_await QtConcurrent::run(search);
        report.mode = QStringLiteral("local");
        if (!forceLocal)
            notice(QStringLiteral("(no OpenRouter key found, so this used the offline search)"));
    } else {
        QCoro::Task<> searching = searchLibrary(report, index, folder, forceLocal, haveKey, limit);
        co_await searching;
    }
    for (SearchRow& row : report.rows)
        row.note.title = shownTitle(row.note.title);
    const auto age = [&index] { return indexAgeLine(index); };
    report.indexLine = co_await QtConcurrent::run(age);
    // Damaged full-text or vector pages read as no hits, not as an error.
    failIfDamaged(index);

    if (json)
        printJSON(searchJSON(report));
    else
        for (const QString& line : searchText(report))
            printLine(line);
}

} // namespace kestrin::cli
