// Searches of the index: full text (BM25 over prefix phrases), meaning (a
// linear scan of every chunk's 8-bit codes for the notes that may win, then
// those notes' chunks scored on their stored vectors, so the results are
// those of a scan of every stored vector), their reciprocal-rank fusion, and
// the candidate pool of the retrieval pipeline. Local, synchronous, read-only.
#include "text/Graphemes.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/MadeUpWords.h"
#include "notes/index/NotesDB.h"
#include "notes/index/RecencyBoost.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrin {

namespace {

const QStringList kStopWords = {
    "the",  "and",   "for",   "are",   "was",  "with", "that", "this",  "from", "have",
    "what", "where", "when",  "which", "who",  "how",  "can",  "could", "get",  "got",
    "does", "did",   "about", "you",   "your", "not",  "all",  "any",   "into", "out",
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

// Whether the full-text table reads its text from the notes, under their
// row numbers: from version 2 of the index on (NotesDB.cpp); one too
// damaged to be brought up to date keeps its own rows.
bool textFromNotes(SQLite& sql)
{
    try {
        const QList<SQLRow> rows = sql.query(QStringLiteral("PRAGMA user_version"));
        return !rows.isEmpty() && sql::toInt(rows.front().value(0)) >= 2;
    } catch (const DBError&) {
        return false;
    }
}

// A damaged page reads as no rows: the connection counts it as damage, which
// the search's caller names (failIfDamaged). Any other failed read throws its
// DBError: "no hits" would tell the person their notes hold nothing. A MATCH
// is only ever quoted words, never malformed.
QStringList idsOf(SQLite& sql, const QString& statement, const QList<SQLValue>& args)
{
    QStringList ids;
    try {
        for (const SQLRow& row : sql.query(statement, args))
            ids.append(sql::toText(row.value(0)));
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            throw;
        return {};
    }
    return ids;
}

// The dot product of the query's first n floats with 8-bit codes, summed in
// four lanes. Only an estimate: its rounding is covered by the bound.
float codeDot(const float* q, const std::int8_t* c, qsizetype n)
{
    qsizetype i = 0;
    float sum = 0;
#if defined(__SSE2__)
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        // Sign-extended to 16 and then 32 bits by shifting each into the high half.
        const __m128i lo16 = _mm_srai_epi16(_mm_unpacklo_epi8(zero, bytes), 8);
        const __m128i hi16 = _mm_srai_epi16(_mm_unpackhi_epi8(zero, bytes), 8);
        const __m128 f0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, lo16), 16));
        const __m128 f1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, lo16), 16));
        const __m128 f2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, hi16), 16));
        const __m128 f3 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, hi16), 16));
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(f0, _mm_loadu_ps(q + i)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(f1, _mm_loadu_ps(q + i + 4)));
        acc2 = _mm_add_ps(acc2, _mm_mul_ps(f2, _mm_loadu_ps(q + i + 8)));
        acc3 = _mm_add_ps(acc3, _mm_mul_ps(f3, _mm_loadu_ps(q + i + 12)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(acc0, acc1), _mm_add_ps(acc2, acc3)));
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i)
        sum += q[i] * float(c[i]);
    return sum;
}

#if defined(__x86_64__)
// The same with eight lanes a step, on processors that have them (nearly
// all): the scan's arithmetic takes half the time. Rounds differently, which
// the bound covers as it covers the four lanes'.
// Eight codes as floats.
#define KESTRIN_CODES8(at)                                                                                             \
    _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + (at)))))
__attribute__((target("avx2,fma"))) float codeDotAvx2(const float* q, const std::int8_t* c, qsizetype n)
{
    qsizetype i = 0;
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(),
           acc3 = _mm256_setzero_ps();
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_fmadd_ps(KESTRIN_CODES8(i), _mm256_loadu_ps(q + i), acc0);
        acc1 = _mm256_fmadd_ps(KESTRIN_CODES8(i + 8), _mm256_loadu_ps(q + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(KESTRIN_CODES8(i + 16), _mm256_loadu_ps(q + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(KESTRIN_CODES8(i + 24), _mm256_loadu_ps(q + i + 24), acc3);
    }
    for (; i + 8 <= n; i += 8)
        acc0 = _mm256_fmadd_ps(KESTRIN_CODES8(i), _mm256_loadu_ps(q + i), acc0);
    const __m256 all = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(_mm256_castps256_ps128(all), _mm256_extractf128_ps(all, 1)));
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < n; ++i)
        sum += q[i] * float(c[i]);
    return sum;
}
#undef KESTRIN_CODES8
#endif

using CodeDot = float (*)(const float*, const std::int8_t*, qsizetype);

// The widest codeDot this processor runs, chosen once.
CodeDot bestCodeDot()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return codeDotAvx2;
#endif
    return codeDot;
}

// The query in 16-bit steps, for the one-pass scan: a chunk's codes times
// these sum exactly in 32-bit integers, half the work of the floats' sum a
// step. What the steps miss of the query is added to each chunk's bound.
struct StepQuery {
    std::vector<std::int16_t> steps; // the query's floats over `step`, rounded
    float step = 0;
    float miss = 0; // |query - steps * step|, rounded up
    // Longer sums could overflow a lane of 32 bits.
    static constexpr qsizetype kLongest = 4096;
};

// Nothing where the steps don't pay (no eight-lane integers) or don't hold
// (a query that isn't finite, or all zeros).
std::optional<StepQuery> stepQueryOf(const QVector<float>& vector)
{
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2"))
        return std::nullopt;
    float largest = 0;
    for (const float x : vector) {
        if (!std::isfinite(x))
            return std::nullopt;
        largest = std::max(largest, std::fabs(x));
    }
    if (!(largest > 0))
        return std::nullopt;
    StepQuery out;
    // 16383 steps at most, so that two products of a step and a code (at
    // most 128 in size) and 129 such pairs a lane stay within 32 bits.
    out.step = largest / 16383.0f;
    if (!(out.step > 0) || !std::isfinite(out.step))
        return std::nullopt;
    double missed = 0;
    out.steps.reserve(std::size_t(vector.size()));
    for (const float x : vector) {
        const long steps = std::clamp(std::lround(double(x) / double(out.step)), -16383L, 16383L);
        out.steps.push_back(std::int16_t(steps));
        const double off = double(x) - double(steps) * double(out.step);
        missed += off * off;
    }
    out.miss = std::nextafter(float(std::sqrt(missed) * (1 + 1e-6)), std::numeric_limits<float>::infinity());
    return out;
#else
    Q_UNUSED(vector);
    return std::nullopt;
#endif
}

