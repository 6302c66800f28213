// Cost of the local index on synthetic libraries: indexing 1,000 notes end to
// end (chunks, vectors, upserts), the four searches on 10,000 notes (median
// latency with a warm chunk cache; target for hybridSearch: 25 ms or less),
// the first search after opening (cold chunk cache), and the memory the chunk
// cache takes at 10,000 notes.
//
// The 10,000-note index takes minutes to build (every chunk goes through the
// sentence model), so it is kept in <build>/bench/bench-cache/, keyed by note
// count, seed and generator version; delete that folder to rebuild it.
#include "BenchSupport.h"
#include "SyntheticLibrary.h"

#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <mutex>

#include <Eigen/Core>
#include <benchmark/benchmark.h>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

constexpr int kSearchNotes = 10000;
constexpr std::uint64_t kSearchSeed = 20240501;
constexpr int kIndexNotes = 1000;
constexpr std::uint64_t kIndexSeed = 77;

// Loads the sentence model so no timing pays for it.
void loadModel()
{
    static const bool loaded = [] {
        Eigen::setNbThreads(1);
        QElapsedTimer t;
        t.start();
        const bool ok = Embedder::vector(QStringLiteral("warm up")).has_value();
        std::fprintf(stderr, "sentence model loaded in %lld ms\n", (long long)t.elapsed());
        return ok;
    }();
    if (!loaded) {
        std::fprintf(stderr, "no sentence model: build the project first\n");
        std::exit(1);
    }
}

struct SearchIndex {
    QString folder;
    double buildSeconds = 0;
    bool reused = false;
};

// The 10,000-note index, built once and then reused from the cache folder.
const SearchIndex& searchIndex()
{
    static const SearchIndex index = [] {
        loadModel();
        SearchIndex out;
        out.folder =
            cacheFolder()
            + QStringLiteral("/index-n%1-s%2-v%3").arg(kSearchNotes).arg(kSearchSeed).arg(kSyntheticLibraryVersion);
        if (QFileInfo::exists(out.folder + QStringLiteral("/notes.sqlite"))) {
            NotesDB db(out.folder);
            std::lock_guard guard(db.lock);
            if (const auto seconds = db.meta(QStringLiteral("bench_build_seconds"))) {
                out.buildSeconds = seconds->toDouble();
                out.reused = true;
                std::fprintf(stderr, "reusing the %d-note index in %s (it took %.0f s to build)\n", kSearchNotes,
                             qPrintable(out.folder), out.buildSeconds);
                return out;
            }
        }
        // Built aside and moved in place only when complete.
        const QString building = out.folder + QStringLiteral(".building");
        QDir(building).removeRecursively();
        QDir(out.folder).removeRecursively();
        const SyntheticLibrary lib = SyntheticLibrary::generate(kSearchNotes, kSearchSeed);
        std::fprintf(stderr, "building a %d-note index in %s...\n", kSearchNotes, qPrintable(building));
        QElapsedTimer t;
        t.start();
        {
            NotesDB db(building);
            for (int i = 0; i < lib.notes.size(); ++i) {
                Indexer::indexNote(lib.notes[i].raw(), db);
                if ((i + 1) % 1000 == 0)
                    std::fprintf(stderr, "  %d notes, %.0f s\n", i + 1, t.elapsed() / 1000.0);
            }
            out.buildSeconds = t.elapsed() / 1000.0;
            std::lock_guard guard(db.lock);
            db.setMeta(QStringLiteral("bench_build_seconds"), QString::number(out.buildSeconds, 'f', 1));
        }
        if (!QDir().rename(building, out.folder)) {
            std::fprintf(stderr, "cannot move %s into place\n", qPrintable(building));
            std::exit(1);
        }
        std::fprintf(stderr, "built in %.0f s\n", out.buildSeconds);
        return out;
    }();
    return index;
}

// The search index opened once, its chunk cache loaded: the warm state.
NotesDB& warmDB()
{
    static std::unique_ptr<NotesDB> db = [] {
        auto d = std::make_unique<NotesDB>(searchIndex().folder);
        std::lock_guard guard(d->lock);
        d->allChunks();
        return d;
    }();
    return *db;
}

void reportIndex(benchmark::State& state) { state.counters["build_s"] = searchIndex().buildSeconds; }

// --- indexing -------------------------------------------------------------------

// Chunks of the 1,000 notes of the indexing run, kept for the upsert-only run.
QList<QList<NotesDB::EmbeddedChunk>>& embeddedChunks()
{
    static QList<QList<NotesDB::EmbeddedChunk>> chunks;
    return chunks;
}

