// A replaced note text becomes a change of its Markdown file: only the bytes
// the person changed are replaced, new lines are written as Markdown where
// they belong, and a change that can't be placed is refused rather than
// written over the file.
#include "notes/NoteHTML.h"
#include "notes/folder/BridgeMarkdown.h"
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/MarkdownNote.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/TextDiff.h"
#include "notes/folder/UndoMerge.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::folder;
using kestrin::test::utf16le;

namespace {

// The note's text as the editor shows it, from the file's text.
QString draftOf(const QString& source)
{
    // The front matter is cut off before rendering, so a draft starts at the note's first shown
    // line. Positions in the draft therefore aren't positions in the file, and the edit must find
    // its place by matching text.
    return NoteHTML::toPlainText(markdownToHtml(source.mid(frontMatterEnd(source))));
}

struct EditCase {
    const char* name;
    // The whole file as UTF-8, front matter and line ends included, since the expected text is
    // compared in full.
    const char* source;
    // The draft with this one replacement made, or, when `from` is null, the whole text asked for.
    const char* from;
    // The replacement for `from`, or the whole draft as the editor shows it: a heading without its
    // "# " and each list item as "- ", whatever marker the file uses.
    const char* to;
    const char* expected; // null: refused
};

// Each expected text differs from its source only where the edit falls. In "a numbered item added"
// the draft shows "1. one" as "- one", so the typed "- three" has to come out as "3. three", while
// "1. one" and "2. two" keep their own markers.
const EditCase kEdits[] = {
    {"one word in a paragraph after front matter", "---\ntags: [a]\ntitle: T\n---\n# Title\n\nThe quick brown fox.\n",
     "brown", "red", "---\ntags: [a]\ntitle: T\n---\n# Title\n\nThe quick red fox.\n"},
    {"a word in mixed line ends", "# T\r\n\r\nLine one\nline two\r\nthree\n", "two", "2",
     "# T\r\n\r\nLine one\nline 2\r\nthree\n"},
    {"inside bold", "Make **bold** claims.\n", "bold", "brave", "Make **brave** claims.\n"},
    {"next to a wiki link with an alias", "See [[Home|home link]] for more.\n", "more", "details",
     "See [[Home|home link]] for details.\n"},
    {"after a fence with its language", "Intro\n\n```js\nconst x = 'yourdomain.com';\n```\n\nText here.\n", "here",
     "there", "Intro\n\n```js\nconst x = 'yourdomain.com';\n```\n\nText there.\n"},
    {"in a callout", "> [!note] Title\n> Body text here\n", "Body", "The", "> [!note] Title\n> The text here\n"},
    {"a table cell", "Top\n\n| a | b |\n|---|---|\n| cat | dog |\n", "cat", "cow",
     "Top\n\n| a | b |\n|---|---|\n| cow | dog |\n"},
    {"trailing spaces and blank lines kept", "Para one  \nnext\n\n\n", "next", "last", "Para one  \nlast\n\n\n"},
    {"beside an entity", "Fish &amp; chips\n", "chips", "peas", "Fish &amp; peas\n"},
    {"footnotes, math and HTML around", "Energy $E=mc^2$ here[^1].\n\n[^1]: A note.\n<div>raw</div>\n", "here", "there",
     "Energy $E=mc^2$ there[^1].\n\n[^1]: A note.\n<div>raw</div>\n"},
    {"outside the Basic Multilingual Plane", "Caf\xc3\xa9 \xf0\x9f\x8e\x89 party\n", "party", "f\xc3\xaate",
     "Caf\xc3\xa9 \xf0\x9f\x8e\x89 f\xc3\xaate\n"},
    {"a Logseq block beside its properties", "type:: [[FeatureTag]]\n\n- block one\n-\n- block two\n", "one", "1",
     "type:: [[FeatureTag]]\n\n- block 1\n-\n- block two\n"},
    {"the title's text", "# Old title\n\nBody\n", "Old", "New", "# New title\n\nBody\n"},
    {"a first line that isn't a heading stays one", "Intro line\n\nBody.\n", "Body", "Text", "Intro line\n\nText.\n"},
    {"a line made a heading by typing # ", "Intro line\n\nBody.\n", nullptr, "# Intro line\nBody.",
     "# Intro line\n\nBody.\n"},
    {"a line added to a paragraph", "# T\n\nFirst.\n", nullptr, "T\nFirst.\nSecond.", "# T\n\nFirst.\nSecond.\n"},
    {"a line added after a heading", "# T\n\nFirst.\n", nullptr, "T\nZero.\nFirst.", "# T\n\nZero.\n\nFirst.\n"},
    {"a line added at the end without a last line end", "# T\n\nLast", nullptr, "T\nLast\nNew", "# T\n\nLast\nNew"},
    {"a bullet added in the list's style", "Intro\n\n* a\n* b\n\nAfter\n", nullptr, "Intro\n- a\n- b\n- c\nAfter",
     "Intro\n\n* a\n* b\n* c\n\nAfter\n"},
    {"a numbered item added", "Steps\n\n1. one\n2. two\n", nullptr, "Steps\n- one\n- two\n- three",
     "Steps\n\n1. one\n2. two\n3. three\n"},
    {"a line removed with its blank line", "# T\n\nKeep.\n\nDrop me.\n\nKeep too.\n", nullptr, "T\nKeep.\nKeep too.",
     "# T\n\nKeep.\n\nKeep too.\n"},
    {"a line of a paragraph removed", "# T\n\nOne\nTwo\nThree\n", nullptr, "T\nOne\nThree", "# T\n\nOne\nThree\n"},
    {"a CRLF line added", "# T\r\n\r\nFirst.\r\n", nullptr, "T\nFirst.\nSecond.", "# T\r\n\r\nFirst.\r\nSecond.\r\n"},
    {"a list marker removed is refused", "- a\n- b\n", nullptr, "- a\nb", nullptr},
    // A word whose first letters the edit keeps, right after other text's end
    // in the file (a fence's line, a code span's closing mark).
    {"a word at a fenced line's start", "# T\n\n```\nfirst\nend\n```\n", "end", "zebra",
     "# T\n\n```\nfirst\nzebra\n```\n"},
    {"a word after a code span in a table", "Top\n\n| a | b |\n|---|---|\n| `x` | end of it |\n", "end", "zebra",
     "Top\n\n| a | b |\n|---|---|\n| `x` | zebra of it |\n"},
    {"a word after a code span", "Run `make` end to end.\n", "end to", "zebra to", "Run `make` zebra to end.\n"},
    {"a letter that could join either of two lines is refused", "# T\n\n```\nfirst\nend\n```\n", "firstend",
     "firstbend", nullptr},
};

class MarkdownEditTest : public ::testing::TestWithParam<EditCase> {};

// Runs the way a save does: render the file to a draft, change the draft, turn it into HTML, then
// ask for the splices that bring the file there. A refusal is an empty optional, which differs
// from an empty list of splices, meaning nothing to change.
TEST_P(MarkdownEditTest, ChangesOnlyWhatChanged)
{
    const EditCase& c = GetParam();
    const QString source = QString::fromUtf8(c.source);
    QString asked;
    if (c.from) {
        asked = draftOf(source);
        ASSERT_TRUE(asked.contains(QString::fromUtf8(c.from))) << asked.toStdString();
        // Only the first occurrence in the draft is replaced, so `from` has to be unique up to
        // there. Its length is counted in bytes by qstrlen but used as UTF-16 units, which agree
        // only for ASCII; `to` may hold any character.
        asked.replace(asked.indexOf(QString::fromUtf8(c.from)), qsizetype(qstrlen(c.from)), QString::fromUtf8(c.to));
    } else {
        asked = QString::fromUtf8(c.to);
    }
    const auto splices = markdownEdit(source, NoteHTML::fromPlainText(asked, true));
    if (!c.expected) {
        // The message is evaluated only when the expectation fails, that is when there are
        // splices, so an empty optional is never dereferenced here.
        EXPECT_FALSE(splices.has_value()) << spliced(source, *splices).toStdString();
        return;
    }
    ASSERT_TRUE(splices.has_value()) << "refused";
    EXPECT_EQ(spliced(source, *splices).toStdString(), std::string(c.expected));
}

// Test names must be unique and may hold only letters, digits and underscores, so every other
// character becomes an underscore: "typing # " ends as "typing___". Two cases whose names differ
// only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Edits, MarkdownEditTest, ::testing::ValuesIn(kEdits), [](const auto& info) {
    std::string n = info.param.name;
    // The cast below matters because isalnum is undefined for a negative char, which a non-ASCII
    // byte can be.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// The draft drops details that Markdown can write in several ways, such as the "*" of a bullet, a
// table's rule line or trailing spaces. Writing the file anew from the draft would change them, so
// an untouched draft must give an empty list, not merely an equivalent text.
TEST(MarkdownEdit, ASaveWithNoChangeChangesNothing)
{
    for (const char* source : {"---\na: 1\n---\ntype:: [[FeatureTag]]\n\n- one\n-\n", "Intro\n\n* a\n* b\n",
                               "| a | b |\n|---|---|\n| 1 | 2 |\n", "```py\n    x = 1\n```\n", "Line  \r\nnext\n\n\n",
                               "# T\n\nNotes at docs.example.com for now.\n"}) {
        const QString s = QString::fromUtf8(source);
        const auto splices = markdownEdit(s, NoteHTML::fromPlainText(draftOf(s), true));
        ASSERT_TRUE(splices.has_value()) << source;
        EXPECT_TRUE(splices->isEmpty()) << source;
    }
}

// One address sits in each place that must stay as it is: front matter, a code span, an existing
// link and a fenced block. Only the bare example.com in the paragraph gains a link.
TEST(MarkdownEdit, LinksAreAddedOnlyAroundBareAddressesInText)
{
    const QString source = "---\nsite: example.net\n---\n# Links\n\nSee example.com and `example.org` or "
                           "[site](https://x.test).\n\n```sh\ncurl api.example.com\n```\n";
    // The links are made in HTML rendered without the front matter, yet markdownEdit below gets
    // the whole source, so its splices must count from the start of the file.
    const auto linked = NoteHTML::linkify(markdownToHtml(source.mid(frontMatterEnd(source))));
    ASSERT_TRUE(linked.has_value());
    const auto splices = markdownEdit(source, linked->html);
    ASSERT_TRUE(splices.has_value());
    EXPECT_EQ(spliced(source, *splices),
              "---\nsite: example.net\n---\n# Links\n\nSee [example.com](https://example.com) "
              "and `example.org` or [site](https://x.test).\n\n```sh\ncurl api.example.com\n```\n");
}

// The draft knows only "\n" as a line end, so an edit has to leave the file's lone "\r" in place
// while still treating it as a line break.
TEST(TextEdit, LinesEndingInACarriageReturnAloneStayLines)
{
    const struct {
        const char *source, *expected;
    } cases[] = {
        {"First line here.\rSecond line there.\r", "First line here.\rSecond line zebra.\r"},
        {"one\r\ntwo\rthere\nfour", "one\r\ntwo\rzebra\nfour"},
    };
    for (const auto& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        QString asked = NoteHTML::toPlainText(plainTextToHtml(source));
        ASSERT_FALSE(asked.contains(QLatin1Char('\r'))) << c.source;
        asked.replace("there", "zebra");
        const auto splices = textEdit(source, NoteHTML::fromPlainText(asked, false));
        ASSERT_TRUE(splices.has_value()) << c.source;
        EXPECT_EQ(spliced(source, *splices).toStdString(), std::string(c.expected));
    }
    // The heading wins over the first line, and is found only if a lone "\r" ends a line;
    // otherwise "# Title" would sit in the middle of one.
    EXPECT_EQ(plainTextTitle("Intro\r# Title\rBody\r"), "Title");
}

TEST(NoteBytes, AChangeRewritesOnlyItsOwnBytesInTheFilesEncoding)
{
    // Accented letters stand before the edit and both kinds of line end occur, so a wrong byte
    // offset or a normalised line end shows up. "brown" starts at character 23, which is byte 25
    // in UTF-8, 28 with its mark, 48 in UTF-16 with its mark and 23 in Windows-1252.
    const QString text = QString::fromUtf8("# Caf\xc3\xa9\r\n\r\nThe cr\xc3\xa8me is brown.\nNext\r\n");
    const QString wanted = QString::fromUtf8("# Caf\xc3\xa9\r\n\r\nThe cr\xc3\xa8me is red.\nNext\r\n");
    const struct {
        const char* name;
        QByteArray bytes, expected;
    } cases[] = {
        {"UTF-8", text.toUtf8(), wanted.toUtf8()},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + text.toUtf8(), "\xef\xbb\xbf" + wanted.toUtf8()},
        {"UTF-16 with its mark", utf16le(text, true), utf16le(wanted, true)},
        {"Windows-1252", text.toLatin1(), wanted.toLatin1()},
    };
    for (const auto& c : cases) {
        const NoteBytes file = NoteBytes::decode(c.bytes);
        // The decoded text leaves out the byte order mark, so splice positions are the same for
        // all four files; the mark must still be there in the final bytes.
        ASSERT_EQ(file.text, text) << c.name;
        QString asked = NoteHTML::toPlainText(markdownToHtml(text));
        asked.replace("brown", "red");
        const auto splices = markdownEdit(file.text, NoteHTML::fromPlainText(asked, true));
        ASSERT_TRUE(splices.has_value()) << c.name;
        EXPECT_EQ(splicedBytes(file, *splices), c.expected) << c.name;
    }

