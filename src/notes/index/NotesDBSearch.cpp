// Searches of the index: full text (BM25 over prefix phrases), meaning (a
// linear scan of the chunk cache), their reciprocal-rank fusion, and the
// candidate pool of the retrieval pipeline. Local, synchronous, read-only.
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "text/Graphemes.h"

#include <QSet>

#include <algorithm>
#include <mutex>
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

float dot(const QVector<float>& a, const QVector<float>& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    float sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// dot() of the query's first n floats with eight vectors at once, each summed
// in order exactly as dot() sums it, so the results are the same to the bit.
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

// dot(query, vector) of each chunk, in order.
std::vector<float> scores(const QVector<float>& query, const std::vector<const NotesDB::Chunk*>& chunks)
{
    std::vector<float> out(chunks.size());
    const qsizetype n = query.size();
    std::size_t i = 0;
    for (; i + 8 <= chunks.size(); i += 8) {
        const float* v[8];
        bool full = true;
        for (int k = 0; k < 8; ++k) {
            v[k] = chunks[i + k]->vec.constData();
            full = full && chunks[i + k]->vec.size() >= n;
        }
        if (full) {
            dot8(query.constData(), n, v, &out[i]);
        } else {
            for (int k = 0; k < 8; ++k)
                out[i + k] = dot(query, chunks[i + k]->vec);
        }
    }
    for (; i < chunks.size(); ++i)
        out[i] = dot(query, chunks[i]->vec);
    return out;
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

QList<NotesDB::VectorHit> NotesDB::vectorSearch(const QString& text, int k)
{
    const auto query = Embedder::vector(text);
    if (!query)
        return {};
    const QList<Chunk> chunks = allChunks();

    std::vector<const Chunk*> same;
    same.reserve(chunks.size());
    for (const Chunk& c : chunks)
        if (c.lang == query->language)
            same.push_back(&c);
    const std::vector<float> score = scores(query->vector, same);

    QList<VectorHit> best;
    QHash<QString, qsizetype> slot;
    qsizetype last = -1; // the slot of the previous chunk's note: a note's chunks are usually adjacent
    for (std::size_t i = 0; i < same.size(); ++i) {
        const Chunk& c = *same[i];
        qsizetype at = -1;
        if (last >= 0 && best[last].id == c.note) {
            at = last;
        } else {
            const auto it = slot.constFind(c.note);
            if (it != slot.cend())
                at = *it;
        }
        if (at < 0) {
            if (score[i] > -1.0f) {
                at = best.size();
                slot.insert(c.note, at);
                best.append({c.note, c.text, score[i]});
            }
        } else if (score[i] > best[at].score) {
            best[at].text = c.text;
            best[at].score = score[i];
        }
        last = at;
    }
    std::stable_sort(best.begin(), best.end(), [](const VectorHit& a, const VectorHit& b) { return a.score > b.score; });
    if (k >= 0 && best.size() > k)
        best.resize(k);
    return best;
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
