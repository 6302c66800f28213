// The sentence model saved as it sits in memory: weights already packed for
// one kernel, the vocabulary as pieces. Loading the published files parses
// 27 MB of shards and JSON and packs every weight, then faults in fresh
// memory page by page; this file is mapped instead and the weights are used
// where they lie, so a command that embeds one question reads only the
// embedding rows its words need.
//
// The tokenizer's vocabulary and trie are saved as their flat arrays and used
// in place too, so nothing is built at start-up.
//
// Every vector reads all of the layers' weights but only a few rows of the
// embedding table, so the layers come first and the table last. The file is
// written, and mapped, so that the system can cache and map it in 2 MiB
// pages: first touching a page of a mapping is what a vector mostly costs,
// and one large page replaces 512 small ones.
//
// The file is this machine's own derived copy (native byte order and float
// layout, arrays aligned for the kernels); it names the files it was made
// from, and anything it doesn't match, or a file cut short, reads as no file.
#include "notes/index/embedder/SentenceModel.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <sys/mman.h>

namespace kestrin {
namespace {

constexpr char kMagic[8] = {'K', 'S', 'M', 'P', 'A', 'C', 'K', '\n'};
// Raised whenever the layout below or the packing of a kernel changes
// (2: the tokenizer as its arrays rather than a list of pieces; 3: the layers
// first, the tokenizer and the embedding table last).
constexpr std::uint32_t kFormat = 3;
constexpr std::size_t kAlign = 64;
// The large page size: written in pieces of this size at offsets that are
// multiples of it, the file is cached in pages this large.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Builds the file in memory; `writeTo` then writes it in large pages.
class Writer {
public:
    void raw(const void* data, std::size_t bytes)
    {
        if (bytes > 0)
            bytes_.append(static_cast<const char*>(data), qsizetype(bytes));
    }
    template <class T> void value(T v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        raw(&v, sizeof v);
    }
    // A count, then the items from the next aligned offset.
    template <class T> void array(const T* data, std::size_t count)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        value(std::uint64_t(count));
        bytes_.append(qsizetype((kAlign - std::size_t(bytes_.size()) % kAlign) % kAlign), '\0');
        raw(data, count * sizeof(T));
    }
    void floats(const float* data, std::size_t count) { array(data, count); }
    void text(const QString& s)
    {
        value(std::uint32_t(s.size()));
        raw(s.constData(), std::size_t(s.size()) * sizeof(QChar));
    }
    void vector(const SentenceModel::RowVector& v) { floats(v.data(), std::size_t(v.size())); }
    void matrix(const float* data, Eigen::Index rows, Eigen::Index cols)
    {
        value(std::int64_t(rows));
        value(std::int64_t(cols));
        floats(data, std::size_t(rows * cols));
    }
    void norm(const SentenceModel::LayerNorm& n)
    {
        vector(n.scale);
        vector(n.bias);
        value(n.epsilon);
    }
    void packed(const PackedMatrix& m)
    {
        value(std::int32_t(m.rows()));
        value(std::int32_t(m.cols()));
        floats(m.storage(), m.storageSize());
    }
    bool writeTo(QIODevice& out) const
    {
        for (qsizetype at = 0; at < bytes_.size(); at += qsizetype(kLargePage)) {
            const qint64 n = std::min<qint64>(qint64(kLargePage), bytes_.size() - at);
            if (out.write(bytes_.constData() + at, n) != n)
                return false;
        }
        return true;
    }

private:
    QByteArray bytes_;
};

struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            ::munmap(address, size);
    }
};

// Reads the mapped file front to back. Every read checks its sizes against
// what is left, so a file cut short or with nonsense sizes fails instead of
// reading past the end; after a failure every read gives zeros.
class Reader {
public:
    Reader(const char* data, std::size_t size) : at_(data), left_(size) {}

