// Searches of the index: full text (BM25 over prefix phrases), meaning (a
// linear scan of every chunk's vector, packed in blocks), their reciprocal-rank fusion, and the
// candidate pool of the retrieval pipeline. Local, synchronous, read-only.
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/DBError.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"
#include "notes/index/VectorFile.h"
#include "text/Graphemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrin {

namespace {

const QStringList kStopWords = {
    "the", "and", "for", "are", "was", "with", "that", "this", "from", "have",
    "what", "where", "when", "which", "who", "how", "can", "could", "get", "got",
    "does", "did", "about", "you", "your", "not", "all", "any", "into", "out",
};
const char* const kSuffixes[] = {"ing", "ed", "es", "s"};

// Lower-cased words: runs of user-perceived characters whose first code point
// is a letter, a number or a mark. A combining mark stays with its letter, so
// Thai, Devanagari and decomposed accents don't fall apart into pieces too
// short to search for.
QStringList tokenise(const QString& text)
{
    QStringList out;
    const QString lower = text.toLower();
    const QList<qsizetype> bounds = text::graphemeBoundaries(lower);
    qsizetype start = -1;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const qsizetype at = bounds[i];
        char32_t first = lower[at].unicode();
        if (lower[at].isHighSurrogate() && at + 1 < lower.size() && lower[at + 1].isLowSurrogate())
            first = QChar::surrogateToUcs4(lower[at], lower[at + 1]);
        const bool inWord = QChar::isLetterOrNumber(first) || QChar::isMark(first);
        if (inWord && start < 0) {
            start = at;
        } else if (!inWord && start >= 0) {
            out.append(lower.mid(start, at - start));
            start = -1;
        }
    }
    if (start >= 0)
        out.append(lower.mid(start));
    return out;
}

// A word's length in user-perceived characters, for the three-character test.
// The break rules join a conjunct (consonants linked by a virama, as in
// Hindi "हिन्दी") into one character; each of its consonants counts here, so a
// word of three letters in those scripts isn't taken for a fragment.
qsizetype wordLength(const QString& word)
{
    qsizetype joined = 0;
    const QList<uint> points = word.toUcs4();
    for (qsizetype i = 0; i + 1 < points.size(); ++i)
        if (QChar::combiningClass(points[i]) == 9 && QChar::isLetter(points[i + 1]))
            ++joined;
    return text::graphemeCount(word) + joined;
}

QString stem(const QString& token)
{
    for (const char* suffix : kSuffixes) {
        const QLatin1String s(suffix);
        if (token.endsWith(s) && text::graphemeCount(token.chopped(s.size())) >= 4)
            return token.chopped(s.size());
    }
    return token;
}

QString prefixTerm(const QString& s) { return QLatin1Char('"') + s + QStringLiteral("\"*"); }

QStringList idsOf(SQLite& sql, const QString& statement, const QList<SQLValue>& args)
{
    QStringList ids;
    try {
        for (const SQLRow& row : sql.query(statement, args))
            ids.append(sql::toText(row.value(0)));
    } catch (...) {
        // A malformed MATCH or any failed read: no rows.
    }
    return ids;
}

