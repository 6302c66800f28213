// The notes' bodies as the index holds them, read one at a time when a
// note's text is asked for (NoteBody::Source): the app lists every note but
// keeps none of their bodies. A connection of its own, so that a read never
// waits for the index's lock while a sync holds it; the file's write-ahead
// log lets it read beside the index's writes, each read seeing the last
// commit.
#pragma once

#include "notes/NoteBody.h"

#include <QString>

#include <memory>
#include <mutex>

namespace kestrin {

class SQLite;

class IndexBodies : public NoteBody::Source {
public:
    // Opens nothing until the first read.
    explicit IndexBodies(QString path);
    ~IndexBodies() override;
    IndexBodies(const IndexBodies&) = delete;
    IndexBodies& operator=(const IndexBodies&) = delete;

    QByteArray read(std::int64_t row, const QString& id) const override;

private:
    struct Connection;
    const QString path_;
    mutable std::mutex lock_;
    mutable std::unique_ptr<Connection> open_;
};

} // namespace kestrin
