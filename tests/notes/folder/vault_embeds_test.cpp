// What a vault note embeds from elsewhere in its folder, drawn as its editor
// draws it: a block of another note as that block's words in a box under the
// note's name (Obsidian's "![[note#^id]]", Logseq's "{{embed ((uuid))}}"), a
// sound as an item that names and opens its file. Only files inside the
// notes folder are read, and only for the pane's read (where pictures are
// drawn): the index's text of a note holds no other note's words.
#include "notes/folder/VaultKind.h"
#include "notes/folder/VaultMarkdown.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::folder;

namespace {

class VaultEmbeds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root(".obsidian")));
        ASSERT_TRUE(QDir().mkpath(root("Projects/media")));
        write("Projects/Source.md", "# Source\n\nThe plan rests on one idea. ^idea1\n\n"
                                    "A paragraph of two lines,\nthe second one marked.\n^para2\n\n"
                                    "- a listed item ^item3\n- another\n");
        write("Projects/media/standup.mp3", "ID3");
        write("Projects/media/talk.m4a", "....");
    }
    QString root(const QString& rel = {}) const { return rel.isEmpty() ? tmp.file("vault") : tmp.file("vault/" + rel); }
    void write(const QString& rel, const QByteArray& bytes) const
    {
        QFile f(root(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The note at `rel` rendered as the pane reads it (pictures drawn), or as
    // the index reads it.
    VaultRendering render(const QString& rel, const QString& markdown, bool forThePane = true) const
    {
        VaultContext context = vaultContext(root(), rel);
        if (forThePane)
            context.findFile = [](const QString&) { return QString(); };
        return renderVaultMarkdown(markdown, context);
    }

    test::TempDir tmp;
};

} // namespace

TEST_F(VaultEmbeds, AnEmbeddedBlockIsItsWordsInABoxUnderItsNotesName)
{
    struct Case {
        const char* embed;
        const char* words;
    };
    const Case cases[] = {
        {"![[Source#^idea1]]", "The plan rests on one idea."},
        {"![[Source#^para2]]", "A paragraph of two lines,"},
        {"![[Source#^item3]]", "a listed item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.embed);
        const VaultRendering r = render("Projects/Plan.md", QStringLiteral("Before.\n\n%1\n\nAfter.\n").arg(c.embed));
        EXPECT_TRUE(r.html.contains("<div class=\"embed\"><p class=\"embed-source\"><a href=\"kestrin-note:Source#%5E"))
            << r.html.toStdString();
        EXPECT_TRUE(r.html.contains(">Source</a></p><p>")) << r.html.toStdString();
        EXPECT_TRUE(r.html.contains(QString::fromUtf8(c.words))) << r.html.toStdString();
        // The block's id is the file's, never shown; the box is no paragraph's part.
        EXPECT_FALSE(r.html.contains("^idea1") || r.html.contains("^para2") || r.html.contains("^item3"));
        EXPECT_FALSE(r.html.contains("<p><div")) << r.html.toStdString();
        EXPECT_FALSE(r.html.contains("- a listed")) << r.html.toStdString();
        EXPECT_TRUE(r.plain.contains(QString::fromUtf8(c.words))) << r.plain.toStdString();
        EXPECT_TRUE(r.plain.startsWith("Before.") && r.plain.endsWith("After.")) << r.plain.toStdString();
    }
    // The paragraph's both lines, the id's own line left out.
    const VaultRendering two = render("Projects/Plan.md", "![[Source#^para2]]\n");
    EXPECT_TRUE(two.html.contains("the second one marked.")) << two.html.toStdString();
}

TEST_F(VaultEmbeds, ABlockNotFoundOrOutsideTheFolderStaysALinkAndTheIndexReadsNoOtherNote)
{
    // Outside the folder, by a link from inside it and by a path.
    test::TempDir outside;
    QFile secret(outside.file("Secret.md"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("The safe's code is 4321. ^s1\n");
    secret.close();
    ASSERT_TRUE(QFile::link(outside.file("Secret.md"), root("Projects/Linked.md")));
    for (const char* embed :
         {"![[Source#^missing]]", "![[Nowhere#^idea1]]", "![[Linked#^s1]]", "![[../../Secret#^s1]]"}) {
        SCOPED_TRACE(embed);
        const VaultRendering r = render("Projects/Plan.md", QString::fromUtf8(embed));
        EXPECT_FALSE(r.html.contains("class=\"embed\"")) << r.html.toStdString();
        EXPECT_FALSE(r.html.contains("4321")) << r.html.toStdString();
        EXPECT_TRUE(r.html.contains("<a href=\"kestrin-note:")) << r.html.toStdString();
    }
    // The index's read of a note shows its link, not the words of another.
    const VaultRendering indexed = render("Projects/Plan.md", "![[Source#^idea1]]", false);
    EXPECT_FALSE(indexed.plain.contains("one idea")) << indexed.plain.toStdString();
    EXPECT_EQ(indexed.plain, "Source");
    // A note embedding its own block, which embeds it again, ends.
    write("Projects/Loop.md", "Loop here ![[Loop#^l1]] ^l1\n");
    const VaultRendering loop = render("Projects/Loop.md", "Loop here ![[Loop#^l1]] ^l1\n");
    EXPECT_LT(loop.html.count("class=\"embed\""), 8) << loop.html.toStdString();
}

TEST_F(VaultEmbeds, ALogseqBlockEmbedShowsTheBlockOfThatId)
{
    test::TempDir graph;
    ASSERT_TRUE(QDir().mkpath(graph.file("logseq")));
    ASSERT_TRUE(QDir().mkpath(graph.file("pages")));
    QFile config(graph.file("logseq/config.edn"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{:meta/version 1}\n");
    config.close();
    QFile source(graph.file("pages/Ideas.md"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("- Ship the small thing first\n  id:: 6512b2a4-1c2d-4e5f-8a9b-0c1d2e3f4a5b\n- Another\n");
    source.close();
    VaultContext context = vaultContext(graph.path(), "pages/Today.md");
    context.findFile = [](const QString&) { return QString(); };
    const VaultRendering r =
        renderVaultMarkdown("- Today\n- {{embed ((6512b2a4-1c2d-4e5f-8a9b-0c1d2e3f4a5b))}}\n", context);
    EXPECT_TRUE(r.html.contains("<div class=\"embed\"><p>Ship the small thing first</p></div>"))
        << r.html.toStdString();
    EXPECT_FALSE(r.html.contains("id::")) << r.html.toStdString();
    // An id no block has shows nothing in its place.
    const VaultRendering none = renderVaultMarkdown("- {{embed ((00000000-0000-0000-0000-000000000000))}}\n", context);
    EXPECT_FALSE(none.html.contains("class=\"embed\"")) << none.html.toStdString();
}

TEST_F(VaultEmbeds, AnEmbeddedSoundIsAnItemThatOpensItsFile)
{
    struct Case {
        const char* embed;
        const char* name;
        const char* file; // inside the vault, or empty: named, not opened
    };
    const Case cases[] = {
        {"![[standup.mp3]]", "standup.mp3", "Projects/media/standup.mp3"},
        {"![[media/talk.m4a]]", "talk.m4a", "Projects/media/talk.m4a"},
        {"![[gone.ogg]]", "gone.ogg", ""},
        {"![[x.wav]]", "x.wav", ""},
        {"![[x.webm]]", "x.webm", ""},
        {"![[x.flac]]", "x.flac", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.embed);
        const VaultRendering r = render("Projects/Plan.md", QStringLiteral("Listen:\n\n%1\n").arg(c.embed));
        EXPECT_TRUE(r.html.contains("<div class=\"audio\"><p>")) << r.html.toStdString();
        EXPECT_TRUE(r.html.contains(QString::fromUtf8(c.name))) << r.html.toStdString();
        EXPECT_FALSE(r.html.contains("kestrin-note:")) << "a sound drawn as a link to a note";
        if (*c.file) {
            const QString address =
                QUrl::fromLocalFile(QFileInfo(root(c.file)).canonicalFilePath()).toString(QUrl::FullyEncoded);
            EXPECT_TRUE(r.html.contains("<a href=\"" + address + "\">")) << r.html.toStdString();
        } else {
            EXPECT_FALSE(r.html.contains("<a href")) << r.html.toStdString();
        }
        EXPECT_TRUE(r.plain.contains(QString::fromUtf8(c.name))) << r.plain.toStdString();
    }
    EXPECT_TRUE(isSoundName("a.MP3"));
    EXPECT_FALSE(isSoundName("a.mp4"));
}