    const char* take(std::size_t bytes)
    {
        if (!ok_ || bytes > left_) {
            ok_ = false;
            return nullptr;
        }
        const char* p = at_;
        at_ += bytes;
        left_ -= bytes;
        return p;
    }
    template <class T> T value()
    {
        T v{};
        if (const char* p = take(sizeof v))
            std::memcpy(&v, p, sizeof v);
        return v;
    }
    // `count` items in place, after the count itself.
    template <class T> const T* items(std::uint64_t count)
    {
        const auto skip = std::size_t((kAlign - reinterpret_cast<std::uintptr_t>(at_) % kAlign) % kAlign);
        take(skip);
        if (!ok_ || count > left_ / sizeof(T)) {
            ok_ = false;
            return nullptr;
        }
        return reinterpret_cast<const T*>(take(std::size_t(count) * sizeof(T)));
    }
    const float* floats(std::uint64_t count) { return items<float>(count); }
    // An array as Writer::array wrote it; its count must be `count`.
    template <class T> const T* array(std::uint64_t count)
    {
        if (value<std::uint64_t>() != count)
            ok_ = false;
        return items<T>(count);
    }
    QString text()
    {
        const auto n = value<std::uint32_t>();
        const char* p = n <= left_ / sizeof(QChar) ? take(std::size_t(n) * sizeof(QChar)) : nullptr;
        if (!p) {
            ok_ = ok_ && n == 0;
            return {};
        }
        QString s(qsizetype(n), Qt::Uninitialized);
        std::memcpy(s.data(), p, std::size_t(n) * sizeof(QChar));
        return s;
    }
    SentenceModel::RowVector vector()
    {
        const auto n = value<std::uint64_t>();
        const float* p = floats(n);
        return p ? SentenceModel::RowVector(Eigen::Map<const SentenceModel::RowVector>(p, Eigen::Index(n)))
                 : SentenceModel::RowVector();
    }
    // A matrix's sizes and its floats in place.
    const float* matrix(Eigen::Index& rows, Eigen::Index& cols)
    {
        rows = value<std::int64_t>();
        cols = value<std::int64_t>();
        const auto count = value<std::uint64_t>();
        if (!ok_ || rows < 0 || cols < 0 || (cols > 0 && std::uint64_t(rows) > count / std::uint64_t(cols))
            || std::uint64_t(rows) * std::uint64_t(cols) != count) {
            ok_ = false;
            return nullptr;
        }
        return floats(count);
    }
    SentenceModel::LayerNorm norm()
    {
        SentenceModel::LayerNorm n;
        n.scale = vector();
        n.bias = vector();
        n.epsilon = value<float>();
        return n;
    }
    PackedMatrix packed(PackedMatrix::Kernel kernel, const std::shared_ptr<const void>& owner)
    {
        PackedMatrix m(kernel);
        const auto rows = value<std::int32_t>();
        const auto cols = value<std::int32_t>();
        const auto count = value<std::uint64_t>();
        // The sizes must be the ones this build packs those dimensions into.
        if (!ok_ || rows < 0 || cols < 0 || count != m.storageSizeFor(rows, cols)) {
            ok_ = false;
            return m;
        }
        const float* storage = floats(count);
        if (storage && count > 0)
            m.useStorage(storage, rows, cols, owner);
        return m;
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return left_ == 0; }
    const char* position() const { return at_; }

private:
    const char* at_;
    std::size_t left_;
    bool ok_ = true;
};

} // namespace

