// Masking and redacting a long, realistic note: prose, lists, links with
// tracking parameters, Wi-Fi and account sections, cards, IBANs, keys, code.
// And the judge's excerpt of a note (its first 2000 characters, redacted):
// redacting the whole note and cutting it, paired with redacting only the
// window around the cut, at three note lengths.
#include "privacy/Redactor.h"

#include "BenchSupport.h"

#include "privacy/SecretVault.h"

#include <QString>

#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

// About `units` UTF-16 units (100 KB by default) of note text, the same every run.
QString realisticNote(qsizetype units = 100 * 1024)
{
    const QString blocks[] = {
        QStringLiteral("Weekly planning, %1 May 2024\n\n"
                       "We went over the roadmap for the second quarter. Anna will own the onboarding flow and "
                       "Marco the billing migration; both want a first draft by the 14th. The design review moved "
                       "to Thursday at 14:30 in room 4.2 (call +44 20 7946 0958 if you are remote).\n\n"
                       "- follow up with legal about the data processing agreement\n"
                       "- book flights to Lisbon for the offsite, 12-15 June\n"
                       "- [x] send the invoice #2024-%1 to accounting\n"
                       "- [ ] review https://github.com/kestrin/app/pull/%1?ref=notifications\n\n"),
        QStringLiteral("Home network\nWi-Fi: Starling-5G\npassword: BlueHorse%1!\nRouter:\n  admin\n  "
                       "Xk8#pQ2%1wz\nGuest network is called: Guests%1\n\n\n\n"),
        QStringLiteral("Links to read later\nhttps://www.youtube.com/watch?v=dQw4w9WgXcQ&si=AbCdEfGh1234%1\n"
                       "https://example.com/articles/how-we-scaled-search?utm_source=newsletter&utm_medium=email\n"
                       "https://maps.example.com/api/js?key=AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4%1\n"
                       "https://www.instagram.com/p/C6abcdEFgh/?igsh=MzRlODBiNWFlZA%1\n\n"),
        QStringLiteral("Bank details for the landlord\nIBAN: DE89 3704 0044 0532 0130 00\nBIC: COBADEFFXXX\n"
                       "Card ending in 1111: 4111 1111 1111 1111, expires 09/27, CVV: 123\n"
                       "Reference: rent-%1-2024\n\n"),
        QStringLiteral("Deploy notes\n```\nexport OPENROUTER_API_KEY=sk-or-v1-0123456789abcdef0123456789abcdef%1\n"
                       "export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\nexport DATABASE_URL=postgres://app@db:5432/app\n"
                       "docker run --rm -p 8080:8080 -e TOKEN=ghp_abcdefghijklmnopqrstuvwxyz%1 kestrin/api:1.%1\n```\n"
                       "Build %1 took 4m12s; cache hit rate 87%. The commit was "
                       "3f9a1c2e4b5d6f708192a3b4c5d6e7f801234567.\n\n"),
        QStringLiteral("Recipe: lemon cake for %1 people\n\nIngredients:\n200 g flour\n150 g sugar\n3 eggs\n"
                       "zest of 2 lemons\n\nMix the butter and sugar until pale, add the eggs one at a time, then "
                       "fold in the flour and the zest. Bake at 180 °C for 35 minutes. Café au lait on the side, "
                       "naturally. 🍋\n\n"),
        QStringLiteral("Accounts\nemail: jane.doe@example.com\nlogin: janedoe%1\npin: 48%1\n"
                       "Recovery codes:\n  8f3k-2j9d\n  q7w1-x5z3\nseed JBSWY3DPEHPK3PXPJBSWY3DP\n\n"),
    };
    QString note;
    for (int i = 0; note.size() < units; ++i)
        note += blocks[i % std::size(blocks)].arg(i % 28 + 1);
    return note;
}

void maskNote(benchmark::State& state)
{
    const QString note = realisticNote();
    for (auto _ : state)
        benchmark::DoNotOptimize(Redactor::mask(note));
    state.SetBytesProcessed(int64_t(state.iterations()) * note.size() * 2);
    state.counters["utf16_units"] = double(note.size());
}
BENCHMARK(maskNote)->Unit(benchmark::kMillisecond);

void maskCleanNote(benchmark::State& state)
{
    // Prose only: the common case of a note without secrets.
    QString note;
    while (note.size() < 100 * 1024)
        note += QStringLiteral("We went over the roadmap for the second quarter. Anna will own the onboarding "
                               "flow and Marco the billing migration; both want a first draft by the 14th.\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(Redactor::mask(note));
}
BENCHMARK(maskCleanNote)->Unit(benchmark::kMillisecond);

void redactNote(benchmark::State& state)
{
    const QString note = realisticNote();
    SecretVault vault;
    for (auto _ : state)
        benchmark::DoNotOptimize(vault.redactText(note));
}
BENCHMARK(redactNote)->Unit(benchmark::kMillisecond);

void streamRestore(benchmark::State& state)
{
    SecretVault vault;
    const QString note = vault.redactText(realisticNote());
    for (auto _ : state) {
        SecretVault::Stream stream(vault);
        qsizetype shown = 0;
        for (qsizetype i = 0; i < note.size(); i += 12)
            shown += stream.feed(note.mid(i, 12)).size();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(streamRestore)->Unit(benchmark::kMillisecond);

// Whole-note redaction then the cut, and the window, in turn, nine rounds
// each; min, median and max of each in milliseconds. The window's figures
// stay flat as the note grows, the whole note's grow with it.
void judgeExcerpt(benchmark::State& state)
{
    const QString note = realisticNote(state.range(0) * 1024);
    const QString title = QStringLiteral("Weekly planning");
    constexpr qsizetype readLimit = 2000;
    SecretVault wholeVault;
    SecretVault windowVault;
    kestrin::bench::Latencies whole;
    kestrin::bench::Latencies window;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            const QString a = whole.time(
                [&] { return Redactor::prefixKeepingLabels(wholeVault.redactForModel(note, title), readLimit); });
            const QString b = window.time([&] { return windowVault.redactForModelPrefix(note, title, readLimit); });
            if (a.size() != b.size())
                state.SkipWithError("the two excerpts differ");
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
        }
    }
    state.counters["whole_min_ms"] = whole.percentile(0);
    state.counters["whole_median_ms"] = whole.percentile(0.5);
    state.counters["whole_max_ms"] = whole.percentile(1);
    state.counters["window_min_ms"] = window.percentile(0);
    state.counters["window_median_ms"] = window.percentile(0.5);
    state.counters["window_max_ms"] = window.percentile(1);
}
BENCHMARK(judgeExcerpt)->Arg(2)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
