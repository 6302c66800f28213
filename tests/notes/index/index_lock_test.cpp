// The index lock: which thread holds it, as the standard guards take and
// release it, and the aborts that name a caller without it (or with it,
// where a method takes it itself). The tracking lock is used directly, so
// this runs in every build; the index's own asserts only where they are
// compiled in.
#include "notes/index/IndexLock.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "support/TestSupport.h"

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using TrackedLock = BasicIndexLock<true>;

bool heldElsewhere(const TrackedLock& lock)
{
    bool held = true;
    std::thread([&] { held = lock.heldByThisThread(); }).join();
    return held;
}

TEST(IndexLockOwner, FollowsTheGuardsThatTakeIt)
{
    TrackedLock lock;
    EXPECT_FALSE(lock.heldByThisThread());
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(lock.heldByThisThread());
        EXPECT_FALSE(heldElsewhere(lock));
    }
    EXPECT_FALSE(lock.heldByThisThread());

    std::unique_lock held(lock);
    EXPECT_TRUE(lock.heldByThisThread());
    held.unlock();
    EXPECT_FALSE(lock.heldByThisThread());
    held.lock();
    EXPECT_TRUE(lock.heldByThisThread());
    held.unlock();

    // Two at once go through try_lock.
    TrackedLock other;
    {
        std::scoped_lock both(lock, other);
        EXPECT_TRUE(lock.heldByThisThread());
        EXPECT_TRUE(other.heldByThisThread());
    }
    EXPECT_FALSE(lock.heldByThisThread());
    EXPECT_FALSE(other.heldByThisThread());
}

TEST(IndexLockOwner, AnotherThreadWaitsAndThenOwnsIt)
{
    TrackedLock lock;
    std::unique_lock mine(lock);
    bool tookWhileHeld = true;
    std::thread([&] {
        tookWhileHeld = lock.try_lock();
        if (tookWhileHeld)
            lock.unlock();
    }).join();
    EXPECT_FALSE(tookWhileHeld);

    bool heldThere = false;
    std::thread waiter([&] {
        std::lock_guard guard(lock);
        heldThere = lock.heldByThisThread();
    });
    EXPECT_TRUE(lock.heldByThisThread());
    mine.unlock();
    waiter.join();
    EXPECT_TRUE(heldThere);
    EXPECT_FALSE(lock.heldByThisThread());
}

TEST(IndexLockOwner, MisuseAbortsNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TrackedLock lock;
    // The place named is the caller's (its function, file and line), where
    // the assert stands.
    EXPECT_DEATH(lock.assertHeld(), "not held by this thread.*TestBody .*index_lock_test.cpp:[0-9]+");
    lock.assertNotHeld();
    {
        std::lock_guard guard(lock);
        lock.assertHeld();
        EXPECT_DEATH(lock.assertNotHeld(), "already held by this thread.*TestBody .*index_lock_test.cpp:[0-9]+");
        // A second lock on the same thread stops instead of hanging.
        EXPECT_DEATH(lock.lock(), "locked again by the thread that holds it");
    }
    EXPECT_DEATH(
        {
            TrackedLock taken;
            taken.lock();
            std::thread([&] { taken.unlock(); }).join();
        },
        "unlocked by a thread that does not hold it");
}

TEST(IndexLockOwner, ReleaseBuildsKeepTheBareMutex)
{
    EXPECT_EQ(sizeof(BasicIndexLock<false>), sizeof(std::mutex));
    EXPECT_EQ(sizeof(IndexLock) == sizeof(std::mutex), !kIndexLockTracksOwner);
}

// The index's methods: each needs the lock but the two that take it
// themselves. Only a build whose index lock keeps its owner (no NDEBUG: the
// debug preset) has the asserts to check; the owner tracking they rest on is
// checked above in every build.
#ifndef NDEBUG
TEST(IndexLockAsserts, MethodsCalledWithoutTheLockAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir tmp;
    NotesDB db(tmp.path());

    struct Call {
        const char* method;
        std::function<void()> call;
    };
    const Call withoutLock[] = {
        {"allNotes", [&] { db.allNotes(); }},
        {"meta", [&] { db.meta(QStringLiteral("last_sync")); }},
        {"dataVersion", [&] { db.dataVersion(); }},
        {"upsert",
         [&] {
             db.upsert(RawNote{QStringLiteral("n1"), QStringLiteral("T"), QStringLiteral("b"), QStringLiteral("Notes"),
                               std::nullopt, QString(), QString()},
                       QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), QString(), {});
         }},
        {"hybridSearch", [&] { db.hybridSearch(QStringLiteral("plans"), 5); }},
        {"keptDiscoverFacts", [&] { db.keptDiscoverFacts(); }},
        {"knownURLs", [&] { LinkPageCache(db).knownURLs(); }},
    };
    for (const auto& c : withoutLock)
        EXPECT_DEATH(c.call(), std::string("not held by this thread.*") + c.method) << c.method;

    std::lock_guard guard(db.lock);
    const Call takingItThemselves[] = {
        {"firstImportDate", [&] { db.firstImportDate(); }},
        {"vectorScores", [&] { db.vectorScores(QStringLiteral("plans"), 5); }},
        {"linkText", [&] { LinkPageCache(db).linkText(QStringLiteral("https://example.org/a"), 100); }},
    };
    for (const auto& c : takingItThemselves)
        EXPECT_DEATH(c.call(), std::string("already held by this thread.*") + c.method) << c.method;

    // Held, the same calls run.
    EXPECT_TRUE(db.allNotes().isEmpty());
    EXPECT_TRUE(db.dataVersion().has_value());
}
#endif

} // namespace
