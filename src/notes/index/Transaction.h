// The index's transactions, each ended one way or the other whatever
// happens in between: a write transaction stands only once commit() says so
// and is rolled back on every other way out of its scope (an early return,
// any exception, a failed commit); a read transaction holds one state of the
// file for several reads and is let go when its scope ends.
#pragma once

#include <QLatin1StringView>

namespace kestrin {

class SQLite;

class Transaction {
public:
    enum class Lock {
        // BEGIN IMMEDIATE: the write lock from the start. A read transaction
        // cannot always become a write one when another program has written
        // in between, so a transaction that reads before it writes takes it.
        Immediate,
        // BEGIN: the lock when the first statement needs it.
        Deferred,
    };

    // Begins; throws DBError when it can't (the file is busy, or the
    // connection is in a transaction already, which is left as it was).
    explicit Transaction(SQLite& sql, Lock lock = Lock::Immediate);
    // Rolls back unless committed. A failure to roll back is not reported:
    // the failure that led here is.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the writes stand; throws DBError when the commit fails, and what
    // is left of the transaction is then rolled back with it.
    void commit();

private:
    SQLite& sql_;
    bool open_ = true;
};

// A savepoint that holds one state of the file for several reads, in the
// caller's transaction or as one of its own; released when it goes out of
// scope (its reads wrote nothing to keep or undo).
class ReadTransaction {
public:
    // `name` is a fixed word of the source, unique among the savepoints
    // that may be open at once. Throws DBError when the savepoint can't be
    // made.
    ReadTransaction(SQLite& sql, QLatin1StringView name);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SQLite& sql_;
    QLatin1StringView name_;
};

} // namespace kestrin
