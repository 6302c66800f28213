// The search by meaning of a program that searches once (the tool's), on a
// people library (PeopleLibraries.h: built first when missing), with its
// blocks of codes read in one pass and in parts on 2 and 4 connections and
// threads. The tool itself reads as many parts as cores are idle, two at
// least, each of 48 blocks at least (NotesDB's scanThreads, 0); here the
// parts are asked for, to show what each count gives on this machine. Each
// search includes the question's vector, the same in every run.
//
//   bench_scan_parts [--notes=100000] [benchmark options]
#include "PeopleLibraries.h"

#include "notes/index/NotesDB.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

int notesWanted = 100000;

void searchInParts(benchmark::State& state)
{
    static const bench::CachedPeopleLibrary lib = bench::peopleLibrary(notesWanted);
    NotesDB db(lib.data);
    std::lock_guard guard(db.lock);
    db.setKeepsVectors(false);
    db.setScanThreads(int(state.range(0)));
    const QString question = QStringLiteral("what did we plan for the garden budget next week");
    for (auto _ : state)
        benchmark::DoNotOptimize(db.vectorSearch(question, 60));
    state.counters["notes"] = double(lib.notes);
}
BENCHMARK(searchInParts)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--notes=", 8) == 0)
            notesWanted = std::max(1, std::atoi(argv[i] + 8));
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    QCoreApplication app(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
