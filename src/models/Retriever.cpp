// The retrieval pipeline's run: its steps, what runs at the same time, the
// keep rule and the progress messages.
#include "models/Retriever.h"

#include "base/Background.h"
#include "notes/FolderInfo.h"
#include "notes/index/NotesDB.h"
#include "models/Planner.h"
#include "models/Ranker.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include <mutex>

namespace kestrin::Retriever {
namespace {

// The callback always runs on the main thread, and the run waits for it.
void deliver(const Progress& progress, const RetrievalProgress& message)
{
    if (!progress)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        progress(message);
        return;
    }
    QMetaObject::invokeMethod(
        app, [&] { progress(message); }, Qt::BlockingQueuedConnection);
}

QCoro::Task<double> settledIntent(double value) { co_return value; }

// The folders of the caller's notes, and where each note id first occurs.
struct Prepared {
    QList<FolderInfo> folders;
    QHash<QString, qsizetype> byId;
};

} // namespace

QString searchText(const QString& question, const QStringList& previous)
{
    const qsizetype words = question.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    if (words <= 5 && !previous.isEmpty())
        return previous.last() + QLatin1Char(' ') + question;
    return question;
}

QStringList lookIn(const std::optional<Plan>& plan, const QList<Zid::FolderScore>& zidFolders)
{
    QStringList names = plan ? plan->folders : QStringList();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, zidFolders.size()); ++i) {
        const Zid::FolderScore& f = zidFolders[i];
        // A probability that is not a number never qualifies.
        if (!(f.probability >= 0.6) || names.contains(f.folder.name) || names.size() > 3)
            continue;
        names.append(f.folder.name);
    }
    return names;
}

QString planMessage(const Plan& plan, const QStringList& lookIn)
{
    QString text;
    if (!lookIn.isEmpty())
        text = QStringLiteral("Looking in ") + lookIn.join(QStringLiteral(", ")) + QStringLiteral(" · ");
    return text + QStringLiteral("searching ") + plan.terms.mid(0, 4).join(QStringLiteral(", ")) + QStringLiteral("…");
}

QList<Ranked> keep(const QList<Ranked>& ranked, bool judged)
{
    QList<Ranked> kept;
    for (const Ranked& r : ranked) {
        if (r.relevance >= keepThreshold)
            kept.append(r);
    }
    if (kept.size() < keepAtLeast)
        kept = ranked.mid(0, keepFallback);
    return kept.mid(0, judged ? keepJudged : keepUnjudged);
}

