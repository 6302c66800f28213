// The whole `kestrin` process on a 10,000-note index: `search --local` and
// `read`, cold (the index and model files evicted from the page cache before
// each run) and warm, beside `rg -i` over the same notes written out as text
// files and the sqlite3 shell running the same full-text query. Then the parts
// of a search inside one process: model load, query vector, chunk cache load,
// the full-text and vector queries, and loading the notes.
//
// The index is built once (through the indexer, with real sentence vectors)
// under <build>/bench-data/cli-10k and reused by later runs.
//
//   bench_cli_search [--benchmark_filter=...]
#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/embedder/SentenceModel.h"
#include "platform/layout/InstallLayout.h"
#include "text/Dates.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using namespace kestrin;

constexpr int kNotes = 10000;
// A word that some hundreds of the notes hold, as an agent would search it.
const QString kQuery = QStringLiteral("pricing");
const QString kReadID = QStringLiteral("p5000");

QString dataDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/cli-10k"); }
QString textDir() { return dataDir() + QStringLiteral("/text"); }
QString indexFile() { return dataDir() + QStringLiteral("/notes.sqlite"); }
QString kestrinPath() { return QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR) + QStringLiteral("/kestrin"); }

// Lines of the demo library, recombined into many notes of about its size.
struct Pool {
    QStringList titles;
    QStringList folders;
    QStringList lines;
};

Pool samplePool()
{
    QFile f(InstallLayout::resourcePath(QStringLiteral("demo-notes.json")));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no demo-notes.json in %s\n", qPrintable(InstallLayout::shareDir()));
        std::exit(1);
    }
    Pool pool;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("notes").toArray()) {
        const QJsonObject o = v.toObject();
        pool.titles.append(o.value("title").toString());
        pool.folders.append(o.value("folder").toString());
        for (const QString& line : o.value("text").toString().split(u'\n', Qt::SkipEmptyParts))
            pool.lines.append(line);
    }
    return pool;
}

QList<RawNote> syntheticNotes()
{
    const Pool pool = samplePool();
    QRandomGenerator rng(20260101);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<RawNote> notes;
    for (int i = 0; i < kNotes; ++i) {
        const int t = int(rng.bounded(qsizetype(pool.titles.size())));
        RawNote n;
        n.id = QStringLiteral("x-coredata://BENCH/ICNote/p%1").arg(i);
        n.title = pool.titles[t] + QStringLiteral(" %1").arg(i);
        n.folder = pool.folders[t];
        n.folderId = QStringLiteral("folder-") + n.folder;
        QStringList body{n.title};
        const int count = 3 + int(rng.bounded(10));
        for (int k = 0; k < count; ++k)
            body.append(pool.lines[int(rng.bounded(qsizetype(pool.lines.size())))]);
        n.body = body.join(u'\n');
        const QDateTime modified = now.addSecs(-qint64(rng.bounded(3 * 365 * 86400)));
        n.created = text::isoUTCMillis(modified.addDays(-30));
        n.modified = text::isoUTCMillis(modified);
        notes.append(n);
    }
    return notes;
}

// Builds the index and the text files once; later runs reuse them.
void prepareData()
{
    const QString done = dataDir() + QStringLiteral("/complete");
    if (QFile::exists(done))
        return;
    QDir(dataDir()).removeRecursively();
    QDir().mkpath(textDir());
    const QList<RawNote> notes = syntheticNotes();
    QElapsedTimer timer;
    timer.start();
    {
        NotesDB db(dataDir());
        for (int i = 0; i < notes.size(); ++i) {
            Indexer::indexNote(notes[i], db);
            if (i % 1000 == 0)
                std::fprintf(stderr, "indexing %d/%d (%.0f s)\n", i, kNotes, timer.elapsed() / 1000.0);
            QFile t(textDir() + QStringLiteral("/%1.txt").arg(notes[i].id.section(u'/', -1)));
            if (t.open(QIODevice::WriteOnly))
                t.write(notes[i].body.toUtf8());
        }
        std::lock_guard guard(db.lock);
        db.setMeta(QStringLiteral("last_sync"), text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
    }
    std::fprintf(stderr, "indexed %d notes in %.1f s\n", kNotes, timer.elapsed() / 1000.0);
    QFile(done).open(QIODevice::WriteOnly);
}

// Drops the files' pages from the page cache (no root needed for clean pages).
void evict(const QStringList& paths)
{
    for (const QString& p : paths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

QStringList filesUnder(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

QStringList indexFiles() { return {indexFile(), indexFile() + "-wal", indexFile() + "-shm"}; }
QStringList modelFiles() { return filesUnder(InstallLayout::resourcePath(QStringLiteral("sentence-model"))); }

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_DATA_DIR", dataDir());
    env.insert("XDG_DATA_HOME", dataDir() + "/xdg"); // no saved model key: the search stays local
    env.insert("LANG", "en_US.UTF-8");
    env.insert("TZ", "UTC");
    return env;
}

// Runs a program to its end; stops the benchmark when it fails.
void runOnce(benchmark::State& state, const QString& program, const QStringList& args, bool quietFailure = false)
{
    QProcess p;
    p.setProcessEnvironment(toolEnvironment());
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || (p.exitCode() != 0 && !quietFailure)) {
        state.SkipWithError(qPrintable(program + ": " + QString::fromUtf8(p.readAllStandardError())));
        return;
    }
    benchmark::DoNotOptimize(p.readAllStandardOutput().size());
}

void processBench(benchmark::State& state, const QString& program, const QStringList& args,
                  const QStringList& coldFiles, bool quietFailure = false)
{
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evict(coldFiles);
            state.ResumeTiming();
        }
        runOnce(state, program, args, quietFailure);
    }
    state.SetLabel(cold ? "cold" : "warm");
}

