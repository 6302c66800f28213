// Reading TensorFlow.js weights: plain, quantised and malformed manifests.
#include "notes/index/embedder/GraphModel.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Builds small TensorFlow.js models in a temporary folder and checks what GraphModel::load makes
// of them. weight() describes one tensor, modelJson() wraps the descriptions in a one-node graph
// with a single manifest group, and append() lays down the raw bytes that write() saves as shards.
// The manifest carries no offsets, so bytes must be appended in the order it lists the weights.
// One test reads the tensors back by name; the other feeds in models with one defect apiece and
// expects a matching error text.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // ASSERT_TRUE needs a void function and returns from this one only: the test is marked as
    // failed, but its caller carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// T decides how many bytes go out, and it is deduced from the argument, so callers cast integers
// to the exact width the weight needs. Bytes keep the order they have in memory.
template <typename T> void append(QByteArray& out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

QJsonObject weight(const char* name, QJsonArray shape, const char* dtype, QJsonObject quantization = {})
{
    QJsonObject o{{"name", name}, {"shape", shape}, {"dtype", dtype}};
    // A plain weight gets no quantization key at all, rather than an empty object.
    if (!quantization.isEmpty())
        o["quantization"] = quantization;
    return o;
}

QByteArray modelJson(const QJsonArray& paths, const QJsonArray& weights)
{
    const QJsonObject node{{"name", "m"}, {"op", "MatMul"}, {"input", QJsonArray{"x", "w"}}};
    const QJsonObject root{{"modelTopology", QJsonObject{{"node", QJsonArray{node}}}},
                           {"weightsManifest", QJsonArray{QJsonObject{{"paths", paths}, {"weights", weights}}}}};
    return QJsonDocument(root).toJson();
}

TEST(GraphModel, ReadsPlainAndQuantisedWeightsAcrossShards)
{
    test::TempDir dir;
    QByteArray data;
    // Byte layout: w takes 0-15, n 16-19, q 20-22, h 23-26 and u 27-28. The three bytes of q leave
    // h and u at odd offsets, so the reader also has to cope with unaligned values.
    for (float f : {1.5f, -2.0f, 0.25f, 8.0f})
        append(data, f);                                    // w: float32 [2,2]
    append(data, std::int32_t(-7));                         // n: int32 []
    // A code becomes code * scale + min. With scale 0.5 and min -1, code 0 gives -1, code 2 gives
    // 0 and code 255 gives 126.5.
    data.append(char(0)).append(char(2)).append(char(255)); // q: uint8 codes
    append(data, std::uint16_t(0x3c00));                    // h: float16 1.0
    append(data, std::uint16_t(0xc000));                    // h: float16 -2.0
    append(data, std::uint16_t(10));                        // u: uint16 code 10
    // The weights span two shards, split mid-weight.
    write(dir.file("g-shard1of2"), data.left(10));
    // The cut at byte 10 falls inside the third float of w (bytes 8-11), so 0.25 has two bytes in
    // each shard.
    write(dir.file("g-shard2of2"), data.mid(10));
    write(dir.file("model.json"),
          modelJson({"g-shard1of2", "g-shard2of2"},
                    {weight("w", {2, 2}, "float32"), weight("n", {}, "int32"),
                     weight("q", {3}, "float32", {{"dtype", "uint8"}, {"scale", 0.5}, {"min", -1.0}}),
                     weight("h", {2}, "float32", {{"dtype", "float16"}}),
                     weight("u", {1}, "float32", {{"dtype", "uint16"}, {"scale", 0.1}, {"min", 0.0}})}));

    QString error;
    std::optional<GraphModel> g = GraphModel::load(dir.file("model.json"), &error);
    ASSERT_TRUE(g) << error.toStdString();
    ASSERT_NE(g->node("m"), nullptr);
    EXPECT_EQ(g->node("m")->op, u"MatMul");
    EXPECT_EQ(g->node("m")->inputs, (QStringList{"x", "w"}));

    ASSERT_NE(g->tensor("w"), nullptr);
    EXPECT_EQ(g->tensor("w")->shape, (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(std::vector<float>(g->tensor("w")->floats.begin(), g->tensor("w")->floats.end()),
              (std::vector<float>{1.5f, -2.0f, 0.25f, 8.0f}));
    EXPECT_EQ(g->tensor("n")->ints, (std::vector<std::int32_t>{-7}));
    EXPECT_EQ(std::vector<float>(g->tensor("q")->floats.begin(), g->tensor("q")->floats.end()),
              (std::vector<float>{-1.0f, 0.0f, 126.5f}));
    EXPECT_EQ(std::vector<float>(g->tensor("h")->floats.begin(), g->tensor("h")->floats.end()),
              (std::vector<float>{1.0f, -2.0f}));
    // 10 * 0.1 + 0 is 1, but 0.1 has no exact binary form, hence the comparison with a tolerance.
    EXPECT_FLOAT_EQ(g->tensor("u")->floats[0], 1.0f);

    // Taking a tensor moves it out of the model, so a later lookup by the same name finds null.
    const std::optional<GraphModel::Tensor> taken = g->takeTensor("w");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->elementCount(), 4);
    EXPECT_EQ(g->tensor("w"), nullptr);
}

TEST(GraphModel, RefusesBrokenModels)
{
    test::TempDir dir;
    QByteArray four;
    // One float is enough for shape {1}, so those cases can't fail for lack of data. Shape {2}
    // needs eight bytes and runs out.
    append(four, 1.0f);
    write(dir.file("s"), four);
    struct Case {
        const char* name;
        QByteArray json;
        const char* errorPart;
    } cases[] = {
        {"short shard", modelJson({"s"}, {weight("w", {2}, "float32")}), "end before weight w"},
        {"missing shard", modelJson({"nope"}, {weight("w", {1}, "float32")}), "cannot read shard"},
        {"path out of the folder", modelJson({"../s"}, {weight("w", {1}, "float32")}), "unexpected shard path"},
        {"unknown type", modelJson({"s"}, {weight("w", {1}, "string")}), "unsupported type"},
        {"unknown quantization", modelJson({"s"}, {weight("w", {1}, "float32", {{"dtype", "int4"}})}),
         "unsupported quantization"},
        {"negative shape", modelJson({"s"}, {weight("w", {-1}, "float32")}), "bad shape"},
        {"not JSON", "{", "not a JSON object"},
        {"no manifest", R"({"modelTopology":{"node":[]}})", "no weights manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir.file("model.json"), c.json);
        // Declared inside the loop so that a message left by an earlier case can't satisfy this
        // one.
        QString error;
        EXPECT_FALSE(GraphModel::load(dir.file("model.json"), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
    }
}

} // namespace
} // namespace kestrin