QCoro::Task<Retrieval> retrieve(QString question, QStringList previous, QList<Note> notes, Pool pool, Progress progress,
                                std::stop_token stop, Clock now)
{
    // Everything that grows with the notes (folder listing, the candidates,
    // the ranking) runs on the worker pool; this coroutine only sends the
    // model requests and passes results on. Each lambda is named before it is
    // awaited: GCC 12 destroys the captures of a lambda written inside a
    // co_await expression twice.

    // 1. The folders of the notes, and the notes by id (the first of a repeated id wins).
    auto listFolders = [notes] {
        Prepared p;
        p.folders = FolderInfo::list(notes);
        p.byId.reserve(notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (!p.byId.contains(notes[i].id))
                p.byId.insert(notes[i].id, i);
        }
        return p;
    };
    QCoro::Task<Prepared> preparing = Background::run(std::move(listFolders));
    const Prepared prepared = co_await preparing;
    const QList<FolderInfo>& folders = prepared.folders;

    deliver(progress, RetrievalProgress::status(QStringLiteral("Working out where to look…")));

    // 2. Plan and folders at the same time: both tasks start as they are made.
    const QString search = searchText(question, previous);
    QCoro::Task<std::optional<Plan>> planning = Planner::plan(question, previous, folders);
    QCoro::Task<QList<Zid::FolderScore>> folderQuestion = Zid::relevantFolders(search, folders, stop);
    const std::optional<Plan> plan = co_await planning;
    const QList<Zid::FolderScore> zidFolders = co_await folderQuestion;

    Retrieval result;
    result.plan = plan;
    result.lookIn = lookIn(plan, zidFolders);
    const QString query = plan ? plan->rewrite : search;
    const QStringList terms = plan ? plan->terms : QStringList();
    if (plan)
        deliver(progress, RetrievalProgress::done(planMessage(*plan, result.lookIn)));

    // 3. The pool, on a worker thread; whatever lock the index needs is held
    // there only, around the query. The entries become candidates there too.
    const QStringList folderNames = result.lookIn;
    const QHash<QString, qsizetype> byId = prepared.byId;
    auto askIndex = [pool, query, terms, folderNames, notes, byId] {
        QList<PoolEntry> entries;
        // The index answers with what it found; a failing source only adds nothing.
        try {
            entries = pool(query, terms, folderNames, poolLimit);
        } catch (...) {
            // The other sources still answer.
        }
        QList<Candidate> candidates;
        for (const PoolEntry& entry : entries) {
            const auto at = byId.constFind(entry.first);
            if (at != byId.cend())
                candidates.append(Candidate{notes[at.value()], entry.second});
        }
        return candidates;
    };
    QCoro::Task<QList<Candidate>> pooling = Background::run(std::move(askIndex));
    const QList<Candidate> candidates = co_await pooling;
    result.candidateCount = int(candidates.size());
    deliver(progress, RetrievalProgress::done(QStringLiteral("Found %1 candidate notes").arg(candidates.size())));

    // 4. The judgement, with the wish for recent notes settled beside it.
    deliver(progress, RetrievalProgress::status(QStringLiteral("Checking relevance with Zid…")));
    QCoro::Task<double> recency = plan ? settledIntent(plan->recent ? 0.9 : 0.15) : Zid::wantsRecent(query, stop);
    QList<Note> candidateNotes;
    candidateNotes.reserve(candidates.size());
    for (const Candidate& c : candidates)
        candidateNotes.append(c.note);
    const std::optional<Zid::Judgement> judgement = co_await Zid::relevance(query, candidateNotes, stop);
    result.recentIntent = co_await recency;
    result.usedZid = judgement.has_value();

    // 5. Rank against the query and keep the best.
    const QSet<QString> planned(result.lookIn.cbegin(), result.lookIn.cend());
    auto rankAndKeep = [candidates, judgement, query, planned, intent = result.recentIntent, judged = result.usedZid,
                        now] {
        const QDateTime at = now ? now() : QDateTime::currentDateTimeUtc();
        return keep(Ranker::rank(candidates, judgement, query, planned, intent, at), judged);
    };
    QCoro::Task<QList<Ranked>> ranking = Background::run(std::move(rankAndKeep));
    result.kept = co_await ranking;
    if (!result.kept.isEmpty()) {
        QString last;
        if (result.usedZid) {
            last = QString::number(result.kept.size()) + QStringLiteral(" relevant");
            if (result.recentIntent > 0.6)
                last += QStringLiteral(" · favouring recent");
        } else {
            last = QStringLiteral("Ranked locally");
        }
        deliver(progress, RetrievalProgress::done(last));
    }
    co_return result;
}

QCoro::Task<Retrieval> retrieve(QString question, QStringList previous, QList<Note> notes, NotesDB& db,
                                Progress progress, std::stop_token stop, Clock now)
{
    NotesDB* index = &db;
    Pool pool = [index](const QString& query, const QStringList& terms, const QStringList& folders, int limit) {
        const std::lock_guard hold(index->lock);
        return index->candidates(query, terms, folders, limit);
    };
    return retrieve(std::move(question), std::move(previous), std::move(notes), std::move(pool), std::move(progress),
                    stop, std::move(now));
}

} // namespace kestrin::Retriever
