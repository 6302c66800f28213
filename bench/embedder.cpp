// Cost of sentence vectors: one full 128-token chunk through the model on one
// core (target: 15 ms or less) with each kernel the processor runs, the
// tokenizer alone, Embedder.vector for an indexer-sized chunk (language
// recognition, tokens, model), and a search's question vector from the saved
// copy of the model. Eigen is held to one thread.
#include "notes/index/Embedder.h"

#include "base/InstallLayout.h"
#include "notes/index/embedder/PackedMatrix.h"
#include "notes/index/embedder/SentenceModel.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <Eigen/Core>
#include <benchmark/benchmark.h>

namespace {

using kestrin::SentenceModel;

// About 600 characters of ordinary note text: what the indexer embeds per chunk.
QString noteChunk()
{
    return QStringLiteral("Kitchen renovation\n"
                          "Called three contractors on Monday; two can start in March, one not before May.\n"
                          "Budget: cabinets 4,200, worktop 1,150 (oak, oiled), tiles about 600, plus labour.\n"
                          "Need to decide between induction and gas before the electrician comes on the 14th.\n"
                          "Ask Sam whether the old fridge fits the new layout, and measure the window again.\n"
                          "Remember: the landlord wants the plans by email, with photos of the current state.\n"
                          "Ideas: open shelves over the sink, a narrow pantry cupboard, warmer light above the table.");
}

using Kernel = kestrin::PackedMatrix::Kernel;

std::unique_ptr<SentenceModel> loadModel(Kernel kernel)
{
    QString error;
    auto loaded =
        SentenceModel::load(kestrin::InstallLayout::resourcePath(QStringLiteral("sentence-model")), &error, kernel);
    if (!loaded) {
        std::fprintf(stderr, "cannot load the sentence model: %s\n", qPrintable(error));
        std::exit(1);
    }
    return loaded;
}

// The model as the program uses it: the fastest kernel this processor runs.
SentenceModel& model()
{
    static std::unique_ptr<SentenceModel> m = loadModel(kestrin::PackedMatrix::bestKernel());
    return *m;
}

// Exactly the model's token limit, from real text.
std::vector<std::int32_t> fullChunkTokens()
{
    QString text;
    while (model().tokenizer().encode(text).size() < std::size_t(model().maxTokens()))
        text += noteChunk() + u'\n';
    return model().tokens(text);
}

// Argument: the kernel for the weight products (0 portable, 1 AVX2, 2 AVX-512).
void BM_Model128Tokens(benchmark::State& state)
{
    Eigen::setNbThreads(1);
    const Kernel kernel = Kernel(state.range(0));
    if (!kestrin::PackedMatrix::runs(kernel)) {
        state.SkipWithError("this processor does not run this kernel");
        return;
    }
    const std::unique_ptr<SentenceModel> m = loadModel(kernel);
    const std::vector<std::int32_t> ids = fullChunkTokens();
    if (ids.size() != 128)
        state.SkipWithError("the chunk is not 128 tokens");
    for (auto _ : state)
        benchmark::DoNotOptimize(m->vectorForTokens(ids));
    state.SetLabel(kernel == Kernel::Avx512 ? "avx512" : kernel == Kernel::Avx2 ? "avx2" : "portable (Eigen)");
}
BENCHMARK(BM_Model128Tokens)
    ->Arg(int(Kernel::Portable))
    ->Arg(int(Kernel::Avx2))
    ->Arg(int(Kernel::Avx512))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Reading and preparing the model files: paid once per program, on the first vector.
void BM_LoadModel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadModel(kestrin::PackedMatrix::bestKernel()));
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Tokenize600Chars(benchmark::State& state)
{
    const QString text = noteChunk();
    for (auto _ : state)
        benchmark::DoNotOptimize(model().tokenizer().encode(text));
}
BENCHMARK(BM_Tokenize600Chars)->Unit(benchmark::kMicrosecond);

void BM_EmbedderVector600Chars(benchmark::State& state)
{
    Eigen::setNbThreads(1);
    const QString text = noteChunk();
    benchmark::DoNotOptimize(kestrin::Embedder::vector(text)); // loads the model outside the timing
    // A text of its own each time: the last few texts' vectors are kept.
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin::Embedder::vector(text + QString::number(++n)));
}
BENCHMARK(BM_EmbedderVector600Chars)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a search pays for its question's vector: the saved copy of the model
// mapped anew (each program maps it once), and the vector made on a thread
// of its own, so its buffers are new too.
void BM_QuestionVectorFromSavedCopy(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("model.packed"));
    if (!model().savePacked(file, QStringLiteral("bench"))) {
        state.SkipWithError("cannot save the model");
        return;
    }
    const QString question = QStringLiteral("what did I decide about the kitchen budget?");
    for (auto _ : state) {
        std::thread([&] {
            const std::unique_ptr<SentenceModel> m = SentenceModel::loadPacked(file, QStringLiteral("bench"));
            benchmark::DoNotOptimize(m->vectorFor(question));
        }).join();
    }
}
BENCHMARK(BM_QuestionVectorFromSavedCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
