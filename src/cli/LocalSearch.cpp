// The local search over the index.
#include "cli/LocalSearch.h"

#include "text/CaseFold.h"
#include "notes/index/NotesDB.h"
#include "notes/index/RecencyBoost.h"
#include "privacy/AccessPolicy.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrin::cli {

// Searches the index for more hits than are wanted, since hidden or filtered notes drop out later
// and the recency boost can lift a lower hit into view. A limit of 5 asks for 60 hits, a limit of
// 20 for 80. Both localSearch forms pass their hits to rankLocalHits, and differ in whether the
// caller already holds the notes or they are read from the index.
std::int64_t localHitCount(std::int64_t limit) { return std::max<std::int64_t>(60, limit * 4); }

QList<ScoredNote> rankLocalHits(const QList<Hit>& hits, const QList<Note>& notes, std::int64_t limit,
                                const QDateTime& now)
{
    // Holds pointers into `notes`, which must stay unchanged until the ranking has copied the
    // notes it keeps.
    QHash<QString, const Note*> byID;
    byID.reserve(notes.size());
    for (const Note& n : notes)
        byID.insert(n.id, &n);

    QList<ScoredNote> ranked;
    for (const Hit& hit : hits) {
        const auto it = byID.constFind(hit.id);
        if (it == byID.cend())
            continue;
        const Note& note = **it;
        ranked.append({note, hit.score * recencyBoost(note.modified, now)});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ScoredNote& a, const ScoredNote& b) { return a.score > b.score; });
    // The lower bound matters for a negative limit: the size then exceeds it even for an empty
    // list, and the result is cut to nothing.
    if (ranked.size() > limit)
        ranked.resize(qsizetype(std::max<std::int64_t>(0, limit)));
    return ranked;
}

QList<ScoredNote> localSearch(const QString& question, const QList<Note>& notes, NotesDB& db, std::int64_t limit,
                              const QDateTime& now)
{
    QList<Hit> hits;
    {
        // The lock covers the query alone; ranking works on copies already in hand.
        std::lock_guard guard(db.lock);
        hits = db.hybridSearch(question, int(localHitCount(limit)));
    }
    return rankLocalHits(hits, notes, limit, now);
}

QList<ScoredNote> localSearch(const QString& question, NotesDB& db, const AccessPolicy& policy,
                              const std::optional<QString>& folder, std::int64_t limit, const QDateTime& now)
{
    // Held to the end, so other users of this connection that take the lock can't come between the
    // search and the reads after it.
    std::lock_guard guard(db.lock);
    const QList<Hit> hits = db.hybridSearch(question, int(localHitCount(limit)));
    QStringList ids;
    ids.reserve(hits.size());
    for (const Hit& h : hits)
        ids.append(h.id);
    // Used on both reads below, so a note read again passes the policy and folder filter again.
    const auto visible = [&](QList<Note> notes) {
        notes = policy.visibleNotes(notes);
        if (folder)
            notes.removeIf([&](const Note& n) { return !text::equalsIgnoringCase(n.folder, *folder); });
        return notes;
    };
    // The hits are ranked without their texts (four times as many notes as
    // are shown, each up to some kilobytes), then the texts of those shown
    // are read.
    QList<ScoredNote> ranked = rankLocalHits(hits, visible(db.noteHeadsByID(ids)), limit, now);
    QStringList shown;
    shown.reserve(ranked.size());
    for (const ScoredNote& s : ranked)
        shown.append(s.note.id);
    QHash<QString, Note> whole;
    for (Note& n : db.notesByID(shown))
        whole.insert(n.id, std::move(n));
    for (ScoredNote& s : ranked) {
        const auto it = whole.constFind(s.note.id);
        // Changed meanwhile by another program: all of them read again.
        if (it == whole.cend() || it->folder != s.note.folder || it->modified != s.note.modified)
            return rankLocalHits(hits, visible(db.notesByID(ids)), limit, now);
        // Only the note is replaced; the score worked out from its head stands, as `modified` was
        // just found equal.
        s.note = *it;
    }
    return ranked;
}

} // namespace kestrin::cli