bool SentenceModel::savePacked(const QString& file, const QString& source) const
{
    Writer w;
    w.raw(kMagic, sizeof kMagic);
    w.value(kFormat);
    w.value(std::uint32_t(PackedMatrix(kernel_).kernel()));
    w.text(source);
    w.value(std::int32_t(maxTokens_));
    w.value(std::uint8_t(embeddingTwice_));
    w.value(normFloor_);

    w.value(std::uint32_t(layers_.size()));
    for (const Layer& l : layers_) {
        w.norm(l.attentionNorm);
        w.packed(l.qkv);
        w.vector(l.qkvBias);
        w.value(std::int32_t(l.keyWidth));
        w.value(std::int32_t(l.heads));
        w.value(l.queryScale);
        w.packed(l.output);
        w.vector(l.outputBias);
        w.packed(l.residual);
        w.vector(l.residualBias);
        w.norm(l.ffnNorm);
        w.packed(l.ffnIn);
        w.vector(l.ffnInBias);
        w.packed(l.ffnOut);
        w.vector(l.ffnOutBias);
    }
    w.matrix(out_.data(), out_.rows(), out_.cols());
    w.vector(outBias_);
    w.matrix(timing_.data(), timing_.rows(), timing_.cols());

    const UnigramTokenizer::Tables& t = tokenizer_.tables();
    w.value(t.pieces);
    w.value(t.textLength);
    w.value(t.nodes);
    w.value(t.edges);
    w.array(t.textEnds, t.pieces);
    w.array(t.text, t.textLength);
    w.array(t.scores, t.pieces);
    w.array(t.nodePiece, t.nodes);
    w.array(t.edgeEnds, t.nodes);
    w.array(t.edgeChar, t.edges);
    w.array(t.edgeChild, t.edges);
    w.matrix(embeddings_.data(), embeddings_.rows(), embeddings_.cols());

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return w.writeTo(out) && out.commit();
}