#if defined(__x86_64__)
// The exact sum of the steps times the codes, sixteen a step on eight
// 32-bit lanes; n at most StepQuery::kLongest.
// Sixteen codes times sixteen steps, summed in pairs.
#define KESTRIN_STEPS16(at)                                                                                            \
    _mm256_madd_epi16(_mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + (at)))),               \
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + (at))))
__attribute__((target("avx2"))) std::int64_t stepDotAvx2(const std::int16_t* q, const std::int8_t* c, qsizetype n)
{
    qsizetype i = 0;
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_add_epi32(acc0, KESTRIN_STEPS16(i));
        acc1 = _mm256_add_epi32(acc1, KESTRIN_STEPS16(i + 16));
    }
    for (; i + 16 <= n; i += 16)
        acc0 = _mm256_add_epi32(acc0, KESTRIN_STEPS16(i));
    alignas(32) std::int32_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), acc1);
    std::int64_t sum = 0;
    for (const std::int32_t lane : lanes)
        sum += lane;
    for (; i < n; ++i)
        sum += std::int64_t(q[i]) * std::int64_t(c[i]);
    return sum;
}
#undef KESTRIN_STEPS16
#endif

// The score the search reports: the in-order 32-bit sum over the shorter of
// the two vectors.
float exactDot(const float* q, qsizetype n, const std::vector<float>& v)
{
    const qsizetype m = std::min<qsizetype>(n, qsizetype(v.size()));
    float sum = 0;
    for (qsizetype d = 0; d < m; ++d)
        sum += q[d] * v[std::size_t(d)];
    return sum;
}

// The query as the estimates need it: its floats and its Euclidean length.
struct Query {
    const float* q;
    qsizetype n;
    float norm;
};

// The query of a search by meaning, its length rounded up.
Query queryOf(const QVector<float>& vector)
{
    double squares = 0;
    for (float x : vector)
        squares += double(x) * double(x);
    return {vector.constData(), vector.size(),
            std::nextafter(float(std::sqrt(squares)), std::numeric_limits<float>::infinity())};
}

// For each note slot, the highest and the lowest its full-precision score
// can be, from the estimates of its chunks: each chunk's score lies within
// `bound` of its estimate, so a note's lies between the largest lower and
// the largest upper end over its chunks.
struct Bounds {
    std::vector<float> upper, lower;

    void reserve(std::size_t notes)
    {
        upper.reserve(notes);
        lower.reserve(notes);
    }
    void offer(int note, float estimate, float bound)
    {
        if (upper.size() <= std::size_t(note)) {
            upper.resize(std::size_t(note) + 1, -std::numeric_limits<float>::infinity());
            lower.resize(std::size_t(note) + 1, -std::numeric_limits<float>::infinity());
        }
        upper[note] = std::max(upper[note], estimate + bound);
        lower[note] = std::max(lower[note], estimate - bound);
    }
    void merge(const Bounds& other)
    {
        if (upper.size() < other.upper.size()) {
            upper.resize(other.upper.size(), -std::numeric_limits<float>::infinity());
            lower.resize(other.lower.size(), -std::numeric_limits<float>::infinity());
        }
        for (std::size_t i = 0; i < other.upper.size(); ++i) {
            upper[i] = std::max(upper[i], other.upper[i]);
            lower[i] = std::max(lower[i], other.lower[i]);
        }
    }
};

// Estimates one chunk against the query from its codes and offers it to
// `bounds`. The distance from the stored vector (|q|·residual, by
// Cauchy-Schwarz) and the rounding of both sums, each within about 4 ulp a
// term of the summed magnitudes, make the bound.
// The estimate of one chunk and how far its full score may be from it.
struct Estimate {
    float value;
    float bound;
};
inline Estimate estimate(const Query& query, const std::int8_t* codes, int length, float scale, float residual)
{
    const qsizetype m = std::min<qsizetype>(query.n, length);
    static const CodeDot dot = bestCodeDot();
    const float value = scale * dot(query.q, codes, m);
    const float reach = 127.0f * scale * std::sqrt(float(length)) + residual;
    const float rounding = query.norm * reach * float(m + 8) * 2.4e-7f;
    return {value, query.norm * residual + rounding};
}

// estimate() from the query's steps: the sum is exact, then three products
// each rounded once (well within the rounding the bound allows for), and
// the codes times what the steps miss, at most |codes| * miss (|codes| at
// most 128 * sqrt(m), a code being a signed byte), is added to the bound.
inline Estimate estimateInSteps(const StepQuery& steps, const Query& query, const std::int8_t* codes, int length,
                                float scale, float residual)
{
    const qsizetype m = std::min<qsizetype>(query.n, length);
#if defined(__x86_64__)
    if (m <= StepQuery::kLongest) {
        const float value = scale * (float(stepDotAvx2(steps.steps.data(), codes, m)) * steps.step);
        const float reach = 127.0f * scale * std::sqrt(float(length)) + residual;
        const float rounding = query.norm * reach * float(m + 8) * 2.4e-7f;
        const float missed = scale * 128.0f * std::sqrt(float(m)) * steps.miss * 1.001f;
        return {value, query.norm * residual + rounding + missed};
    }
#endif
    return estimate(query, codes, length, scale, residual);
}

inline void estimateChunk(const Query& query, int note, const std::int8_t* codes, int length, float scale,
                          float residual, Bounds& bounds)
{
    const Estimate e = estimate(query, codes, length, scale, residual);
    bounds.offer(note, e.value, e.bound);
}

// The notes still in the running during one pass over the codes, for a
// program that searches once: with no bounds kept for every note, a note is
// met as runs of adjacent chunks (usually one), each offered as it ends. The
// k highest lowest scores met so far, one a note, give a cut that only
// rises; a run whose highest possible score is below it can't rank. The cut
// may stay below the one the bounds of every note would give (a note's run
// that left the k may come back), never above: the contenders are those
// notes, or a few more, and the full scores decide.
class Contest {
public:
    struct Run {
        float upper = -std::numeric_limits<float>::infinity();
        float lower = -std::numeric_limits<float>::infinity();
        std::uint64_t note = 0;    // the note's key
        std::int64_t firstRow = 0; // of the run
    };
    // Runs that can't score `atLeast` are never kept (they still raise the cut).
    Contest(int k, float atLeast) : k_(k), atLeast_(atLeast) { best_.reserve(std::size_t(std::max(k, 0))); }

