// The store's first read of the notes on a worker thread, as the application
// makes it: the store is there at once, empty and not yet loaded; the notes,
// their count and the loaded flag arrive after.
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/BusyPool.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

class StoreLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        NotesDB db(folder());
        std::lock_guard guard(db.lock);
        const QDateTime when = QDateTime::fromString("2025-03-01T10:00:00Z", Qt::ISODate);
        for (int i = 0; i < 3; ++i) {
            const QString title = "Note " + QString::number(i);
            db.upsert(
                RawNote{
                    "n" + QString::number(i), title, title + "\nWhat the note says.", "Notes", std::nullopt, {}, {}},
                when.addDays(i), when.addDays(i), {}, {});
        }
    }
    QString folder() const { return tmp.file("index"); }

    test::TempDir tmp;
};

TEST_F(StoreLoading, TheStoreIsThereAtOnceAndItsNotesArriveAfter)
{
    test::BusyPool pool; // the worker that reads the notes cannot start yet
    Store store(folder(), Store::Loading::inBackground);
    int notes = 0;
    int loaded = 0;
    QObject::connect(&store, &Store::notesChanged, [&] { ++notes; });
    QObject::connect(&store, &Store::loadedChanged, [&] { ++loaded; });
    EXPECT_TRUE(store.hasIndex());
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.noteCount(), 0);
    EXPECT_FALSE(store.note("n1").has_value());

    pool.release();
    ASSERT_TRUE(test::waitUntil([&] { return store.loaded(); }, 20000));
    EXPECT_EQ(store.noteCount(), 3);
    EXPECT_EQ(store.notes().front().id, "n2"); // newest first, as a load at once gives them
    EXPECT_EQ(store.note("n1")->title, "Note 1");
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(loaded, 1);

    // The same as a store that read them before its constructor returned.
    Store atOnce(folder());
    EXPECT_TRUE(atOnce.loaded());
    EXPECT_EQ(atOnce.notes(), store.notes());
}

TEST_F(StoreLoading, AReloadWhileLoadingWinsAndTheLateReadIsDropped)
{
    test::BusyPool pool;
    Store store(folder(), Store::Loading::inBackground);
    {
        // A note indexed after the store was made: the reload sees it.
        NotesDB db(folder());
        std::lock_guard guard(db.lock);
        db.upsert(RawNote{"n3", "Note 3", "Note 3\nWritten later.", "Notes", std::nullopt, {}, {}},
                  QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), {}, {});
    }
    store.reload();
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(store.noteCount(), 4);
    int notes = 0;
    QObject::connect(&store, &Store::notesChanged, [&] { ++notes; });
    pool.release();
    // The worker's read still runs; its result must not replace the newer one.
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.noteCount(), 4);
    EXPECT_EQ(notes, 0);
}

TEST_F(StoreLoading, AStoreMadeToWaitReadsNothingUntilAskedAndThenOnce)
{
    Store store(folder(), Store::Loading::whenAsked);
    int notes = 0;
    QObject::connect(&store, &Store::notesChanged, [&] { ++notes; });
    EXPECT_TRUE(store.hasIndex());
    // No worker was started: with the pool idle, nothing arrives.
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.noteCount(), 0);

    store.load();
    store.load(); // a second ask while reading starts no second read
    ASSERT_TRUE(test::waitUntil([&] { return store.loaded(); }, 20000));
    EXPECT_EQ(store.noteCount(), 3);
    store.load(); // nor once read
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(notes, 1);
}

TEST_F(StoreLoading, AStoreGoneBeforeItsNotesArriveIsNoFault)
{
    test::BusyPool pool;
    auto store = std::make_unique<Store>(folder(), Store::Loading::inBackground);
    store.reset();
    pool.release();
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
}

} // namespace
