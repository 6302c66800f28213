// The neighbours of one note as Discover asks for them, and the rank fusion
// the hybrid search shares. Asking for the hybrid hits and their meaning
// scores together embeds the text once and scans the vectors once, and
// scores in full only the notes that may reach the hybrid's meaning half
// and the hits themselves, not every note the longer list of scores holds.
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <algorithm>

namespace kestrin {

namespace {

// The fusion reads this many of each ranking, as the hybrid search does.
constexpr int kFusedRanks = 60;

} // namespace

QList<Hit> NotesDB::fuse(const QStringList& words, const QList<VectorHit>& meaning, int limit)
{
    QList<Hit> fused;
    QHash<QString, qsizetype> slot;
    auto add = [&](const QString& id, int rank, const QString& snippet) {
        auto it = slot.constFind(id);
        if (it == slot.cend()) {
            it = slot.insert(id, fused.size());
            fused.append(Hit{id, QString(), 0});
        }
        Hit& h = fused[*it];
        h.score += 1.0 / (60 + rank);
        if (!snippet.isEmpty())
            h.snippet = snippet;
    };
    for (int i = 0; i < words.size(); ++i)
        add(words[i], i, QString());
    for (int i = 0; i < meaning.size(); ++i)
        add(meaning[i].id, i, meaning[i].text);

    std::stable_sort(fused.begin(), fused.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (limit >= 0 && fused.size() > limit)
        fused.resize(limit);
    return fused;
}

NotesDB::Related NotesDB::related(const QString& text, const QString& words, int k, int limit)
{
    lock.assertHeld();
    Related out;
    if (!sql)
        return out;
    const std::optional<Embedder::Embedding> query = Embedder::vector(text);
    // The words and the vectors read one state of the index (when a
    // savepoint can be had; else each its own).
    std::optional<ReadTransaction> snapshot;
    try {
        snapshot.emplace(*sql, QLatin1StringView("related_search"));
    } catch (const DBError&) {
    }
    const QStringList found = ftsSearch(words, kFusedRanks);
    try {
        if (query) {
            const Nearest near = nearest(query->vector, query->language, kFusedRanks, k);
            out.hits = fuse(found, near.head, limit);
            out.scores = listedScores(near, out.hits, query->vector, query->language, k);
        } else {
            out.hits = fuse(found, {}, limit);
        }
    } catch (const DBError&) {
        // The vectors could not be read: the full-text half alone.
        out.scores.clear();
        out.hits = fuse(found, {}, limit);
    }
    return out;
}

QHash<QString, float> NotesDB::listedScores(const Nearest& near, const QList<Hit>& hits, const QVector<float>& vector,
                                            const QString& language, int k)
{
    // Only the hits' scores are wanted: each is the note's score when
    // vectorSearch(k) would list it. The head's notes are the first of
    // that list; any other hit is scored in full, and the bounds of the
    // scan tell whether the list holds it.
    QHash<QString, float> out;
    QHash<QString, qsizetype> rank;
    for (qsizetype i = 0; i < near.head.size(); ++i)
        rank.insert(near.head[i].id, i);
    QStringList others;
    for (const Hit& h : hits) {
        const auto it = rank.constFind(h.id);
        if (it == rank.cend())
            others.append(h.id);
        else if (k < 0 || *it < k)
            out.insert(h.id, near.head[*it].score);
    }
    // A note outside the head is outside a list no longer than the head.
    if (others.isEmpty() || (k >= 0 && k <= near.head.size()))
        return out;
    std::vector<FullScore> undecided;
    for (const FullScore& s : scoreInFull(others, vector, language)) {
        if (s.score > near.listedAbove)
            out.insert(s.id, s.score);
        else if (!(s.score < near.unlistedBelow))
            undecided.push_back(s);
    }
    if (undecided.empty())
        return out;

    // Near the end of the list the bounds can't tell. A hit's place is the
    // number of notes that score higher (or as high and come first in the
    // table): those whose lowest possible score is higher are counted from
    // the bounds; only those whose range holds the hit's score are scored in
    // full.
    float lowest = undecided.front().score, highest = lowest;
    for (const FullScore& s : undecided) {
        lowest = std::min(lowest, s.score);
        highest = std::max(highest, s.score);
    }
    std::vector<int> inBand;
    for (std::size_t slot = 0; slot < near.upper.size(); ++slot)
        if (near.upper[slot] > -1.0f && near.upper[slot] >= lowest && near.lower[slot] <= highest)
            inBand.push_back(int(slot));
    const QStringList bandIDs = noteIDs(*near.names, inBand);
    QHash<QString, std::size_t> slotOf;
    for (std::size_t i = 0; i < inBand.size(); ++i)
        slotOf.insert(bandIDs[qsizetype(i)], std::size_t(inBand[i]));
    const std::vector<FullScore> band = scoreInFull(slotOf.keys(), vector, language);
    for (const FullScore& o : undecided) {
        qsizetype place = 0;
        for (const float l : near.lower)
            place += l > o.score ? 1 : 0;
        for (const FullScore& x : band) {
            if (x.id == o.id || near.lower[slotOf.value(x.id)] > o.score)
                continue;
            if (x.score > o.score || (x.score == o.score && x.firstRow < o.firstRow))
                ++place;
        }
        if (place < k)
            out.insert(o.id, o.score);
    }
    return out;
}

} // namespace kestrin
