// A notes folder beside the notes host's own store, paired and repeated as
// whole `kestrin sync` processes: the same generated library (PeopleLibrary:
// its own text at each size, nested folders, front matter, dates to today)
// once as a folder of Markdown files and once as the host's JSON store. First a sync
// into an empty index (every note read and embedded), then a sync with
// nothing changed (the folder's file times read, its bodies not). Then the
// folder's sync against its floor, `find FOLDER -newer STAMP` (what noticing
// that nothing changed costs): with nothing changed, and with 20 files
// edited before each run (outside the measured time).
//
// The library, its indexes and the host's state are kept per size under
// bench-cache beside this program (a first sync of 100k notes takes long):
// a later run starts from them, its first sync skipped, unless --fresh.
// --folder-only leaves out the JSON store's side. --people runs the folder's
// side on the people library the search and start benchmarks share
// (PeopleLibraries.h, built when missing), so that a large size costs one
// first sync, not two; its syncs keep that library's index current.
// --unchanged-only runs only the no-change sync against find: nothing is
// written into the notes folder (a library shared read-only). --no-whole-read
// leaves out the sync that reads every note (minutes a round at 100k notes).
// With --baseline=PATH (an older build's kestrin, its own programs beside it)
// it first runs that no-change sync paired with this build's.
//
//   bench_notes_folder [--notes=10000] [--rounds=5] [--first-rounds=1] [--fresh] [--folder-only] [--people]
//                      [--unchanged-only] [--no-whole-read] [--baseline=/path/to/older/kestrin]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "PeopleLibraries.h"

#include "notes/index/Embedder.h"
#include "notes/index/SQLite.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/time.h>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QStringList environment(const QString& scratch, const QString& side, const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_DATA_DIR", scratch + QStringLiteral("/index-") + side);
    env.insert("KESTRIN_NOTES_HOST", QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/kestrin-notes-host"));
    env.insert("KESTRIN_NOTES_HOST_STORE", scratch + QStringLiteral("/host-") + side + QStringLiteral("/notes.json"));
    env.remove("KESTRIN_NOTES_FOLDER");
    if (!folder.isEmpty())
        env.insert("KESTRIN_NOTES_FOLDER", folder);
    return env.toStringList();
}

