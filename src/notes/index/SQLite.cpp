// SQLite wrapper: statements are prepared, run and finalised within one call.
#include "notes/index/SQLite.h"

#include "base/Pace.h"
#include "notes/index/DBError.h"

#include <QFileInfo>

#include <cstring>
#include <memory>

#include <sqlite3.h>

namespace kestrin {

namespace sql {

std::int64_t toInt(const SQLValue& v, std::int64_t fallback)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    return fallback;
}

double toDouble(const SQLValue& v, double fallback)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    return fallback;
}

QString toText(const SQLValue& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    return {};
}

QByteArray toBytes(const SQLValue& v)
{
    if (const auto* b = std::get_if<QByteArray>(&v))
        return *b;
    return {};
}

} // namespace sql

namespace {

QString lastError(sqlite3* h) { return QString::fromUtf8(sqlite3_errmsg(h)); }

// Nothing reads SQLite's memory statistics, and keeping them takes a lock
// around every allocation (a read's schema parse makes about a thousand).
// Set before the first connection, which is when SQLite initializes itself;
// once it has, the setting is refused and nothing changes.
void configureOnce()
{
    static const int done = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(done);
}

} // namespace

bool sql::isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

DBError SQLite::failure(int code, const QString& message)
{
    if (sql::isDamage(code))
        damaged_.store(true, std::memory_order_relaxed);
    return DBError(message, code);
}

SQLite::SQLite(const QString& path, Access access)
{
    const QByteArray p = path.toUtf8();
    configureOnce();
    // Every connection is used by one thread at a time, under its owner's
    // lock (the index's, or the bodies' reader's): SQLite's own mutex around
    // each call (a column read, a step) would be taken for nothing, half a
    // million times a launch.
    const int flags =
        SQLITE_OPEN_NOMUTEX
        | (access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(p.constData(), &h, flags, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails; it must be closed.
        sqlite3_close(h);
        h = nullptr;
        throw DBError(QStringLiteral("Cannot open database"));
    }
    // Extended codes tell a damaged file (SQLITE_CORRUPT_*) from other failures.
    sqlite3_extended_result_codes(h, 1);
    try {
        sqlite3_busy_timeout(h, Pace::scaled(Pace::kBusyTimeoutMs));
        if (access == Access::readOnly)
            return;
        // Rows of a note or a chunk take a kilobyte or two: large pages
        // waste less of themselves on the row that doesn't fit. With a map
        // of the pages, a read in the middle of a long blob (a block of
        // codes) finds its page without reading every page before it; freed
        // pages stay in the file to be reused, as without. Only a new file
        // takes either (an existing one keeps its own until compacted), and
        // asked of an existing file the map would cost a write at every
        // opening.
        if (QFileInfo(path).size() == 0)
            execUTF8("PRAGMA page_size=16384; PRAGMA auto_vacuum=INCREMENTAL;");
        execUTF8("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    } catch (...) {
        sqlite3_close(h);
        h = nullptr;
        throw;
    }
}

SQLite::~SQLite()
{
    if (h)
        sqlite3_close(h);
}

void SQLite::keepLogAtClose()
{
    if (sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        throw failure(sqlite3_errcode(h), lastError(h));
}

void SQLite::countWrites(const char* table)
{
    counted_ = table;
    sqlite3_update_hook(
        h,
        [](void* self, int, const char* database, const char* written, sqlite3_int64) {
            auto* db = static_cast<SQLite*>(self);
            if (std::strcmp(written, db->counted_.constData()) == 0 && std::strcmp(database, "main") == 0)
                ++db->writes_;
        },
        this);
    sqlite3_rollback_hook(
        h, [](void* self) { ++static_cast<SQLite*>(self)->writes_; }, this);
}

void SQLite::exec(const QString& sql) { execUTF8(sql.toUtf8().constData()); }

void SQLite::execUTF8(const char* sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString message = err ? QString::fromUtf8(err) : QStringLiteral("sqlite error");
        sqlite3_free(err);
        throw failure(rc, message);
    }
    sqlite3_free(err);
}

bool SQLite::hasColumn(const char* table, const char* column)
{
    // Reading the schema is the only failure that isn't the answer "no": a
    // missing table or column both give SQLITE_ERROR.
    const int rc = sqlite3_table_column_metadata(h, "main", table, column, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    if (rc == SQLITE_ERROR)
        return false;
    throw failure(rc, QString::fromUtf8(sqlite3_errmsg(h)));
}

namespace {

// Binds positional parameters 1..n to `args`.
void bindAll(sqlite3_stmt* stmt, const QList<SQLValue>& args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const int idx = static_cast<int>(i + 1);
        const SQLValue& a = args[i];
        if (std::holds_alternative<std::monostate>(a)) {
            sqlite3_bind_null(stmt, idx);
        } else if (const auto* n = std::get_if<std::int64_t>(&a)) {
            sqlite3_bind_int64(stmt, idx, *n);
        } else if (const auto* d = std::get_if<double>(&a)) {
            sqlite3_bind_double(stmt, idx, *d);
        } else if (const auto* s = std::get_if<QString>(&a)) {
            // With its length: a NUL inside the text is kept, not an end.
            const QByteArray u = s->toUtf8();
            sqlite3_bind_text64(stmt, idx, u.constData(), static_cast<sqlite3_uint64>(u.size()), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        } else {
            // A zero-length blob must stay a BLOB, not NULL.
            const QByteArray& b = std::get<QByteArray>(a);
            sqlite3_bind_blob64(stmt, idx, b.isEmpty() ? "" : b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                SQLITE_TRANSIENT);
        }
    }
}

} // namespace

QList<SQLRow> SQLite::query(const QString& sql, const QList<SQLValue>& args)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (const int rc = sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
        rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw failure(rc, lastError(h));
    }
    if (!stmt) // only whitespace or a comment: nothing to run
        return {};

    bindAll(stmt, args);

    QList<SQLRow> rows;
    const int columns = sqlite3_column_count(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            SQLRow row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row.append(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
                case SQLITE_FLOAT: row.append(sqlite3_column_double(stmt, c)); break;
                case SQLITE_TEXT: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.append(QString::fromUtf8(p, sqlite3_column_bytes(stmt, c))); // NULs included
                    break;
                }
                case SQLITE_BLOB: {
                    const int n = sqlite3_column_bytes(stmt, c);
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    row.append(n > 0 ? QByteArray(p, n) : QByteArray(""));
                    break;
                }
                default: row.append(std::monostate{});
                }
            }
            rows.append(std::move(row));
        } else if (rc == SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return rows;
        } else {
            const QString message = lastError(h);
            sqlite3_finalize(stmt);
            throw failure(rc, message);
        }
    }
}

