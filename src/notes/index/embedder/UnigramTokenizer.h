// SentencePiece-style unigram tokenizer for the sentence model: the text is
// NFKC-normalised, spaces become "▁" (and one is put in front), and the
// highest-scoring split into vocabulary pieces is found by Viterbi search.
//
// It reproduces the reference tokenizer the model was published with, quirks
// included, because the model's vectors depend on the exact ids: the first
// ids are reserved and never produced, a character no piece covers becomes
// id 0 with score 0, a run of such ids collapses into one, and equal scores go
// to the candidate examined last (compared with >=).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrin {

class UnigramTokenizer {
public:
    static constexpr int kReservedIds = 6;
    static constexpr std::int32_t kUnknownId = 0;

    struct Piece {
        QString text;
        double score = 0;
    };

    // Pieces in id order; the first kReservedIds are never produced.
    explicit UnigramTokenizer(std::vector<Piece> pieces);

    // Reads vocab.json: a JSON array of [piece, score] pairs in id order.
    static std::optional<UnigramTokenizer> fromJson(const QByteArray& json, QString* error = nullptr);

    std::vector<std::int32_t> encode(const QString& text) const;

    int size() const { return int(pieces_.size()); }
    const Piece& piece(std::int32_t id) const { return pieces_[std::size_t(id)]; }

private:
    struct Node {
        std::int32_t id = -1; // piece ending here, or -1
        double score = 0;
    };

    std::int32_t child(std::int32_t node, char32_t c) const;

    std::vector<Piece> pieces_;
    // How far the reference steps back over a piece when it reads the best
    // path: the piece's length in UTF-16 units.
    std::vector<std::int32_t> backtrackLength_;
    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::int32_t> edges_; // (node << 32 | code point) -> child
};

} // namespace kestrin
