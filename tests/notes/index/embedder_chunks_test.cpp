// Cutting a note's text into chunks: whole lines up to the size, long lines cut
// into pieces of exactly the size, blank lines dropped, the title in front.
#include "notes/index/Embedder.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs Embedder::chunks over a table of titles, texts, sizes and limits, then over a long text of
// mixed line lengths. Each row gives the complete chunks it expects, title line included, and
// titled() puts that line in front where a row lists several. The size bounds a chunk's own text
// and leaves the title out, while the limit bounds how many chunks come back.
struct ChunkCase {
    const char* name;
    QString title;
    QString text;
    qsizetype size;
    qsizetype limit;
    QStringList expected;
};

QString rep(const QString& s, int n) { return s.repeated(n); }

// "T\n" + each chunk's own text.
QStringList titled(const QString& title, const QStringList& bodies)
{
    QStringList out;
    for (const QString& b : bodies)
        out << title + u'\n' + b;
    return out;
}

std::vector<ChunkCase> cases()
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrst");
    // Eight UTF-16 code units, so a cut counted in code units at size 2 would split it.
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of several code points
    const QString accented = QStringLiteral("e\u0301");          // e + combining acute: one character
    QStringList fifty;
    // Each line fills a chunk of 600 alone, so no two can join and fifty lines would make fifty
    // chunks without the limit.
    for (int i = 0; i < 50; ++i)
        fifty << QString(600, QChar(u'a' + i % 26));
    QStringList firstForty = fifty.mid(0, 40);
    const QString long1300 = rep(QStringLiteral("0123456789"), 130);

    // The line feed that joins two lines is not counted against the size: at size 8, AA and BBBBBB
    // join because 2 + 6 = 8, though the result is nine characters long. The twenty letters after
    // them are then cut 8, 8 and 4. A long line's last piece stays open for the lines that follow,
    // as the 100 characters left of the 1300 show. Text without words yields the title again as
    // its body, unless the limit is zero, which yields no chunks.
    return {
        {"worked example", "T", "AA\n   \nBBBBBB\n" + letters, 8, 40,
         titled("T", {"AA\nBBBBBB", "abcdefgh", "ijklmnop", "qrst"})},
        {"empty text gives the title", "T", "", 600, 40, {"T\nT"}},
        {"blank lines give the title", "Title", "  \n\t\t\n \t \n\n", 600, 40, {"Title\nTitle"}},
        {"empty title", "", "hello\nworld", 600, 40, {"\nhello\nworld"}},
        {"empty title and text", "", "", 600, 40, {"\n"}},
        {"long line cut 600/600/100 and joined by short lines", "T", long1300 + "\nshort\nlines", 600, 40,
         titled("T", {long1300.left(600), long1300.mid(600, 600), long1300.mid(1200) + "\nshort\nlines"})},
        {"fifty chunks keep the first forty", "T", fifty.join(u'\n'), 600, 40, titled("T", firstForty)},
        {"limit zero", "T", "some text", 600, 0, {}},
        {"limit zero on empty text", "T", "", 600, 0, {}},
        {"spaces kept around text", "T", "  indented  \n\tnext\t", 600, 40, {"T\n  indented  \n\tnext\t"}},
        {"non-breaking and ideographic spaces count as blank", "T", "a\n\u00a0\u3000\u2009\nb", 600, 40, {"T\na\nb"}},
        {"carriage returns stay in their lines", "T", "a\r\n\r\nb", 600, 40, {"T\na\r\n\r\nb"}},
        {"exactly the size joins", "T", "ab\ncde", 5, 40, {"T\nab\ncde"}},
        {"one more than the size starts a new chunk", "T", "ab\ncdef", 5, 40, titled("T", {"ab", "cdef"})},
        {"a line of exactly the size is not cut", "T", "abcde", 5, 40, {"T\nabcde"}},
        {"current chunk closes before a long line", "T", "ab\n" + letters.left(10), 4, 40,
         titled("T", {"ab", "abcd", "efgh", "ij"})},
        {"characters, not code units", "T", rep(family, 5), 2, 40,
         titled("T", {rep(family, 2), rep(family, 2), family})},
        {"combining marks stay with their letter", "T", rep(accented, 3) + "\n" + accented, 3, 40,
         titled("T", {rep(accented, 3), accented})},
        {"a size below one still finishes", "T", "abc", 0, 40, titled("T", {"a", "b", "c"})},
        {"the limit cuts long lines too", "T", letters, 2, 3, titled("T", {"ab", "cd", "ef"})},
        {"trailing line feed", "T", "one\ntwo\n", 600, 40, {"T\none\ntwo"}},
    };
}

TEST(EmbedderChunks, Table)
{
    for (const ChunkCase& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Embedder::chunks(c.title, c.text, c.size, c.limit), c.expected);
    }
}

TEST(EmbedderChunks, IndexerSizesStayWithinOneLineFeedOfTheSize)
{
    // The 300 lengths all differ and run from 1 to at most 450, so no line needs cutting. They
    // total at least 45,150 characters, more than forty chunks can hold, so the limit is sure to
    // be reached.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString((i * 37) % 450 + 1, QChar(u'a' + i % 26)) + u'\n';
    const QStringList chunks = Embedder::chunks(QStringLiteral("Notes"), text, 600, 40);
    ASSERT_EQ(chunks.size(), 40);
    for (const QString& chunk : chunks) {
        ASSERT_TRUE(chunk.startsWith(QStringLiteral("Notes\n")));
        // The 6 takes off "Notes" and its line feed; 601 is the size plus the one uncounted
        // joining line feed.
        EXPECT_LE(chunk.size() - 6, 601);
    }
}

} // namespace
} // namespace kestrin
