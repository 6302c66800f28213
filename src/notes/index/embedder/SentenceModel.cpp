// Forward pass of the sentence model. The weights and constants are found by
// following the graph's nodes (each weight is an input of the node that uses
// it), so a graph that differs from the one this code computes is refused at
// load time instead of giving wrong vectors.
#include "notes/index/embedder/SentenceModel.h"

#include "notes/index/embedder/GraphModel.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace kestrin {
namespace {

// The prefixes are joined with node names as plain text, so each must keep its closing slash.
const QString kEncoder = QStringLiteral("module_apply_default/Encoder_en/KonaTransformer/");
const QString kHidden = QStringLiteral("module_apply_default/Encoder_en/hidden_layers/");

// Thrown when the graph does not match this code. load catches only this type, so any other
// exception, such as running out of memory, passes through to its caller.
struct GraphError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it lets callers use a pointer or an index straight after the check that guards
// it.
[[noreturn]] void refuse(const QString& message) { throw GraphError(message.toStdString()); }

// MADV_POPULATE_WRITE, which C libraries older than the kernel may not name.
constexpr int kPopulateWrite = 23;

// Maps the whole pages of a new buffer in one call. Each page a thread's
// buffers touch first costs a fault, and on a virtual machine a fault costs
// tens of microseconds: a sync's few vectors, each thread making its own
// buffers, spent more on those faults than on the products. Before Linux
// 5.14 the pages fault in as before.
void mapPages(void* data, std::size_t bytes)
{
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so the range shrinks inwards to whole pages. With
    // 4096-byte pages, 10000 bytes at address 5000 give start 8192 and end 12288: one page, with
    // the partial ones at both ends left to fault in normally.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    // A small buffer may hold no whole page, and then end - start could wrap to a huge unsigned
    // length. The result of the call is ignored because mapping early only saves time.
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, kPopulateWrite);
}

// Looks up the weights and constants the graph feeds into its nodes.
class Reader {
public:
    // Keeps a reference, so the graph must outlive the reader. It is not const because packed()
    // takes tensors out of it.
    explicit Reader(GraphModel& graph) : g_(graph) {}

    const GraphModel::Node& node(const QString& name) const
    {
        const GraphModel::Node* n = g_.node(name);
        if (!n)
            refuse(QStringLiteral("the graph has no node %1").arg(name));
        return *n;
    }
    bool has(const QString& name) const { return g_.node(name) != nullptr; }

    QString inputName(const QString& nodeName, int index) const
    {
        const GraphModel::Node& n = node(nodeName);
        if (index >= n.inputs.size())
            refuse(QStringLiteral("node %1 has no input %2").arg(nodeName).arg(index));
        return n.inputs[index];
    }

    // The input itself must be a stored tensor; one computed by another node is refused, as
    // nothing here evaluates the graph. The reference points into the graph and ends when packed()
    // takes that tensor.
    const GraphModel::Tensor& constant(const QString& nodeName, int index) const
    {
        const QString name = inputName(nodeName, index);
        const GraphModel::Tensor* t = g_.tensor(name);
        if (!t)
            refuse(QStringLiteral("input %1 of node %2 is not a stored weight").arg(name, nodeName));
        return *t;
    }

    // The shape is not looked at: one float passes whether it is stored as a scalar or as a list
    // of one.
    float scalar(const QString& nodeName, int index) const
    {
        const GraphModel::Tensor& t = constant(nodeName, index);
        if (t.type != GraphModel::Tensor::Type::Float32 || t.floats.size() != 1)
            refuse(QStringLiteral("input %1 of node %2 is not a float").arg(index).arg(nodeName));
        return t.floats[0];
    }

    std::vector<std::int32_t> ints(const QString& nodeName, int index) const
    {
        const GraphModel::Tensor& t = constant(nodeName, index);
        if (t.type != GraphModel::Tensor::Type::Int32)
            refuse(QStringLiteral("input %1 of node %2 is not an integer").arg(index).arg(nodeName));
        return t.ints;
    }

