// The index file is damaged (SQLite reports it corrupt or not a database):
// reads would silently come back empty, so this is said instead, with the way
// back. The index can always be rebuilt from the notes themselves; the damaged
// file is set aside rather than deleted (see IndexRecovery.h).
#pragma once

#include "notes/index/DBError.h"

#include <QDir>
#include <QString>

namespace kestrin {

class IndexDamaged : public DBError {
public:
    explicit IndexDamaged(const QString& path)
        : DBError(QStringLiteral("the index is damaged: %1. Run `kestrin sync` to set the damaged file aside "
                                 "(it is kept) and build a new index from your notes.")
                      .arg(QDir::toNativeSeparators(path)))
    {
    }
};

} // namespace kestrin
