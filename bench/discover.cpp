// Discover's run beside the same run with every note changed since the last
// (each note's secrets looked for and words counted again, as every run did
// before they were kept per note), paired and repeated, on the 10,000-note
// people library (PeopleLibraries.h: built first when missing), and the
// 40,000- and 100,000-note ones where they were built.
// Without a model key no pair is judged, so a run is the local work alone:
// the rarity table, eight recent notes' meaning and word searches, and the
// pair scores. --kept-only runs the first side alone (for a profiler);
// --picks=N prints the connections of rounds 0 to N-1 instead (to compare
// two builds' picks).
//
//   bench_discover [--rounds=7] [--sizes=10000,40000,100000] [--kept-only] [--picks=N]
#include "BenchSupport.h"
#include "PeopleLibraries.h"

#include "notes/index/NotesDB.h"
#include "home/Discovery.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kestrin;
using namespace kestrin::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    scratchFolder();
    int rounds = 7;
    bool keptOnly = false;
    int picks = 0;
    QList<int> sizes{10000, 40000, 100000};
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QLatin1String("--picks=")))
            picks = std::max(1, a.mid(8).toInt());
        else if (a == QLatin1String("--kept-only"))
            keptOnly = true;
        else if (a.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            for (const QString& n : a.mid(8).split(u','))
                sizes.append(n.toInt());
        }
    }

    printMachine();
    for (const int size : sizes) {
        if (size > 10000 && !QFile::exists(cacheFolder() + QStringLiteral("/people-%1/complete").arg(size)))
            continue; // the larger libraries are optional
        auto db = std::make_shared<NotesDB>(peopleLibrary(size).data);
        QList<Note> notes;
        {
            std::lock_guard guard(db->lock);
            notes = db->allNotes();
        }
        const QDateTime now = QDateTime::currentDateTime();
        // The same notes, each one second newer: every note changed.
        QList<Note> changed = notes;
        for (Note& n : changed)
            n.modified = n.modified.addSecs(1);

        if (picks > 0) {
            for (int r = 0; r < picks; ++r) {
                const Discovery d = await(Discovery::compute(notes, db, r, now, false, {}));
                for (const Discovery::Connection& c : d.connections)
                    std::printf("%d notes, round %d: %s (%s) -> %s (%s)\n", size, r, qPrintable(c.recent.title),
                                qPrintable(c.recent.id.section(u'/', -1)), qPrintable(c.older.title),
                                qPrintable(c.older.id.section(u'/', -1)));
            }
            continue;
        }

        int round = 0;
        bool flip = false;
        const Side kept = inProcess(QStringLiteral("Discover, no note changed since the last run"), [&] {
            await(Discovery::compute(flip ? changed : notes, db, round++, now, false, {}));
        });
        const Side all = inProcess(QStringLiteral("Discover, every note changed since the last run"), [&] {
            flip = !flip;
            await(Discovery::compute(flip ? changed : notes, db, round++, now, false, {}));
        });
        if (keptOnly) {
            for (int i = 0; i < rounds + 1; ++i) {
                const ProcessRun r = kept.run();
                std::printf("Discover, %d notes, none changed: %.1f ms (processor %.1f ms)\n", size, r.ms, r.cpuMs);
            }
            continue;
        }
        pairedRuns(QStringLiteral("Discover, %1 notes").arg(size), kept, all, rounds);

        // The heap its facts of every note take between runs: what a run over
        // an empty library in another folder lets go.
        await(Discovery::compute(notes, db, 0, now, false, {}));
        malloc_trim(0);
        const std::int64_t heapKept = heapInUse();
        auto empty = std::make_shared<NotesDB>(scratchFolder() + QStringLiteral("/empty-%1").arg(size));
        await(Discovery::compute({}, empty, 0, now, false, {}));
        malloc_trim(0);
        std::printf("Discover, %d notes: what it knows of the notes takes %.1f MiB of heap between runs\n\n", size,
                    double(heapKept - heapInUse()) / kMiB);
    }
    return 0;
}