    // A weight as a packed right-hand matrix, packed straight from the stored
    // weight, which is then let go: the model never holds a matrix twice.
    PackedMatrix packed(const QString& nodeName, int index, PackedMatrix::Kernel kernel) const
    {
        // The matrix is flattened to two dimensions. A convolution kernel of shape 1 x 1 x 8 x 24
        // has 192 elements, so it becomes 24 columns and 192 / 24 = 8 rows, which lets a Conv2D
        // weight serve as a plain product.
        const GraphModel::Tensor& t = floatMatrix(nodeName, index);
        const int cols = int(t.shape.back());
        const int rows = int(t.elementCount() / cols);
        PackedMatrix m(t.floats.data(), rows, cols, kernel);
        // This must come after packing, which reads the tensor's floats; `t` is not to be used
        // from here on.
        g_.takeTensor(inputName(nodeName, index));
        return m;
    }

    // A weight as a matrix: its last dimension is the columns, all others the rows.
    SentenceModel::Matrix matrix(const QString& nodeName, int index) const
    {
        const GraphModel::Tensor& t = floatMatrix(nodeName, index);
        const Eigen::Index cols = Eigen::Index(t.shape.back());
        const Eigen::Index rows = Eigen::Index(t.elementCount()) / cols;
        // Returning a Matrix from the map copies the values, so the result outlives the graph,
        // which is local to load().
        return Eigen::Map<const SentenceModel::Matrix>(t.floats.data(), rows, cols);
    }

    // Refusing a last dimension of 0 here is what lets packed() and matrix() divide by the column
    // count.
    const GraphModel::Tensor& floatMatrix(const QString& nodeName, int index) const
    {
        const GraphModel::Tensor& t = constant(nodeName, index);
        if (t.type != GraphModel::Tensor::Type::Float32 || t.shape.empty() || t.shape.back() == 0)
            refuse(QStringLiteral("input %1 of node %2 is not a float matrix").arg(index).arg(nodeName));
        return t;
    }

    SentenceModel::RowVector vector(const QString& nodeName, int index) const
    {
        const GraphModel::Tensor& t = constant(nodeName, index);
        if (t.type != GraphModel::Tensor::Type::Float32)
            refuse(QStringLiteral("input %1 of node %2 is not a float vector").arg(index).arg(nodeName));
        return Eigen::Map<const SentenceModel::RowVector>(t.floats.data(), Eigen::Index(t.floats.size()));
    }

    // The forward pass has its operations written into the code, so weights of the right shape are
    // not enough: the node must also do what the code does with them.
    void expectOp(const QString& nodeName, const QString& op) const
    {
        if (node(nodeName).op != op)
            refuse(QStringLiteral("node %1 is %2, expected %3").arg(nodeName, node(nodeName).op, op));
    }

private:
    GraphModel& g_;
};

// Here `scope` must end with a slash. The Rsqrt check matters because layerNorm() multiplies by 1
// / sqrt(variance + epsilon), and a graph normalising in another way would still offer the same
// three constants.
SentenceModel::LayerNorm readNorm(const Reader& r, const QString& scope)
{
    SentenceModel::LayerNorm n;
    const QString ln = scope + QStringLiteral("layer_prepostprocess/layer_norm/");
    n.scale = r.vector(ln + QStringLiteral("mul"), 0);
    n.bias = r.vector(ln + QStringLiteral("add_1"), 1);
    n.epsilon = r.scalar(ln + QStringLiteral("add"), 1);
    r.expectOp(ln + QStringLiteral("Rsqrt"), QStringLiteral("Rsqrt"));
    return n;
}

void expectWidths(const QString& what, Eigen::Index a, Eigen::Index b)
{
    if (a != b)
        refuse(QStringLiteral("%1: width %2 does not match %3").arg(what).arg(a).arg(b));
}

} // namespace

SentenceModel::SentenceModel(UnigramTokenizer tokenizer) : tokenizer_(std::move(tokenizer)) {}