    // A run that ended; whether it is kept (it may yet rank).
    bool offer(const Run& run)
    {
        if (!(run.upper > -1.0f))
            return false;
        if (k_ > 0 && run.lower > -1.0f)
            rank(run);
        const bool kept = run.upper >= cut() && run.upper >= atLeast_;
        if (kept) {
            kept_.push_back(run);
            // Runs the cut has passed since are dropped now and then.
            if (kept_.size() >= 2 * keptAfterDrop_ + 64) {
                const float c = cut();
                kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [c](const Run& r) { return r.upper < c; }),
                            kept_.end());
                keptAfterDrop_ = kept_.size();
            }
        }
        return kept;
    }
    // Takes in what another contest over other chunks met: its notes'
    // lowest scores and the runs it kept. Any run of either that may rank
    // among the chunks of both is then kept here: the other's cut was at
    // most this one's.
    void merge(const Contest& other)
    {
        if (k_ > 0)
            for (const Run& r : other.best_)
                rank(r);
        kept_.insert(kept_.end(), other.kept_.begin(), other.kept_.end());
    }
    // Each run that may rank, highest possible score first.
    std::vector<Run> contenders() const
    {
        const float c = cut();
        std::vector<Run> runs;
        for (const Run& r : kept_)
            if (r.upper >= c)
                runs.push_back(r);
        std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.upper > b.upper; });
        return runs;
    }

    // The least upper end a run may have and still rank.
    float cut() const
    {
        return k_ < 0 || best_.size() < std::size_t(k_) ? -std::numeric_limits<float>::infinity() : best_.front().lower;
    }

private:
    static bool higher(const Run& a, const Run& b) { return a.lower > b.lower; }
    // Keeps the k highest lowest scores, one a note: a run of a note already
    // among them raises that note's.
    void rank(const Run& run)
    {
        // Not above the lowest of a full k: it neither joins them nor
        // raises its note's (already at least the lowest).
        if (best_.size() == std::size_t(k_) && !(run.lower > best_.front().lower))
            return;
        for (Run& r : best_) {
            if (r.note == run.note) {
                if (run.lower > r.lower) {
                    r.lower = run.lower;
                    std::make_heap(best_.begin(), best_.end(), higher);
                }
                return;
            }
        }
        if (best_.size() < std::size_t(k_)) {
            best_.push_back(run);
            std::push_heap(best_.begin(), best_.end(), higher);
        } else if (run.lower > best_.front().lower) {
            std::pop_heap(best_.begin(), best_.end(), higher);
            best_.back() = run;
            std::push_heap(best_.begin(), best_.end(), higher);
        }
    }

    int k_;
    float atLeast_;
    std::vector<Run> best_; // a heap, the lowest `lower` on top
    std::vector<Run> kept_;
    std::size_t keptAfterDrop_ = 0;
};

// The chunks of a scan met piece by piece, offered to a contest as runs of
// a note's adjacent chunks.
class RunWalker {
public:
    RunWalker(const Query& query, const std::optional<StepQuery>& steps, Contest& contest)
        : query_(query), steps_(steps), contest_(contest)
    {
    }
    void piece(const CodeBlocks::Piece& piece)
    {
        for (std::int64_t i = 0; i < piece.count; ++i) {
            if (piece.chunks[i] == 0)
                continue;
            const std::uint64_t note = piece.notes[i];
            if (!started_ || note != run_.note) {
                if (started_)
                    contest_.offer(run_);
                started_ = true;
                run_ = Contest::Run{};
                run_.note = note;
                run_.firstRow = piece.chunks[i];
            }
            // Codes that don't hold together are left out: that chunk is not found.
            if (const std::optional<VectorBlock::Chunk> chunk = VectorBlock::read(piece.codesOf(i))) {
                const Estimate e =
                    steps_ ? estimateInSteps(*steps_, query_, chunk->codes, int(chunk->length), chunk->scale,
                                             chunk->residual)
                           : estimate(query_, chunk->codes, int(chunk->length), chunk->scale, chunk->residual);
                run_.upper = std::max(run_.upper, e.value + e.bound);
                run_.lower = std::max(run_.lower, e.value - e.bound);
            }
        }
    }
    // Offers the run met last.
    void finish()
    {
        if (started_)
            contest_.offer(run_);
        started_ = false;
    }

private:
    const Query& query_;
    const std::optional<StepQuery>& steps_;
    Contest& contest_;
    Contest::Run run_;
    bool started_ = false;
};

// The count of changes to the chunks as this connection's transaction sees
// it; nothing when it can't be read or was never started (no insert here:
// the connection only reads).
std::optional<std::int64_t> chunksCountSeen(SQLite& sql)
{
    const QList<SQLRow> rows =
        sql.query(QStringLiteral("SELECT CAST(v AS INTEGER) FROM meta WHERE k='chunks_version'"));
    if (rows.isEmpty())
        return std::nullopt;
    return sql::toInt(rows.front().value(0));
}

std::function<void()>& beforeScanParts()
{
    static std::function<void()> hook;
    return hook;
}

// Blocks of codes a part of a split scan reads at least (about 25 megabytes
// of codes of 512 dimensions): a library of 10,000 notes (60 blocks) is
// searched as fast in one part as in two or four, the connections' opening
// taking what the parts save; at 100,000 notes four parts take 40 % of the
// time of one (bench_scan_parts).
constexpr std::int64_t kBlocksPerPart = 48;

// One part of a split scan, on a connection of its own that reads the state
// the search's own connection reads: the count of changes to the chunks,
// which every change to the blocks moves in the same transaction, must be
// the one the search saw. False, with the contest left as it was, when the
// part could not be read so (the search's connection reads it then).
bool scanPart(const QString& path, const QByteArray& language, std::int64_t count, int part, int parts,
              const Query& query, const std::optional<StepQuery>& steps, Contest& contest)
{
    try {
        SQLite sql(path, SQLite::Access::readOnly);
        // A page is read about once (see SmallPageCache).
        sql.execUTF8(("PRAGMA cache_size=" + std::to_string(64)).c_str());
        const ReadTransaction snapshot(sql, QLatin1StringView("vector_scan_part"));
        if (chunksCountSeen(sql) != count)
            return false;
        RunWalker walker(query, steps, contest);
        CodeBlocks::scanPieces(
            sql, language, [&walker](const CodeBlocks::Piece& piece) { walker.piece(piece); }, part, parts);
        walker.finish();
        return true;
    } catch (const DBError&) {
        return false;
    }
}

