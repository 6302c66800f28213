/*
 * Fetches one note's body by rowid and id over a connection and statement made on first use and
 * reused, under the lock, until a read fails.
 */
#include "notes/index/IndexBodies.h"

#include "notes/index/SQLite.h"

#include <QDebug>

namespace kestrin {

struct IndexBodies::Connection {
    explicit Connection(const QString& path)
        : sql(path), body(sql, QStringLiteral("SELECT body FROM notes WHERE rowid=? AND id=?"))
    {
    }
    // Declared before `body`, which is made from it and so must be destroyed first.
    SQLite sql;
    SQLite::Statement body;
};

IndexBodies::IndexBodies(QString path) : path_(std::move(path)) {}

IndexBodies::~IndexBodies() = default;

QByteArray IndexBodies::read(std::int64_t row, const QString& id) const
{
    std::lock_guard guard(lock_);
    try {
        if (!open_)
            open_ = std::make_unique<Connection>(path_);
        // Empty but not null, so a row not found differs from a NULL body, which gives a null
        // array.
        QByteArray out("", 0);
        open_->body.forEachRow({row, id}, [&out](const SQLRowView& r) {
            if (r.isNull(0))
                out = QByteArray();
            else
                out = r.bytes(0).toByteArray();
        });
        return out;
    } catch (const DBError& e) {
        // The text reads as empty; the next read tries again.
        qWarning().noquote() << "index: couldn't read a note's text:" << e.message();
        open_.reset();
        return QByteArray("", 0);
    }
}

} // namespace kestrin
