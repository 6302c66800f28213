// The SQLite wrapper: pragmas, binds and reads by storage class, rows one at
// a time, errors.
#include "notes/index/DBError.h"
#include "notes/index/SQLite.h"
#include "support/FileFacts.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::bytesOf;
using kestrin::test::inodeOf;

namespace {

// Only DBError is caught, so an exception of another type escapes and fails the test. A call that
// succeeds gives "(no error)", which matches none of the expected messages and so shows up as a
// mismatch.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DBError& e) {
        return e.message();
    }
    return "(no error)";
}

} // namespace

TEST(SQLiteWrapper, OpensWithWalAndBusyTimeout)
{
    test::TempDir tmp;
    // Declared after the directory, so the connection is closed before the directory object is
    // destroyed.
    SQLite db(tmp.file("x.sqlite"));
    EXPECT_EQ(sql::toText(db.query("PRAGMA journal_mode")[0][0]), "wal");
    // The busy timeout and the synchronous level belong to a connection, not to the file, so they
    // must be asked of this same one. Synchronous 1 is NORMAL.
    EXPECT_EQ(sql::toInt(db.query("PRAGMA busy_timeout")[0][0]), 8000);
    EXPECT_EQ(sql::toInt(db.query("PRAGMA synchronous")[0][0]), 1);
}

TEST(SQLiteWrapper, BindsAndReadsEveryKind)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    // Columns without a declared type convert nothing, so each value keeps the storage class it
    // was bound with. An INTEGER column would turn 1.0 into 1, and the check for a real below
    // would fail.
    db.exec("CREATE TABLE t(a, b, c, d, e)");
    db.query("INSERT INTO t VALUES(?,?,?,?,?)",
             {std::monostate{}, std::int64_t(42), 1.0, QString::fromUtf8("a\0b", 3), QByteArray("")});
    // typeof(e) is SQLite's own word on what was stored, independent of how the wrapper reads the
    // column back.
    const auto rows = db.query("SELECT a, b, c, d, e, typeof(e) FROM t");
    ASSERT_EQ(rows.size(), 1);
    const SQLRow& r = rows[0];
    EXPECT_TRUE(sql::isNull(r[0]));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(r[1]));
    EXPECT_TRUE(std::holds_alternative<double>(r[2])) << "1.0 stays a real";
    EXPECT_EQ(sql::toText(r[3]), QString::fromUtf8("a\0b", 3)) << "a NUL inside the text is kept";
    // An assertion rather than an expectation: std::get on the next line would throw if the value
    // were of another kind.
    ASSERT_TRUE(std::holds_alternative<QByteArray>(r[4])) << "an empty blob is not NULL";
    EXPECT_TRUE(std::get<QByteArray>(r[4]).isEmpty());
    EXPECT_EQ(sql::toText(r[5]), "blob");
}

TEST(SQLiteWrapper, StatementRules)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    db.exec("CREATE TABLE t(a)");
    // Only the first statement of a query runs.
    db.query("INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)");
    EXPECT_EQ(db.query("SELECT count(*) FROM t")[0][0], SQLValue(std::int64_t(1)));
    // Missing arguments bind NULL.
    db.query("INSERT INTO t VALUES(?)");
    // The first insert stored 1, so only the row with the unbound parameter can match.
    EXPECT_EQ(sql::toInt(db.query("SELECT count(*) FROM t WHERE a IS NULL")[0][0]), 1);
    // Two rows are deleted here, yet the result is empty: it holds rows returned, not rows
    // changed.
    EXPECT_TRUE(db.query("DELETE FROM t").isEmpty());
}