// The dot products of the query's first n floats with eight vectors at once,
// each summed in order exactly as a plain loop sums it, so the results are the
// same to the bit.
// Eight independent sums keep the processor busy where a single sum waits for
// each addition to finish before the next.
void dot8(const float* q, qsizetype n, const float* const v[8], float out[8])
{
    qsizetype i = 0;
#if defined(__SSE2__)
    __m128 lo = _mm_setzero_ps();
    __m128 hi = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        __m128 a0 = _mm_loadu_ps(v[0] + i), a1 = _mm_loadu_ps(v[1] + i);
        __m128 a2 = _mm_loadu_ps(v[2] + i), a3 = _mm_loadu_ps(v[3] + i);
        __m128 b0 = _mm_loadu_ps(v[4] + i), b1 = _mm_loadu_ps(v[5] + i);
        __m128 b2 = _mm_loadu_ps(v[6] + i), b3 = _mm_loadu_ps(v[7] + i);
        // Afterwards a<d> and b<d> hold element i+d of vectors 0-3 and 4-7.
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        const __m128 q0 = _mm_set1_ps(q[i]), q1 = _mm_set1_ps(q[i + 1]);
        const __m128 q2 = _mm_set1_ps(q[i + 2]), q3 = _mm_set1_ps(q[i + 3]);
        lo = _mm_add_ps(lo, _mm_mul_ps(q0, a0));
        hi = _mm_add_ps(hi, _mm_mul_ps(q0, b0));
        lo = _mm_add_ps(lo, _mm_mul_ps(q1, a1));
        hi = _mm_add_ps(hi, _mm_mul_ps(q1, b1));
        lo = _mm_add_ps(lo, _mm_mul_ps(q2, a2));
        hi = _mm_add_ps(hi, _mm_mul_ps(q2, b2));
        lo = _mm_add_ps(lo, _mm_mul_ps(q3, a3));
        hi = _mm_add_ps(hi, _mm_mul_ps(q3, b3));
    }
    _mm_storeu_ps(out, lo);
    _mm_storeu_ps(out + 4, hi);
#else
    std::fill(out, out + 8, 0.0f);
#endif
    for (; i < n; ++i)
        for (int k = 0; k < 8; ++k)
            out[k] += q[i] * v[k][i];
}

// The best chunk of each note met so far, in the order the notes were first
// met: a note's first chunk counts when it scores above -1, a later one
// replaces it only with a strictly higher score.
class BestPerNote {
public:
    struct Entry {
        int note;
        std::int64_t rowid;
        float score;
    };

    void offer(int note, std::int64_t rowid, float score)
    {
        qsizetype at = -1;
        if (last_ >= 0 && best_[last_].note == note) {
            at = last_;
        } else if (std::size_t(note) < slot_.size()) {
            at = slot_[note];
        }
        if (at < 0) {
            if (score > -1.0f) {
                at = qsizetype(best_.size());
                if (slot_.size() <= std::size_t(note))
                    slot_.resize(std::size_t(note) + 1, -1);
                slot_[note] = at;
                best_.push_back({note, rowid, score});
            }
        } else if (score > best_[at].score) {
            best_[at].rowid = rowid;
            best_[at].score = score;
        }
        last_ = at;
    }

    // The entries in the order their notes were first met.
    const std::vector<Entry>& entries() const { return best_; }