std::int64_t SQLRowView::integer(int column) const { return sqlite3_column_int64(s, column); }

double SQLRowView::real(int column) const { return sqlite3_column_double(s, column); }

bool SQLRowView::isNull(int column) const { return sqlite3_column_type(s, column) == SQLITE_NULL; }

QString SQLRowView::text(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p) : QString();
}

QByteArrayView SQLRowView::bytes(int column) const
{
    const void* p = sqlite3_column_blob(s, column);
    const int n = sqlite3_column_bytes(s, column);
    return p ? QByteArrayView(static_cast<const char*>(p), n) : QByteArrayView();
}

namespace {

// Steps `stmt` to its end, handing each row to `visit`; SQLITE_DONE, or the
// code of the step that failed.
int stepEach(sqlite3_stmt* stmt, const std::function<void(const SQLRowView&)>& visit)
{
    const SQLRowView row(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW)
            return rc;
        visit(row);
    }
}

using OwnedStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

} // namespace

void SQLite::forEachRow(const QString& sql, const std::function<void(const SQLRowView&)>& visit)
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    const int prepared = sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &raw, nullptr);
    const OwnedStatement stmt(raw, &sqlite3_finalize);
    if (prepared != SQLITE_OK)
        throw DBError(lastError(h));
    if (stmt && stepEach(stmt.get(), visit) != SQLITE_DONE)
        throw DBError(lastError(h));
}

void SQLite::forEachRow(const QString& sql, const QList<SQLValue>& args,
                        const std::function<void(const SQLRowView&)>& visit)
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    const int prepared = sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &raw, nullptr);
    const OwnedStatement stmt(raw, &sqlite3_finalize);
    if (prepared != SQLITE_OK)
        throw failure(prepared, lastError(h));
    if (!stmt)
        return;
    bindAll(stmt.get(), args);
    if (const int rc = stepEach(stmt.get(), visit); rc != SQLITE_DONE)
        throw failure(rc, lastError(h));
}

SQLite::Statement::Statement(SQLite& db, const QString& sql) : db_(db)
{
    const QByteArray text = sql.toUtf8();
    const int prepared = sqlite3_prepare_v2(db_.h, text.constData(), static_cast<int>(text.size()), &stmt_, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw db_.failure(prepared, lastError(db_.h));
    }
}

SQLite::Statement::~Statement() { sqlite3_finalize(stmt_); }

void SQLite::Statement::forEachRow(const QList<SQLValue>& args, const std::function<void(const SQLRowView&)>& visit)
{
    if (!stmt_)
        return;
    // Reset whatever way the run ends, so the next starts afresh and no
    // read transaction stays open behind it.
    struct Reset {
        sqlite3_stmt* s;
        ~Reset()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{stmt_};
    bindAll(stmt_, args);
    if (const int rc = stepEach(stmt_, visit); rc != SQLITE_DONE)
        throw db_.failure(rc, lastError(db_.h));
}

SQLite::Blob::Blob(SQLite& db, const char* table, const char* column, bool writable)
    : db_(db), table_(table), column_(column), writable_(writable)
{
}

SQLite::Blob::~Blob() { sqlite3_blob_close(blob_); }

void SQLite::Blob::open(std::int64_t row)
{
    // A handle moves to another row cheaply; opening one prepares a statement.
    int rc = SQLITE_ERROR;
    if (blob_) {
        rc = sqlite3_blob_reopen(blob_, row);
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(blob_);
            blob_ = nullptr;
        }
    }
    if (!blob_)
        rc = sqlite3_blob_open(db_.h, "main", table_, column_, row, writable_ ? 1 : 0, &blob_);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
        throw db_.failure(rc, lastError(db_.h));
    }
}

int SQLite::Blob::size() const { return blob_ ? sqlite3_blob_bytes(blob_) : 0; }

void SQLite::Blob::read(void* into, int bytes, int offset)
{
    const int rc = blob_ ? sqlite3_blob_read(blob_, into, bytes, offset) : SQLITE_MISUSE;
    if (rc != SQLITE_OK)
        throw db_.failure(rc, lastError(db_.h));
}

void SQLite::Blob::write(const void* from, int bytes, int offset)
{
    const int rc = blob_ ? sqlite3_blob_write(blob_, from, bytes, offset) : SQLITE_MISUSE;
    if (rc != SQLITE_OK)
        throw db_.failure(rc, lastError(db_.h));
}

} // namespace kestrin