// Returns a complete model or null. Everything is read and checked in graph order, because each
// layer's expected input width comes from the one before it; the first mismatch drops the partly
// filled model.
std::unique_ptr<SentenceModel> SentenceModel::load(const QString& folder, QString* error, PackedMatrix::Kernel kernel)
{
    const QDir dir(folder);
    QFile vocabFile(dir.filePath(QStringLiteral("vocab.json")));
    if (!vocabFile.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(vocabFile.fileName(), vocabFile.errorString());
        return nullptr;
    }
    std::optional<UnigramTokenizer> tokenizer = UnigramTokenizer::fromJson(vocabFile.readAll(), error);
    if (!tokenizer)
        return nullptr;
    std::optional<GraphModel> graph = GraphModel::load(dir.filePath(QStringLiteral("model.json")), error);
    if (!graph)
        return nullptr;

    auto model = std::make_unique<SentenceModel>(std::move(*tokenizer));
    try {
        const Reader r(*graph);
        SentenceModel& m = *model;

        // The limit sets the rows of the position table and the columns of the score buffer, so a
        // wild value would turn into a huge allocation.
        const std::vector<std::int32_t> limit = r.ints(kEncoder + QStringLiteral("ClipToMaxLength/Less"), 1);
        if (limit.size() != 1 || limit[0] < 1 || limit[0] > 4096)
            refuse(QStringLiteral("the token limit is not a small positive number"));
        m.maxTokens_ = limit[0];

        m.embeddingStore_ = r.matrix(kEncoder + QStringLiteral("Encode/embedding_lookup"), 0);
        // The map must be set after the store has its final values, since filling the store may
        // move its memory. The same order holds for the position table and the tanh layer below.
        place(m.embeddings_, m.embeddingStore_.data(), m.embeddingStore_.rows(), m.embeddingStore_.cols());
        // Ids from 0 to the vocabulary size minus 1 then each have a row of their own; the table
        // may have spare rows.
        if (m.embeddings_.rows() < m.tokenizer_.size())
            refuse(QStringLiteral("the vocabulary is larger than the embedding table"));

        // Position signal: sin and cos of position x inverse timescale.
        const QString timing = kEncoder + QStringLiteral("Encode/TransformerStack/Layer_0/AddTimingSignal/");
        const RowVector inverse = r.vector(timing + QStringLiteral("TimingSignal/mul_2"), 1);
        r.expectOp(timing + QStringLiteral("TimingSignal/Sin"), QStringLiteral("Sin"));
        // The order of the halves has to be checked by name: swapping them would keep every width
        // right and still give wrong vectors.
        if (!r.inputName(timing + QStringLiteral("TimingSignal/concat"), 0).endsWith(u"/Sin"))
            refuse(QStringLiteral("the position signal is not sin then cos"));
        const Eigen::Index half = inverse.size();
        expectWidths(QStringLiteral("position signal"), 2 * half, m.embeddings_.cols());
        // One row per position. With inverse timescales 1 and 0.01, position 3 gets sin 3, sin
        // 0.03, cos 3, cos 0.03.
        m.timingStore_.resize(m.maxTokens_, 2 * half);
        for (int p = 0; p < m.maxTokens_; ++p) {
            for (Eigen::Index j = 0; j < half; ++j) {
                // The angle is rounded to float before the double-precision sine and cosine;
                // computing it in double would change the last bits of the table.
                const float angle = float(p) * inverse[j];
                m.timingStore_(p, j) = float(std::sin(double(angle)));
                m.timingStore_(p, half + j) = float(std::cos(double(angle)));
            }
        }
        place(m.timing_, m.timingStore_.data(), m.timingStore_.rows(), m.timingStore_.cols());
        // The graph adds the scattered embeddings to (embeddings + signal),
        // which counts each token's embedding twice.
        const QString firstAdd = kEncoder + QStringLiteral("Encode/TransformerStack/Layer_0/add");
        // has() comes first because node() refuses the whole graph when a name is absent, while
        // here a missing node just means the embedding counts once.
        m.embeddingTwice_ =
            r.has(firstAdd) && r.node(firstAdd).inputs.contains(kEncoder + QStringLiteral("Encode/Scatter/ScatterNd"));

        // The width of the rows entering the layer being read: the embedding width at first, then
        // each layer's output width.
        Eigen::Index width = m.embeddings_.cols();
        for (int index = 0;; ++index) {
            const QString scope =
                kEncoder + QStringLiteral("Encode/TransformerStack/Layer_%1/TransformerLayer/").arg(index);
            // The layer count is not stored anywhere this code looks, so the first index without
            // this node ends the stack.
            if (!r.has(scope + QStringLiteral("layer_postprocess/add")))
                break;
            Layer layer;
            layer.attentionNorm = readNorm(r, scope);
            expectWidths(QStringLiteral("layer %1 norm").arg(index), layer.attentionNorm.scale.size(), width);

            const QString mha = scope + QStringLiteral("MultiheadAttention/");
            layer.qkv = r.packed(mha + QStringLiteral("qkv_transform_single/Conv2D"), 1, kernel);
            layer.qkvBias = r.vector(mha + QStringLiteral("qkv_transform_single/BiasAdd"), 1);
            expectWidths(QStringLiteral("layer %1 attention input").arg(index), layer.qkv.rows(), width);
            const std::vector<std::int32_t> split = r.ints(mha + QStringLiteral("split"), 1);
            // attention() finds the three parts at column offsets 0, keyWidth and 2 x keyWidth,
            // which holds only if they are equal and fill the product. A split of 12, 12, 12 needs
            // 36 columns.
            if (split.size() != 3 || split[0] != split[1] || split[1] != split[2] || split[0] * 3 != layer.qkv.cols())
                refuse(QStringLiteral("layer %1 does not split into equal query, key and value").arg(index));
            layer.keyWidth = split[0];
            const QString shape = mha + QStringLiteral("split_heads/split_last_dimension/Reshape/shape");
            const std::vector<std::int32_t> heads = r.ints(shape, 2);
            const std::vector<std::int32_t> headWidth = r.ints(shape, 3);
            // attention() divides keyWidth by the head count, so the count must be at least 1 and
            // the division exact: 3 heads of width 4 make a keyWidth of 12.
            if (heads.size() != 1 || headWidth.size() != 1 || heads[0] < 1 || heads[0] * headWidth[0] != layer.keyWidth)
                refuse(QStringLiteral("layer %1 has inconsistent attention heads").arg(index));
            layer.heads = heads[0];
            layer.queryScale = r.scalar(mha + QStringLiteral("mul"), 1);
            r.expectOp(mha + QStringLiteral("DotProductAttention/BaseDotProductAttention/Softmax"),
                       QStringLiteral("Softmax"));
            layer.output = r.packed(mha + QStringLiteral("output_transform_single/Conv2D"), 1, kernel);
            layer.outputBias = r.vector(mha + QStringLiteral("output_transform_single/BiasAdd"), 1);
            expectWidths(QStringLiteral("layer %1 attention output").arg(index), layer.output.rows(), layer.keyWidth);
            const Eigen::Index outWidth = layer.output.cols();
            expectWidths(QStringLiteral("layer %1 attention bias").arg(index), layer.qkvBias.size(), layer.qkv.cols());
            expectWidths(QStringLiteral("layer %1 output bias").arg(index), layer.outputBias.size(), outWidth);

            // The name of the add's second input tells whether the residual goes through a weight
            // of its own. Without one the input is added as it is, which requires equal input and
            // output widths.
            if (r.inputName(scope + QStringLiteral("layer_postprocess/add"), 1).contains(u"AdjustResidualInput")) {
                layer.residual = r.packed(scope + QStringLiteral("AdjustResidualInput/dense/MatMul"), 1, kernel);
                layer.residualBias = r.vector(scope + QStringLiteral("AdjustResidualInput/dense/BiasAdd"), 1);
                expectWidths(QStringLiteral("layer %1 residual").arg(index), layer.residual.rows(), width);
                expectWidths(QStringLiteral("layer %1 residual").arg(index), layer.residual.cols(), outWidth);
                expectWidths(QStringLiteral("layer %1 residual bias").arg(index), layer.residualBias.size(), outWidth);
            } else {
                expectWidths(QStringLiteral("layer %1 residual").arg(index), width, outWidth);
            }

            const QString ffn = scope + QStringLiteral("FFN/");
            layer.ffnNorm = readNorm(r, ffn);
            r.expectOp(ffn + QStringLiteral("conv1/Relu"), QStringLiteral("Relu"));
            layer.ffnIn = r.packed(ffn + QStringLiteral("conv1/Tensordot/MatMul"), 1, kernel);
            layer.ffnInBias = r.vector(ffn + QStringLiteral("conv1/BiasAdd"), 1);
            layer.ffnOut = r.packed(ffn + QStringLiteral("conv2/Tensordot/MatMul"), 1, kernel);
            layer.ffnOutBias = r.vector(ffn + QStringLiteral("conv2/BiasAdd"), 1);
            expectWidths(QStringLiteral("layer %1 feed-forward").arg(index), layer.ffnIn.rows(), outWidth);
            expectWidths(QStringLiteral("layer %1 feed-forward").arg(index), layer.ffnOut.rows(), layer.ffnIn.cols());
            expectWidths(QStringLiteral("layer %1 feed-forward").arg(index), layer.ffnOut.cols(), outWidth);
            expectWidths(QStringLiteral("layer %1 feed-forward bias").arg(index), layer.ffnInBias.size(),
                         layer.ffnIn.cols());
            expectWidths(QStringLiteral("layer %1 feed-forward bias").arg(index), layer.ffnOutBias.size(), outWidth);
            expectWidths(QStringLiteral("layer %1 norms").arg(index), layer.ffnNorm.scale.size(), outWidth);
            // Moves the chain on, so the next layer is checked against what this one produces.
            width = outWidth;
            m.layers_.push_back(std::move(layer));
        }
        // The mean over the tokens is computed inside the last layer, so without a layer the tanh
        // step would read a buffer nobody filled.
        if (m.layers_.empty())
            refuse(QStringLiteral("the graph has no transformer layers"));

        // Mean over the tokens, then the tanh layer and unit length.
        r.expectOp(kEncoder + QStringLiteral("div"), QStringLiteral("RealDiv"));
        r.expectOp(kHidden + QStringLiteral("tanh_layer_0/Tanh"), QStringLiteral("Tanh"));
        m.outStore_ = r.matrix(kHidden + QStringLiteral("tanh_layer_0/MatMul"), 1);
        place(m.out_, m.outStore_.data(), m.outStore_.rows(), m.outStore_.cols());
        m.outBias_ = r.vector(kHidden + QStringLiteral("tanh_layer_0/BiasAdd"), 1);
        expectWidths(QStringLiteral("tanh layer bias"), m.outBias_.size(), m.out_.cols());
        expectWidths(QStringLiteral("tanh layer"), m.out_.rows(), width);
        m.normFloor_ = r.scalar(kHidden + QStringLiteral("l2_normalize/Maximum"), 1);
    } catch (const GraphError& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return nullptr;
    }

    model->finishLoading(kernel);
    return model;
}

