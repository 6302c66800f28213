// What the files of NotesDB share beyond its class. Private to NotesDB*.cpp.
#pragma once

#include "notes/index/SQLite.h"

namespace kestrin::notesdb {

// The layout's version the file says it has (IndexFormat's kStoredOnce,
// kCodeBlocks); 0 for a file that says none.
inline int userVersion(SQLite& sql)
{
    const QList<SQLRow> rows = sql.query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : int(sql::toInt(rows.front().value(0)));
}

} // namespace kestrin::notesdb
