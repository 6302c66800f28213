// Fuzzes the text side of the embedder. Embedder::chunks: every chunk starts
// with the title line, holds at most size + 1 characters, there are at most
// `limit`, and (below the limit) together they hold every non-blank line in
// order. The unigram tokenizer (on a tiny vocabulary): ids are known and never
// reserved, unknown ids never repeat, and the result is deterministic.
#include "FuzzText.h"

#include "text/Graphemes.h"
#include "notes/index/Embedder.h"
#include "notes/index/embedder/UnigramTokenizer.h"

using namespace kestrin;

namespace {

const UnigramTokenizer& tokenizer()
{
    static const UnigramTokenizer t({{"\uFFFD", 0},
                                     {"<s>", 0},
                                     {"</s>", 0},
                                     {"r1", 0},
                                     {"r2", 0},
                                     {"r3", 0},
                                     {"\u2581", -2},
                                     {"\u2581a", -1},
                                     {"a", -1.5},
                                     {"ab", -1},
                                     {"b", -1},
                                     {"\u2581\u2581", -1},
                                     {"é", -3},
                                     {"\n", -4},
                                     {"ba", -2},
                                     {":", 0}});
    return t;
}

bool blank(const QString& line)
{
    for (QChar c : line) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype chunkSize = data[0] % 24 + 1;
    const qsizetype limit = data[1] % 8;
    const QString text = fuzz::textFrom(data + 2, size - 2);
    const QString title = QStringLiteral("T");

    const QStringList chunks = Embedder::chunks(title, text, chunkSize, limit);
    FUZZ_CHECK(chunks.size() <= limit);
    QString joined;
    for (const QString& chunk : chunks) {
        FUZZ_CHECK(chunk.startsWith(title + u'\n'));
        const QString body = chunk.mid(title.size() + 1);
        FUZZ_CHECK(text::graphemeCount(body) <= chunkSize + 1);
        joined += body;
    }
    QString lines;
    for (const QString& line : text.split(u'\n')) {
        if (!blank(line))
            lines += line;
    }
    const Qt::SplitBehavior keep = Qt::KeepEmptyParts;
    if (chunks.size() < limit && !lines.isEmpty())
        FUZZ_CHECK(joined.split(u'\n', keep).join(QString()) == lines);

    const std::vector<std::int32_t> ids = tokenizer().encode(text);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        FUZZ_CHECK(ids[i] >= 0 && ids[i] < tokenizer().size());
        FUZZ_CHECK(ids[i] == UnigramTokenizer::kUnknownId || ids[i] >= UnigramTokenizer::kReservedIds);
        FUZZ_CHECK(i == 0 || ids[i] != UnigramTokenizer::kUnknownId || ids[i - 1] != UnigramTokenizer::kUnknownId);
    }
    FUZZ_CHECK(tokenizer().encode(text) == ids);
    return 0;
}
