// Made-up phrases and a question's nearness to them.
#include "notes/index/MadeUpWords.h"

#include "notes/index/Embedder.h"
#include "notes/index/embedder/SentenceModel.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrin::MadeUpWords {

namespace {

// Enough phrases that every kind of nonsense has a few near it (fewer, and
// the judged nonsense set came within 0.06 of the questions that mean
// something); each costs an embedding once per program.
constexpr int kPhrases = 48;
constexpr int kNearest = 3;

using Vectors = std::vector<QVector<float>>;

Vectors embed(const Embedder::Model& model, const QStringList& texts)
{
    Vectors out(std::size_t(texts.size()));
    const auto one = [&](std::size_t i) {
        if (std::optional<QVector<float>> raw = model.model->vectorFor(texts[qsizetype(i)]))
            if (std::optional<QVector<float>> unit = Embedder::unitLength(std::move(*raw)))
                out[i] = std::move(*unit);
    };
    // A model computes on any number of threads at once.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const auto share = [&](std::size_t t) {
        for (std::size_t i = t; i < out.size(); i += threads)
            one(i);
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(share, t);
        share(0);
    }
    std::erase_if(out, [](const QVector<float>& v) { return v.isEmpty(); });
    return out;
}

std::shared_ptr<const Vectors> phraseVectors(const QString& language)
{
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<const Vectors>> kept;
    std::lock_guard guard(lock);
    if (const auto it = kept.find(language); it != kept.end())
        return it->second;
    const std::optional<Embedder::Model> model = Embedder::model(language);
    // Another language's model places its vectors elsewhere: nothing to compare.
    if (!model || !model->model || model->language != language)
        return nullptr;
    auto vectors = std::make_shared<const Vectors>(embed(*model, phrases()));
    kept.emplace(language, vectors);
    return vectors;
}

} // namespace

QStringList phrases()
{
    // One to three words of one to three syllables, each a consonant, a
    // vowel and now and then a closing consonant.
    static const QStringList made = [] {
        std::uint32_t seed = 12345;
        const auto draw = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const char consonants[] = "bcdfghjklmnprstvwxz";
        const char vowels[] = "aeiou";
        QStringList out;
        for (int i = 0; i < kPhrases; ++i) {
            QString phrase;
            const std::uint32_t words = 1 + draw(3);
            for (std::uint32_t w = 0; w < words; ++w) {
                if (w > 0)
                    phrase += u' ';
                const std::uint32_t syllables = 1 + draw(3);
                for (std::uint32_t s = 0; s < syllables; ++s) {
                    phrase += QLatin1Char(consonants[draw(19)]);
                    phrase += QLatin1Char(vowels[draw(5)]);
                    if (draw(2) != 0)
                        phrase += QLatin1Char(consonants[draw(19)]);
                }
            }
            out.append(phrase);
        }
        return out;
    }();
    return made;
}

std::optional<float> nearness(const QVector<float>& vector, const QString& language)
{
    const std::shared_ptr<const Vectors> made = phraseVectors(language);
    if (!made || made->size() < std::size_t(kNearest))
        return std::nullopt;
    std::vector<float> cosines;
    cosines.reserve(made->size());
    for (const QVector<float>& v : *made) {
        if (v.size() != vector.size())
            return std::nullopt;
        float dot = 0;
        for (qsizetype i = 0; i < v.size(); ++i)
            dot += v[i] * vector[i];
        cosines.push_back(dot);
    }
    std::partial_sort(cosines.begin(), cosines.begin() + kNearest, cosines.end(), std::greater<float>());
    float sum = 0;
    for (int i = 0; i < kNearest; ++i)
        sum += cosines[std::size_t(i)];
    return sum / float(kNearest);
}

} // namespace kestrin::MadeUpWords
