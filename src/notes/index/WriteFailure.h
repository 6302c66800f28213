// Why a write to the index failed, in words a person can act on: one table of
// causes for every writer (the tool's sync and writes, the app's writes), so
// that a full disk is never reported as another program's lock.
#pragma once

#include "notes/index/DBError.h"

#include <QString>

#include <optional>

namespace kestrin {

struct WriteFailure {
    enum Cause { diskFull, readOnly, busy, damaged, other };

    // The cause of SQLite's (extended or primary) result code; `other` for
    // a code of none of them, and for 0.
    static Cause causeOf(int sqliteCode);
    // The same for a failure, where the code hides a full disk: SQLite says
    // "disk I/O error" or "unable to open" when the disk that holds the index
    // has no room for its journal files.
    static Cause causeOf(const DBError& error);

    // "the disk that holds the index is full" and the like; for `other`,
    // the error's own message. A wait, when given, is named for a busy index.
    static QString reason(const DBError& error, std::optional<qint64> waitedMs = std::nullopt);
    // What the person can do about it: one sentence, or empty for `other`.
    static QString remedy(Cause cause);
    // The reason and the remedy as one text: "the disk that holds the index
    // is full. Free some space on it, then try again."
    static QString sentence(const DBError& error, std::optional<qint64> waitedMs = std::nullopt);
};

} // namespace kestrin
