// A note's own text edited as text: the change becomes splices of the file's
// text that keep every line end it doesn't touch, whatever the note holds
// (front matter, wiki links, comments, code).
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/SourceEdit.h"
#include "notes/folder/TextDiff.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::folder;

namespace {

struct Line {
    QString text, end;
};

// A text's lines with the end each has in it.
QList<Line> linesOf(const QString& s)
{
    QList<Line> out;
    for (qsizetype at = 0; at < s.size();) {
        qsizetype e = at;
        while (e < s.size() && s[e] != QLatin1Char('\n') && s[e] != QLatin1Char('\r'))
            ++e;
        const qsizetype past = e == s.size() ? e : s.mid(e, 2) == QLatin1String("\r\n") ? e + 2 : e + 1;
        out.append({s.mid(at, e - at), s.mid(e, past - e)});
        at = past;
    }
    return out;
}

struct EditCase {
    const char* name;
    const char* file;
    const char* asked; // line ends "\n"
    const char* expected;
};

const EditCase kEdits[] = {
    {"one word on CRLF lines", "# T\r\n\r\nOn Tuesday we ship.\r\n", "# T\n\nOn Thursday we ship.\n",
     "# T\r\n\r\nOn Thursday we ship.\r\n"},
    {"a line after a CRLF line of mixed ends", "a\r\nb\nc", "a\nx\nb\nc", "a\r\nx\r\nb\nc"},
    {"a line after an LF line of a CRLF file", "a\r\nb\nc\r\n", "a\nb\nx\nc\n", "a\r\nb\nx\nc\r\n"},
    {"a line after the last, unended: the file's most common end", "a\r\nb\nc\r\nd", "a\nb\nc\nd\ne",
     "a\r\nb\nc\r\nd\r\ne"},
    {"a line at the end after an ended last line", "a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
    {"old Mac line ends", "one\rtwo\r", "one\rTWO\n", "one\rTWO\r"},
    {"a removed line takes its whole end", "a\r\nb\r\nc\r\n", "a\nc\n", "a\r\nc\r\n"},
    {"two lines joined", "ab\r\ncd\r\n", "abcd\n", "abcd\r\n"},
    {"a line split in two", "ab cd\r\nend", "ab\ncd\nend", "ab\r\ncd\r\nend"},
    {"anything the Markdown holds", "---\r\ntitle: A\r\n---\r\n[[Plan|plans]] %%hidden%% `code` ^abc\r\n",
     "---\ntitle: B\n---\n[[Plan|the plans]] %%hidden too%% `kode` ^abc\n",
     "---\r\ntitle: B\r\n---\r\n[[Plan|the plans]] %%hidden too%% `kode` ^abc\r\n"},
    {"an empty file", "", "hello\nworld", "hello\nworld"},
    {"everything", "alpha\r\nbeta\r\n", "gamma\ndelta\nepsilon", "gamma\r\ndelta\r\nepsilon"},
    {"the final line end removed", "a\r\nb\r\n", "a\nb", "a\r\nb"},
    {"a pair of UTF-16 halves changed whole", "x \U0001F600 y\n", "x \U0001F601 y\n", "x \U0001F601 y\n"},
};

TEST(SourceEdit, SplicesOnlyTheChangeAndKeepsEveryOtherLineEnd)
{
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.name);
        const QString file = QString::fromUtf8(c.file);
        const auto splices = sourceEdit(file, QString::fromUtf8(c.asked));
        ASSERT_TRUE(splices);
        EXPECT_EQ(spliced(file, *splices), QString::fromUtf8(c.expected));
        qsizetype at = 0;
        for (const Splice& s : *splices) {
            EXPECT_GE(s.from, at);
            EXPECT_LE(s.from, s.to);
            at = s.to;
            // Never half of a character written as two UTF-16 halves.
            for (const qsizetype edge : {s.from, s.to})
                EXPECT_FALSE(edge > 0 && edge < file.size() && file[edge].isLowSurrogate());
        }
    }
}

TEST(SourceEdit, TheSameTextIsNoChangeWhateverItsLineEnds)
{
    for (const char* file : {"a\r\nb\r\n", "a\nb\rc\r\nd", "", "x"}) {
        const QString text = QString::fromUtf8(file);
        const auto splices = sourceEdit(text, asLineFeeds(text));
        ASSERT_TRUE(splices) << file;
        EXPECT_TRUE(splices->isEmpty()) << file;
        // A "\r" asked for is a line end too.
        EXPECT_TRUE(sourceEdit(text, text)->isEmpty()) << file;
    }
}

// The change of one word in a long line is that word's characters, not the line.
TEST(SourceEdit, ComparesCharactersWithinAChangedLine)
{
    const QString file = QStringLiteral("lead\r\n") + QStringLiteral("word ").repeated(400) + QStringLiteral("\r\n");
    QString asked = asLineFeeds(file);
    asked.replace(1000, 4, QStringLiteral("WORD"));
    const auto splices = sourceEdit(file, asked);
    ASSERT_TRUE(splices);
    qsizetype changed = 0;
    for (const Splice& s : *splices)
        changed += s.to - s.from + s.text.size();
    EXPECT_LE(changed, 8);
    EXPECT_EQ(asLineFeeds(spliced(file, *splices)), asked);
}