    // The entries by score, highest first (equal scores in the order met),
    // at most k of them (all for a negative k).
    std::vector<Entry> top(int k)
    {
        std::stable_sort(best_.begin(), best_.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
        if (k >= 0 && best_.size() > std::size_t(k))
            best_.resize(std::size_t(k));
        return std::move(best_);
    }

private:
    std::vector<Entry> best_;
    std::vector<qsizetype> slot_; // note slot -> entry, -1 for none yet
    qsizetype last_ = -1;         // the previous chunk's entry: a note's chunks are usually adjacent
};

// Scores the chunks [from, to) of one language against the query, in order,
// and offers each to `best`; their vectors are at `floats` (chunk i's at
// start(i) - start(from)). Chunks go eight at a time through dot8 where all
// eight are at least as long as the query; dot8 gives dot()'s result to the
// bit, so the grouping never changes a score.
void scoreRange(const QVector<float>& query, const VectorBlock& block, const float* floats, int language,
                std::size_t from, std::size_t to, BestPerNote& best)
{
    const qsizetype n = query.size();
    const float* q = query.constData();
    const std::uint64_t origin = block.start(from);
    const auto vector = [&](std::size_t i) { return floats + (block.start(i) - origin); };
    const auto dotOne = [&](std::size_t i) {
        const qsizetype m = std::min<qsizetype>(n, block.length(i));
        const float* v = vector(i);
        float sum = 0;
        for (qsizetype d = 0; d < m; ++d)
            sum += q[d] * v[d];
        return sum;
    };
    std::size_t group[8];
    int filled = 0;
    float out[8];
    const auto flush = [&] {
        bool full = filled == 8;
        for (int k = 0; k < filled && full; ++k)
            full = block.length(group[k]) >= n;
        if (full) {
            const float* v[8];
            for (int k = 0; k < 8; ++k)
                v[k] = vector(group[k]);
            dot8(q, n, v, out);
        } else {
            for (int k = 0; k < filled; ++k)
                out[k] = dotOne(group[k]);
        }
        for (int k = 0; k < filled; ++k)
            best.offer(block.note(group[k]), block.rowid(group[k]), out[k]);
        filled = 0;
    };
    for (std::size_t i = from; i < to; ++i) {
        if (block.language(i) != language)
            continue;
        group[filled++] = i;
        if (filled == 8)
            flush();
    }
    flush();
}

// scoreRange a window at a time, the vectors of a block over a file read
// into one buffer window after window; false when a read fails.
bool scoreWindows(const QVector<float>& query, const VectorBlock& block, int language, std::size_t from,
                  std::size_t to, BestPerNote& best)
{
    constexpr std::size_t kWindowRows = 256;
    std::vector<float> buffer;
    for (; from < to; from += kWindowRows) {
        const std::size_t end = std::min(to, from + kWindowRows);
        const float* floats = block.vectors(from, end, buffer);
        if (!floats)
            return false;
        scoreRange(query, block, floats, language, from, end, best);
    }
    return true;
}

// Cores no other work keeps busy (by the last minute's load), at least one:
// on a busy machine the threads of a split scan would wait their turn, and
// one thread finishes sooner.
std::size_t idleCores()
{
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        load = 0;
    return std::size_t(std::max(1.0, cores - load));
}

// Scores the block's chunks of one language against the query and offers
// each to `best`; false when their vectors could not be read. A large block
// is split into ranges scored on up to `cores` threads, each into a
// BestPerNote of its own; offering their entries to `best` range after range
// keeps each note's first best chunk and the order notes were first met, so
// the result is the one a single pass gives.
bool scoreBlock(const QVector<float>& query, const VectorBlock& block, int language, std::size_t cores,
                BestPerNote& best)
{
    // Below this many floats a thread costs more than it saves.
    constexpr std::size_t kFloatsPerThread = std::size_t(1) << 20;
    const std::size_t rows = block.size();
    const std::size_t floats = block.columns().floatCount;
    const std::size_t threads = std::min<std::size_t>({cores, floats / kFloatsPerThread, rows});
    if (threads <= 1)
        return scoreWindows(query, block, language, 0, rows, best);
    std::vector<BestPerNote> parts(threads);
    std::vector<char> read(threads, 0);
    const auto part = [&](std::size_t t) {
        read[t] = scoreWindows(query, block, language, rows * t / threads, rows * (t + 1) / threads, parts[t]);
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(part, t);
        part(0);
    }
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return false;
    for (const BestPerNote& p : parts)
        for (const BestPerNote::Entry& e : p.entries())
            best.offer(e.note, e.rowid, e.score);
    return true;
}

} // namespace

QStringList NotesDB::ftsSearch(const QString& query, int limit)
{
    QStringList terms;
    for (const QString& token : tokenise(query)) {
        if (wordLength(token) < 3 || kStopWords.contains(token))
            continue;
        terms.append(prefixTerm(stem(token)));
    }
    if (terms.isEmpty() || !sql)
        return {};
    return idsOf(*sql,
                 QStringLiteral("SELECT note_id FROM notes_fts WHERE notes_fts MATCH ? "
                                "ORDER BY bm25(notes_fts, 0, 5, 1, 3, 0.6) LIMIT ?"),
                 {terms.join(QStringLiteral(" OR ")), std::int64_t(limit)});
}

void NotesDB::setScanThreads(int threads) { scanThreads = std::max(0, threads); }

void NotesDB::setKeepsVectors(bool keep)
{
    keepVectors = keep;
    if (!keep)
        vectors.reset();
}

