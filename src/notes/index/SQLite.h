// The thin layer between the index and SQLite: one connection, scripts of
// statements, and single statements with positional parameters whose rows come
// back as loosely typed values. Not thread-safe: the index guards it, and
// the connection takes no lock of SQLite's (one thread at a time uses it).
#pragma once

#include "notes/index/DBError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <variant>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace kestrin {

// A parameter or result value: NULL, INTEGER, REAL, TEXT or BLOB.
using SQLValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;
using SQLRow = QList<SQLValue>;

namespace sql {
inline bool isNull(const SQLValue& v) { return std::holds_alternative<std::monostate>(v); }
// Loose readers for result columns: a value of another kind gives the fallback
// (numbers convert between integer and real).
std::int64_t toInt(const SQLValue& v, std::int64_t fallback = 0);
double toDouble(const SQLValue& v, double fallback = 0);
QString toText(const SQLValue& v);
QByteArray toBytes(const SQLValue& v);
// Whether a result code (primary or extended) says the file is damaged:
// SQLITE_CORRUPT or SQLITE_NOTADB.
bool isDamage(int code);
} // namespace sql

// The current row of a statement as SQLite holds it: no copies, valid only
// until the statement moves on.
class SQLRowView {
public:
    explicit SQLRowView(sqlite3_stmt* stmt) : s(stmt) {}
    std::int64_t integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;
    // A text column up to its first NUL, as query() reads it.
    QString text(int column) const;
    // The column's bytes (a blob's, or a text's UTF-8).
    QByteArrayView bytes(int column) const;

private:
    sqlite3_stmt* s;
};

class SQLite {
public:
    enum class Access { readWrite, readOnly };
    // Opens or creates the database; sets the busy timeout, WAL and NORMAL
    // sync. Read-only, it opens a database that exists, creates nothing and
    // sets only the busy timeout.
    explicit SQLite(const QString& path, Access access = Access::readWrite);
    ~SQLite();
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    // Closes without folding the log into the file: a connection that only
    // reads then writes nothing of the index's when it closes last, and
    // leaves the log and its index beside the file rather than removing
    // them (the next program to open it alone finds them there). The log is
    // folded in by the next connection that closes without this.
    void keepLogAtClose();

    // Runs one or more statements without parameters or rows.
    void exec(const QString& sql);
    // The same for statements already in UTF-8.
    void execUTF8(const char* sql);
    // Runs the first statement of `sql` with positional parameters.
    QList<SQLRow> query(const QString& sql, const QList<SQLValue>& args = {});
    // Runs one statement without parameters and hands each row to `visit`
    // as it comes, so a large result is never held at once.
    void forEachRow(const QString& sql, const std::function<void(const SQLRowView&)>& visit);
    // The same for one statement with positional parameters; a failure
    // counts towards damaged() as query()'s do.
    void forEachRow(const QString& sql, const QList<SQLValue>& args,
                    const std::function<void(const SQLRowView&)>& visit);

    // From now on, counts the rows this connection writes to `table`
    // (inserted, updated or deleted, by triggers too) and each rollback,
    // which may take back rows no count saw: while the count stays, the
    // table holds what it held, as far as this connection goes. Another
    // connection's commits show in PRAGMA data_version instead. Two writes
    // go uncounted, SQLite's hook never told of them: a row a REPLACE
    // deletes (the row it inserts is counted) and a DELETE of every row of
    // a table without triggers, which SQLite empties in one step.
    void countWrites(const char* table);
    std::uint64_t writesCounted() const { return writes_; }

    // Whether the main database's `table` has `column`, from the schema
    // SQLite already parsed: no statement is prepared. Throws DBError when
    // the schema can't be read; false for a table that isn't there.
    bool hasColumn(const char* table, const char* column);

    // Whether any statement so far failed because the file is damaged, even
    // when its caller swallowed the failure.
    // Any thread may ask, without the connection's lock.
    bool damaged() const { return damaged_.load(std::memory_order_relaxed); }

    // One statement prepared once and run as often as needed, each time
    // with its own parameters: for a read repeated for each of many keys,
    // where preparing it anew would cost more than the read. Valid while
    // its connection is; failures count towards damaged() as query()'s do.
    class Statement {
    public:
        // Throws DBError when `sql` doesn't prepare.
        Statement(SQLite& db, const QString& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Runs the statement with positional parameters, handing each row
        // to `visit` as it comes; throws DBError.
        void forEachRow(const QList<SQLValue>& args, const std::function<void(const SQLRowView&)>& visit);

    private:
        SQLite& db_;
        sqlite3_stmt* stmt_ = nullptr;
    };

    // One blob of a table's column, read or written in place in pieces
    // (SQLite's incremental blob I/O), without copying the whole row: a
    // write never changes its size. Moved to another row of the same column
    // by `open`, which reuses the handle. Failures throw DBError and count
    // towards damaged() as query()'s do.
    class Blob {
    public:
        Blob(SQLite& db, const char* table, const char* column, bool writable);
        ~Blob();
        Blob(const Blob&) = delete;
        Blob& operator=(const Blob&) = delete;

        void open(std::int64_t row);
        int size() const;
        void read(void* into, int bytes, int offset);
        void write(const void* from, int bytes, int offset);

    private:
        SQLite& db_;
        const char* table_;
        const char* column_;
        bool writable_;
        sqlite3_blob* blob_ = nullptr;
    };

private:
    DBError failure(int code, const QString& message);

    sqlite3* h = nullptr;
    std::atomic<bool> damaged_{false};
    QByteArray counted_; // the table countWrites counts
    std::uint64_t writes_ = 0;
};

} // namespace kestrin
