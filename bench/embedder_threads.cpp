// Embedding throughput on several threads beside one thread, paired and
// repeated: the same 256 note-sized chunks embedded on one thread, then
// spread over N threads (8 unless told), all sharing one model.
//
//   bench_embedder_threads [--threads=8] [--rounds=5]
#include "BenchSupport.h"

#include "notes/index/Embedder.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

#include <Eigen/Core>

using namespace kestrin;
using namespace kestrin::bench;

// Loads the model with a throwaway embedding, builds the chunks, then hands pairedRuns two
// closures that share the same list and embedding function and differ only in their thread pool.
// The ratio it returns is printed as the speedup.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    scratchFolder();
    int threads = 8, rounds = 5;
    for (const QString& a : app.arguments().mid(1)) {
        // The 10 is the length of the prefix. toInt gives 0 for text that isn't a number, so
        // "--threads=x" runs with 1 thread, not 8.
        if (a.startsWith(QLatin1String("--threads=")))
            threads = std::max(1, a.mid(10).toInt());
        else if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
    }
    // Keeps Eigen from adding threads of its own, so the pool sizes alone set the parallelism.
    Eigen::setNbThreads(1);
    if (!Embedder::vector(QStringLiteral("warm up"))) {
        std::fprintf(stderr, "no sentence model: build the project first\n");
        return 1;
    }
    // About 600 characters each, every one different.
    QStringList chunks;
    // The index alone makes each text unique; i = 30 gives budget 4390 and day 30 % 28 + 1 = 3.
    for (int i = 0; i < 256; ++i)
        chunks << QStringLiteral("Kitchen renovation %1\nCalled three contractors on Monday; two can start in March, "
                                 "one not before May.\nBudget: cabinets %2, worktop 1,150 (oak, oiled), tiles about "
                                 "600, plus labour.\nNeed to decide between induction and gas before the electrician "
                                 "comes on the %3th.\nAsk Sam whether the old fridge fits the new layout, and measure "
                                 "the window again.\nRemember: the landlord wants the plans by email, with photos.")
                      .arg(i)
                      .arg(4000 + i * 13)
                      .arg(1 + i % 28);
    // Returning a bool keeps the mapped results small: no vectors are collected.
    const auto embed = [](const QString& c) { return Embedder::vector(c).has_value(); };
    QThreadPool one, many;
    one.setMaxThreadCount(1);
    many.setMaxThreadCount(threads);
    printMachine();
    // blockingMapped returns once every chunk is done, so each run covers the whole list.
    const double ratio =
        pairedRuns(QStringLiteral("embedding %1 chunks").arg(chunks.size()),
                   inProcess(QStringLiteral("one thread"), [&] { QtConcurrent::blockingMapped(&one, chunks, embed); }),
                   inProcess(QStringLiteral("%1 threads").arg(threads),
                             [&] { QtConcurrent::blockingMapped(&many, chunks, embed); }),
                   rounds);
    std::printf("throughput with %d threads: %.2fx one thread's\n", threads, ratio);
    return 0;
}