std::shared_ptr<const VectorBlock> NotesDB::scanVectors(const std::function<void(const VectorBlock&)>& scan)
{
    if (vectors) {
        scan(*vectors);
        return vectors;
    }
    // A program that reads the vectors once per search maps their file
    // when it was made from the table as it stands, else makes it anew.
    const QString file = QFileInfo(path_).dir().filePath(QStringLiteral("notes.vectors"));
    const std::optional<std::int64_t> counted = keepVectors ? std::nullopt : chunkChangeCount();
    if (counted) {
        std::unique_ptr<VectorBlock> mapped;
        switch (VectorFile::read(file, *counted, mapped)) {
        case VectorFile::Outcome::Read:
            scan(*mapped);
            return std::shared_ptr<const VectorBlock>(std::move(mapped));
        case VectorFile::Outcome::Damaged:
            QFile::remove(file);
            return nullptr;
        case VectorFile::Outcome::Missing:
            break;
        }
    }

    // Only the vectors and what tells them apart are read; a hit's text is
    // read afterwards, by its row. The count and the rows are read in one
    // transaction, so the file made from them is of that count.
    constexpr std::size_t kBlockRows = 512;
    auto block = std::make_unique<VectorBlock>();
    static const QString statement = QStringLiteral("SELECT note_id, lang, vec, rowid FROM chunks");
    try {
        sql->exec(QStringLiteral("SAVEPOINT vector_scan"));
        try {
            std::optional<VectorFile::Writer> writer;
            if (counted)
                if (const std::optional<std::int64_t> now = chunkChangeCount())
                    writer.emplace(file, *now);
            sql->forEachRow(statement, [&](const SQLRowView& row) {
                block->append(row.bytes(0), row.bytes(1), row.integer(3), row.bytes(2));
                if (!keepVectors && block->size() == kBlockRows) {
                    if (writer)
                        writer->add(*block);
                    scan(*block);
                    block->clearChunks();
                }
            });
            sql->exec(QStringLiteral("RELEASE vector_scan"));
            if (writer) {
                writer->add(*block);
                writer->commit(*block);
            }
        } catch (const DBError&) {
            sql->exec(QStringLiteral("ROLLBACK TO vector_scan"));
            sql->exec(QStringLiteral("RELEASE vector_scan"));
            throw;
        }
    } catch (const DBError&) {
        // A failed read counts as no chunks at all.
        if (keepVectors)
            vectors = std::make_shared<VectorBlock>();
        return nullptr;
    }
    scan(*block);
    std::shared_ptr<const VectorBlock> whole(std::move(block));
    if (keepVectors)
        vectors = whole;
    return whole;
}

std::optional<std::int64_t> NotesDB::chunkChangeCount()
{
    try {
        const auto count = [this] {
            const QList<SQLRow> rows =
                sql->query(QStringLiteral("SELECT CAST(v AS INTEGER) FROM meta WHERE k='chunks_version'"));
            return rows.isEmpty() ? std::nullopt : std::optional(sql::toInt(rows.front().value(0)));
        };
        if (const std::optional<std::int64_t> c = count())
            return c;
        // An index whose chunks haven't changed since counting began starts
        // the count, anywhere, as the triggers would.
        sql->exec(QStringLiteral("INSERT OR IGNORE INTO meta(k,v) VALUES('chunks_version', "
                                 "random() & 4611686018427387903)"));
        return count();
    } catch (const DBError&) {
        return std::nullopt;
    }
}

QList<NotesDB::VectorHit> NotesDB::vectorSearch(const QString& text, int k)
{
    const auto query = Embedder::vector(text);
    if (!query)
        return {};

    BestPerNote best;
    bool scored = true;
    const std::size_t cores = scanThreads > 0 ? std::size_t(scanThreads) : idleCores();
    const std::shared_ptr<const VectorBlock> names = scanVectors([&](const VectorBlock& block) {
        const int language = block.languageSlot(query->language);
        if (language >= 0)
            scored = scoreBlock(query->vector, block, language, cores, best) && scored;
    });
    // A file that could not be read to the end counts for nothing.
    if (!names || !scored)
        return {};
    const std::vector<BestPerNote::Entry> top = best.top(k);
    if (top.empty())
        return {};

    // The kept chunks' texts, by row.
    QHash<std::int64_t, QString> texts;
    QStringList rowids;
    for (const BestPerNote::Entry& e : top)
        rowids.append(QString::number(e.rowid));
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT rowid, text FROM chunks WHERE rowid IN (")
                                            + rowids.join(u',') + u')'))
            texts.insert(sql::toInt(row.value(0)), sql::toText(row.value(1)));
    } catch (const DBError&) {
    }
    QList<VectorHit> hits;
    hits.reserve(qsizetype(top.size()));
    for (const BestPerNote::Entry& e : top)
        hits.append({names->noteID(e.note), texts.value(e.rowid), e.score});
    return hits;
}