// Estimates the chunks [from, to) of one language against the query from
// their codes (chunk i's at start(i) - start(from)).
void estimateRange(const Query& query, const VectorBlock& block, const std::int8_t* codes, int language,
                   std::size_t from, std::size_t to, Bounds& bounds)
{
    const std::uint64_t origin = block.start(from);
    for (std::size_t i = from; i < to; ++i)
        if (block.language(i) == language)
            estimateChunk(query, block.note(i), codes + (block.start(i) - origin), block.length(i), block.scale(i),
                          block.residual(i), bounds);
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

// Estimates the block's chunks of one language against the query; false
// when their codes could not be read. A large block is split into ranges
// estimated on up to `cores` threads; the bounds are maxima, so any split
// gives the same.
bool estimateBlock(const Query& query, const VectorBlock& block, int language, std::size_t cores, Bounds& bounds)
{
    // Below this many codes a thread costs more than it saves.
    constexpr std::size_t kCodesPerThread = std::size_t(4) << 20;
    const std::size_t rows = block.size();
    const std::size_t codes = block.columns().codeCount;
    const std::size_t threads = std::min<std::size_t>({cores, codes / kCodesPerThread, rows});
    const auto range = [&](std::size_t from, std::size_t to, Bounds& into) {
        if (from < to)
            estimateRange(query, block, block.codes(from), language, from, to, into);
        return true;
    };
    if (threads <= 1)
        return range(0, rows, bounds);
    std::vector<Bounds> parts(threads);
    std::vector<char> read(threads, 0);
    const auto part = [&](std::size_t t) { read[t] = range(rows * t / threads, rows * (t + 1) / threads, parts[t]); };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(part, t);
        part(0);
    }
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return false;
    for (const Bounds& p : parts)
        bounds.merge(p);
    return true;
}

// The k-th largest of the values above -1, or -1 when fewer are (or k is
// not positive). Kept in a heap of the k largest so far: no copy of every
// value, and one pass over them.
float kthAboveMinusOne(const std::vector<float>& values, int k)
{
    if (k <= 0)
        return -1.0f;
    std::vector<float> best; // a heap, smallest on top
    best.reserve(std::min(values.size(), std::size_t(k)));
    for (const float v : values) {
        if (!(v > -1.0f))
            continue;
        if (best.size() < std::size_t(k)) {
            best.push_back(v);
            std::push_heap(best.begin(), best.end(), std::greater<float>());
        } else if (v > best.front()) {
            std::pop_heap(best.begin(), best.end(), std::greater<float>());
            best.back() = v;
            std::push_heap(best.begin(), best.end(), std::greater<float>());
        }
    }
    return best.size() < std::size_t(k) ? -1.0f : best.front();
}

// The note slots that may be among the best k once scored in full: a note
// counts when one of its chunks scores above -1, and no note whose highest
// possible score is below the k-th largest lowest one can be among the best
// k. Everything else is scored in full.
std::vector<int> contenders(const Bounds& bounds, int k)
{
    if (k == 0)
        return {};
    float cut = -std::numeric_limits<float>::infinity();
    if (k > 0) {
        const float kth = kthAboveMinusOne(bounds.lower, k);
        if (kth > -1.0f)
            cut = kth;
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < bounds.upper.size(); ++i)
        if (bounds.upper[i] > -1.0f && bounds.upper[i] >= cut)
            out.push_back(int(i));
    return out;
}

// contenders(), highest possible score first, each with that score.
struct RankedSlots {
    std::vector<int> slots;
    std::vector<float> upper;
};
RankedSlots contendersByUpper(const Bounds& bounds, int k)
{
    RankedSlots out;
    out.slots = contenders(bounds, k);
    std::stable_sort(out.slots.begin(), out.slots.end(),
                     [&](int a, int b) { return bounds.upper[std::size_t(a)] > bounds.upper[std::size_t(b)]; });
    for (const int slot : out.slots)
        out.upper.push_back(bounds.upper[std::size_t(slot)]);
    return out;
}

// For the life of a search by meaning, the connection keeps only a few pages
// in memory. The search reads every page of the codes once, then the pages
// of its candidates' chunks here and there: with SQLite's usual cache, each
// page read lands in another of some megabytes of buffers, memory the
// program touches for the first time (which the system must map, page by
// page) or long gone from the processor's caches, and that costs several
// times what reading the page does. A few buffers, reused page after page,
// stay mapped and warm; enough of them that the pages read again and again
// stay too (the map of the file's pages, which finds a chunk's codes in the
// middle of a block, and the tables' upper pages). The blocks' pages pass
// through the same few buffers on their way to the scan's own (SQLite
// copies a blob's pages through its cache). The size in use before is put
// back afterwards.
class SmallPageCache {
public:
    explicit SmallPageCache(SQLite& sql) : sql_(sql)
    {
        try {
            const QList<SQLRow> rows = sql_.query(QStringLiteral("PRAGMA cache_size"));
            if (rows.isEmpty() || rows.front().isEmpty())
                return;
            before_ = sql::toInt(rows.front().value(0));
            sql_.exec(QStringLiteral("PRAGMA cache_size=%1").arg(kPages));
        } catch (const DBError&) {
            before_.reset(); // the scan reads as it would have
        }
    }
    ~SmallPageCache()
    {
        if (!before_)
            return;
        try {
            sql_.exec(QStringLiteral("PRAGMA cache_size=%1").arg(*before_));
        } catch (const DBError&) {
            // The next read fills a smaller cache: slower, never wrong.
        }
    }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

    // A megabyte in pages of 16 KiB.
    static constexpr int kPages = 64;

private:
    SQLite& sql_;
    std::optional<std::int64_t> before_;
};

// Every chunk of `language` estimated from its codes into `bounds`, through
// the index's scan (`scan` is NotesDB::scanVectors); the block that names
// the notes, or null when the vectors could not be read to the end.
template <typename Scan>
std::shared_ptr<const VectorBlock> estimateAll(Scan&& scan, const QVector<float>& vector, const QString& language,
                                               std::size_t cores, Bounds& bounds)
{
    const Query query = queryOf(vector);
    const QByteArray wanted = language.toUtf8();
    bool read = true;
    int slot = -1; // of the language, once a chunk has it
    std::shared_ptr<const VectorBlock> names = scan(
        [&](const VectorBlock& block) {
            bounds.reserve(block.expectedNotes());
            const int kept = block.languageSlot(language);
            if (kept >= 0)
                read = estimateBlock(query, block, kept, cores, bounds) && read;
        },
        [&](const VectorBlock& block, const VectorBlock::Chunk& chunk) {
            if (slot < 0) {
                bounds.reserve(block.expectedNotes());
                if (block.columns().languages.at(std::size_t(chunk.language)) != wanted)
                    return;
                slot = chunk.language;
            } else if (chunk.language != slot) {
                return;
            }
            estimateChunk(query, chunk.note, chunk.codes, int(chunk.length), chunk.scale, chunk.residual, bounds);
        });
    return read ? names : nullptr;
}

} // namespace

