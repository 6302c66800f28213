// The English sentence model: a small transformer encoder (Universal Sentence
// Encoder Lite) read from its TensorFlow.js files and run by our own code.
//
// Text -> unigram token ids (at most maxTokens()) -> token embeddings plus a
// sin/cos position signal -> transformer layers (self-attention and a ReLU
// feed-forward block, each after a layer norm and with a residual) -> mean over
// the tokens -> tanh layer -> unit length. The graph's constants (head counts,
// scales, epsilons, the token limit) are read from the model, not assumed.
#pragma once

#include "notes/index/embedder/PackedMatrix.h"
#include "notes/index/embedder/UnigramTokenizer.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace kestrin {

class SentenceModel {
public:
    // Loads model.json, its shards and vocab.json from `folder`. The weight
    // products use `kernel` (the fastest this processor runs, unless told).
    static std::unique_ptr<SentenceModel> load(const QString& folder, QString* error = nullptr,
                                               PackedMatrix::Kernel kernel = PackedMatrix::bestKernel());

    // A model as savePacked wrote it, for files whose signature is `source`
    // and for `kernel`; nothing when the file is missing, for other files or
    // another kernel, or cut short. Far faster than load: no parsing, no packing.
    static std::unique_ptr<SentenceModel> loadPacked(const QString& file, const QString& source,
                                                     PackedMatrix::Kernel kernel = PackedMatrix::bestKernel());
    // Saves the loaded model, weights as packed for its kernel, replacing `file` whole.
    bool savePacked(const QString& file, const QString& source) const;

    // The token ids the model reads for `text`: the tokenizer's ids cut to maxTokens().
    std::vector<std::int32_t> tokens(const QString& text) const;

    // The sentence vector of `text`, or nothing when the text has no tokens.
    // Safe on any number of threads at once: the weights are only read, and
    // each thread computes in buffers of its own.
    std::optional<QVector<float>> vectorFor(const QString& text) const;
    std::optional<QVector<float>> vectorForTokens(const std::vector<std::int32_t>& ids) const;

    const UnigramTokenizer& tokenizer() const { return tokenizer_; }
    int maxTokens() const { return maxTokens_; }
    int dimension() const { return int(outBias_.size()); }

    using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using RowVector = Eigen::Matrix<float, 1, Eigen::Dynamic>;

    struct LayerNorm {
        RowVector scale, bias;
        float epsilon = 1e-6f;
    };
    struct Layer {
        LayerNorm attentionNorm;
        PackedMatrix qkv; // in x (query + key + value)
        RowVector qkvBias;
        int keyWidth = 0; // width of each of query, key and value
        int heads = 0;
        float queryScale = 1;
        PackedMatrix output; // keyWidth x width
        RowVector outputBias;
        PackedMatrix residual; // in x width when the layer changes width; empty otherwise
        RowVector residualBias;
        LayerNorm ffnNorm;
        PackedMatrix ffnIn; // width x hidden
        RowVector ffnInBias;
        PackedMatrix ffnOut; // hidden x width
        RowVector ffnOutBias;
    };

    explicit SentenceModel(UnigramTokenizer tokenizer);

private:
    // Buffers for one computation, with a row for each token.
    struct Work {
        Matrix x, norm, qkv, heads, scores, h, ffn, y;
        RowVector pooledHidden, pooled, out;
        PackedMatrix keys, values; // one head's keys (transposed) and values
    };
    std::unique_ptr<Work> makeWork(Eigen::Index rows) const;
    // This thread's buffers for this model, with rows for at least `tokens`.
    Work& workspace(Eigen::Index tokens) const;

    // Points `map` at rows x cols floats from `data`.
    static void place(Eigen::Map<const Matrix>& map, const float* data, Eigen::Index rows, Eigen::Index cols);
    void finishLoading(PackedMatrix::Kernel kernel);
    void layerNorm(const LayerNorm& norm, const Eigen::Ref<const Matrix>& in, Eigen::Ref<Matrix> out) const;
    void attention(Work& w, const Layer& layer, int tokens) const;

    UnigramTokenizer tokenizer_;
    int maxTokens_ = 128;
    bool embeddingTwice_ = true;
    // The tables (vocabulary x embedding width, the position signal, the
    // tanh layer) are used through maps: onto the stores when read from the
    // published files, else in place in the saved copy `mapping_` keeps open.
    Matrix embeddingStore_, timingStore_, outStore_;
    std::shared_ptr<const void> mapping_;
    Eigen::Map<const Matrix> embeddings_{nullptr, 0, 0};
    Eigen::Map<const Matrix> timing_{nullptr, 0, 0}; // maxTokens x embedding width
    std::vector<Layer> layers_;
    Eigen::Map<const Matrix> out_{nullptr, 0, 0}; // width x output width
    RowVector outBias_;
    float normFloor_ = 1e-12f;
    PackedMatrix::Kernel kernel_ = PackedMatrix::Kernel::Portable;
    std::uint64_t serial_ = 0; // tells this model's buffers from another's on a thread
};

} // namespace kestrin
