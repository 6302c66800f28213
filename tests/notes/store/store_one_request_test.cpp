// An edit is one run of the real notes host: the editor's save of a note's
// own text, an append and an undo each start one process, which reads the note
// and writes it; the HTML it read as comes back with the write and is what the
// next undo takes back, byte for byte.
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/NotesHostLibrary.h"
#include "support/TestSupport.h"

#include <QFile>

#include <functional>
#include <mutex>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::await;

const QByteArray kPlan = "# Plan\r\n\r\nBuy milk.\r\n";

class StoreOneRequest : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        test::useOwnDataFolders(tmp);
        test::useFreshNotesHost(tmp, {});
        qputenv("KESTRIN_NOTES_HOST_LOG", tmp.file("host.log").toUtf8());
        qputenv("KESTRIN_NOTES_FOLDER", tmp.file("notes").toUtf8());
        test::writeBytes(tmp.file("notes/Plan.md"), kPlan);
    }
    void TearDown() override
    {
        qunsetenv("KESTRIN_NOTES_FOLDER");
        qunsetenv("KESTRIN_NOTES_HOST_LOG");
    }

    QByteArray plan() const { return test::readAll(tmp.file("notes/Plan.md")); }

    // The ops of the host runs `work` started, in order.
    QStringList runsOf(const std::function<void()>& work) const
    {
        QFile::remove(tmp.file("host.log"));
        work();
        QStringList ops;
        for (const QByteArray& line : test::readAll(tmp.file("host.log")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 4 && parts[1] == "start")
                ops.append(QString::fromUtf8(parts[3]));
        }
        return ops;
    }
};

TEST_F(StoreOneRequest, AnEditAnAppendAndAnUndoAreEachOneRunOfTheHost)
{
    Store store(tmp.file("index"));
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 1);
    const Note note = store.notes().first();
    const NotesBridge::Snapshot base = await(NotesBridge::read(note));
    ASSERT_TRUE(base.source.has_value());
    const auto latestBackup = [&] {
        std::lock_guard guard(store.db()->lock);
        return store.db()->latestBackup(note.id);
    };

    // The editor's save of the note's own text.
    EXPECT_EQ(runsOf([&] { await(store.replaceSource(note, "# Plan\n\nBuy oat milk.\n", base.source->revision)); }),
              QStringList{"set"});
    EXPECT_EQ(plan(), "# Plan\r\n\r\nBuy oat milk.\r\n") << "only the changed bytes changed";
    EXPECT_EQ(latestBackup(), base.html) << "what it read as before is kept for undo";
    EXPECT_TRUE(store.note(note.id)->body.contains("oat")) << "indexed at once";

    const QString edited = await(NotesBridge::read(note)).html;
    EXPECT_EQ(runsOf([&] { await(store.append("Eggs too.", note)); }), QStringList{"append"});
    EXPECT_TRUE(plan().startsWith("# Plan\r\n\r\nBuy oat milk.\r\n"));
    EXPECT_TRUE(plan().contains("Eggs too."));
    EXPECT_EQ(latestBackup(), edited);

    // Undo takes the append back byte for byte, and keeps what it replaced.
    const QString appended = await(NotesBridge::read(note)).html;
    EXPECT_EQ(runsOf([&] { await(store.restoreBackup(note)); }), QStringList{"set"});
    EXPECT_EQ(plan(), "# Plan\r\n\r\nBuy oat milk.\r\n");
    EXPECT_EQ(latestBackup(), appended);
}

} // namespace
} // namespace kestrin