QStringList NotesDB::ftsSearch(const QString& query, int limit, QList<double>* scores)
{
    lock.assertHeld();
    if (scores)
        scores->clear();
    QStringList terms;
    for (const QString& token : tokenise(query)) {
        if (wordLength(token) < 3 || kStopWords.contains(token))
            continue;
        terms.append(prefixTerm(stem(token)));
    }
    if (terms.isEmpty() || !sql)
        return {};
    const QList<SQLValue> args{terms.join(QStringLiteral(" OR ")), std::int64_t(limit)};
    // Ranked by row number alone, then the ids of the best only: asking the
    // ranking for the id would read every matching note's row from the
    // notes (the text table keeps none of its own), the best or not. An
    // index older than that keeps its own rows and is asked directly.
    if (!textFromNotes(*sql))
        return idsOf(*sql,
                     QStringLiteral("SELECT note_id FROM notes_fts WHERE notes_fts MATCH ? "
                                    "ORDER BY bm25(notes_fts, 0, 5, 1, 3, 0.6) LIMIT ?"),
                     args);
    QList<std::int64_t> ranked;
    QList<double> bm25;
    // As idsOf: damage reads as no rows, any other failure throws.
    try {
        for (const SQLRow& row :
             sql->query(QStringLiteral("SELECT rowid, bm25(notes_fts, 0, 5, 1, 3, 0.6) AS score FROM notes_fts "
                                       "WHERE notes_fts MATCH ? ORDER BY score LIMIT ?"),
                        args)) {
            ranked.append(sql::toInt(row.value(0)));
            bm25.append(sql::toDouble(row.value(1)));
        }
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            throw;
        return {};
    }
    if (ranked.isEmpty())
        return {};
    // Each by its key: a list of keys in one statement would have SQLite
    // build a table of them, in memory of its own.
    QStringList ids;
    ids.reserve(ranked.size());
    try {
        SQLite::Statement idOf(*sql, QStringLiteral("SELECT id FROM notes WHERE rowid=?"));
        for (const std::int64_t r : ranked) {
            // A row the notes no longer hold reads as no id, as the text table gives it.
            QString id;
            idOf.forEachRow({r}, [&](const SQLRowView& row) { id = QString::fromUtf8(row.bytes(0)); });
            ids.append(id);
        }
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            throw;
        return {};
    }
    if (scores)
        *scores = std::move(bm25);
    return ids;
}

void NotesDB::setScanThreads(int threads)
{
    lock.assertHeld();
    scanThreads = std::max(0, threads);
}

void NotesDB::setBeforeScanParts(std::function<void()> hook) { beforeScanParts() = std::move(hook); }

void NotesDB::setKeepsVectors(bool keep)
{
    lock.assertHeld();
    keepVectors = keep;
    if (keep)
        return;
    vectors.reset();
    // A program that searches once reads each page about once: pages kept
    // for later are memory it touches for nothing (see SmallPageCache).
    try {
        sql->execUTF8(("PRAGMA cache_size=" + std::to_string(SmallPageCache::kPages)).c_str());
    } catch (const DBError&) {
        // Then it keeps SQLite's usual cache: slower, never wrong.
    }
}