    // A character the file's code page lacks refuses the change.
    const NoteBytes latin = NoteBytes::decode(text.toLatin1());
    SpliceFailure why = SpliceFailure::none;
    // The euro sign exists in Windows-1252 but the check mark doesn't: one character that can't be
    // encoded refuses the whole change.
    EXPECT_FALSE(splicedBytes(latin, {{0, 1, QString::fromUtf8("\xe2\x82\xac\xe2\x9c\x93")}}, &why).has_value());
    EXPECT_EQ(why, SpliceFailure::cantHold);
}

// `undoOnto` takes the text before a write, the text written and the text now. A change elsewhere
// survives the undo: the tag added above moves the written line three characters on, and it is
// still found and removed. Changed line ends, or text added right against the written line, refuse
// the undo.
TEST(UndoMerge, UndoesOnlyWhereTheFileStillHoldsWhatWasWritten)
{
    const QString before = "---\ntags: [a]\n---\n# T\n\nBody\n";
    const QString wrote = before + "\nAdded by Kestrin\n";
    const struct {
        const char* name;
        QString now;
        std::optional<QString> undone;
    } cases[] = {
        {"unchanged since", wrote, before},
        {"a tag added above", QString(wrote).replace("[a]", "[a, b]"), QString(before).replace("[a]", "[a, b]")},
        {"the added line edited", QString(wrote).replace("Added by", "Edited after"), std::nullopt},
        {"a line appended right after", wrote + "Their line\n", std::nullopt},
        {"CRLF everywhere", QString(wrote).replace("\n", "\r\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto splices = undoOnto(before, wrote, c.now);
        // Both sides must agree on refusal before either is dereferenced below.
        ASSERT_EQ(splices.has_value(), c.undone.has_value()) << c.name;
        if (splices) {
            EXPECT_EQ(spliced(c.now, *splices), *c.undone) << c.name;
        }
    }
}

// Text that looks like markup must come back unescaped, a blank line as an empty string, and a
// long line of 200 characters unwrapped.
TEST(BridgeMarkdown, TypedTextComesBackAsTyped)
{
    const struct {
        QString typed;
        QStringList lines;
    } cases[] = {
        {"See [[Home|home link]] & <b>x</b>", {"See [[Home|home link]] & <b>x</b>"}},
        {"one\n\ntwo\nthree", {"one", "", "two", "three"}},
        {"- milk\n- eggs\n1. step\n2. next", {"- milk", "- eggs", "1. step", "2. next"}},
        {"visit https://example.com/a_b today", {"visit https://example.com/a_b today"}},
        {QString(200, QLatin1Char('w')), {QString(200, QLatin1Char('w'))}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridgeMarkdownLines(NoteHTML::fromPlainText(c.typed, false), false), c.lines)
            << c.typed.toStdString();
    // The HTML is the same in both checks; the last argument of bridgeMarkdownLines alone decides
    // whether the title line gets its "# ".
    EXPECT_EQ(bridgeMarkdownLines(NoteHTML::fromPlainText("Title\nbody", true), true),
              (QStringList{"# Title", "body"}));
    EXPECT_EQ(bridgeMarkdownLines(NoteHTML::fromPlainText("Title\nbody", true), false), (QStringList{"Title", "body"}));
}

TEST(TextDiff, FindsTheSmallestChange)
{
    const auto run = [](const QString& a, const QString& b) {
        // diff sees only two lengths and a comparison by index, so it works for any kind of
        // sequence, here characters.
        return diff(a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i] == b[j]; });
    };
    EXPECT_EQ(*run("abcdef", "abcdef"), QList<DiffHunk>{});
    EXPECT_EQ(*run("abcdef", "abXdef"), (QList<DiffHunk>{{2, 3, 2, 3}}));
    // Ranges are half open, first in `a`, then in `b`. An insertion has an empty range in `a`: {1,
    // 1, 1, 2} puts "X", b[1], before a[1].
    EXPECT_EQ(*run("abc", "aXbYc"), (QList<DiffHunk>{{1, 1, 1, 2}, {2, 2, 3, 4}}));
    // Applied, the hunks give the second text, changing no more than needed.
    const QString a = "the quick brown fox jumps", b = "a quick red fox jumped";
    const auto hunks = run(a, b);
    ASSERT_TRUE(hunks.has_value());
    QString made;
    qsizetype at = 0, changed = 0;
    // Copying the unchanged text between hunks relies on them being in ascending order without
    // overlap.
    for (const DiffHunk& h : *hunks) {
        made += a.mid(at, h.aFrom - at) + b.mid(h.bFrom, h.bTo - h.bFrom);
        at = h.aTo;
        // A replaced character counts twice, once removed and once added: "brown" to "red",
        // keeping the "r", costs 4 + 2 = 6.
        changed += (h.aTo - h.aFrom) + (h.bTo - h.bFrom);
    }
    made += a.mid(at);
    EXPECT_EQ(made, b);
    EXPECT_LE(changed, 17);
    // Nothing matches here, so a full answer would take 100 removals and 100 insertions. With 10
    // as the last argument diff gives no value instead, a result its callers have to expect.
    EXPECT_FALSE(diff(
                     100, 100, [](qsizetype, qsizetype) { return false; }, 10)
                     .has_value());
}

} // namespace