// The map owns nothing: `data` must stay where it is for as long as the map is read.
void SentenceModel::place(Eigen::Map<const Matrix>& map, const float* data, Eigen::Index rows, Eigen::Index cols)
{
    // A map is pointed elsewhere by constructing it anew in place.
    new (&map) Eigen::Map<const Matrix>(data, rows, cols);
}

// The serial, not the model's address, identifies its buffers, because a new model can get the
// address of a destroyed one while a thread still keeps buffers of the old shape. The counter is
// atomic so models loaded on several threads get different serials, starting at 1.
void SentenceModel::finishLoading(PackedMatrix::Kernel kernel)
{
    static std::atomic<std::uint64_t> serials{0};
    kernel_ = kernel;
    serial_ = ++serials;
}

// One set of buffers serves all layers, so each is as wide as its widest user. With embeddings of
// 128 and layer outputs of 128 and 512, norm, h and y get 512 columns, while x keeps 128 because
// only the embeddings are written there.
std::unique_ptr<SentenceModel::Work> SentenceModel::makeWork(Eigen::Index rows) const
{
    Eigen::Index widest = embeddings_.cols(), widestQkv = 0, widestKeys = 0, widestHidden = 0;
    for (const Layer& l : layers_) {
        widest = std::max<Eigen::Index>(widest, l.output.cols());
        widestQkv = std::max<Eigen::Index>(widestQkv, l.qkv.cols());
        widestKeys = std::max<Eigen::Index>(widestKeys, l.keyWidth);
        widestHidden = std::max<Eigen::Index>(widestHidden, l.ffnIn.cols());
    }
    auto w = std::make_unique<Work>();
    w->x.resize(rows, embeddings_.cols());
    w->norm.resize(rows, widest);
    w->qkv.resize(rows, widestQkv);
    w->heads.resize(rows, widestKeys);
    // Each row as wide as the longest input whatever the rows: where a row
    // starts decides how its sums are split into vector lanes, and so their
    // last bits.
    w->scores.resize(rows, maxTokens_);
    w->h.resize(rows, widest);
    w->ffn.resize(rows, widestHidden);
    w->y.resize(rows, widest);
    w->pooledHidden.resize(widestHidden);
    w->pooled.resize(widest);
    w->out.resize(out_.cols());
    // Both start empty and take their storage on the first assign(), which later heads, layers and
    // texts reuse.
    w->keys = PackedMatrix(kernel_);
    w->values = PackedMatrix(kernel_);
    for (Matrix* m : {&w->x, &w->norm, &w->qkv, &w->heads, &w->scores, &w->h, &w->ffn, &w->y})
        mapPages(m->data(), std::size_t(m->size()) * sizeof(float));
    return w;
}