std::shared_ptr<const VectorBlock>
NotesDB::scanVectors(const std::function<void(const VectorBlock&)>& scan,
                     const std::function<void(const VectorBlock&, const VectorBlock::Chunk&)>& each)
{
    // The kept codes serve only when made at the table's count as it
    // stands: another program may have changed the chunks.
    const std::optional<std::int64_t> counted = chunkChangeCount();
    if (vectors && counted && vectorsCount == counted) {
        scan(*vectors);
        return vectors;
    }
    vectors.reset();
    vectorsCount.reset();

    // Only the codes and what tells them apart are read, a block of them
    // at a time: a hit's text and the codes' detail are read afterwards, by
    // row. The caller's transaction holds the count and the blocks to one
    // state.
    auto block = std::make_unique<VectorBlock>();
    try {
        // Room for every note at once (the count reads a small index).
        const QList<SQLRow> notes = sql->query(QStringLiteral("SELECT count(*) FROM notes"));
        if (!notes.isEmpty())
            block->reserve(std::size_t(std::clamp<std::int64_t>(sql::toInt(notes.front().value(0)), 0, 1 << 24)), 0, 0);
    } catch (const DBError&) {
        // Then the arrays grow as the rows come.
    }
    try {
        // Codes that don't hold together are left out: that chunk is not found.
        if (keepVectors) {
            CodeBlocks::scan(*sql, {}, [&](const CodeBlocks::Slot& slot) {
                block->append(QByteArrayView(reinterpret_cast<const char*>(&slot.note), 8), slot.lang, slot.chunk,
                              slot.codes);
            });
        } else {
            // A program that searches once uses each chunk's codes where
            // the block read holds them, at once: copied, they would cross
            // memory once more, to pages met for the first time.
            CodeBlocks::scan(*sql, {}, [&](const CodeBlocks::Slot& slot) {
                if (const std::optional<VectorBlock::Chunk> chunk =
                        block->number(QByteArrayView(reinterpret_cast<const char*>(&slot.note), 8), slot.lang,
                                      slot.codes, slot.chunk))
                    each(*block, *chunk);
            });
        }
    } catch (const DBError&) {
        // A failed read counts as no chunks at all.
        return nullptr;
    }
    if (keepVectors)
        scan(*block);
    std::shared_ptr<const VectorBlock> whole(std::move(block));
    if (keepVectors) {
        vectors = whole;
        vectorsCount = counted;
    }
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

bool NotesDB::hasVectors()
{
    lock.assertHeld();
    if (!sql)
        return false;
    bool any = false;
    try {
        sql->forEachRow(QStringLiteral("SELECT 1 FROM chunks LIMIT 1"), {}, [&any](const SQLRowView&) { any = true; });
    } catch (const DBError&) {
        return false;
    }
    return any;
}

QList<NotesDB::VectorHit> NotesDB::vectorSearch(const QString& text, int k, float atLeast)
{
    lock.assertHeld();
    if (k == 0 || !sql)
        return {};
    // A library with no vectors (indexed without the sentence model) has
    // nothing to compare the question with: it isn't embedded, nothing is scanned.
    if (!hasVectors())
        return {};
    const auto query = Embedder::vector(text);
    if (!query)
        return {};
    // One read transaction: the count, the codes it picks and the rows
    // scored in full are of one state of the table, whatever another
    // program writes meanwhile.
    try {
        const ReadTransaction snapshot(*sql, QLatin1StringView("vector_search"));
        return vectorSearch(query->vector, query->language, k, atLeast);
    } catch (const DBError&) {
        return {};
    }
}

std::optional<NotesDB::Contenders> NotesDB::contendersInOnePass(const QVector<float>& vector, const QString& language,
                                                                int k, float atLeast)
{
    const Query query = queryOf(vector);
    const std::optional<StepQuery> steps = stepQueryOf(vector);
    const QByteArray wanted = language.toUtf8();
    Contest contest(k, atLeast);
    Contenders out;
    try {
        // A large library's blocks are read in parts on connections of their
        // own, one a thread, where cores are idle: reading the pages is most
        // of a scan's time. Each part keeps a contest of its own, merged into
        // the search's; the contenders are the same as one pass's.
        int parts = 1;
        std::optional<std::int64_t> count;
        if (!path_.isEmpty()) {
            const std::int64_t blocks = CodeBlocks::blockCount(*sql, wanted);
            // Two at least where the library is large enough: on a busy
            // machine the second thread still gets its share of a core.
            const std::int64_t idle = std::max<std::int64_t>(2, std::int64_t(idleCores()));
            const std::int64_t cores = scanThreads > 0 ? scanThreads : std::min(idle, blocks / kBlocksPerPart);
            parts = int(std::clamp<std::int64_t>(std::min(cores, blocks), 1, 64));
            if (parts > 1 && !(count = chunksCountSeen(*sql)))
                parts = 1;
        }
        if (parts > 1 && beforeScanParts())
            beforeScanParts()();
        std::vector<Contest> partContests(std::size_t(parts), Contest(k, atLeast));
        std::vector<char> partRead(std::size_t(parts), 0);
        {
            std::vector<std::jthread> workers;
            workers.reserve(std::size_t(parts));
            for (int p = 1; p < parts; ++p)
                workers.emplace_back([&, p] {
                    partRead[std::size_t(p)] =
                        scanPart(path_, wanted, *count, p, parts, query, steps, partContests[std::size_t(p)]);
                });
            // Only the language's blocks; each piece's slots walked here, not
            // a call a slot.
            RunWalker walker(query, steps, contest);
            CodeBlocks::scanPieces(
                *sql, wanted, [&walker](const CodeBlocks::Piece& piece) { walker.piece(piece); }, 0, parts);
            walker.finish();
        }
        // A part another connection could not read as this one sees the
        // index is read here.
        for (int p = 1; p < parts; ++p) {
            if (partRead[std::size_t(p)]) {
                contest.merge(partContests[std::size_t(p)]);
                continue;
            }
            RunWalker walker(query, steps, contest);
            CodeBlocks::scanPieces(
                *sql, wanted, [&walker](const CodeBlocks::Piece& piece) { walker.piece(piece); }, p, parts);
            walker.finish();
        }
    } catch (const DBError&) {
        // A failed read counts as no chunks at all.
        return std::nullopt;
    }
    for (const Contest::Run& r : contest.contenders()) {
        out.rows.push_back(r.firstRow);
        out.upper.push_back(r.upper);
    }
    return out;
}

QList<NotesDB::VectorHit> NotesDB::vectorSearch(const QVector<float>& vector, const QString& language, int k,
                                                float atLeast)
{
    const SmallPageCache fewPages(*sql);
    // Every chunk estimated from its codes, for the notes that may win; a
    // file that could not be read to the end counts for nothing.
    Contenders ids;
    if (keepVectors) {
        Bounds bounds;
        const std::size_t cores = scanThreads > 0 ? std::size_t(scanThreads) : idleCores();
        const std::shared_ptr<const VectorBlock> names =
            estimateAll([this](const auto& each, const auto& chunk) { return scanVectors(each, chunk); }, vector,
                        language, cores, bounds);
        if (!names)
            return {};
        RankedSlots ranked = contendersByUpper(bounds, k);
        // Highest first: those that can't reach the floor are the last.
        const auto low = std::find_if(ranked.upper.begin(), ranked.upper.end(), [&](float u) { return u < atLeast; });
        ranked.slots.resize(std::size_t(low - ranked.upper.begin()));
        ranked.upper.erase(low, ranked.upper.end());
        ids = Contenders{{}, noteRows(*names, ranked.slots), std::move(ranked.upper)};
    } else {
        std::optional<Contenders> once = k == 0 ? Contenders() : contendersInOnePass(vector, language, k, atLeast);
        if (!once)
            return {};
        ids = std::move(*once);
    }
    if (ids.ids.empty() && ids.rows.empty())
        return {};

    // Their chunks in full precision, scored in the table's order as a scan
    // of every chunk would score them (scoreInFull gives them in that order);
    // equal scores keep it.
    std::vector<FullScore> top = scoreInFull(ids, k, vector, language, true);
    std::stable_sort(top.begin(), top.end(), [](const FullScore& a, const FullScore& b) { return a.score > b.score; });
    if (k >= 0 && top.size() > std::size_t(k))
        top.resize(std::size_t(k));
    // Scored in full, a contender may still fall below the floor.
    top.erase(std::find_if(top.begin(), top.end(), [&](const FullScore& s) { return s.score < atLeast; }), top.end());
    if (top.empty())
        return {};

    QList<VectorHit> hits;
    hits.reserve(qsizetype(top.size()));
    for (const FullScore& s : top)
        hits.append({s.id, QString::fromUtf8(s.bestText), s.score});
    return hits;
}

QHash<QString, float> NotesDB::vectorScores(const QString& text, int k)
{
    lock.assertNotHeld();
    QHash<QString, float> out;
    std::lock_guard guard(lock);
    for (const VectorHit& h : vectorSearch(text, k))
        out.insert(h.id, h.score);
    return out;
}

QStringList NotesDB::noteIDs(const VectorBlock& names, const std::vector<int>& slots)
{
    QStringList ids;
    ids.reserve(qsizetype(slots.size()));
    // Read where the scan met each note first, in the caller's transaction,
    // so of the state the scan read.
    SQLite::Statement idOfRow(*sql, QStringLiteral("SELECT note_id FROM chunks WHERE id=?"));
    for (const int slot : slots) {
        QString id;
        idOfRow.forEachRow({names.noteRow(slot)}, [&](const SQLRowView& row) { id = QString::fromUtf8(row.bytes(0)); });
        ids.append(id);
    }
    return ids;
}

std::vector<std::int64_t> NotesDB::noteRows(const VectorBlock& names, const std::vector<int>& slots)
{
    std::vector<std::int64_t> rows;
    rows.reserve(slots.size());
    for (const int slot : slots)
        rows.push_back(names.noteRow(slot));
    return rows;
}

std::vector<NotesDB::FullScore> NotesDB::scoreInFull(const QStringList& ids, const QVector<float>& vector,
                                                     const QString& language)
{
    return scoreInFull(Contenders{ids, {}, {}}, -1, vector, language);
}

std::vector<NotesDB::FullScore> NotesDB::scoreInFull(const Contenders& contenders, int k, const QVector<float>& vector,
                                                     const QString& language, bool keepText)
{
    // Each note's chunks scored as vectorSearch scores them: the first
    // chunk (by row) above -1 counts, a later one replaces it only when
    // strictly higher. One note at a time through the index of chunks by
    // note, which holds each note's rows in order: no sorting of rows (a
    // list of notes in one statement, ordered by row, is sorted by SQLite in
    // memory of its own), each row read where SQLite holds it.
    SQLite::Statement chunksOf(*sql,
                               QStringLiteral("SELECT c.id, s.block, c.detail, s.slot, b.stride, c.text FROM chunks c "
                                              "JOIN code_slots s ON s.id = c.id JOIN code_blocks b ON b.id = "
                                              "s.block WHERE c.note_id=? AND c.lang=? ORDER BY c.id"));
    CodeBlocks::Reader codes(*sql);
    const Query query = queryOf(vector);
    const bool byRow = contenders.ids.isEmpty();
    std::optional<SQLite::Statement> idOfRow;
    if (byRow)
        idOfRow.emplace(*sql, QStringLiteral("SELECT note_id FROM chunks WHERE id=?"));
    const std::size_t count = byRow ? contenders.rows.size() : std::size_t(contenders.ids.size());
    const bool bounded = k > 0 && contenders.upper.size() == count;
    std::vector<FullScore> out;
    out.reserve(count);
    // The k highest full scores so far, the lowest on top.
    std::vector<float> best;
    QSet<QString> seen;
    seen.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (bounded && best.size() == std::size_t(k) && contenders.upper[i] < best.front())
            break;
        QString id;
        if (byRow)
            idOfRow->forEachRow({contenders.rows[i]},
                                [&](const SQLRowView& row) { id = QString::fromUtf8(row.bytes(0)); });
        else
            id = contenders.ids[qsizetype(i)];
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        std::optional<FullScore> scored;
        chunksOf.forEachRow({id, language}, [&](const SQLRowView& row) {
            const QByteArray stored = codes.codes(row.integer(1), int(row.integer(4)), row.integer(3));
            // A chunk whose score can't count (not above -1 for the first,
            // not above the note's best so far for a later one) by the bound
            // its codes give is not restored: the note scores the same.
            if (const std::optional<VectorBlock::Chunk> chunk = VectorBlock::read(stored)) {
                const Estimate e = estimate(query, chunk->codes, int(chunk->length), chunk->scale, chunk->residual);
                const float upper = e.value + e.bound;
                if (scored ? upper < scored->score : upper < -1.0f)
                    return;
            }
            const auto v = VectorBlock::restore(stored, row.bytes(2));
            if (!v)
                return;
            const float score = exactDot(vector.constData(), vector.size(), *v);
            if (!scored) {
                if (score > -1.0f)
                    scored = FullScore{id, row.integer(0), score, keepText ? row.bytes(5).toByteArray() : QByteArray()};
            } else if (score > scored->score) {
                scored->score = score;
                if (keepText)
                    scored->bestText = row.bytes(5).toByteArray();
            }
        });
        if (!scored)
            continue;
        if (bounded) {
            if (best.size() < std::size_t(k)) {
                best.push_back(scored->score);
                std::push_heap(best.begin(), best.end(), std::greater<float>());
            } else if (scored->score > best.front()) {
                std::pop_heap(best.begin(), best.end(), std::greater<float>());
                best.back() = scored->score;
                std::push_heap(best.begin(), best.end(), std::greater<float>());
            }
        }
        out.push_back(std::move(*scored));
    }
    std::sort(out.begin(), out.end(), [](const FullScore& a, const FullScore& b) { return a.firstRow < b.firstRow; });
    return out;
}