const QString kFTS = QStringLiteral("SELECT note_id FROM notes_fts WHERE notes_fts MATCH '\"pricing\"*' "
                                    "ORDER BY bm25(notes_fts, 0, 5, 1, 3, 0.6) LIMIT 60;");

void BM_KestrinSearchLocal(benchmark::State& state)
{
    processBench(state, kestrinPath(), {"search", "--local", kQuery}, indexFiles() + modelFiles());
}
void BM_KestrinRead(benchmark::State& state)
{
    processBench(state, kestrinPath(), {"read", kReadID}, indexFiles());
}
void BM_KestrinVersion(benchmark::State& state) { processBench(state, kestrinPath(), {"-v"}, {}); }
void BM_Ripgrep(benchmark::State& state)
{
    // rg exits 1 when nothing matches; here something always does.
    processBench(state, "rg", {"-i", kQuery, textDir()}, filesUnder(textDir()));
}
void BM_Sqlite3Search(benchmark::State& state)
{
    processBench(state, "sqlite3", {"-readonly", indexFile(), kFTS}, indexFiles());
}
void BM_Sqlite3Read(benchmark::State& state)
{
    processBench(state, "sqlite3",
                 {"-readonly", indexFile(), "SELECT title, body FROM notes WHERE id LIKE '%/" + kReadID + "';"},
                 indexFiles());
}
void BM_CatRead(benchmark::State& state)
{
    processBench(state, "cat", {textDir() + "/" + kReadID + ".txt"}, {textDir() + "/" + kReadID + ".txt"});
}

BENCHMARK(BM_KestrinSearchLocal)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestrinRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestrinVersion)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ripgrep)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Search)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Read)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- the parts of one search, in process ----------------------------------

void BM_QueryVector(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Embedder::vector(kQuery));
}
void BM_ChunkCacheLoad(benchmark::State& state)
{
    for (auto _ : state) {
        NotesDB db(dataDir()); // a fresh index object: its cache starts empty
        std::lock_guard guard(db.lock);
        benchmark::DoNotOptimize(db.allChunks().size());
    }
}
void BM_AllNotes(benchmark::State& state)
{
    NotesDB db(dataDir());
    for (auto _ : state) {
        std::lock_guard guard(db.lock);
        benchmark::DoNotOptimize(db.allNotes().size());
    }
}
void BM_FtsQuery(benchmark::State& state)
{
    NotesDB db(dataDir());
    for (auto _ : state) {
        std::lock_guard guard(db.lock);
        benchmark::DoNotOptimize(db.ftsSearch(kQuery, 60));
    }
}
void BM_VectorSearchWarmCache(benchmark::State& state)
{
    NotesDB db(dataDir());
    std::lock_guard guard(db.lock);
    db.allChunks();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.vectorSearch(kQuery, 60));
}
void BM_HybridSearchWarmCache(benchmark::State& state)
{
    NotesDB db(dataDir());
    std::lock_guard guard(db.lock);
    db.allChunks();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.hybridSearch(kQuery, 60));
}

BENCHMARK(BM_QueryVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkCacheLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtsQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSearchWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HybridSearchWarmCache)->Unit(benchmark::kMillisecond);

// The model is loaded once per process, on the first search; here each
// iteration loads it afresh, from evicted files or from the page cache.
void BM_ModelLoad(benchmark::State& state)
{
    const QString folder = InstallLayout::resourcePath(QStringLiteral("sentence-model"));
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evict(modelFiles());
            state.ResumeTiming();
        }
        QString error;
        auto model = SentenceModel::load(folder, &error);
        if (!model) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(model.get());
    }
    state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_ModelLoad)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void reportIndex()
{
    NotesDB db(dataDir());
    std::lock_guard guard(db.lock);
    std::printf("index: %d notes, %lld chunks, %.1f MB on disk; model files %.1f MB\n", kNotes,
                (long long)db.allChunks().size(), QFileInfo(indexFile()).size() / 1e6, [] {
                    qint64 total = 0;
                    for (const QString& f : modelFiles())
                        total += QFileInfo(f).size();
                    return total / 1e6;
                }());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prepareData();
    reportIndex();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
