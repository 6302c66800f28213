// A first sync beside the work it cannot avoid, paired and repeated: the
// whole first sync of a generated library through the real
// kestrin-notes-host into an empty index (bulk read, vectors on every core,
// batched writes, folders), and the same library's chunks embedded alone on
// every core, with nothing read or written.
//
//   bench_first_sync [--notes=10000] [--rounds=3] [--phases-only]
//   bench_first_sync [--notes=10000] --index-into=FOLDER
// The second form only syncs the library once into FOLDER and keeps the
// index there, for comparing the index two builds write.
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
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <Eigen/Core>

using namespace kestrin;
using namespace kestrin::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    int notes = 10000, rounds = 3;
    bool phasesOnly = false;
    QString indexInto;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--notes=")))
            notes = std::max(1, a.mid(8).toInt());
        else if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a == QLatin1String("--phases-only"))
            phasesOnly = true;
        else if (a.startsWith(QLatin1String("--index-into=")))
            indexInto = a.mid(13);
    }

    const SyntheticLibrary lib = SyntheticLibrary::generate(notes, 4242);
    const QString store = scratch + QStringLiteral("/host/notes.json");
    if (!useBuiltNotesHost())
        return 1;
    qputenv("KESTRIN_NOTES_HOST_STORE", store.toUtf8());
    QDir().mkpath(QFileInfo(store).absolutePath());
    QSaveFile f(store);
    if (!f.open(QIODevice::WriteOnly) || f.write(lib.hostStore()) < 0 || !f.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
        return 1;
    }

    Eigen::setNbThreads(1);
    if (!Embedder::vector(QStringLiteral("warm up"))) {
        std::fprintf(stderr, "no sentence model: build the project first\n");
        return 1;
    }
    if (!indexInto.isEmpty()) {
        NotesDB db(indexInto);
        const Indexer::Result r = await(Indexer::sync(db, {}));
        std::printf("%d notes synced into %s\n", r.updated, qPrintable(db.path()));
        return 0;
    }
    // The chunks a sync embeds: the notes as the host gives them back (their
    // HTML turned into text), cut as the indexer cuts them.
    const QList<RawNote> read = await(NotesImporter::readAll());
    QStringList pieces;
    for (const RawNote& n : read)
        pieces += Embedder::chunks(n.title, n.body, 600, 40);

    printMachine();
    std::printf("%d notes, %lld chunks, %d threads\n\n", notes, (long long)pieces.size(),
                QThreadPool::globalInstance()->maxThreadCount());
    int synced = 0;
    const Side sync = inProcess(QStringLiteral("first sync into an empty index"), [&] {
        QTemporaryDir folder(scratch + QStringLiteral("/first-XXXXXX"));
        NotesDB db(folder.path());
        synced = await(Indexer::sync(db, {})).updated;
    });
    const Side embed = inProcess(QStringLiteral("embedding the chunks alone"), [&] {
        const auto vector = [](const QString& piece) { return Embedder::vector(piece).has_value(); };
        QtConcurrent::blockingMapped(pieces, vector);
    });
    // The model is loaded and the host's library read once above: each run is warm.
    if (!phasesOnly)
        pairedRuns(QStringLiteral("first sync of %1 notes").arg(notes), sync, embed, rounds, false);

    // Where one more sync spends its time, from its progress calls: the bulk
    // read (the cores idle), the notes embedded and written, and the last
    // steps after the final write (folders, sweeping, the sync's date). And
    // how much work it offered the cores in each: a sampler counts the pool's
    // threads that had no task. On a busy machine the wall times stretch,
    // but the idle threads still show where the sync leaves cores unused.
    {
        QTemporaryDir folder(scratch + QStringLiteral("/phases-XXXXXX"));
        NotesDB db(folder.path());
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        std::atomic<int> phase{0};
        std::atomic<bool> sampling{true};
        double idle[3] = {0, 0, 0}; // thread-seconds without a task, by phase
        std::thread sampler([&] {
            auto last = std::chrono::steady_clock::now();
            while (sampling.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto now = std::chrono::steady_clock::now();
                const int busy = pool->activeThreadCount();
                idle[phase.load()] += std::max(0, threads - busy) * std::chrono::duration<double>(now - last).count();
                last = now;
            }
        });
        QElapsedTimer clock;
        double readMs = 0, writtenMs = 0;
        clock.start();
        await(Indexer::sync(db, [&](int done, int total) {
            const double at = double(clock.nsecsElapsed()) / 1e6;
            if (done == 0) {
                readMs = at;
                phase = 1;
            }
            if (done == total - 1) {
                writtenMs = at;
                phase = 2;
            }
        }));
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        sampling = false;
        sampler.join();
        std::printf("one more sync, by phase: read %.0f ms, embedded and written %.0f ms, last steps %.0f ms\n", readMs,
                    writtenMs - readMs, totalMs - writtenMs);
        std::printf("pool threads without a task (of %d), by phase: read %.1f s, embedded and written %.1f s, "
                    "last steps %.1f s\n",
                    threads, idle[0], idle[1], idle[2]);
    }
    if (!phasesOnly && synced != read.size())
        std::fprintf(stderr, "the sync indexed %d of %lld notes\n", synced, (long long)read.size());
    return 0;
}
