// Appends and new notes as the notes' own programs read them: every page of
// a Logseq graph is an outline whatever its first line, appended to in `- `
// blocks nested as the page nests them (tabs or spaces), a typed list kept
// as typed in a block of its own; a page made with no folder named goes to
// pages/. Over Logseq's own documentation graph (a copy): every page takes
// an append as a block, and every new page lands in pages/. An append after
// a code block left open closes it first, with the fence it was opened with.
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::FolderNote;
using folder::NoteFile;
using folder::NotesFolder;

namespace {

// Every note's file and id, from the reply a sync gets.
QHash<QString, QString> idsByFile(NotesFolder& f)
{
    QHash<QString, QString> out;
    const QJsonArray notes = QJsonDocument::fromJson(f.changesReply(QString())).object().value("notes").toArray();
    for (const QJsonValue& v : notes)
        out.insert(v.toObject().value("file").toString(), v.toObject().value("id").toString());
    return out;
}

// Appends `typed` to the note at `rel` as the host does (read, then append);
// returns the file's bytes after.
QByteArray appendTo(NotesFolder& f, const QString& rel, const QString& typed)
{
    FolderNote* n = f.noteById(idsByFile(f).value(rel));
    EXPECT_NE(n, nullptr) << rel.toStdString();
    if (!n)
        return {};
    f.load(*n, true);
    f.append(*n, QString(), typed);
    return test::readAll(f.root() + '/' + rel);
}

const char kTyped[] = "Intro line\nsecond line\n1. one\n2. two\n- a block\n  - nested\n* star";

// kTyped as blocks nested by `indent`.
QByteArray typedAsBlocks(const QByteArray& indent)
{
    return "- Intro line\n  second line\n- 1. one\n  2. two\n- a block\n" + indent + "- nested\n- * star\n";
}

TEST(NotesFolderOutline, EveryPageOfAGraphTakesBlocksNestedAsThePageNestsThem)
{
    const struct {
        const char* name;
        QByteArray page;
        QByteArray indent;
    } cases[] = {
        {"nested by tabs", "title:: Tabs\n\n- Parent\n\t- child\n", "\t"},
        {"nested by two spaces", "- Parent\n  - child\n    - grandchild\n", "  "},
        {"nested by four spaces", "- Parent\n    - child\n", "    "},
        {"front matter first", "---\ntags: x\n---\n- Parent\n  - child\n", "  "},
        {"a heading first, nothing nested", "# Heading\n\nSome text\n", "\t"},
        {"page properties only", "type:: [[Feature]]\nplatforms:: [[All Platforms]]\n", "\t"},
        {"no line end at its end", "- Parent\n  - child", "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString graph = tmp.file("graph");
        test::writeBytes(graph + "/logseq/config.edn", "{:preferred-format \"Markdown\"}\n");
        test::writeBytes(graph + "/pages/Page.md", c.page);
        NotesFolder f(graph, tmp.file("data"));
        const QByteArray lead = c.page.endsWith('\n') ? "" : "\n";
        EXPECT_EQ(appendTo(f, "pages/Page.md", kTyped), c.page + lead + typedAsBlocks(c.indent));
    }
}

TEST(NotesFolderOutline, AGraphWithoutItsConfigIsKnownByItsFolders)
{
    test::TempDir tmp;
    const QString graph = tmp.file("graph");
    QDir().mkpath(graph + "/logseq");
    test::writeBytes(graph + "/pages/Page.md", "# Heading\n");
    NotesFolder f(graph, tmp.file("data"));
    EXPECT_EQ(appendTo(f, "pages/Page.md", "More"), "# Heading\n- More\n");
}

TEST(NotesFolderOutline, AGraphInAFolderOfANotesFolderIsOneToo)
{
    test::TempDir tmp;
    const QString notes = tmp.file("notes");
    test::writeBytes(notes + "/Plain.md", "# Plain\n");
    test::writeBytes(notes + "/Graph/logseq/config.edn", "{}\n");
    test::writeBytes(notes + "/Graph/pages/Page.md", "# Heading\n");
    NotesFolder f(notes, tmp.file("data"));
    EXPECT_EQ(appendTo(f, "Graph/pages/Page.md", "More"), "# Heading\n- More\n");
    EXPECT_EQ(appendTo(f, "Plain.md", "More"), "# Plain\n\nMore\n");
}

// An append to a page of every kind Logseq's own documentation has, and ten
// new pages, on a copy of the graph.
TEST(NotesFolderOutline, LogseqsDocumentationGraphTakesBlocksAndNewPagesInPages)
{
    test::TempDir tmp;
    const QString graph = tmp.file("logseq-docs");
    ASSERT_TRUE(test::copyFolder(test::testDataDir() + "/corpora/logseq-docs", graph));
    NotesFolder f(graph, tmp.file("data"));
    const QHash<QString, QString> ids = idsByFile(f);
    ASSERT_GT(ids.size(), 300);
    int outlines = 0;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString path = graph + '/' + it.key();
        const QByteArray before = test::readAll(path);
        FolderNote* n = f.noteById(it.value());
        ASSERT_NE(n, nullptr);
        f.load(*n, true);
        f.append(*n, QString(), QStringLiteral("Kestrin was here"));
        const QByteArray after = test::readAll(path);
        ASSERT_TRUE(after.startsWith(before)) << "what was there stays";
        const QByteArray added = after.sliced(before.size());
        // Only a line end the page lacked, or the fence of a block left open, before the block; an Org
        // page's block is a heading at its top level.
        const QByteArray line = it.key().endsWith(".org") ? "* Kestrin was here\n" : "- Kestrin was here\n";
        const bool block =
            added.endsWith(line) && !added.contains("\n\n") && (added == line || added.endsWith("\n" + line));
        EXPECT_TRUE(block) << added.toStdString();
        outlines += block;
    }
    std::cout << "pages recognised as outlines: " << outlines << " of " << ids.size() << "\n";
    EXPECT_EQ(outlines, ids.size());

    int inPages = 0;
    for (int i = 0; i < 10; ++i) {
        NoteFile file;
        const QString title = QStringLiteral("Kestrin page %1").arg(i);
        FolderNote& made =
            f.create(f.topFolder(), "<div>" + title + "</div>", title + "\nFirst thought\n1. one\n2. two", &file);
        inPages += made.rel == "pages/" + title + ".md";
        EXPECT_EQ(test::readAll(graph + '/' + made.rel),
                  "title:: " + title.toUtf8() + "\n- First thought\n- 1. one\n  2. two\n");
    }
    std::cout << "creates land in pages/: " << inPages << " of 10\n";
    EXPECT_EQ(inPages, 10);
}

TEST(NotesFolderOutline, ANewPageOfAGraphWithoutPagesYetMakesThatFolder)
{
    test::TempDir tmp;
    const QString graph = tmp.file("graph");
    test::writeBytes(graph + "/logseq/config.edn", "{:pages-directory \"notes\"}\n");
    NotesFolder f(graph, tmp.file("data"));
    NoteFile file;
    const FolderNote& made = f.create(f.topFolder(), "<div>Trip</div>", QStringLiteral("Trip"), &file);
    EXPECT_EQ(made.rel, "notes/Trip.md");
    EXPECT_EQ(test::readAll(graph + "/notes/Trip.md"), "title:: Trip\n");
}

TEST(NotesFolderOutline, AnAppendAfterACodeBlockLeftOpenClosesItWithItsOwnFence)
{
    const struct {
        const char* name;
        QByteArray note;
        QByteArray added;
    } cases[] = {
        {"backticks with a language", "# A\n\n```js\ncode\n", "```\n\nText\n"},
        {"four tildes, no line end", "# A\n\n~~~~\ncode", "\n~~~~\n\nText\n"},
        {"a longer fence around a shorter one", "# A\n\n````md\n```\ninner\n```\n", "````\n\nText\n"},
        {"blank lines inside", "# A\n\n```\ncode\n\n", "```\n\nText\n"},
        {"in a list item", "- item\n\n  ```\n  code\n", "  ```\n\nText\n"},
        {"on a list item's line", "- ```\n  code\n", "  ```\n\nText\n"},
        {"in a quote", "> ```\n> code\n", "> ```\n\nText\n"},
        {"line ends CRLF", "# A\r\n\r\n```\r\ncode\r\n", "```\r\n\r\nText\r\n"},
        {"closed: nothing to close", "# A\n\n```\ncode\n```\n", "\nText\n"},
        {"a backtick line that opens nothing", "# A\n\n``` a ` b\n", "\nText\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault");
        test::writeBytes(vault + "/Note.md", c.note);
        NotesFolder f(vault, tmp.file("data"));
        EXPECT_EQ(appendTo(f, "Note.md", "Text"), c.note + c.added);
        FolderNote* n = f.noteById(idsByFile(f).value("Note.md"));
        ASSERT_NE(n, nullptr);
        const QString html = f.load(*n, false).html;
        EXPECT_TRUE(html.contains("<p>Text</p>")) << "read as a paragraph: " << html.toStdString();
    }

    test::TempDir tmp;
    const QString graph = tmp.file("graph");
    test::writeBytes(graph + "/logseq/config.edn", "{}\n");
    test::writeBytes(graph + "/pages/Code.md", "- ```clojure\n  (+ 1 2)\n");
    NotesFolder f(graph, tmp.file("data"));
    EXPECT_EQ(appendTo(f, "pages/Code.md", "Text"), "- ```clojure\n  (+ 1 2)\n  ```\n- Text\n");
}

} // namespace
