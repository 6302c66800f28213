// `kestrin sync` against the real binary: the sample library in demo mode,
// Apple Notes through kestrin-notes-host, the no-sync switch and failures.
#include "cmd_world.h"

#include "notes/bridge/NotesBridge.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

const QString kHostNotice = "Reading your notes\u2026 (through Kestrin's notes host; Linux shows no permission "
                            "prompt for it)\n";
const QString kDemoNotice = "Loading the demo library (your notes are not touched)\u2026\n";

QString indexFile(const HostWorld& w) { return QDir(w.dataDir()).filePath("notes.sqlite"); }

} // namespace

TEST(SyncCommand, RefusedWhileReadingAppleNotesIsOff)
{
    HostWorld w;
    const QString message = "kestrin: syncing with your notes is off (--no-sync / KESTRIN_NO_SYNC)\n";
    ToolResult r = w.run({"--no-sync", "sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
    r = w.run({"sync", "--no-sync"});
    EXPECT_EQ(r.err, message);
    w.environment().insert("KESTRIN_NO_SYNC", "1");
    r = w.run({"sync"});
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(QFileInfo::exists(indexFile(w)));
    EXPECT_FALSE(QFileInfo::exists(w.hostLog())) << "the host was never started";
}

TEST(SyncCommand, DemoLibraryCreatesTheIndexThenFindsNothingNew)
{
    HostWorld w;
    // Demo mode reads only the sample library, so --no-sync doesn't stop it.
    ToolResult r = w.run({"--demo", "--no-sync", "sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QRegularExpression first("^Synced (\\d+) notes \u00B7 \\1 new or changed \u00B7 0 removed\\.\n$");
    const auto m = first.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const QString total = m.captured(1);
    EXPECT_GT(total.toInt(), 50);
    EXPECT_EQ(r.err, kDemoNotice + "Indexing 0/" + total + "\u2026\n");
    EXPECT_TRUE(QFileInfo::exists(indexFile(w)));

    r = w.run({"sync", "--demo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Synced " + total + " notes \u00B7 0 new or changed \u00B7 0 removed.\n");
    EXPECT_EQ(r.err, kDemoNotice);

    // The index the sync made is the one the other commands read.
    r = w.run({"--demo", "recent", "--limit", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.count('\n'), 2) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(w.hostLog())) << "Apple Notes is not touched";
}

TEST(SyncCommand, AppleNotesThroughTheHostCountsNewChangedAndRemoved)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs</div>"),
                  HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>"),
                  HostWorld::note("p3", "f-work", "<div><h1>Retro</h1></div><div>went well</div>")});
    ToolResult r = w.run({"sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n");
    EXPECT_EQ(r.err, kHostNotice + "Indexing 0/3\u2026\n");

    // One note edited, one deleted in Apple Notes.
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs, milk</div>", 5),
                  HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>")});
    r = w.run({"sync"});
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 1 new or changed \u00B7 1 removed.\n");
    r = w.run({"read", "p1"});
    EXPECT_TRUE(r.out.contains("eggs, milk")) << r.out.toStdString();
    r = w.run({"read", "p3"});
    EXPECT_EQ(r.status, 1);
    r = w.run({"search", "--local", "ship"});
    EXPECT_TRUE(r.out.contains("Standup")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\nIndex synced ")) << r.out.toStdString();
}

TEST(SyncCommand, FailuresOfAppleNotesEndWithTheirMessage)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>x</div>")});
    w.failWith("denied");
    ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kHostNotice + "kestrin: " + QString::fromUtf16(NotesBridge::kAccessDenied) + "\n");

    w.failWith("busy");
    r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(kHostNotice + "kestrin: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("(-10000)")) << r.err.toStdString();

    // A data folder that can't be made: a file stands where it should be.
    HostWorld blocked;
    blocked.writeStore(HostWorld::standardFolders(), {});
    blocked.writeDataFile("x", "");
    blocked.environment().insert("KESTRIN_DATA_DIR", QDir(blocked.dataDir()).filePath("x/data"));
    r = blocked.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: couldn't open or create the index\n");
}