std::unique_ptr<SentenceModel> SentenceModel::loadPacked(const QString& file, const QString& source,
                                                         PackedMatrix::Kernel kernel)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.size() < qint64(sizeof kMagic))
        return nullptr;
    auto mapping = std::make_shared<Mapping>();
    mapping->size = std::size_t(in.size());
    // Private and read-only: a file replaced later never changes this model.
    mapping->address = ::mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, in.handle(), 0);
    if (mapping->address == MAP_FAILED)
        return nullptr;
    // Large pages where the system has them, for the part every vector reads
    // whole (a file read from disk is then cached in them too); see below for
    // the rest. Only advice: without them it works as before.
    ::madvise(mapping->address, mapping->size, MADV_HUGEPAGE);
    Reader r(static_cast<const char*>(mapping->address), mapping->size);

    const char* magic = r.take(sizeof kMagic);
    if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || r.value<std::uint32_t>() != kFormat)
        return nullptr;
    const PackedMatrix::Kernel effective = PackedMatrix(kernel).kernel();
    if (r.value<std::uint32_t>() != std::uint32_t(effective) || r.text() != source || !r.ok())
        return nullptr;
    const auto maxTokens = r.value<std::int32_t>();
    const bool embeddingTwice = r.value<std::uint8_t>() != 0;
    const auto normFloor = r.value<float>();

    const auto layerCount = r.value<std::uint32_t>();
    if (!r.ok() || layerCount == 0 || layerCount > 64)
        return nullptr;
    std::vector<Layer> layers;
    for (std::uint32_t i = 0; i < layerCount && r.ok(); ++i) {
        Layer l;
        l.attentionNorm = r.norm();
        l.qkv = r.packed(effective, mapping);
        l.qkvBias = r.vector();
        l.keyWidth = r.value<std::int32_t>();
        l.heads = r.value<std::int32_t>();
        l.queryScale = r.value<float>();
        l.output = r.packed(effective, mapping);
        l.outputBias = r.vector();
        l.residual = r.packed(effective, mapping);
        l.residualBias = r.vector();
        l.ffnNorm = r.norm();
        l.ffnIn = r.packed(effective, mapping);
        l.ffnInBias = r.vector();
        l.ffnOut = r.packed(effective, mapping);
        l.ffnOutBias = r.vector();
        layers.push_back(std::move(l));
    }
    // The tables are used where they lie.
    const auto table = [&r](Eigen::Map<const Matrix>& map) {
        Eigen::Index rows = 0, cols = 0;
        if (const float* data = r.matrix(rows, cols))
            place(map, data, rows, cols);
    };
    Eigen::Map<const Matrix> out{nullptr, 0, 0}, timing{nullptr, 0, 0}, embeddings{nullptr, 0, 0};
    table(out);
    RowVector outBias = r.vector();
    table(timing);

    UnigramTokenizer::Tables t;
    t.pieces = r.value<std::uint32_t>();
    t.textLength = r.value<std::uint32_t>();
    t.nodes = r.value<std::uint32_t>();
    t.edges = r.value<std::uint32_t>();
    t.textEnds = r.array<std::uint32_t>(t.pieces);
    t.text = r.array<char16_t>(t.textLength);
    t.scores = r.array<double>(t.pieces);
    t.nodePiece = r.array<std::int32_t>(t.nodes);
    t.edgeEnds = r.array<std::uint32_t>(t.nodes);
    t.edgeChar = r.array<char32_t>(t.edges);
    t.edgeChild = r.array<std::int32_t>(t.edges);
    // The embedding table is read a few rows at a time: in small pages, a
    // vector maps (and counts as resident) only the ones it reads.
    const auto sparse = (reinterpret_cast<std::uintptr_t>(r.position()) + kLargePage - 1) / kLargePage * kLargePage;
    const auto end = reinterpret_cast<std::uintptr_t>(mapping->address) + mapping->size;
    if (sparse < end)
        ::madvise(reinterpret_cast<void*>(sparse), end - sparse, MADV_NOHUGEPAGE);
    table(embeddings);
    if (!r.ok())
        return nullptr;
    std::optional<UnigramTokenizer> tokenizer = UnigramTokenizer::fromTables(t, mapping);
    if (!tokenizer)
        return nullptr;

    auto model = std::make_unique<SentenceModel>(std::move(*tokenizer));
    SentenceModel& m = *model;
    m.maxTokens_ = maxTokens;
    m.embeddingTwice_ = embeddingTwice;
    m.normFloor_ = normFloor;
    m.mapping_ = mapping;
    place(m.embeddings_, embeddings.data(), embeddings.rows(), embeddings.cols());
    place(m.timing_, timing.data(), timing.rows(), timing.cols());
    place(m.out_, out.data(), out.rows(), out.cols());
    m.outBias_ = std::move(outBias);
    m.layers_ = std::move(layers);

    // The sizes the forward pass relies on, checked as loading the published files checks them.
    bool sound = r.ok() && r.atEnd() && m.maxTokens_ >= 1 && m.maxTokens_ <= 4096
                 && m.embeddings_.rows() >= m.tokenizer_.size() && m.timing_.rows() == m.maxTokens_
                 && m.timing_.cols() == m.embeddings_.cols();
    Eigen::Index width = m.embeddings_.cols();
    for (const Layer& l : m.layers_) {
        const Eigen::Index out = l.output.cols();
        sound = sound && l.heads >= 1 && l.keyWidth % l.heads == 0 && l.attentionNorm.scale.size() == width
                && l.attentionNorm.bias.size() == width && l.qkv.rows() == width && l.qkv.cols() == 3 * l.keyWidth
                && l.qkvBias.size() == l.qkv.cols() && l.output.rows() == l.keyWidth && l.outputBias.size() == out
                && (l.residual.isEmpty()
                        ? width == out
                        : l.residual.rows() == width && l.residual.cols() == out && l.residualBias.size() == out)
                && l.ffnNorm.scale.size() == out && l.ffnNorm.bias.size() == out && l.ffnIn.rows() == out
                && l.ffnInBias.size() == l.ffnIn.cols() && l.ffnOut.rows() == l.ffnIn.cols() && l.ffnOut.cols() == out
                && l.ffnOutBias.size() == out;
        width = out;
    }
    sound = sound && m.out_.rows() == width && m.out_.cols() == m.outBias_.size();
    if (!sound)
        return nullptr;
    model->finishLoading(effective);
    return model;
}

} // namespace kestrin
