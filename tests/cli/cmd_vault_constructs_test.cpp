// An Obsidian vault and a Logseq graph as their editors show them, through
// the real tool and notes host: what `read` prints and what a search's
// snippet holds for each construct, titles included.
#include "cmd_world.h"

#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Copies a notes vault for each of two editors, syncs it and checks what the tool prints against
// tables of wanted and unwanted fragments. Each test builds both worlds after its table, and a row
// then picks one by its vault name, so the rows share one synced library. The copy, the settings
// and the sync must be done before the first read or search, which the world's constructor sees
// to. One test judges the whole output of a read, the other only the snippet line under a search
// hit.
struct Row {
    const char* construct;
    const char* vault;
    const char* note;   // what `read` is given
    QString title;      // the "# " line read prints first
    // Newlines count: "\nDeadline\n" wants a whole line of its own, while a fragment without them
    // may sit inside a longer line.
    QStringList shown;  // in read's text, each as written
    // Looked for in the whole output, title line included, so "%3F" also guards the title.
    QStringList hidden; // nowhere in read's text
};

// A world synced on a copy of one of tests/data/vaults.
class VaultWorld {
public:
    // Problems are only recorded here, since a fatal gtest assertion can't be used in a
    // constructor; after a failed copy or sync the rows still run.
    explicit VaultWorld(const QString& vault)
    {
        folder = w.scratch(vault);
        EXPECT_TRUE(copyFolder(testDataDir() + "/vaults/" + vault, folder)) << vault.toStdString();
        // Has to be set before the sync below, because a child process gets its environment when
        // it starts.
        w.environment().insert("KESTRIN_NOTES_FOLDER", folder);
        // Masking off: the rows are about markup, and the masker's own table
        // is elsewhere; a picture's name must not be hidden by it either.
        w.writePolicy(false, false, {});
        const ToolResult r = w.run({"sync"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
    HostWorld w;
    QString folder;
};

TEST(VaultConstructs, ReadShowsEachConstructAsTheEditorDoes)
{
    // Several rows read the same note, each for one construct. The name given to `read` may differ
    // from the title: "Community/Query Learning Sprint" must come back with "(Summer 2022)" after
    // it.
    const QList<Row> rows{
        {"alias link [[a|b]]",
         "obsidian",
         "Internal links",
         "Internal links",
         {"or give the link other words: the start page."},
         {"[[", "]]", "Welcome|"}},
        {"heading link [[a#h]]",
         "obsidian",
         "Internal links",
         "Internal links",
         {"to a heading with Welcome \u203A How this vault is laid out,"},
         {"Welcome#How"}},
        {"picture embed ![[x.jpg]] and block id ^id",
         "obsidian",
         "Internal links",
         "Internal links",
         {"\nDouglas Engelbart showed the mouse in 1968.\n"},
         {"Engelbart.jpg", "^engelbart", "[redacted]"}},
        {"note embed ![[note]]", "obsidian", "Internal links", "Internal links", {"\nIdeas/Reading list\n"}, {"![["}},
        {"picture embed with a fragment",
         "obsidian",
         "Welcome",
         "Welcome",
         {"\nPlan the week in Daily/2024-03-18.\n"},
         {"lucide-calendar", "#icon"}},
        {"callout with a title",
         "obsidian",
         "Welcome",
         "Welcome",
         {"\nHow this vault is laid out\nPictures live in Attachments, ideas in Ideas.\n"},
         {"[!info]"}},
        {"folded callout", "obsidian", "Welcome", "Welcome", {"\nWhy Markdown?\n"}, {"[!faq]", "]-"}},
        {"highlight ==x==",
         "obsidian",
         "Monday 18 March",
         "Monday 18 March",
         {"Review the quarterly budget with Priya"},
         {"=="}},
        {"comments %%x%%, inline and as a block",
         "obsidian",
         "Monday 18 March",
         "Monday 18 March",
         {"- [ ] Call the dentist\n"},
         {"%%", "Tuesday slot", "Private aside"}},
        {"front matter", "obsidian", "Monday 18 March", "Monday 18 March", {"\nDeadline\n"}, {"mood", "tags:"}},
        {"title:: names the page, properties hidden",
         "logseq",
         "Start here",
         "Start here",
         {"- Welcome to the graph. Open New to Logseq? first."},
         {"title::", "[["}},
        {"escaped file name %3F",
         "logseq",
         "New to Logseq?",
         "New to Logseq?",
         {"- Logseq is an outliner: every line is a block."},
         {"%3F"}},
        {"org block #+BEGIN_X",
         "logseq",
         "New to Logseq?",
         "New to Logseq?",
         {"Press / for commands."},
         {"#+BEGIN", "#+END"}},
        {"namespace file name ___, block property id::",
         "logseq",
         "term/web link",
         "term/web link",
         {"- A web link is an address that opens a page in a browser."},
         {"id::", "64f1c2a7", "type::"}},
        {"journal day",
         "logseq",
         "September 14, 2020",
         "September 14, 2020",
         {"- Met with Jonas about the garden shed plans"},
         {"2020_09_14", "project::"}},
        {"block reference ((uuid))",
         "logseq",
         "September 14, 2020",
         "September 14, 2020",
         {"for the glossary."},
         {"((", "64f1c2a7"}},
        {"heading inside an outline isn't the title",
         "logseq",
         "Community/Query Learning Sprint",
         "Community/Query Learning Sprint (Summer 2022)",
         {"- About this learning sprint\n", "Week 2: the {{query}} macro"},
         {"tags::", "collapsed::", "alias::"}},
    };
    // Built outside the loop, so one sync for each vault serves all its rows.
    VaultWorld obsidian("obsidian");
    VaultWorld logseq("logseq");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.construct);
        // Anything but "obsidian" picks the Logseq world, so a new vault name needs its own case
        // here.
        HostWorld& w = QLatin1String(row.vault) == QLatin1String("obsidian") ? obsidian.w : logseq.w;
        const ToolResult r = w.run({"read", row.note});
        // A failed read ends the test, leaving the later rows unread; the checks below go on, so
        // one row can report several misses.
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The newline closes the title, so a longer one that merely begins the same way doesn't
        // pass.
        EXPECT_TRUE(r.out.startsWith("# " + row.title + '\n')) << r.out.toStdString();
        // The title once: the body's own first line isn't printed again.
        EXPECT_FALSE(r.out.contains("\n# " + row.title + '\n')) << r.out.toStdString();
        // The other way a title could come twice: as a plain line after a blank one, without its
        // "# ".
        EXPECT_FALSE(r.out.contains("\n\n" + row.title + '\n')) << r.out.toStdString();
        for (const QString& s : row.shown)
            EXPECT_TRUE(r.out.contains(s)) << s.toStdString() << " in\n" << r.out.toStdString();
        for (const QString& s : row.hidden)
            EXPECT_FALSE(r.out.contains(s)) << s.toStdString() << " in\n" << r.out.toStdString();
    }
}

TEST(VaultConstructs, SnippetsHoldTheTextAPersonReads)
{
    struct Snippet {
        const char* vault;
        const char* query;
        const char* title;
        QString shown;
        QStringList hidden;
    };
    // A snippet is expected on one line: the Engelbart sentence, a line of its own in `read`, here
    // follows "the start page." after a space. The shown text needn't hold each query word;
    // "timber" isn't in the last one.
    const QList<Snippet> cases{
        {"obsidian",
         "quarterly budget",
         "Monday 18 March",
         "Review the quarterly budget with Priya",
         {"==", "%%", "[!warning]"}},
        {"obsidian",
         "Engelbart mouse",
         "Internal links",
         "Link to a note with Welcome, to a heading with Welcome \u203A How this vault is laid out, or give the "
         "link other words: the start page. Douglas Engelbart showed the mouse in 1968.",
         {"[[", "^engelbart", "![["}},
        {"logseq",
         "garden shed timber",
         "September 14, 2020",
         "Met with Jonas about the garden shed plans",
         {"project::", "((", "**"}},
    };
    VaultWorld obsidian("obsidian");
    VaultWorld logseq("logseq");
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.query);
        HostWorld& w = QLatin1String(c.vault) == QLatin1String("obsidian") ? obsidian.w : logseq.w;
        const ToolResult r = w.run({"search", "--local", c.query});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // Finds the heading of the hit, such as "1. Monday 18 March  [". The two spaces and the
        // bracket keep a longer title from matching.
        const qsizetype at = r.out.indexOf("1. " + QString::fromUtf8(c.title) + "  [");
        ASSERT_GE(at, 0) << r.out.toStdString();
        // Field 0 is the heading itself and field 1 the line right under it. With no such line the
        // snippet is empty and the check for the shown text fails.
        const QString snippet = r.out.mid(at).section('\n', 1, 1);
        EXPECT_TRUE(snippet.contains(c.shown)) << snippet.toStdString();
        for (const QString& s : c.hidden)
            EXPECT_FALSE(snippet.contains(s)) << s.toStdString() << " in " << snippet.toStdString();
    }
}

} // namespace