void BM_IndexNotes(benchmark::State& state)
{
    loadModel();
    const SyntheticLibrary lib = SyntheticLibrary::generate(kIndexNotes, kIndexSeed);
    const QList<RawNote> notes = lib.rawNotes();
    qint64 chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tmp = std::make_unique<QTemporaryDir>(scratchFolder() + QStringLiteral("/index-XXXXXX"));
        auto db = std::make_unique<NotesDB>(tmp->path());
        state.ResumeTiming();
        for (const RawNote& n : notes)
            Indexer::indexNote(n, *db);
        state.PauseTiming();
        std::lock_guard guard(db->lock);
        const QList<NotesDB::Chunk> all = db->allChunks();
        chunks = all.size();
        // Grouped by note, in the table's order (each note's chunks were inserted together).
        QHash<QString, qsizetype> slot;
        QList<QList<NotesDB::EmbeddedChunk>> grouped(notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i)
            slot.insert(notes[i].id, i);
        for (const NotesDB::Chunk& c : all)
            grouped[slot.value(c.note)].append({c.lang, c.text, c.vec});
        embeddedChunks() = grouped;
        state.ResumeTiming();
    }
    state.counters["notes_per_s"] = benchmark::Counter(double(kIndexNotes), benchmark::Counter::kIsRate);
    state.counters["chunks_per_s"] = benchmark::Counter(double(chunks), benchmark::Counter::kIsRate);
    state.counters["chunks"] = double(chunks);
}
BENCHMARK(BM_IndexNotes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same notes cut into chunks only: no model, no database.
void BM_ChunkNotes(benchmark::State& state)
{
    const QList<RawNote> notes = SyntheticLibrary::generate(kIndexNotes, kIndexSeed).rawNotes();
    for (auto _ : state)
        for (const RawNote& n : notes)
            benchmark::DoNotOptimize(Embedder::chunks(n.title, n.body, 600, 40));
    state.counters["notes_per_s"] = benchmark::Counter(
        double(kIndexNotes), benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}
BENCHMARK(BM_ChunkNotes)->Unit(benchmark::kMillisecond);

// The same notes written with their vectors already computed: the database's share.
void BM_UpsertNotes(benchmark::State& state)
{
    const QList<RawNote> notes = SyntheticLibrary::generate(kIndexNotes, kIndexSeed).rawNotes();
    const auto& chunks = embeddedChunks();
    if (chunks.size() != notes.size()) {
        state.SkipWithError("run BM_IndexNotes first (it computes the vectors)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tmp = std::make_unique<QTemporaryDir>(scratchFolder() + QStringLiteral("/upsert-XXXXXX"));
        auto db = std::make_unique<NotesDB>(tmp->path());
        state.ResumeTiming();
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const RawNote& n = notes[i];
            std::lock_guard guard(db->lock);
            db->upsert(n, Indexer::parseDate(n.created), Indexer::parseDate(n.modified), QString(), chunks[i]);
        }
        state.PauseTiming();
        db.reset();
        tmp.reset();
        state.ResumeTiming();
    }
    state.counters["notes_per_s"] = benchmark::Counter(
        double(kIndexNotes), benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}
BENCHMARK(BM_UpsertNotes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- chunk cache memory ------------------------------------------------------------

// What the cached chunks hold, counted from their fields: array slots, string
// and vector buffers with their 16-byte headers and malloc's 16-byte rounding.
double computedCacheBytes(const QList<NotesDB::Chunk>& chunks)
{
    auto block = [](qsizetype payload) { return double((16 + payload + 8 + 15) / 16 * 16); };
    double bytes = double(chunks.capacity()) * sizeof(NotesDB::Chunk);
    for (const NotesDB::Chunk& c : chunks) {
        bytes += block((c.note.capacity() + 1) * 2) + block((c.lang.capacity() + 1) * 2)
                 + block((c.text.capacity() + 1) * 2) + block(c.vec.capacity() * qsizetype(sizeof(float)));
    }
    return bytes;
}

void BM_ChunkCacheMemory(benchmark::State& state)
{
    searchIndex();
    loadModel();
    double rss = 0, heap = 0, peak = 0, computed = 0, vectors = 0, chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NotesDB db(searchIndex().folder);
        std::lock_guard guard(db.lock);
        malloc_trim(0);
        const std::int64_t rss0 = residentBytes();
        const std::int64_t heap0 = heapInUse();
        resetPeakResident();
        state.ResumeTiming();
        const QList<NotesDB::Chunk> all = db.allChunks();
        state.PauseTiming();
        rss = double(residentBytes() - rss0) / kMiB;
        heap = double(heapInUse() - heap0) / kMiB;
        peak = double(peakResidentBytes() - rss0) / kMiB;
        computed = computedCacheBytes(all) / kMiB;
        double v = 0;
        for (const NotesDB::Chunk& c : all)
            v += double(c.vec.size()) * sizeof(float);
        vectors = v / kMiB;
        chunks = double(all.size());
        state.ResumeTiming();
    }
    state.counters["chunks"] = chunks;
    state.counters["rss_delta_MiB"] = rss;
    state.counters["heap_delta_MiB"] = heap;
    state.counters["peak_rss_delta_MiB"] = peak;
    state.counters["computed_MiB"] = computed;
    state.counters["vectors_MiB"] = vectors;
    reportIndex(state);
}
BENCHMARK(BM_ChunkCacheMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- searches on 10,000 notes --------------------------------------------------------

const QStringList& queries()
{
    static const QStringList q = [] {
        QStringList out;
        for (const SyntheticLibrary::Query& query : SyntheticLibrary::queries())
            out.append(query.text);
        return out;
    }();
    return q;
}

template <typename Search> void runSearches(benchmark::State& state, Search search)
{
    NotesDB& db = warmDB();
    loadModel();
    Latencies latencies;
    qint64 results = 0;
    int i = 0;
    for (auto _ : state) {
        const QString& q = queries()[i++ % queries().size()];
        std::lock_guard guard(db.lock);
        results += latencies.time([&] { return qsizetype(search(db, q)); });
    }
    latencies.report(state);
    state.counters["results"] = benchmark::Counter(double(results), benchmark::Counter::kAvgIterations);
    reportIndex(state);
}

void BM_FtsSearch(benchmark::State& state)
{
    runSearches(state, [](NotesDB& db, const QString& q) { return db.ftsSearch(q, 60).size(); });
}
BENCHMARK(BM_FtsSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_VectorSearch(benchmark::State& state)
{
    runSearches(state, [](NotesDB& db, const QString& q) { return db.vectorSearch(q, 60).size(); });
}
BENCHMARK(BM_VectorSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_HybridSearch(benchmark::State& state)
{
    runSearches(state, [](NotesDB& db, const QString& q) { return db.hybridSearch(q, 60).size(); });
}
BENCHMARK(BM_HybridSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// As the retrieval pipeline asks: the query, a planner's terms and folders, 300 candidates.
void BM_Candidates(benchmark::State& state)
{
    runSearches(state, [](NotesDB& db, const QString& text) {
        for (const SyntheticLibrary::Query& q : SyntheticLibrary::queries())
            if (q.text == text)
                return db.candidates(q.text, q.terms, q.folders, 300).size();
        return qsizetype(0);
    });
}
BENCHMARK(BM_Candidates)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The query's sentence vector alone: the part of every vector search that doesn't scale with the library.
void BM_QueryVector(benchmark::State& state)
{
    loadModel();
    Latencies latencies;
    int i = 0;
    for (auto _ : state)
        latencies.time([&] { return Embedder::vector(queries()[i++ % queries().size()]).has_value(); });
    latencies.report(state);
}
BENCHMARK(BM_QueryVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- the first search after opening ------------------------------------------------------

// Reading and decoding every chunk: what the first vector search pays once.
void BM_LoadChunkCache(benchmark::State& state)
{
    searchIndex();
    Latencies latencies;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<NotesDB>(searchIndex().folder);
        state.ResumeTiming();
        {
            std::lock_guard guard(db->lock);
            latencies.time([&] { return db->allChunks().size(); });
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    latencies.report(state);
}
BENCHMARK(BM_LoadChunkCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A freshly opened index (the file in the system's page cache, the model loaded): the first hybridSearch.
void BM_HybridSearchCold(benchmark::State& state)
{
    searchIndex();
    loadModel();
    Latencies latencies;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<NotesDB>(searchIndex().folder);
        state.ResumeTiming();
        {
            std::lock_guard guard(db->lock);
            latencies.time([&] { return db->hybridSearch(queries()[i++ % queries().size()], 60).size(); });
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    latencies.report(state);
    reportIndex(state);
}
BENCHMARK(BM_HybridSearchCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) { return kestrin::bench::benchMain(argc, argv); }