NotesDB::Nearest NotesDB::nearest(const QVector<float>& vector, const QString& language, int head, int k)
{
    const SmallPageCache fewPages(*sql);
    Nearest out;
    Bounds bounds;
    const std::size_t cores = scanThreads > 0 ? std::size_t(scanThreads) : idleCores();
    const std::shared_ptr<const VectorBlock> names =
        estimateAll([this](const auto& each, const auto& chunk) { return scanVectors(each, chunk); }, vector, language,
                    cores, bounds);
    if (!names)
        throw DBError(QStringLiteral("the vectors could not be read"));

    // A note above the k-th highest upper end is among the closest k
    // whatever the others score in full; one below the k-th highest lower
    // end is not.
    if (k < 0) {
        out.listedAbove = -1.0f;
    } else {
        out.listedAbove = k == 0 ? std::numeric_limits<float>::infinity() : kthAboveMinusOne(bounds.upper, k);
        out.unlistedBelow = kthAboveMinusOne(bounds.lower, k);
    }

    // The head as vectorSearch ranks it: by score, equal scores in the order
    // their notes' first counted chunks come in the table.
    RankedSlots ranked = contendersByUpper(bounds, head);
    std::vector<FullScore> scored =
        scoreInFull(Contenders{{}, noteRows(*names, ranked.slots), std::move(ranked.upper)}, head, vector, language);
    std::sort(scored.begin(), scored.end(),
              [](const FullScore& a, const FullScore& b) { return a.firstRow < b.firstRow; });
    std::stable_sort(scored.begin(), scored.end(),
                     [](const FullScore& a, const FullScore& b) { return a.score > b.score; });
    if (head >= 0 && scored.size() > std::size_t(head))
        scored.resize(std::size_t(head));
    for (const FullScore& s : scored)
        out.head.append({s.id, QString(), s.score});
    out.upper = std::move(bounds.upper);
    out.lower = std::move(bounds.lower);
    out.names = names;
    return out;
}

