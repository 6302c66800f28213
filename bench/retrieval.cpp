// The local work of one retrieval run beside its model requests: the judge's
// note items for a full pool of 300 candidates (each excerpt redacted through
// the vault), one excerpt of a very long note, and the ranking of 300
// candidates.
#include "SyntheticLibrary.h"

#include "models/Ranker.h"
#include "models/Zid.h"

#include <QJsonArray>

#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

QList<Note> poolNotes()
{
    static const QList<Note> notes = [] {
        const bench::SyntheticLibrary lib = bench::SyntheticLibrary::generate(300, 7);
        QList<Note> out;
        for (const bench::SyntheticNote& n : lib.notes)
            out.append(Note{n.id, n.title, n.text, n.folder, n.folderId, n.created, n.modified, {}});
        return out;
    }();
    return notes;
}

void judgeItemsForAFullPool(benchmark::State& state)
{
    const QList<Note> notes = poolNotes();
    for (auto _ : state) {
        QJsonArray items;
        for (qsizetype i = 0; i < notes.size(); ++i)
            items.append(Zid::noteItem(notes[i], i % 45));
        benchmark::DoNotOptimize(items);
    }
    state.counters["notes"] = double(notes.size());
}
BENCHMARK(judgeItemsForAFullPool)->Unit(benchmark::kMillisecond);

// A 100 KB note: the whole body is redacted before the excerpt is cut.
void excerptOfALongNote(benchmark::State& state)
{
    Note note = poolNotes().first();
    QString body = note.body;
    while (body.size() < 100 * 1024)
        body += body + QStringLiteral("\nWi-Fi password: Starling%1!\n").arg(body.size());
    note.body = body;
    for (auto _ : state)
        benchmark::DoNotOptimize(Zid::excerpt(note, 2000, 500));
    state.counters["utf16_units"] = double(note.body.size());
}
BENCHMARK(excerptOfALongNote)->Unit(benchmark::kMillisecond);

void rankAFullPool(benchmark::State& state)
{
    QList<Candidate> candidates;
    Zid::Judgement judge;
    const QList<Note> notes = poolNotes();
    for (qsizetype i = 0; i < notes.size(); ++i) {
        candidates.append({notes[i], 1.0 - double(i) / 400.0});
        if (i % 3)
            judge.insert(notes[i].id, double(i % 10) / 10.0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Ranker::rank(candidates, judge, QStringLiteral("what did I decide about the budget"),
                                              {QStringLiteral("Work")}, 0.4));
}
BENCHMARK(rankAFullPool)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
