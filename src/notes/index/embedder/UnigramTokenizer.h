// SentencePiece-style unigram tokenizer for the sentence model: the text is
// NFKC-normalised, spaces become "▁" (and one is put in front), and the
// highest-scoring split into vocabulary pieces is found by Viterbi search.
//
// It reproduces the reference tokenizer the model was published with, quirks
// included, because the model's vectors depend on the exact ids: the first
// ids are reserved and never produced, a character no piece covers becomes
// id 0 with score 0, a run of such ids collapses into one, and equal scores go
// to the candidate examined last (compared with >=).
//
// The vocabulary and its trie live in flat arrays (Tables), built from the
// pieces or laid over a saved copy, so a program that maps the saved model
// starts tokenizing without building anything.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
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

    // Every array of a tokenizer. Piece i's text is text[textEnds[i-1]]
    // (0 for the first) up to text[textEnds[i]], in UTF-16. The trie's node 0
    // is the root; node i's edges are edgeEnds[i-1] (0 for the root) up to
    // edgeEnds[i], sorted by code point, each leading to edgeChild.
    struct Tables {
        std::uint32_t pieces = 0;
        const std::uint32_t* textEnds = nullptr;
        const char16_t* text = nullptr;
        std::uint32_t textLength = 0;
        const double* scores = nullptr;
        std::uint32_t nodes = 0;
        const std::int32_t* nodePiece = nullptr; // the piece ending at the node, or -1
        const std::uint32_t* edgeEnds = nullptr;
        std::uint32_t edges = 0;
        const char32_t* edgeChar = nullptr;
        const std::int32_t* edgeChild = nullptr;
    };

    // Pieces in id order; the first kReservedIds are never produced.
    explicit UnigramTokenizer(std::vector<Piece> pieces);
    // A tokenizer over `tables`, which `owner` keeps alive; nothing when
    // they don't hold together (an index out of range, edges out of order).
    static std::optional<UnigramTokenizer> fromTables(const Tables& tables, std::shared_ptr<const void> owner);

    // Reads vocab.json: a JSON array of [piece, score] pairs in id order.
    static std::optional<UnigramTokenizer> fromJson(const QByteArray& json, QString* error = nullptr);

    UnigramTokenizer(UnigramTokenizer&&) = default;
    UnigramTokenizer& operator=(UnigramTokenizer&&) = default;
    UnigramTokenizer(const UnigramTokenizer&) = delete;
    UnigramTokenizer& operator=(const UnigramTokenizer&) = delete;

    std::vector<std::int32_t> encode(const QString& text) const;

    int size() const { return int(t_.pieces); }
    Piece piece(std::int32_t id) const;
    const Tables& tables() const { return t_; }

private:
    UnigramTokenizer() = default;
    std::int32_t child(std::int32_t node, char32_t c) const;
    // How far the reference steps back over a piece when it reads the best
    // path: the piece's length in UTF-16 units.
    std::int32_t backtrackLength(std::int32_t id) const;

    Tables t_;
    std::shared_ptr<const void> owner_;
    // The arrays of a tokenizer built from its pieces (moving a vector keeps
    // its storage, so the tables stay valid when the tokenizer moves).
    std::vector<std::uint32_t> textEnds_, edgeEnds_;
    std::vector<char16_t> text_;
    std::vector<double> scores_;
    std::vector<std::int32_t> nodePiece_, edgeChild_;
    std::vector<char32_t> edgeChar_;
};

} // namespace kestrin