Side syncSide(const QString& name, const QStringList& env, const QString& index, bool fresh,
              const QString& program = QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/kestrin"))
{
    const QStringList argv{program, QStringLiteral("sync")};
    return {name, [=] {
                if (fresh)
                    QDir(index).removeRecursively();
                return runProcess(argv, env);
            }};
}

// `find FOLDER -newer STAMP`, its output discarded. The folder as its real
// path: find walks no link named on its command line, and the host follows
// one to the folder.
Side findSide(const QString& folder, const QString& stamp, std::function<void()> before = {})
{
    const QStringList argv{QStringLiteral("find"), QFileInfo(folder).canonicalFilePath(), QStringLiteral("-newer"),
                           stamp};
    return {QStringLiteral("find FOLDER -newer STAMP"), [=] {
                if (before)
                    before();
                return runProcess(argv, QStringList());
            }};
}

// Edits `count` of the folder's notes (a line added at the end), a different
// set each call.
std::function<void()> editNotes(const QString& vault, int count)
{
    auto files = std::make_shared<QStringList>();
    auto next = std::make_shared<qsizetype>(0);
    return [=] {
        if (files->isEmpty()) {
            QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files->append(it.next());
            files->sort();
        }
        for (int i = 0; i < count && !files->isEmpty(); ++i) {
            QFile f(files->at(*next % files->size()));
            *next += 97; // spread over the folders
            if (f.open(QIODevice::Append))
                f.write("\nOne more line, added for the benchmark.\n");
        }
    };
}

// Processor time of this process, all its threads, in ms.
double processCpuMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// What embedding `count` of the folder's notes costs apart from the rest of
// a sync: the sentence model's load (once per process), then each note cut
// into chunks and each chunk embedded, as a sync does, on this thread.
void measureEmbedding(const QString& vault, int count, int rounds)
{
    QStringList files;
    QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    QList<QPair<QString, QString>> notes; // title, text
    for (int i = 0; i < count && !files.isEmpty(); ++i) {
        QFile f(files.at((i * 97) % files.size()));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        notes.append({QFileInfo(f.fileName()).completeBaseName(), text});
    }
    double start = processCpuMs();
    if (!Embedder::model(QStringLiteral("en"))) {
        std::fprintf(stderr, "no sentence model\n");
        return;
    }
    const double load = processCpuMs() - start;
    std::vector<double> embed;
    qsizetype chunkCount = 0;
    for (int r = 0; r < rounds; ++r) {
        start = processCpuMs();
        chunkCount = 0;
        for (const auto& [title, text] : std::as_const(notes))
            for (const QString& piece : Embedder::chunks(title, text, 600, 40)) {
                Embedder::vector(piece);
                ++chunkCount;
            }
        embed.push_back(processCpuMs() - start);
    }
    const Spread e = spread(embed);
    std::printf("embedding %lld notes apart (%lld chunks), processor time: the sentence model's load %.1f ms; "
                "the chunks min %.1f median %.1f max %.1f ms\n\n",
                static_cast<long long>(notes.size()), static_cast<long long>(chunkCount), load, e.min, e.median, e.max);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    QList<int> sizes{10000};
    int rounds = 5, firstRounds = 1;
    readSizesAndRounds(app.arguments().mid(1), sizes, rounds);
    const QStringList arguments = app.arguments().mid(1);
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1String("--first-rounds=")))
            firstRounds = std::max(0, a.mid(15).toInt());
    const bool fresh = arguments.contains(QStringLiteral("--fresh"));
    const bool people = arguments.contains(QStringLiteral("--people"));
    const bool unchangedOnly = arguments.contains(QStringLiteral("--unchanged-only"));
    const bool wholeReadToo = !arguments.contains(QStringLiteral("--no-whole-read"));
    QString baseline;
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1String("--baseline=")))
            baseline = a.mid(11);
    const bool withStore = !people && !unchangedOnly && !arguments.contains(QStringLiteral("--folder-only"));
    if (!useBuiltNotesHost())
        return 1;

    for (int notes : sizes) {
        const QString kept = cacheFolder() + QStringLiteral("/notes-folder-%1").arg(notes);
        const QString ready = kept + QStringLiteral("/ready");
        QString vault = kept + QStringLiteral("/people");
        QStringList folderEnv = environment(kept, QStringLiteral("folder"), vault);
        const QStringList storeEnv = environment(kept, QStringLiteral("store"), QString());
        QString folderIndex = kept + QStringLiteral("/index-folder");
        const QString storeIndex = kept + QStringLiteral("/index-store");
        const bool reuse = !fresh && QFileInfo::exists(ready) && (!withStore || QFileInfo::exists(storeIndex));
        printMachine();
        if (people) {
            const CachedPeopleLibrary lib = peopleLibrary(notes);
            vault = lib.vault;
            folderIndex = lib.data;
            folderEnv = lib.environment();
            std::printf("%d notes: the people library in %s\n\n", notes, qPrintable(lib.root));
        } else if (reuse) {
            std::printf("%d notes: the library and indexes kept in %s (its first sync not run again)\n\n", notes,
                        qPrintable(kept));
        } else {
            QDir(kept).removeRecursively();
            const PeopleLibrary lib = PeopleLibrary::generate(notes, 4242, QDateTime::currentDateTimeUtc());
            if (!lib.writeFolder(vault)
                || (withStore && !writeFile(kept + QStringLiteral("/host-store/notes.json"), lib.hostStore()))) {
                std::fprintf(stderr, "cannot write the libraries under %s\n", qPrintable(kept));
                return 1;
            }
            if (firstRounds > 0 && withStore)
                pairedRuns(
                    QStringLiteral("first sync of %1 notes").arg(notes),
                    syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv, folderIndex,
                             true),
                    syncSide(QStringLiteral("kestrin sync of the notes host's store"), storeEnv, storeIndex, true),
                    firstRounds, false);
            // The runs below need the indexes a first sync leaves.
            if (syncSide({}, folderEnv, folderIndex, true).run().status != 0
                || (withStore && syncSide({}, storeEnv, storeIndex, true).run().status != 0)) {
                std::fprintf(stderr, "a first sync failed\n");
                return 1;
            }
            writeFile(ready, "ready\n");
        }
        if (withStore)
            pairedRuns(
                QStringLiteral("no-change sync of %1 notes").arg(notes),
                syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv, folderIndex, false),
                syncSide(QStringLiteral("kestrin sync of the notes host's store"), storeEnv, storeIndex, false),
                rounds);

        const QString stamp = scratch + QStringLiteral("/stamp");
        writeFile(stamp, "now\n");
        if (unchangedOnly) {
            if (!baseline.isEmpty())
                pairedRuns(QStringLiteral("no-change sync of a %1-note folder: older build beside this one").arg(notes),
                           syncSide(QStringLiteral("older kestrin sync"), folderEnv, folderIndex, false, baseline),
                           syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv,
                                    folderIndex, false),
                           rounds);
            pairedRuns(
                QStringLiteral("no-change sync of a %1-note folder against find -newer").arg(notes),
                syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv, folderIndex, false),
                findSide(vault, stamp), rounds);
            continue;
        }

        // What a sync cost before it asked for changes: the host's whole
        // reply, every body in it, read and compared (the index's token made
        // one the host no longer serves before each run).
        Side wholeRead = syncSide(QStringLiteral("kestrin sync reading every note (no token the host serves)"),
                                  folderEnv, folderIndex, false);
        wholeRead.run = [run = wholeRead.run, path = folderIndex + QStringLiteral("/notes.sqlite")] {
            {
                SQLite db(path);
                db.exec(QStringLiteral("UPDATE meta SET v='none' WHERE k='notes_token'"));
            }
            return run();
        };
        if (wholeReadToo)
            pairedRuns(
                QStringLiteral("sync of a %1-note folder with nothing changed: every note read, against only what "
                               "changed")
                    .arg(notes),
                wholeRead,
                syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv, folderIndex, false),
                rounds);

        pairedRuns(
            QStringLiteral("no-change sync of a %1-note folder against find -newer").arg(notes),
            syncSide(QStringLiteral("kestrin sync of a folder of Markdown files"), folderEnv, folderIndex, false),
            findSide(vault, stamp), rounds);
        const std::function<void()> edit = editNotes(vault, 20);
        Side editedSync = syncSide(QStringLiteral("kestrin sync after 20 files edited"), folderEnv, folderIndex, false);
        editedSync.run = [edit, run = editedSync.run] {
            edit();
            return run();
        };
        pairedRuns(QStringLiteral("sync of a %1-note folder after 20 files edited, against find -newer").arg(notes),
                   editedSync, findSide(vault, stamp), rounds);
        measureEmbedding(vault, 20, rounds);
    }
    return 0;
}
