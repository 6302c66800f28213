#include "notes/index/Transaction.h"

#include "notes/index/DBError.h"
#include "notes/index/SQLite.h"

#include <QString>

namespace kestrin {

namespace {

// Runs a statement that ends a transaction on a way out that has a failure
// to report already, or none to give.
void quietly(SQLite& sql, const QString& statement) noexcept
{
    try {
        sql.exec(statement);
    } catch (...) {
        // Nothing is left to undo or to tell: the connection is as SQLite left it.
    }
}

} // namespace

Transaction::Transaction(SQLite& sql, Lock lock) : sql_(sql)
{
    sql_.exec(lock == Lock::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    if (open_)
        quietly(sql_, QStringLiteral("ROLLBACK"));
}

void Transaction::commit()
{
    Q_ASSERT(open_);
    // A COMMIT that fails may leave the transaction open (SQLite keeps it
    // after SQLITE_BUSY or a deferred constraint): the destructor rolls it
    // back, so the connection's next BEGIN does not fail.
    sql_.exec(QStringLiteral("COMMIT"));
    open_ = false;
}

ReadTransaction::ReadTransaction(SQLite& sql, QLatin1StringView name) : sql_(sql), name_(name)
{
    sql_.exec(QStringLiteral("SAVEPOINT %1").arg(name_));
}

ReadTransaction::~ReadTransaction() { quietly(sql_, QStringLiteral("RELEASE %1").arg(name_)); }

} // namespace kestrin
