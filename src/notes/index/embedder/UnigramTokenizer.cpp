// Unigram Viterbi tokenizer (see the header for the rules it keeps).
#include "notes/index/embedder/UnigramTokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <string>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kestrin {
namespace {

constexpr char32_t kSpaceMark = 0x2581; // "▁"

// Code points of `s`; a lone surrogate stands for itself.
std::u32string codePoints(const QString& s)
{
    std::u32string out;
    // A surrogate pair gives one code point, so the result never has more entries than the string
    // has units.
    out.reserve(std::size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // The bounds check keeps a high surrogate at the very end from reading past the string.
        // For D83D DE00 this gives the single entry 1F600 and steps over both units.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns the text as it came when ICU has no normalizer or fails, so encode still yields ids.
QString nfkc(const QString& s)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || !n)
        return s;
    // This constructor aliases the string's buffer instead of copying it, so `s` has to outlive
    // `in`; false says the buffer need not be null-terminated.
    const icu::UnicodeString in(false, reinterpret_cast<const UChar*>(s.constData()), int32_t(s.size()));
    icu::UnicodeString out = n->normalize(in, status);
    if (U_FAILURE(status))
        return s;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

// Fills the flat arrays this object owns, then points t_ at them; owner_ stays empty because
// nothing outside has to be kept alive.
UnigramTokenizer::UnigramTokenizer(std::vector<Piece> pieces)
{
    textEnds_.reserve(pieces.size());
    scores_.reserve(pieces.size());
    for (const Piece& p : pieces) {
        // Texts lie end to end with only their ends recorded: "ab" then "c" gives ends 2 and 3.
        // The reserved pieces are stored too, so an id indexes the arrays directly.
        text_.insert(text_.end(), p.text.utf16(), p.text.utf16() + p.text.size());
        textEnds_.push_back(std::uint32_t(text_.size()));
        scores_.push_back(p.score);
    }

    // The trie, first with its edges in a hash, then laid out node by node.
    nodePiece_.push_back(-1);                              // root
    std::unordered_map<std::uint64_t, std::int32_t> edges; // (node << 32 | code point) -> child
    // Starting past the reserved ids keeps them out of the trie, which is why matching can't
    // produce them.
    for (std::size_t id = kReservedIds; id < pieces.size(); ++id) {
        const std::u32string cps = codePoints(pieces[id].text);
        // An empty piece would end at the root; it keeps its id and score but is never matched.
        if (cps.empty())
            continue;
        std::int32_t node = 0;
        for (char32_t c : cps) {
            // With the node in the high half, sorting the keys groups edges by parent and orders
            // them by code point, as the binary search in child needs.
            const std::uint64_t key = (std::uint64_t(node) << 32) | c;
            auto it = edges.find(key);
            if (it == edges.end()) {
                nodePiece_.push_back(-1);
                it = edges.emplace(key, std::int32_t(nodePiece_.size() - 1)).first;
            }
            node = it->second;
        }
        // A piece listed twice keeps its last id and score, as in the reference.
        nodePiece_[std::size_t(node)] = std::int32_t(id);
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> sorted(edges.begin(), edges.end());
    std::sort(sorted.begin(), sorted.end());
    edgeEnds_.assign(nodePiece_.size(), 0);
    edgeChar_.reserve(sorted.size());
    edgeChild_.reserve(sorted.size());
    for (const auto& [key, child] : sorted) {
        // Counts edges per node first; the running sum below turns counts into ends. Counts 2, 0,
        // 1 become 2, 2, 3, so node 1 has the empty range 2 to 2.
        ++edgeEnds_[std::size_t(key >> 32)];
        edgeChar_.push_back(char32_t(key & 0xffffffffu));
        edgeChild_.push_back(child);
    }
    for (std::size_t i = 1; i < edgeEnds_.size(); ++i)
        edgeEnds_[i] += edgeEnds_[i - 1];

    // The pointers are taken last, since an array that grew afterwards could move and leave them
    // dangling.
    t_.pieces = std::uint32_t(pieces.size());
    t_.textEnds = textEnds_.data();
    t_.text = text_.data();
    t_.textLength = std::uint32_t(text_.size());
    t_.scores = scores_.data();
    t_.nodes = std::uint32_t(nodePiece_.size());
    t_.nodePiece = nodePiece_.data();
    t_.edgeEnds = edgeEnds_.data();
    t_.edges = std::uint32_t(edgeChar_.size());
    t_.edgeChar = edgeChar_.data();
    t_.edgeChild = edgeChild_.data();
}

// Checks the indices that encode, child and piece later follow without checks of their own, then
// adopts the arrays without copying them.
std::optional<UnigramTokenizer> UnigramTokenizer::fromTables(const Tables& t, std::shared_ptr<const void> owner)
{
    if (t.pieces <= std::uint32_t(kReservedIds) || t.nodes == 0 || !t.textEnds || !t.scores || !t.nodePiece
        || !t.edgeEnds || (t.textLength > 0 && !t.text) || (t.edges > 0 && (!t.edgeChar || !t.edgeChild)))
        return std::nullopt;
    // Ends that never fall and finish exactly at textLength keep each piece's range inside the
    // text.
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < t.pieces; ++i) {
        if (t.textEnds[i] < previous)
            return std::nullopt;
        previous = t.textEnds[i];
    }
    if (previous != t.textLength)
        return std::nullopt;
    previous = 0;
    for (std::uint32_t node = 0; node < t.nodes; ++node) {
        const std::int32_t piece = t.nodePiece[node];
        if (piece < -1 || piece >= std::int32_t(t.pieces) || t.edgeEnds[node] < previous || t.edgeEnds[node] > t.edges)
            return std::nullopt;
        // `previous` is where this node's edges begin, and its end was checked just above, so the
        // loop stays inside the edge arrays. Code points must strictly rise, which also rejects
        // duplicates.
        for (std::uint32_t e = previous; e < t.edgeEnds[node]; ++e)
            if (t.edgeChild[e] < 0 || std::uint32_t(t.edgeChild[e]) >= t.nodes
                || (e > previous && t.edgeChar[e] <= t.edgeChar[e - 1]))
                return std::nullopt;
        previous = t.edgeEnds[node];
    }
    if (previous != t.edges)
        return std::nullopt;
    UnigramTokenizer tokenizer;
    tokenizer.t_ = t;
    tokenizer.owner_ = std::move(owner);
    return tokenizer;
}

// The id must be from 0 to size() - 1; it isn't checked. The text is copied, so the result doesn't
// depend on the tables.
UnigramTokenizer::Piece UnigramTokenizer::piece(std::int32_t id) const
{
    const std::uint32_t from = id == 0 ? 0 : t_.textEnds[id - 1];
    return {QString(reinterpret_cast<const QChar*>(t_.text + from), qsizetype(t_.textEnds[id] - from)), t_.scores[id]};
}

std::int32_t UnigramTokenizer::backtrackLength(std::int32_t id) const
{
    return std::int32_t(t_.textEnds[id] - (id == 0 ? 0 : t_.textEnds[id - 1]));
}

std::optional<UnigramTokenizer> UnigramTokenizer::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error)
            *error = QStringLiteral("the vocabulary is not a JSON array: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonArray array = doc.array();
    std::vector<Piece> pieces;
    pieces.reserve(std::size_t(array.size()));
    for (const QJsonValue& v : array) {
        // A value that isn't an array becomes an empty one here, and the size check below rejects
        // it.
        const QJsonArray pair = v.toArray();
        // A few scores are null in the published vocabulary; the reference's
        // arithmetic treats them as 0.
        if (pair.size() < 2 || !pair[0].isString() || !(pair[1].isDouble() || pair[1].isNull())) {
            if (error)
                *error = QStringLiteral("vocabulary entry %1 is not a [piece, score] pair").arg(pieces.size());
            return std::nullopt;
        }
        pieces.push_back({pair[0].toString(), pair[1].toDouble()});
    }
    if (pieces.size() <= std::size_t(kReservedIds)) {
        if (error)
            *error = QStringLiteral("the vocabulary has only %1 entries").arg(pieces.size());
        return std::nullopt;
    }
    return UnigramTokenizer(std::move(pieces));
}

// Binary search among one node's edges. edgeChar and edgeChild run in parallel, so the position
// found in one indexes the other; -1 means no such edge.
std::int32_t UnigramTokenizer::child(std::int32_t node, char32_t c) const
{
    const char32_t* first = t_.edgeChar + (node == 0 ? 0 : t_.edgeEnds[node - 1]);
    const char32_t* last = t_.edgeChar + t_.edgeEnds[node];
    const char32_t* at = std::lower_bound(first, last, c);
    return at != last && *at == c ? t_.edgeChild[at - t_.edgeChar] : -1;
}

std::vector<std::int32_t> UnigramTokenizer::encode(const QString& text) const
{
    const QString normalized = nfkc(text);
    if (normalized.isEmpty())
        return {};
    std::u32string symbols;
    symbols.reserve(std::size_t(normalized.size()) + 1);
    symbols.push_back(kSpaceMark);
    // Normalising first matters here: NFKC turns a no-break space into a plain one, which then
    // becomes the mark as well.
    for (char32_t c : codePoints(normalized))
        symbols.push_back(c == U' ' ? kSpaceMark : c);
    const std::size_t n = symbols.size();

    // Every piece that starts at some position, grouped by where it ends and,
    // within one end, in order of its start: the order the reference weighs
    // them in, which decides ties.
    struct Candidate {
        std::int32_t start;
        std::int32_t id;
        double score;
    };
    std::vector<Candidate> found;
    std::vector<std::uint32_t> endOf;
    found.reserve(n * 4);
    endOf.reserve(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        bool any = false;
        std::int32_t node = child(0, symbols[i]);
        // On reaching a node, symbols i to j have been matched, so a piece there ends at j + 1,
        // exclusive. The walk goes on after a match, to collect longer pieces from the same start.
        for (std::size_t j = i; node >= 0;) {
            const std::int32_t id = t_.nodePiece[node];
            if (id >= 0) {
                found.push_back({std::int32_t(i), id, t_.scores[id]});
                endOf.push_back(std::uint32_t(j + 1));
                any = true;
            }
            if (++j >= n)
                break;
            node = child(node, symbols[j]);
        }
        // Without this a start that no piece matches would offer no candidate; the unknown id
        // covers one symbol at score 0.
        if (!any) {
            found.push_back({std::int32_t(i), kUnknownId, 0.0});
            endOf.push_back(std::uint32_t(i + 1));
        }
    }
    // Counting sort by end, stable in start order.
    std::vector<std::uint32_t> firstAt(n + 2, 0);
    // Counting one slot higher makes firstAt[e] the first slot of end e once summed. Ends 1, 2, 2
    // give 0, 0, 1, 3: end 1 has slot 0, end 2 has slots 1 and 2.
    for (std::uint32_t e : endOf)
        ++firstAt[e + 1];
    for (std::size_t e = 1; e < firstAt.size(); ++e)
        firstAt[e] += firstAt[e - 1];
    std::vector<std::uint32_t> byEnd(found.size());
    {
        // A separate cursor per end, because the search below still needs firstAt unchanged.
        std::vector<std::uint32_t> next(firstAt.begin(), firstAt.end() - 1);
        for (std::size_t k = 0; k < found.size(); ++k)
            byEnd[next[endOf[k]]++] = std::uint32_t(k);
    }

    // An end that no candidate reaches keeps score 0 and id 0, the unknown id.
    std::vector<double> best(n + 1, 0.0);
    std::vector<std::int32_t> words(n + 1, 0);
    for (std::size_t end = 1; end <= n; ++end) {
        for (std::uint32_t k = firstAt[end]; k < firstAt[end + 1]; ++k) {
            const Candidate& c = found[byEnd[k]];
            // A candidate starts before it ends, and ends are taken in rising order, so the best
            // at its start is already final. A piece of -5 from the start loses to one of -2 added
            // to a best of -2.
            const double score = c.score + best[std::size_t(c.start)];
            // A best of exactly 0 counts as "none yet", as in the reference.
            if (best[end] == 0 || score >= best[end]) {
                best[end] = score;
                words[end] = c.id;
            }
        }
    }

    std::vector<std::int32_t> ids;
    // Reads the path from the end backwards. The position is signed because a step, counted in
    // UTF-16 units while positions count code points, can pass the start.
    for (std::ptrdiff_t at = std::ptrdiff_t(n); at > 0;) {
        const std::int32_t id = words[std::size_t(at)];
        if (!(id == kUnknownId && !ids.empty() && ids.back() == kUnknownId))
            ids.push_back(id);
        // Stepping at least 1 guarantees the loop ends even if the piece's text is empty.
        at -= std::max<std::int32_t>(1, backtrackLength(id));
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

} // namespace kestrin
