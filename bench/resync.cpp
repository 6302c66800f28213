// A sync that finds nothing changed beside the work it cannot avoid, paired
// and repeated at each library size: the whole sync of an indexed generated
// library through the real kestrin-notes-host (bulk read, comparing dates,
// folders, sweeping, the sync's date), and the notes host's bulk read alone
// (the same process and script, its reply read to the end, nothing decoded).
// The indexes are made by a first sync once and kept in the build folder's
// bench cache.
//
//   bench_resync [--notes=2000,10000] [--rounds=7]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "SyntheticLibrary.h"

#include "notes/bridge/NotesHost.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include <Eigen/Core>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

constexpr std::uint64_t kSeed = 4242;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// A copy of every file of `from` (an index folder holds no subfolder).
bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

// The index of the library as a first sync leaves it, from the cache or made now.
QString syncedIndex(int notes)
{
    const QString folder =
        cacheFolder() + QStringLiteral("/resync-%1-v%2-%3").arg(notes).arg(kSyntheticLibraryVersion).arg(kSeed);
    if (QFileInfo::exists(folder + QStringLiteral("/done")))
        return folder;
    QDir(folder).removeRecursively();
    std::printf("indexing %d notes for the cache (once)...\n", notes);
    std::fflush(stdout);
    {
        NotesDB db(folder);
        await(Indexer::sync(db, {}));
    }
    writeFile(folder + QStringLiteral("/done"), "");
    return folder;
}

bool measure(int notes, int rounds, const QString& scratch)
{
    const SyntheticLibrary lib = SyntheticLibrary::generate(notes, kSeed);
    const QString store = scratch + QStringLiteral("/host-%1/notes.json").arg(notes);
    qputenv("KESTRIN_NOTES_HOST_STORE", store.toUtf8());
    if (!writeFile(store, lib.hostStore())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
        return false;
    }
    const QString index = scratch + QStringLiteral("/index-%1").arg(notes);
    if (!copyFolder(syncedIndex(notes), index)) {
        std::fprintf(stderr, "cannot copy the cached index to %s\n", qPrintable(index));
        return false;
    }
    NotesDB db(index);

    Indexer::Result last;
    bool unchanged = true;
    const Side resync = inProcess(QStringLiteral("a sync with nothing changed"), [&] {
        last = await(Indexer::sync(db, {}));
        unchanged = unchanged && last.updated == 0 && last.removed == 0 && last.total == notes;
    });
    bool read = true;
    const QByteArray bulkRequest = QByteArrayLiteral("{\"op\":\"bulk\"}");
    const Side bulk = inProcess(QStringLiteral("the notes host's bulk read alone"), [&] {
        const NotesHost::Result r = await(NotesHost::run(bulkRequest));
        read = read && r.exitCode == 0 && !r.out.isEmpty();
    });
    printMachine();
    pairedRuns(QStringLiteral("no-change sync of %1 notes").arg(notes), resync, bulk, rounds);

    if (!unchanged)
        std::fprintf(stderr, "a no-change sync re-indexed or removed notes (%d of %d read, %d updated, %d removed)\n",
                     last.total, notes, last.updated, last.removed);
    if (!read)
        std::fprintf(stderr, "a bulk read failed\n");
    return unchanged && read;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    QList<int> sizes{2000, 10000};
    int rounds = 7;
    readSizesAndRounds(app.arguments().mid(1), sizes, rounds);

    if (!useBuiltNotesHost())
        return 1;
    Eigen::setNbThreads(1);
    if (!Embedder::vector(QStringLiteral("warm up"))) {
        std::fprintf(stderr, "no sentence model: build the project first\n");
        return 1;
    }
    bool ok = true;
    for (int notes : sizes)
        ok = measure(notes, rounds, scratch) && ok;
    return ok ? 0 : 1;
}
