// Reader for a TensorFlow.js graph model: model.json (the graph's nodes and the
// weights manifest) and its binary weight shards. It gives the graph's nodes
// for checking and every weight as a named tensor, dequantised to float32 where
// the manifest says the weight was stored quantised. It runs nothing.
#pragma once

#include "notes/index/embedder/WeightAllocator.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kestrin {

class GraphModel {
public:
    struct Tensor {
        enum class Type { Float32, Int32, Bool };
        Type type = Type::Float32;
        std::vector<std::int64_t> shape;
        std::vector<float, WeightAllocator<float>> floats; // Float32
        std::vector<std::int32_t> ints;                    // Int32 and Bool

        std::int64_t elementCount() const;
    };

    struct Node {
        QString op;
        QStringList inputs;
    };

    // Reads `modelJsonPath` and the shards beside it. On failure the error says
    // which file or weight was wrong.
    static std::optional<GraphModel> load(const QString& modelJsonPath, QString* error = nullptr);

    // Name lookups; nullptr when absent.
    const Node* node(const QString& name) const;
    const Tensor* tensor(const QString& name) const;
    // Removes and returns a weight (to take over its storage).
    std::optional<Tensor> takeTensor(const QString& name);

    const std::map<QString, Node>& nodes() const { return nodes_; }
    const std::map<QString, Tensor>& tensors() const { return tensors_; }

private:
    std::map<QString, Node> nodes_;
    std::map<QString, Tensor> tensors_;
};

} // namespace kestrin
