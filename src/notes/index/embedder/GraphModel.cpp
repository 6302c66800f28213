// TensorFlow.js model.json and weight shard reader.
//
// Each manifest group lists its shard files and its weights; the weights lie
// one after another in the concatenation of the group's shards, in manifest
// order. A quantised weight holds uint8 or uint16 codes (value = code * scale
// + min) or float16 values in place of its float32 values.
#include "notes/index/embedder/GraphModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kestrin {
namespace {

// Loads a TensorFlow.js graph model into two maps keyed by name, one of nodes and one of weights.
// load() parses the JSON, records the nodes, then walks the manifest; a ShardStream for each group
// hands out the bytes in order, read straight into a plain float32 weight or into a buffer that
// decode() unpacks. The reader takes no offsets from the manifest, so each weight must consume
// exactly its stored size or the ones after it shift. fail() stores the message if the caller
// wants one, and load() then returns nothing, dropping what it had read.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Rebuilds the value from the half's 1 sign bit, 5 exponent bits and 10 mantissa bits. 0x3E00 has
// exponent 15 and mantissa 0x200; with the implied leading bit that is 1536, and 1536 * 2^(15 -
// 25) is 1.5.
float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const int exponent = (h >> 10) & 0x1f;
    const std::uint32_t mantissa = h & 0x3ffu;
    float magnitude;
    // Zero and the subnormals have no implied leading bit: mantissa 1 is 2^-24, mantissa 0 is 0.
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        magnitude = std::ldexp(float(mantissa | 0x400u), exponent - 25);
    // The sign is set in the bit pattern, so 0x8000 comes out as -0; memcpy gets at the bits
    // without breaking the aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= sign;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// Copying the bytes lets `p` have any alignment, which reading through a cast pointer would not.
template <typename T> T readLE(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T)); // the shards are little-endian, as is every machine we run on
    return v;
}

// Decodes one weight from `bytes` (already checked to be long enough).
bool decode(const QJsonObject& entry, const char* bytes, std::int64_t count, GraphModel::Tensor& t, QString* error)
{
    const QString name = entry.value(u"name").toString();
    const QString dtype = entry.value(u"dtype").toString();
    const QJsonObject q = entry.value(u"quantization").toObject();
    // `dtype` is the type the weight has once decoded; what the shard holds for a quantised one is
    // named inside `quantization`.
    if (dtype == u"float32")
        t.type = GraphModel::Tensor::Type::Float32;
    else if (dtype == u"int32")
        t.type = GraphModel::Tensor::Type::Int32;
    else if (dtype == u"bool")
        t.type = GraphModel::Tensor::Type::Bool;
    else
        return fail(error, QStringLiteral("weight %1 has the unsupported type %2").arg(name, dtype));

    if (!q.isEmpty()) {
        const QString qtype = q.value(u"dtype").toString();
        // Without a scale or a minimum the codes stand for themselves.
        const double scale = q.value(u"scale").toDouble(1.0);
        const double min = q.value(u"min").toDouble(0.0);
        // Code 200 with scale 0.5 and min -3 gives 97. Integer weights are rounded, not cut off,
        // so a product that lands at 2.9999 still gives 3.
        auto put = [&](std::int64_t i, double v) {
            if (t.type == GraphModel::Tensor::Type::Float32)
                t.floats[std::size_t(i)] = float(v);
            else
                t.ints[std::size_t(i)] = std::int32_t(std::lround(v));
        };
        if (t.type == GraphModel::Tensor::Type::Float32)
            t.floats.resize(std::size_t(count));
        else
            t.ints.resize(std::size_t(count));
        if (qtype == u"uint8") {
            for (std::int64_t i = 0; i < count; ++i)
                put(i, double(std::uint8_t(bytes[i])) * scale + min);
        } else if (qtype == u"uint16") {
            for (std::int64_t i = 0; i < count; ++i)
                put(i, double(readLE<std::uint16_t>(bytes + 2 * i)) * scale + min);
        } else if (qtype == u"float16") {
            // float16 values are complete in themselves, so scale and min are not applied.
            for (std::int64_t i = 0; i < count; ++i)
                put(i, double(halfToFloat(readLE<std::uint16_t>(bytes + 2 * i))));
        } else {
            return fail(error, QStringLiteral("weight %1 has the unsupported quantization %2").arg(name, qtype));
        }
        return true;
    }

    if (t.type == GraphModel::Tensor::Type::Float32) {
        t.floats.resize(std::size_t(count));
        std::memcpy(t.floats.data(), bytes, std::size_t(count) * 4);
    } else if (t.type == GraphModel::Tensor::Type::Int32) {
        t.ints.resize(std::size_t(count));
        std::memcpy(t.ints.data(), bytes, std::size_t(count) * 4);
    } else {
        t.ints.resize(std::size_t(count));
        // One byte per element; whatever isn't zero becomes 1, so readers of `ints` can count on 0
        // or 1.
        for (std::int64_t i = 0; i < count; ++i)
            t.ints[std::size_t(i)] = bytes[i] ? 1 : 0;
    }
    return true;
}

