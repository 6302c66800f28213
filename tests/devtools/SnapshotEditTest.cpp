// The screenshot mode's --edit-note T --replace OLD NEW: the note opened in the
// note view's editor, changed and saved through the view's own actions, with
// one line saying how it went. Run on a real notes folder through the real
// notes host; the note's file is compared byte for byte.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"

#include "devtools/SnapshotEditStep.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

TEST(SnapshotEditStep, TheEditIsReadWholeOrNotAtAll)
{
    const auto edit = SnapshotEditStep::edit({"Kestrin", "--edit-note", "Plan", "--replace", "May", "June"});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title, "Plan");
    EXPECT_EQ(edit->from, "May");
    EXPECT_EQ(edit->to, "June");
    EXPECT_FALSE(SnapshotEditStep::edit({"Kestrin", "--edit-note", "Plan"}));
    EXPECT_FALSE(SnapshotEditStep::edit({"Kestrin", "--edit-note", "Plan", "--replace", "May"}));
}

TEST(SnapshotEditStep, AnEditIsSavedThroughTheEditorOrRefusedWithItsReason)
{
    // A note whose HTML says far less than its text: a wiki link, a table, a
    // callout and CRLF line ends.
    const QByteArray plan = "# Plan\r\n\r\nLisbon in **May**, see [[Budget|the budget]].\r\n\r\n"
                            "| Day | Where |\r\n|-|-|\r\n| 1 | [[Alfama]] |\r\n\r\n> [!tip] Pack light\r\n";
    const struct {
        const char* name;
        QStringList replace;
        QString line;
        QByteArray after;
    } cases[] = {
        {"a word", {"May", "June"}, "edited: Plan -> saved", QByteArray(plan).replace("May", "June")},
        {"text the note lacks",
         {"October", "June"},
         "edited: Plan -> refused: the note's text doesn't hold October",
         plan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.file("vault/Plan.md"), plan);
        QProcessEnvironment env = quickChildEnvironment(dir);
        env.insert("KESTRIN_NOTES_FOLDER", dir.file("vault"));
        const auto r = runProgram(programPath("Kestrin"),
                                  QStringList{"--snapshot", dir.file("shot.png"), "--edit-note", "Plan", "--replace"}
                                      + c.replace + QStringList{"--wait", "1"},
                                  env, {}, 180000);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.out).contains(c.line + "\n")) << r.out.constData();
        EXPECT_EQ(readAll(dir.file("vault/Plan.md")), c.after);
    }
}