// The reference holds until this thread asks for more rows or for another model, either of which
// may free the buffers. Callers therefore fetch it once per computation and do not keep it.
SentenceModel::Work& SentenceModel::workspace(Eigen::Index tokens) const
{
    // A few models' buffers per thread at most: a thread that moves on to
    // another model (tests load several) lets the oldest go.
    constexpr std::size_t kKept = 2;
    // Shared by all models used on the thread, hence the serial beside each entry. When the list
    // is full, the entry added first goes, even if it was used last.
    thread_local std::vector<std::pair<std::uint64_t, std::unique_ptr<Work>>> mine;
    auto found = std::find_if(mine.begin(), mine.end(), [this](const auto& m) { return m.first == serial_; });
    if (found == mine.end()) {
        if (mine.size() == kKept)
            mine.erase(mine.begin());
        found = mine.emplace(mine.end(), serial_, nullptr);
    }
    // Rows for the tokens at hand, not the longest input: a question of a
    // few words then takes a few pages. A longer text grows them, at least
    // twofold, so a thread embedding chunk after chunk settles at once.
    std::unique_ptr<Work>& work = found->second;
    // With a limit of 128, a first text of 10 tokens gets 10 rows, a next one of 12 gets 20, and
    // one of 100 gets 100; after that, 101 tokens would double to 200 and are held to 128. The cap
    // cannot fall short, because the caller has already cut the token count to the limit.
    if (!work || work->x.rows() < tokens)
        work = makeWork(std::min<Eigen::Index>(maxTokens_, std::max(tokens, work ? 2 * work->x.rows() : tokens)));
    return *work;
}