// Bytes one element takes in the shard.
int storedSize(const QJsonObject& entry)
{
    // Must agree with the step decode() takes through the bytes: 1 for uint8 codes, 2 for uint16
    // and float16, whatever the decoded type is. Unknown types get a size here too; decode() is
    // what refuses them.
    const QJsonObject q = entry.value(u"quantization").toObject();
    if (!q.isEmpty()) {
        const QString qtype = q.value(u"dtype").toString();
        return qtype == u"uint8" ? 1 : 2;
    }
    return entry.value(u"dtype").toString() == u"bool" ? 1 : 4;
}

// A group's shards read as one stream of bytes, one weight at a time, so the
// weights are never held twice over: only the weight being decoded is.
class ShardStream {
public:
    // Opens every shard first, so a missing one is named as such.
    bool open(const QStringList& paths, QString* error)
    {
        for (const QString& path : paths) {
            auto f = std::make_unique<QFile>(path);
            if (!f->open(QIODevice::ReadOnly))
                return fail(error, QStringLiteral("cannot read shard %1: %2").arg(f->fileName(), f->errorString()));
            files_.push_back(std::move(f));
        }
        return true;
    }

    // The next n bytes; false when the shards end first.
    bool read(char* out, std::int64_t n)
    {
        // A weight may lie across shards. With shards of 10 and 6 bytes, a read of 12 takes 10,
        // gets 0 at the end of the first, moves on and takes 2; the next read goes on from there,
        // since each file keeps its position. A read error ends a shard just as its end does.
        std::int64_t done = 0;
        while (done < n && at_ < files_.size()) {
            const qint64 got = files_[at_]->read(out + done, n - done);
            if (got <= 0)
                ++at_;
            else
                done += got;
        }
        return done == n;
    }
    bool read(QByteArray& out, std::int64_t n)
    {
        // The buffer's former contents are overwritten, so one buffer can serve weight after
        // weight.
        out.resize(qsizetype(n));
        return read(out.data(), n);
    }

private:
    // Held by pointer because a QFile can be neither copied nor moved. The files stay open as long
    // as the stream lives.
    std::vector<std::unique_ptr<QFile>> files_;
    // Only moves forward: the shards are read once, from front to back.
    std::size_t at_ = 0;
};

} // namespace

std::int64_t GraphModel::Tensor::elementCount() const
{
    // Starting at 1 gives a scalar, whose shape is empty, its one element; a dimension of 0 makes
    // the count 0.
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    return n;
}

