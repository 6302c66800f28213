// Discover's run beside the same run with every note changed since the last
// (each note's secrets looked for and words counted again, as every run did
// before they were kept per note), paired and repeated, on the 2,500- and
// 10,000-note libraries of bench_cli_search (run that first: it builds them
// under <build>/bench-data/). Without a model key no pair is judged, so a
// run is the local work alone: the rarity table, eight recent notes' meaning
// and word searches, and the pair scores.
//
//   bench_discover [--rounds=7]
#include "BenchSupport.h"
#include "SyntheticLibrary.h"

#include "home/Discovery.h"
#include "notes/index/NotesDB.h"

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
    for (const QString& a : app.arguments().mid(1))
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());

    printMachine();
    for (const int size : {2500, 10000}) {
        const QString dir = QCoreApplication::applicationDirPath()
                            + QStringLiteral("/../bench-data/cli-%1-v%2").arg(size).arg(kSyntheticLibraryVersion);
        if (!QFile::exists(dir + QStringLiteral("/complete"))) {
            std::fprintf(stderr, "%s is missing: run bench_cli_search first\n", qPrintable(dir));
            return 1;
        }
        auto db = std::make_shared<NotesDB>(dir);
        QList<Note> notes;
        {
            std::lock_guard guard(db->lock);
            notes = db->allNotes();
        }
        // A day after the newest edit, so the newest notes are recent.
        QDateTime now = notes.first().modified.addDays(1);
        for (const Note& n : notes)
            now = std::max(now, n.modified.addDays(1));
        // The same notes, each one second newer: every note changed.
        QList<Note> changed = notes;
        for (Note& n : changed)
            n.modified = n.modified.addSecs(1);

        int round = 0;
        bool flip = false;
        const Side kept = inProcess(QStringLiteral("Discover, no note changed since the last run"), [&] {
            await(Discovery::compute(flip ? changed : notes, db, round++, now, false, {}));
        });
        const Side all = inProcess(QStringLiteral("Discover, every note changed since the last run"), [&] {
            flip = !flip;
            await(Discovery::compute(flip ? changed : notes, db, round++, now, false, {}));
        });
        pairedRuns(QStringLiteral("Discover, %1 notes").arg(size), kept, all, rounds);
    }
    return 0;
}