std::vector<std::int32_t> SentenceModel::tokens(const QString& text) const
{
    std::vector<std::int32_t> ids = tokenizer_.encode(text);
    // The end of a long text is dropped; the vector then speaks for its first maxTokens_ tokens
    // only.
    if (ids.size() > std::size_t(maxTokens_))
        ids.resize(std::size_t(maxTokens_));
    return ids;
}

std::optional<QVector<float>> SentenceModel::vectorFor(const QString& text) const
{
    return vectorForTokens(tokens(text));
}

// Normalises each row by itself. The row 1, 3 has mean 2, deviations -1 and 1, and variance 2 / 2
// = 1, so with a tiny epsilon it stays near -1, 1 before scale and bias.
void SentenceModel::layerNorm(const LayerNorm& norm, const Eigen::Ref<const Matrix>& in, Eigen::Ref<Matrix> out) const
{
    const float n = float(in.cols());
    for (Eigen::Index t = 0; t < in.rows(); ++t) {
        const float mean = in.row(t).sum() / n;
        // The deviations are parked in `out`, where the variance and the final scaling both read
        // them, so no temporary row is needed.
        out.row(t) = in.row(t).array() - mean;
        const float variance = out.row(t).squaredNorm() / n;
        // A row of equal values has variance 0; a positive epsilon keeps the factor finite, and
        // the row comes out as the bias.
        const float inv = 1.0f / std::sqrt(variance + norm.epsilon);
        out.row(t) = (out.row(t).array() * (norm.scale.array() * inv) + norm.bias.array()).matrix();
    }
}

