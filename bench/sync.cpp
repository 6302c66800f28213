// Cost of syncing with the notes host, through the real kestrin-notes-host
// process as the programs reach it: the first sync of a 2,000-note library
// into an empty index, a second sync after 20 notes changed, a sync with no
// change, and the bulk read alone.
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "SyntheticLibrary.h"

#include "notes/bridge/NotesImporter.h"
#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <mutex>

#include <Eigen/Core>
#include <benchmark/benchmark.h>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

constexpr int kNotes = 2000;
constexpr int kChanged = 20;
constexpr std::uint64_t kSeed = 4242;

// The host's library: the generated notes, edited as the runs go on.
struct Host {
    SyntheticLibrary lib;
    QString store;
    int round = 0;

    Host()
    {
        lib = SyntheticLibrary::generate(kNotes, kSeed);
        store = scratchFolder() + QStringLiteral("/host/notes.json");
        if (!useBuiltNotesHost())
            std::exit(1);
        qputenv("KESTRIN_NOTES_HOST_STORE", store.toUtf8());
        QDir().mkpath(QFileInfo(store).absolutePath());
        write();
    }

    void write() const
    {
        QSaveFile f(store);
        if (!f.open(QIODevice::WriteOnly) || f.write(lib.hostStore()) < 0 || !f.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
            std::exit(1);
        }
    }

    // Edits `count` notes spread over the library, as if changed in the notes app since the last sync.
    void edit(int count)
    {
        ++round;
        for (int k = 0; k < count; ++k) {
            const int i = int((std::uint64_t(round) * 7919 + std::uint64_t(k) * (kNotes / count)) % kNotes);
            lib.notes[i] = lib.edited(i, round);
        }
        write();
    }
};

Host& host()
{
    static Host h;
    return h;
}

void loadModel()
{
    static const bool loaded = [] {
        Eigen::setNbThreads(1);
        return Embedder::vector(QStringLiteral("warm up")).has_value();
    }();
    if (!loaded) {
        std::fprintf(stderr, "no sentence model: build the project first\n");
        std::exit(1);
    }
}

Indexer::Result sync(NotesDB& db) { return await(Indexer::sync(db, {})); }

// An index that has had its first sync (the first-sync run's, when it ran), shared by the later runs.
struct Synced {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<NotesDB> db;
};
Synced& synced()
{
    static Synced s;
    return s;
}

NotesDB& syncedDB()
{
    Synced& s = synced();
    if (!s.db) {
        loadModel();
        s.folder = std::make_unique<QTemporaryDir>(scratchFolder() + QStringLiteral("/synced-XXXXXX"));
        s.db = std::make_unique<NotesDB>(s.folder->path());
        sync(*s.db);
    }
    return *s.db;
}

void BM_BulkRead(benchmark::State& state)
{
    host();
    qsizetype notes = 0;
    for (auto _ : state)
        notes = await(NotesImporter::readAll()).size();
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_BulkRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FirstSync(benchmark::State& state)
{
    host();
    loadModel();
    Indexer::Result result;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<NotesDB> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        folder = std::make_unique<QTemporaryDir>(scratchFolder() + QStringLiteral("/first-XXXXXX"));
        db = std::make_unique<NotesDB>(folder->path());
        state.ResumeTiming();
        result = sync(*db);
    }
    synced().db = std::move(db);
    synced().folder = std::move(folder);
    state.counters["read"] = result.total;
    state.counters["updated"] = result.updated;
    state.counters["notes_per_s"] = benchmark::Counter(double(result.updated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SecondSyncChanged(benchmark::State& state)
{
    loadModel();
    NotesDB& db = syncedDB();
    Indexer::Result result;
    bool allFound = true;
    for (auto _ : state) {
        state.PauseTiming();
        host().edit(kChanged);
        state.ResumeTiming();
        result = sync(db);
        allFound = allFound && result.updated == kChanged;
    }
    if (!allFound)
        state.SkipWithError("a sync did not re-index exactly the changed notes");
    state.counters["read"] = result.total;
    state.counters["updated"] = result.updated;
}
BENCHMARK(BM_SecondSyncChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SyncNoChange(benchmark::State& state)
{
    NotesDB& db = syncedDB();
    Indexer::Result result;
    for (auto _ : state)
        result = sync(db);
    state.counters["read"] = result.total;
    state.counters["updated"] = result.updated;
}
BENCHMARK(BM_SyncNoChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) { return kestrin::bench::benchMain(argc, argv); }
