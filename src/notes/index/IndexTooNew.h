// The index was last written by a newer Kestrin than this one: what it holds
// may mean what this program doesn't know (a schema, a format of vectors), so
// it is refused rather than read as empty or rewritten. Updating Kestrin
// reads it again; `kestrin sync --rebuild` sets it aside (kept) and builds a
// new one for this version from the notes.
#pragma once

#include "notes/index/DBError.h"

#include <QString>

namespace kestrin {

class IndexTooNew : public DBError {
public:
    explicit IndexTooNew(const QString& version)
        : DBError(QStringLiteral("This index was written by a newer Kestrin (%1). Update Kestrin, or run `kestrin "
                                 "sync --rebuild` to set it aside (it is kept) and build a new index for this "
                                 "version from your notes.")
                      .arg(version)),
          version_(version)
    {
    }
    const QString& version() const { return version_; }

private:
    QString version_;
};

} // namespace kestrin
