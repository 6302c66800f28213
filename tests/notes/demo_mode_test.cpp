// Demo mode end to end: the bridge and the bulk reader answer from the demo
// library, never take the gate and never start a process. Demo mode is read
// once per process, so the checks run in a child copy of this test program
// started with KESTRIN_DEMO=1.
#include "base/DataDir.h"
#include "base/Demo.h"
#include "notes/Sync.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/NotesImporter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs only inside the child started below.
TEST(DemoModeChild, RoutesEveryOperationToTheLibraryWithoutGateOrProcess)
{
    if (!Demo::isOn())
        GTEST_SKIP() << "runs in demo mode only";

    // Hold the gate for the whole test: anything that waited for it would hang.
    NotesGate& gate = NotesGate::shared();
    auto take = [&gate]() -> QCoro::Task<> { co_await gate.acquire(); };
    test::sync(take());

    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    ASSERT_GE(all.size(), 80);
    {
        QMutexLocker locked(&DemoLibrary::lock());
        EXPECT_EQ(all, DemoLibrary::load());
    }
    const RawNote& first = all[0];
    Note n;
    n.id = first.id;
    n.title = first.title;
    n.folderId = *first.folderId;

    const NotesBridge::Snapshot s = test::sync(NotesBridge::read(n));
    EXPECT_TRUE(s.html.startsWith("<div><h1>"));
    EXPECT_EQ(s.modified, first.modified);

    const RawNote appended = test::sync(NotesBridge::append(n, "<div>Added in demo mode</div>"));
    EXPECT_TRUE(appended.body.endsWith("\nAdded in demo mode"));

    const RawNote created = test::sync(NotesBridge::create(*first.folderId, "<div><h1>Made in the demo</h1></div>"));
    EXPECT_TRUE(created.id.startsWith("demo-new-"));
    EXPECT_EQ(created.folder, first.folder);

    // A write in one request gives what the note read as before it, as a read would.
    const QString before = test::sync(NotesBridge::read(n)).html;
    const NotesBridge::Written written = test::sync(
        NotesBridge::write(n, NotesBridge::Change{NotesBridge::Change::Kind::append, "<div>Once more</div>"}));
    EXPECT_EQ(written.before, before);
    EXPECT_TRUE(written.note.body.endsWith("\nOnce more"));

    // The edits are in the saved library, as the other program would read them.
    QFile saved(DataDir::file("demo-library.json"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.contains("Added in demo mode"));
    EXPECT_TRUE(bytes.contains("Made in the demo"));

    EXPECT_EQ(gate.waiting(), 0);
    gate.release();
}

TEST(DemoMode, StartsNoProcessAndNeverTakesTheGate)
{
    test::TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_DEMO", "1");
    env.insert("KESTRIN_DATA_DIR", dir.file("data"));
    env.insert("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host"));
    env.insert("KESTRIN_NOTES_HOST_STORE", dir.file("host/notes.json"));
    env.insert("KESTRIN_NOTES_HOST_LOG", dir.file("host.log"));
    const test::ProcessResult r =
        test::runProgram(QCoreApplication::applicationFilePath(), {"--gtest_filter=DemoModeChild.*", "--gtest_brief=0"},
                         env, {}, 120000);
    const std::string out = (r.out + r.err).toStdString();
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_FALSE(r.crashed) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
    EXPECT_FALSE(QFile::exists(dir.file("host.log"))); // no scripting process ran
    EXPECT_FALSE(QFile::exists(dir.file("host/notes.json")));
}

} // namespace
} // namespace kestrin
