// The index's transactions: a write stands only once committed and is
// rolled back on every other way out (an early return, an exception of any
// kind, a commit that fails), leaving the connection free for the next one;
// a read transaction holds one state of the file until its scope ends.
#include "notes/index/DBError.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "support/TestSupport.h"

#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

std::int64_t rows(SQLite& db) { return sql::toInt(db.query("SELECT count(*) FROM t")[0][0]); }

// A connection with an empty table t and a child table whose foreign key is
// checked at COMMIT, so that a commit can be made to fail.
void makeTables(SQLite& db)
{
    db.exec("PRAGMA foreign_keys=ON; CREATE TABLE t(a); CREATE TABLE parent(id INTEGER PRIMARY KEY); "
            "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
}

} // namespace

TEST(Transaction, WritesStandOnlyWhenCommitted)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    makeTables(db);
    for (const Transaction::Lock lock : {Transaction::Lock::Immediate, Transaction::Lock::Deferred}) {
        db.exec("DELETE FROM t");
        {
            Transaction transaction(db, lock);
            db.exec("INSERT INTO t VALUES(1)");
            transaction.commit();
        }
        EXPECT_EQ(rows(db), 1);
        {
            Transaction transaction(db, lock);
            db.exec("INSERT INTO t VALUES(2)");
        }
        EXPECT_EQ(rows(db), 1) << "left without commit()";
    }
}

TEST(Transaction, EveryWayOutButCommitRollsBackAndFreesTheConnection)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    makeTables(db);
    // What the body does after its write, each in a scope that the
    // transaction leaves without committing.
    const struct {
        const char* name;
        std::function<void()> after;
    } cases[] = {
        {"a DBError", [] { throw DBError(QStringLiteral("failed")); }},
        {"another exception", [] { throw std::runtime_error("failed"); }},
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"an early return", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = [&] {
            Transaction transaction(db);
            db.exec("INSERT INTO t VALUES(1)");
            c.after(); // and never commit()
        };
        try {
            body();
        } catch (...) {
        }
        EXPECT_EQ(rows(db), 0);
        // The connection is in no transaction: a new one begins and commits.
        Transaction next(db);
        db.exec("INSERT INTO t VALUES(2)");
        next.commit();
        EXPECT_EQ(rows(db), 1);
        db.exec("DELETE FROM t");
    }
}

TEST(Transaction, AFailedCommitIsRolledBack)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    makeTables(db);
    {
        Transaction transaction(db);
        db.exec("INSERT INTO t VALUES(1)");
        db.exec("INSERT INTO child VALUES(7)"); // no parent 7: COMMIT fails and keeps the transaction open
        EXPECT_THROW(transaction.commit(), DBError);
    }
    EXPECT_EQ(rows(db), 0);
    EXPECT_EQ(sql::toInt(db.query("SELECT count(*) FROM child")[0][0]), 0);
    Transaction next(db);
    next.commit();
}

TEST(Transaction, OneThatCannotBeginLeavesTheOpenOneAlone)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    makeTables(db);
    Transaction outer(db);
    db.exec("INSERT INTO t VALUES(1)");
    EXPECT_THROW(Transaction inner(db), DBError);
    outer.commit();
    EXPECT_EQ(rows(db), 1) << "the outer transaction's write stands";
}

TEST(Transaction, AReadTransactionHoldsOneStateUntilItsScopeEnds)
{
    test::TempDir tmp;
    SQLite reader(tmp.file("x.sqlite"));
    makeTables(reader);
    reader.exec("INSERT INTO t VALUES(1)");
    SQLite writer(tmp.file("x.sqlite"));
    {
        const ReadTransaction snapshot(reader, QLatin1StringView("test_read"));
        EXPECT_EQ(rows(reader), 1);
        writer.exec("INSERT INTO t VALUES(2)");
        EXPECT_EQ(rows(reader), 1) << "the write after the first read is not seen";
        // A read transaction nests in it and ends with its own scope.
        {
            const ReadTransaction inner(reader, QLatin1StringView("test_inner"));
            EXPECT_EQ(rows(reader), 1);
        }
        EXPECT_EQ(rows(reader), 1);
    }
    EXPECT_EQ(rows(reader), 2);
    // Released on an exception too: the writer's next write is seen at once.
    try {
        const ReadTransaction snapshot(reader, QLatin1StringView("test_read"));
        EXPECT_EQ(rows(reader), 2);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    writer.exec("INSERT INTO t VALUES(3)");
    EXPECT_EQ(rows(reader), 3);
    Transaction write(reader);
    write.commit();
}