// Through the bytes: a UTF-16 file with its mark and CRLF, and a
// windows-1252 one, change only where the text did; a character the code
// page lacks refuses the write.
TEST(SourceEdit, KeepsTheFilesEncodingAndMark)
{
    QByteArray utf16("\xff\xfe", 2);
    for (const QChar c : QStringLiteral("Caf\u00e9 on Tuesday\r\nnext\r\n"))
        utf16 += QByteArray(reinterpret_cast<const char*>(&c), 2);
    const NoteBytes wide = NoteBytes::decode(utf16);
    ASSERT_EQ(wide.encoding, "UTF-16LE");
    auto splices = sourceEdit(wide.text, QStringLiteral("Caf\u00e9 on Thursday\nnext\nadded\n"));
    ASSERT_TRUE(splices);
    QByteArray expected("\xff\xfe", 2);
    for (const QChar c : QStringLiteral("Caf\u00e9 on Thursday\r\nnext\r\nadded\r\n"))
        expected += QByteArray(reinterpret_cast<const char*>(&c), 2);
    EXPECT_EQ(splicedBytes(wide, *splices), expected);

    const NoteBytes legacy = NoteBytes::decode("Cr\xeapes \xe0 la cr\xe8me\nMix.\n");
    ASSERT_EQ(legacy.encoding, "windows-1252");
    splices = sourceEdit(legacy.text, QStringLiteral("Cr\u00eapes \u00e0 la cr\u00e8me\nMix well.\n"));
    ASSERT_TRUE(splices);
    EXPECT_EQ(splicedBytes(legacy, *splices), QByteArray("Cr\xeapes \xe0 la cr\xe8me\nMix well.\n"));
    splices = sourceEdit(legacy.text, QStringLiteral("Cr\u00eapes \u00e0 la cr\u00e8me\nMix \u2713\n"));
    SpliceFailure why = SpliceFailure::none;
    EXPECT_FALSE(splicedBytes(legacy, *splices, &why));
    EXPECT_EQ(why, SpliceFailure::cantHold);
}

// Over every note of both corpora in several line-end forms: lines deleted,
// added, changed and moved read back as asked, and no line end outside a
// changed line is rewritten.
TEST(SourceEdit, AnyEditOfRealNotesReadsBackAsAsked)
{
    QStringList paths;
    for (const QString& root : {test::testDataDir() + "/vault-corpus", test::testDataDir() + "/corpora/logseq-docs"})
        for (QDirIterator it(root, {"*.md", "*.txt"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            paths.append(it.next());
    ASSERT_GE(paths.size(), 300);
    for (qsizetype k = 0; k < paths.size(); ++k) {
        const QString text = QString::fromUtf8(test::readAll(paths[k]));
        QString file;
        for (qsizetype i = 0, line = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('\n')) {
                file += text[i];
                continue;
            }
            static const char* const kEnds[] = {"\n", "\r\n", "\r\n", "\r"};
            file += QLatin1String(kEnds[(k % 3 == 0 ? 0 : k % 3 == 1 ? 1 : line % 4)]);
            ++line;
        }
        QStringList lines = asLineFeeds(file).split(QLatin1Char('\n'));
        const qsizetype n = lines.size();
        QStringList asked = lines;
        asked.removeAt(n / 3);
        asked.insert(n / 2, QStringLiteral("an added line"));
        asked[n / 4].append(QStringLiteral(" and more"));
        asked.move(0, asked.size() - 1);
        const QString wanted = asked.join(QLatin1Char('\n'));
        const auto splices = sourceEdit(file, wanted);
        ASSERT_TRUE(splices) << paths[k].toStdString();
        const QString out = spliced(file, *splices);
        ASSERT_EQ(asLineFeeds(out), wanted) << paths[k].toStdString();
        // Each line the change kept ends as it did, but where the file or the
        // text asked for ends.
        const QList<Line> a = linesOf(file), b = linesOf(out);
        const auto hunks = diff(a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i].text == b[j].text; });
        ASSERT_TRUE(hunks);
        qsizetype i = 0, j = 0;
        for (qsizetype h = 0; h <= hunks->size(); ++h) {
            const qsizetype until = h < hunks->size() ? (*hunks)[h].aFrom : a.size();
            for (; i < until; ++i, ++j) {
                if (!a[i].end.isEmpty() && j + 1 < b.size()) {
                    EXPECT_EQ(a[i].end, b[j].end) << paths[k].toStdString() << " line " << i;
                }
            }
            if (h < hunks->size()) {
                i = (*hunks)[h].aTo;
                j = (*hunks)[h].bTo;
            }
        }
    }
}

} // namespace