std::optional<GraphModel> GraphModel::load(const QString& modelJsonPath, QString* error)
{
    QFile file(modelJsonPath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot read %1: %2").arg(modelJsonPath, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // An array is valid JSON too, so the check for an object is needed beside the parser's.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(error, QStringLiteral("%1 is not a JSON object: %2").arg(modelJsonPath, parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QDir folder = QFileInfo(modelJsonPath).absoluteDir();
    GraphModel model;

    // Missing keys give empty values in Qt's JSON, so a model without a topology loads with no
    // nodes; only the manifest is required.
    for (const QJsonValue& v : root.value(u"modelTopology").toObject().value(u"node").toArray()) {
        const QJsonObject n = v.toObject();
        Node node;
        node.op = n.value(u"op").toString();
        for (const QJsonValue& in : n.value(u"input").toArray())
            node.inputs << in.toString();
        model.nodes_[n.value(u"name").toString()] = std::move(node);
    }

    const QJsonArray manifest = root.value(u"weightsManifest").toArray();
    if (manifest.isEmpty()) {
        fail(error, QStringLiteral("%1 has no weights manifest").arg(modelJsonPath));
        return std::nullopt;
    }
    for (const QJsonValue& groupValue : manifest) {
        const QJsonObject group = groupValue.toObject();
        QStringList shards;
        for (const QJsonValue& p : group.value(u"paths").toArray()) {
            const QString rel = p.toString();
            // Shards are plain file names beside model.json; never follow a
            // path out of the model's folder.
            if (rel.isEmpty() || rel.contains(u'/') || rel.contains(u'\\') || rel == u"." || rel == u"..") {
                fail(error, QStringLiteral("%1 names an unexpected shard path %2").arg(modelJsonPath, rel));
                return std::nullopt;
            }
            shards.append(folder.filePath(rel));
        }
        // A new stream for each group: weights are laid out within their own group's shards, so a
        // group's last bytes, if unused, don't shift the next group.
        ShardStream stream;
        if (!stream.open(shards, error))
            return std::nullopt;
        QByteArray stored;
        for (const QJsonValue& wv : group.value(u"weights").toArray()) {
            const QJsonObject entry = wv.toObject();
            const QString name = entry.value(u"name").toString();
            Tensor t;
            // Stays 1 for a scalar, which has no dimensions.
            std::int64_t count = 1;
            for (const QJsonValue& d : entry.value(u"shape").toArray()) {
                // Anything but a whole number becomes -1 and is refused as a bad shape.
                const std::int64_t dim = d.toInteger(-1);
                // Dividing first keeps `count` within 32 bits without overflowing on the way. With
                // count 65536 and dim 32768, the limit is 2147483647 / 32768 = 65535, so the shape
                // is refused. The byte sizes below, at most four times the count, then fit easily
                // in 64 bits. A dimension of 0 passes.
                if (dim < 0 || (dim > 0 && count > std::numeric_limits<std::int32_t>::max() / dim)) {
                    fail(error, QStringLiteral("weight %1 has a bad shape").arg(name));
                    return std::nullopt;
                }
                t.shape.push_back(dim);
                count *= dim;
            }
            const bool plain =
                entry.value(u"dtype").toString() == u"float32" && entry.value(u"quantization").toObject().isEmpty();
            if (plain) {
                // Stored as it is used: read straight into the weight.
                t.type = Tensor::Type::Float32;
                // The size must be set first, as the read writes through data(); no second copy of
                // the weight exists at any time.
                t.floats.resize(std::size_t(count));
                if (!stream.read(reinterpret_cast<char*>(t.floats.data()), count * 4)) {
                    fail(error, QStringLiteral("the shards end before weight %1").arg(name));
                    return std::nullopt;
                }
            } else {
                // Reading the full stored size before decoding is what lets decode() index
                // `stored` without checks of its own.
                if (!stream.read(stored, count * storedSize(entry))) {
                    fail(error, QStringLiteral("the shards end before weight %1").arg(name));
                    return std::nullopt;
                }
                if (!decode(entry, stored.constData(), count, t, error))
                    return std::nullopt;
            }
            // A later weight of the same name replaces the earlier one.
            model.tensors_[name] = std::move(t);
        }
    }
    return model;
}

// The pointer leads into the map and stays good while the model and that entry last; other entries
// may come and go.
const GraphModel::Node* GraphModel::node(const QString& name) const
{
    const auto it = nodes_.find(name);
    return it == nodes_.end() ? nullptr : &it->second;
}

// As with node(), but takeTensor() for the same name ends the pointer's life.
const GraphModel::Tensor* GraphModel::tensor(const QString& name) const
{
    const auto it = tensors_.find(name);
    return it == tensors_.end() ? nullptr : &it->second;
}

std::optional<GraphModel::Tensor> GraphModel::takeTensor(const QString& name)
{
    const auto it = tensors_.find(name);
    if (it == tensors_.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the map's element. A second call for the same
    // name finds nothing.
    Tensor t = std::move(it->second);
    tensors_.erase(it);
    return t;
}

} // namespace kestrin