// Reads the query, key and value columns that the caller has just put in w.qkv and leaves the
// heads' results side by side in w.heads, ready for the output product. The score, key and value
// buffers are overwritten by each head.
void SentenceModel::attention(Work& w, const Layer& layer, int tokens) const
{
    const int hw = layer.keyWidth / layer.heads;
    const int kw = layer.keyWidth;
    const int ldQkv = int(w.qkv.cols());
    const int ldScores = int(w.scores.cols());
    auto scores = w.scores.topLeftCorner(tokens, tokens);
    for (int h = 0; h < layer.heads; ++h) {
        // With keyWidth 12 and 3 heads, each head is 4 wide, and head 1 has its query at column 4,
        // its key at 16 and its value at 28. The row stride stays that of the whole buffer.
        const float* q = w.qkv.data() + h * hw;
        const float* k = w.qkv.data() + kw + h * hw;
        const float* v = w.qkv.data() + 2 * kw + h * hw;
        // Transposed, the keys form a matrix of head width x tokens, so the product below gives
        // one row per query and one column per key.
        w.keys.assign(k, hw, tokens, ldQkv, true);
        w.keys.multiply(q, tokens, ldQkv, w.scores.data(), ldScores, {});
        // Scaling the scores equals scaling the queries beforehand, since the product is linear in
        // them.
        scores *= layer.queryScale;
        // Softmax over the keys of each query. A single sentence has no
        // padding, so no key is masked.
        for (int t = 0; t < tokens; ++t) {
            auto row = scores.row(t).array();
            // Subtracting the maximum leaves the result unchanged but makes the largest exponent
            // 0. Scores of 1000 and 1000 become 1 and 1, then 0.5 and 0.5, where exp(1000) would
            // overflow a float. The sum is thus at least 1.
            row = (row - row.maxCoeff()).exp();
            row /= row.sum();
        }
        w.values.assign(v, tokens, hw, ldQkv);
        // Each head writes only its own columns, starting at h * hw, so the loop fills the row
        // without a separate step to join the heads.
        w.values.multiply(w.scores.data(), tokens, ldScores, w.heads.data() + h * hw, int(w.heads.cols()), {});
    }
}