TEST(SQLiteWrapper, Errors)
{
    test::TempDir tmp;
    // SQLite creates a missing file but not the directories above it, so the open itself fails.
    EXPECT_EQ(messageOf([&] { SQLite db(tmp.file("missing/dir/x.sqlite")); }), "Cannot open database");
    SQLite db(tmp.file("x.sqlite"));
    EXPECT_EQ(messageOf([&] { db.query("SELECT * FROM nowhere"); }), "no such table: nowhere");
    db.exec("BEGIN");
    EXPECT_EQ(messageOf([&] { db.exec("BEGIN"); }), "cannot start a transaction within a transaction");
    // The failed second BEGIN leaves the first transaction open; without this rollback the
    // statements below would run inside it.
    db.exec("ROLLBACK");
    db.exec("CREATE TABLE u(a UNIQUE)");
    db.query("INSERT INTO u VALUES(1)");
    EXPECT_EQ(messageOf([&] { db.query("INSERT INTO u VALUES(1)"); }), "UNIQUE constraint failed: u.a");

    // A file that is not a database fails at the first statement.
    QFile junk(tmp.file("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before SQLite opens the file.
    junk.close();
    EXPECT_EQ(messageOf([&] { SQLite bad(tmp.file("junk.sqlite")); }), "file is not a database");
}

TEST(SQLiteWrapper, RowsOneAtATimeWithParameters)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    db.exec("CREATE TABLE t(k, v)");
    // Row i holds i copies of the i-th letter: 0 gives an empty blob, 2 gives "cc" and 4 gives
    // "eeee".
    for (int i = 0; i < 5; ++i)
        db.query("INSERT INTO t VALUES(?,?)", {std::int64_t(i), QByteArray(std::size_t(i), char('a' + i))});
    QList<QByteArray> seen;
    db.forEachRow("SELECT k, v FROM t WHERE k >= ? AND k <> ? ORDER BY k", {std::int64_t(2), std::int64_t(3)},
                  [&](const SQLRowView& row) {
                      seen.append(QByteArray::number(row.integer(0)) + ':' + row.bytes(1).toByteArray());
                  });
    EXPECT_EQ(seen, QList<QByteArray>({"2:cc", "4:eeee"}));
    const auto none = [](const SQLRowView&) {};
    EXPECT_EQ(messageOf([&] { db.forEachRow("SELECT * FROM nowhere WHERE k=?", {std::int64_t(1)}, none); }),
              "no such table: nowhere");
}

// Every row a connection writes to the counted table moves the count, by
// any statement or trigger, and so does a rollback; writes elsewhere and
// reads don't.
TEST(SQLiteWrapper, WritesToOneTableAreCounted)
{
    test::TempDir tmp;
    SQLite db(tmp.file("x.sqlite"));
    // The first trigger writes to the counted table from a statement on another one, and only for
    // the key 'note'. The second does the reverse, writing elsewhere when a counted row is
    // deleted.
    db.exec("CREATE TABLE notes(id TEXT UNIQUE, v); CREATE TABLE other(k); CREATE TABLE log(k);"
            "CREATE TRIGGER other_to_notes AFTER INSERT ON other WHEN new.k = 'note' BEGIN "
            "INSERT INTO notes VALUES('from trigger', 0); END;"
            "CREATE TRIGGER notes_logged AFTER DELETE ON notes BEGIN INSERT INTO log VALUES(old.id); END;");
    db.countWrites("notes");
    struct Step {
        const char* sql;
        std::uint64_t moves;
    };
    // The steps share one database, so their order matters. The insert leaves a and b, the
    // replacement of a counts once, for the row written and not the one displaced, and the trigger
    // adds a third row. That is why the DELETE moves the count by 3. In the last step the insert
    // of 'x' counts nothing, so the 1 is the rollback's.
    for (const Step& step :
         {Step{"INSERT INTO notes VALUES('a', 1), ('b', 2)", 2}, Step{"UPDATE notes SET v = v + 1", 2},
          Step{"INSERT OR REPLACE INTO notes VALUES('a', 9)", 1}, Step{"INSERT INTO other VALUES('x')", 0},
          Step{"INSERT INTO other VALUES('note')", 1}, Step{"SELECT * FROM notes", 0}, Step{"DELETE FROM notes", 3},
          Step{"DELETE FROM log", 0}, Step{"BEGIN; INSERT INTO other VALUES('x'); ROLLBACK", 1}}) {
        SCOPED_TRACE(step.sql);
        const std::uint64_t before = db.writesCounted();
        db.exec(step.sql);
        EXPECT_EQ(db.writesCounted() - before, step.moves);
    }
}

// A connection that closes last folds the log into the file and removes the
// log and its index; one that keeps the log at close leaves the file's bytes,
// the log and its index as they were, and the next connection still reads
// the log's commit.
TEST(SQLiteWrapper, OnlyAConnectionThatFoldsTheLogInChangesTheFilesAtClose)
{
    struct Case {
        const char* name;
        bool keepsLog;
    };
    for (const Case c : {Case{"a connection that folds the log in", false}, Case{"one that keeps the log", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString path = tmp.file("x.sqlite");
        const QString wal = path + "-wal", shm = path + "-shm";
        {
            // This connection closes normally and folds its log in, so the table is already in the
            // main file and the log made next holds the insert alone.
            SQLite db(path);
            db.exec("CREATE TABLE t(a)");
        }
        // A commit left in the log, as a program that stopped before its close leaves it.
        {
            SQLite writer(path);
            // Must come before the close at the end of this scope, which would otherwise fold the
            // commit in and leave no log to test with.
            writer.keepLogAtClose();
            writer.exec("INSERT INTO t VALUES('in the log')");
        }
        // Read while no connection is open, so these are the files exactly as the writer's close
        // left them.
        const QByteArray fileBefore = bytesOf(path);
        const QByteArray logBefore = bytesOf(wal);
        // Inodes tell a file left alone from one removed and made again with equal bytes. The
        // index is compared by inode only, since opening a connection may rewrite its contents.
        const ino_t walInode = inodeOf(wal), shmInode = inodeOf(shm);
        // With an empty log the comparisons after the close would prove nothing.
        ASSERT_GT(logBefore.size(), 0);
        ASSERT_NE(shmInode, ino_t(0));

        {
            // The scope ends before the checks because the close is what they examine.
            SQLite db(path);
            if (c.keepsLog)
                db.keepLogAtClose();
            EXPECT_EQ(sql::toText(db.query("SELECT a FROM t")[0][0]), "in the log") << "the log's commit is read";
        }
        if (c.keepsLog) {
            EXPECT_EQ(bytesOf(path), fileBefore) << "the file is as it was";
            EXPECT_EQ(bytesOf(wal), logBefore) << "the log is as it was";
            EXPECT_EQ(inodeOf(wal), walInode) << "the log is the same file";
            EXPECT_EQ(inodeOf(shm), shmInode) << "its index is the same file";
        } else {
            EXPECT_NE(bytesOf(path), fileBefore) << "the commit is folded into the file";
            EXPECT_FALSE(QFileInfo::exists(wal));
            EXPECT_FALSE(QFileInfo::exists(shm));
        }
        // Holds in both cases: the row comes from the main file if the log was folded in, or from
        // the log if it was kept.
        SQLite again(path);
        EXPECT_EQ(sql::toText(again.query("SELECT a FROM t")[0][0]), "in the log");
    }
}
