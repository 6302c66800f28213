// The tags a note's front matter gives it, read as Obsidian reads them, and
// the width of the side pane that shows a note.
#include "app/note/ContextPaneModel.h"
#include "app/note/FrontMatterTags.h"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(FrontMatterTags, AreReadAsTheVaultReadsThem)
{
    struct Case {
        const char* what;
        const char* source;
        QStringList tags;
    };
    const Case cases[] = {
        {"a list in brackets", "---\ntags: [travel, \"#planning\"]\n---\n# Trip\n", {"travel", "planning"}},
        {"lines of a list",
         "---\ntitle: x\ntags:\n  - one\n  - 'two words'\ncreated: 2024\n---\nBody",
         {"one", "two words"}},
        {"lines of a list at the key's edge", "---\ntags:\n- a\n- b\nnext: [c]\n---\n", {"a", "b"}},
        {"a text, by spaces and commas", "---\ntags: alpha beta, #gamma\n---\n", {"alpha", "beta", "gamma"}},
        {"the singular key", "---\nTag: solo\n---\n", {"solo"}},
        {"each tag once", "---\ntags: [a, a, b]\n---\n", {"a", "b"}},
        {"CRLF line ends", "---\r\ntags: [x]\r\n---\r\nBody", {"x"}},
        {"no front matter", "# Title\ntags: [x]\n", {}},
        {"front matter never closed", "---\ntags: [x]\n# Title\n", {}},
        {"other keys only", "---\naliases: [a]\n---\n", {}},
        {"a key nested under another", "---\nmeta:\n  tags: [x]\n---\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrontMatterTags::of(QString::fromUtf8(c.source)), c.tags) << c.what;
}

TEST(NotePane, GrowsWithTheWindowToItsMeasureWhenANoteIsOpen)
{
    // The lists' pane as before; a note's up to two fifths of the area, as far as its measure.
    const double measure = 700;
    struct Case {
        double area;
        bool note;
        double width;
    };
    const Case cases[] = {
        {1100, false, 420}, {2560, false, 500}, {1100, true, 440}, {1300, true, 520},
        {1600, true, 640},  {2560, true, 700},  {900, true, 420},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ContextPaneModel::paneWidth(c.area, c.note, measure), c.width) << c.area << " " << c.note;
    EXPECT_DOUBLE_EQ(ContextPaneModel::paneWidth(2560, true, 300), 500) << "never narrower than the lists' pane";
}