// Notes a list scores exactly alike (the same words, the same text) are
// equally relevant to it; the one changed last is the one a person means, so
// it goes first. Ties are rare: the dates are read for them alone, through
// one statement prepared at the first tie.
void NotesDB::newestFirstInTies(QStringList& ids, const QList<double>& scores)
{
    if (!sql || scores.size() != ids.size())
        return;
    std::optional<SQLite::Statement> read;
    bool readable = true;
    const auto modifiedOf = [&](const QString& id) {
        double when = 0;
        try {
            if (!read && readable)
                read.emplace(*sql, QStringLiteral("SELECT modified FROM notes WHERE id=?"));
            if (read)
                read->forEachRow({id}, [&](const SQLRowView& row) { when = row.real(0); });
        } catch (const DBError&) {
            // An unreadable date sorts as the oldest, as a missing one does.
            readable = read.has_value();
        }
        return when;
    };
    for (qsizetype start = 0; start < ids.size();) {
        qsizetype end = start + 1;
        while (end < ids.size() && scores[end] == scores[start])
            ++end;
        if (end - start > 1) {
            QList<QPair<double, QString>> run;
            for (qsizetype i = start; i < end; ++i)
                run.append({modifiedOf(ids[i]), ids[i]});
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (qsizetype i = start; i < end; ++i)
                ids[i] = run[i - start].second;
        }
        start = end;
    }
}

void NotesDB::newestFirstInTies(QList<VectorHit>& hits)
{
    QStringList ids;
    QList<double> scores;
    for (const VectorHit& h : hits) {
        ids.append(h.id);
        scores.append(double(h.score));
    }
    const QStringList before = ids;
    newestFirstInTies(ids, scores);
    if (ids == before)
        return;
    QHash<QString, VectorHit> byId;
    for (const VectorHit& h : hits)
        byId.insert(h.id, h);
    for (qsizetype i = 0; i < hits.size(); ++i)
        hits[i] = byId.value(ids[i]);
}

namespace {

// How much nearer to made-up words than to its nearest note a question
// sharing no word with the library must be to be taken for nonsense. Measured
// on the judged sets (tests/data/judged, the demo library's questions; the
// judged_search benchmark prints the outcome): every judged question lies at
// most 0.056 nearer to made-up words than to its nearest note (those sharing
// no word with the library at most 0.003), every search of the nonsense set
// at least 0.126.
constexpr float kMadeUpMargin = 0.09f;

// Whether a question none of whose words the library holds reads as nonsense:
// its vector lies nearer to made-up words than to the library's nearest
// note, by the margin. A question that means something is answered by the
// notes nearest in meaning, however few words they share with it.
bool readsAsNonsense(const QString& query, float nearestNote)
{
    const std::optional<Embedder::Embedding> asked = Embedder::vector(query);
    if (!asked)
        return false;
    const std::optional<float> madeUp = MadeUpWords::nearness(asked->vector, asked->language);
    return madeUp && nearestNote < *madeUp - kMadeUpMargin;
}

// The notes of `words` in its order, each with its snippet from `meaning`,
// then the notes only `meaning` found, in its order. Scores as the fusion
// gives them, one list place apart.
QList<Hit> afterWords(const QStringList& words, const QList<NotesDB::VectorHit>& meaning, int limit)
{
    QList<Hit> hits;
    QHash<QString, qsizetype> slot;
    for (const QString& id : words) {
        slot.insert(id, hits.size());
        hits.append(Hit{id, QString(), 1.0 / double(60 + hits.size())});
    }
    for (const NotesDB::VectorHit& m : meaning) {
        const auto it = slot.constFind(m.id);
        if (it != slot.cend()) {
            hits[*it].snippet = m.text;
            continue;
        }
        slot.insert(m.id, hits.size());
        hits.append(Hit{m.id, m.text, 1.0 / double(60 + hits.size())});
    }
    if (limit >= 0 && hits.size() > limit)
        hits.resize(limit);
    return hits;
}

// The notes a query names put first, in the order the searches ranked them
// (those they missed after), each with its passage if one was found. A named
// note lifted over others is scored above the one it passed by more than
// recency can move a note, so it stays first; one already first keeps its
// own score.
void namedFirst(QList<Hit>& hits, const QStringList& named)
{
    if (named.isEmpty())
        return;
    QList<Hit> first, rest;
    for (const Hit& h : std::as_const(hits))
        (named.contains(h.id) ? first : rest).append(h);
    for (const QString& id : named)
        if (std::none_of(first.cbegin(), first.cend(), [&id](const Hit& h) { return h.id == id; }))
            first.append(Hit{id, QString(), 0});
    double floor = rest.isEmpty() ? 0 : rest.first().score;
    for (qsizetype i = first.size() - 1; i >= 0; --i) {
        if (first[i].score <= floor)
            first[i].score = floor > 0 ? floor * (1.0 + 2 * kRecencyBand) : 1.0 / 60;
        floor = first[i].score;
    }
    hits = first + rest;
}

} // namespace

QList<Hit> NotesDB::hybridSearch(const QString& query, int limit, bool farMeaning)
{
    lock.assertHeld();
    // Both halves read one state of the index, whatever another program
    // writes meanwhile.
    std::optional<ReadTransaction> snapshot;
    try {
        snapshot.emplace(*sql, QLatin1StringView("hybrid_search"));
    } catch (const DBError&) {
    }
    QList<double> wordScores;
    QStringList words = ftsSearch(query, 60, &wordScores);
    QList<VectorHit> meaning = vectorSearch(query, 60);
    // Every note has a nearest note by meaning, however far: nonsense
    // ("xqzvbt", "asdf") would list notes at random. With no word found, a
    // question that reads as nonsense lists nothing; any other is answered
    // by meaning alone.
    if (!farMeaning && words.isEmpty() && !meaning.isEmpty() && readsAsNonsense(query, meaning.first().score))
        meaning.clear();
    // A query that is a note's whole title, or its file's name, asks for it.
    QStringList named = idsTitled(query);
    for (const auto& [id, file] : filesNamed(query))
        if (!named.contains(id))
            named.append(id);
    newestFirstInTies(words, wordScores);
    newestFirstInTies(meaning);
    // A search of one or two words is too short to tell its language by: it
    // is taken to be in the language of the note its words rank first.
    QString language = query;
    if (!words.isEmpty() && Embedder::tooShortToTell(query))
        for (const Note& n : notesByID({words.first()}))
            language = n.title + u'\n' + n.body;
    snapshot.reset();

    // A question in a language no sentence model knows has only English's
    // vector, which ranks notes by the letters they share: its list may add
    // notes the words missed, never outvote the ones they found.
    QList<Hit> hits = !words.isEmpty() && !Embedder::knowsLanguageOf(language) ? afterWords(words, meaning, limit)
                                                                               : fuse(words, meaning, limit);
    namedFirst(hits, named);
    if (limit >= 0 && hits.size() > limit)
        hits.resize(limit);
    return hits;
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
    lock.assertHeld();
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

    const QList<Hit> hits = hybridSearch(query, 200, true);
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