QHash<QString, float> NotesDB::vectorScores(const QString& text, int k)
{
    QHash<QString, float> out;
    std::lock_guard guard(lock);
    for (const VectorHit& h : vectorSearch(text, k))
        out.insert(h.id, h.score);
    return out;
}

QList<Hit> NotesDB::hybridSearch(const QString& query, int limit)
{
    const QStringList words = ftsSearch(query, 60);
    const QList<VectorHit> meaning = vectorSearch(query, 60);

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

QStringList NotesDB::ftsTerms(const QStringList& terms)
{
    QSet<QString> out;
    for (const QString& term : terms) {
        const QStringList tokens = tokenise(term);
        if (tokens.isEmpty())
            continue;
        if (tokens.size() == 1) {
            if (wordLength(tokens[0]) >= 3)
                out.insert(prefixTerm(tokens[0]));
            continue;
        }
        out.insert(QLatin1Char('"') + tokens.join(QLatin1Char(' ')) + QLatin1Char('"'));
        const QString joined = tokens.join(QString());
        if (wordLength(joined) >= 3)
            out.insert(prefixTerm(joined));
    }
    QStringList sorted(out.begin(), out.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<QPair<QString, double>> NotesDB::candidates(const QString& query, const QStringList& terms,
                                                   const QStringList& folders, int limit)
{
    QList<QPair<QString, double>> pool;
    QHash<QString, qsizetype> slot;
    auto offer = [&](const QString& id, double s) {
        const auto it = slot.constFind(id);
        if (it == slot.cend()) {
            if (s > 0) {
                slot.insert(id, pool.size());
                pool.append({id, s});
            }
        } else if (s > pool[*it].second) {
            pool[*it].second = s;
        }
    };

    const QList<Hit> hits = hybridSearch(query, 200);
    if (!hits.isEmpty()) {
        const double top = hits.first().score;
        for (const Hit& h : hits)
            offer(h.id, 0.15 + 0.7 * h.score / top);
    }

    const QStringList m = ftsTerms(terms);
    if (!m.isEmpty() && sql) {
        const QStringList ids = idsOf(*sql,
                                      QStringLiteral("SELECT note_id FROM notes_fts WHERE notes_fts MATCH ? "
                                                     "ORDER BY bm25(notes_fts, 0, 6, 1, 4) LIMIT 100"),
                                      {m.join(QStringLiteral(" OR "))});
        for (int i = 0; i < ids.size(); ++i)
            offer(ids[i], 0.9 - 0.3 * i / 100.0);
        for (QString expr : m) {
            expr.remove(QLatin1Char('"')).remove(QLatin1Char('*'));
            const QString pattern = QLatin1Char('%') + expr + QLatin1Char('%');
            for (const QString& id :
                 idsOf(*sql, QStringLiteral("SELECT id FROM notes WHERE lower(title) LIKE ? LIMIT 40"), {pattern}))
                offer(id, 0.95);
        }
    }

    if (sql)
        for (const QString& folder : folders)
            for (const QString& id : idsOf(*sql,
                                           QStringLiteral("SELECT id FROM notes WHERE folder=? "
                                                          "ORDER BY modified DESC LIMIT 60"),
                                           {folder}))
                offer(id, 0.7);

    std::stable_sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (limit >= 0 && pool.size() > limit)
        pool.resize(limit);
    return pool;
}

} // namespace kestrin