std::optional<QVector<float>> SentenceModel::vectorForTokens(const std::vector<std::int32_t>& ids) const
{
    if (ids.empty())
        return std::nullopt;
    // Ids may come straight from a caller rather than from tokens(), so the limit is applied
    // again; the position table has no rows beyond it.
    const Eigen::Index T = Eigen::Index(std::min<std::size_t>(ids.size(), std::size_t(maxTokens_)));
    Work& w = workspace(T);

    auto x = w.x.topRows(T);
    for (Eigen::Index t = 0; t < T; ++t) {
        const std::int32_t id = ids[std::size_t(t)];
        // An id outside the table, negative ones included, reads the unknown token's row instead
        // of memory beyond the table.
        const Eigen::Index row = (id >= 0 && id < embeddings_.rows()) ? id : UnigramTokenizer::kUnknownId;
        if (embeddingTwice_)
            x.row(t) = embeddings_.row(row) + (embeddings_.row(row) + timing_.row(t));
        else
            x.row(t) = embeddings_.row(row) + timing_.row(t);
    }

    Eigen::Index width = x.cols();
    // The input starts as the embeddings and becomes w.y after the first layer. `width` counts the
    // columns in use, which can be fewer than the buffer's, so products get the buffer's own
    // column count as their stride.
    Matrix* input = &w.x;
    const int rows = int(T);
    for (std::size_t li = 0; li < layers_.size(); ++li) {
        const Layer& L = layers_[li];
        const bool last = li + 1 == layers_.size();
        const Eigen::Index outWidth = L.output.cols();
        const auto in = input->topLeftCorner(T, width);
        const int ldIn = int(input->cols());

        // Self-attention block.
        layerNorm(L.attentionNorm, in, w.norm.topLeftCorner(T, width));
        L.qkv.multiply(w.norm.data(), rows, int(w.norm.cols()), w.qkv.data(), int(w.qkv.cols()), {L.qkvBias.data()});
        attention(w, L, rows);
        auto h = w.h.topLeftCorner(T, outWidth);
        // This product replaces what w.h held from the layer before, so it must run before the
        // residual is added.
        L.output.multiply(w.heads.data(), rows, int(w.heads.cols()), w.h.data(), int(w.h.cols()),
                          {L.outputBias.data()});
        if (!L.residual.isEmpty())
            L.residual.multiply(input->data(), rows, ldIn, w.h.data(), int(w.h.cols()), {L.residualBias.data(), true});
        else
            h += in;

        // Feed-forward block.
        layerNorm(L.ffnNorm, h, w.norm.topLeftCorner(T, outWidth));
        // The options ask for the bias and then ReLU in the same pass, so w.ffn already holds the
        // activated values.
        L.ffnIn.multiply(w.norm.data(), rows, int(w.norm.cols()), w.ffn.data(), int(w.ffn.cols()),
                         {L.ffnInBias.data(), false, true});
        const auto ffn = w.ffn.topLeftCorner(T, L.ffnIn.cols());
        if (!last) {
            // From the second layer on, w.y is also this layer's input. Overwriting it is possible
            // only here, once the residual has been added to h and the input is no longer needed.
            L.ffnOut.multiply(w.ffn.data(), rows, int(w.ffn.cols()), w.y.data(), int(w.y.cols()),
                              {L.ffnOutBias.data()});
            w.y.topLeftCorner(T, outWidth) += h;
            input = &w.y;
        } else {
            // Only the mean over the tokens is used after the last layer, and
            // the last product is linear: take the mean first, then multiply
            // once instead of once per token.
            auto pooledHidden = w.pooledHidden.head(L.ffnIn.cols());
            // ReLU has already been applied, so the order can be swapped. For hidden values 1 and
            // 3, weight 2 and bias 1, the tokens give 3 and 7 with mean 5, and the mean 2 gives 2
            // x 2 + 1 = 5 as well.
            pooledHidden = ffn.colwise().sum() / float(T);
            auto pooled = w.pooled.head(outWidth);
            L.ffnOut.multiply(pooledHidden.data(), 1, int(pooledHidden.size()), pooled.data(), int(outWidth),
                              {L.ffnOutBias.data()});
            // The feed-forward residual is averaged in the same way, so `pooled` equals the mean
            // of the full layer output.
            pooled += h.colwise().sum() / float(T);
        }
        width = outWidth;
    }

    auto& out = w.out;
    // noalias() writes the product straight into `out` without a temporary, which is allowed
    // because `out` is not one of the factors.
    out.noalias() = w.pooled.head(width) * out_;
    out = (out + outBias_).array().tanh().matrix();
    // The floor applies to the squared length: a squared length of 4 gives scale 0.5. An output of
    // zeros stays zeros under a positive floor, and one whose squared length is below the floor
    // comes out shorter than 1.
    const float scale = 1.0f / std::sqrt(std::max(out.squaredNorm(), normFloor_));
    QVector<float> result(out.size());
    // The values are copied out because `out` belongs to the thread's buffers and the next text
    // overwrites it.
    for (Eigen::Index i = 0; i < out.size(); ++i)
        result[i] = out[i] * scale;
    return result;
}

} // namespace kestrin
