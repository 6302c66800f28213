// The note libraries the whole-process benchmarks share, built by
// bench_cli_search under <build>/bench-data/: 10,000 notes indexed with real
// sentence vectors, and 40,000 and 100,000 made from them under other ids
// without embedding. Their dates are moved to run to today at every start,
// so Discover, recency and "recent" work as in a library in use.
#pragma once

#include "SyntheticLibrary.h"

#include "notes/index/SQLite.h"
#include "text/Dates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <cmath>

namespace kestrin::bench {

inline QString libraryDir(int notes)
{
    return QCoreApplication::applicationDirPath()
        + QStringLiteral("/../bench-data/cli-%1-v%2").arg(notes).arg(kSyntheticLibraryVersion);
}

// Moves every note's dates by whole days so that the newest edit falls within
// the last day (and none after now). The full-text index and the vectors
// don't hold the dates, so nothing else changes.
inline void bringToToday(const QString& dir)
{
    SQLite sql(dir + QStringLiteral("/notes.sqlite"));
    const double newest =
        sql::toDouble(sql.query(QStringLiteral("SELECT max(modified) FROM notes")).value(0).value(0));
    const double now = text::toEpochSeconds(QDateTime::currentDateTimeUtc());
    const double days = std::floor((now - newest) / 86400.0);
    if (newest <= 0 || days == 0)
        return;
    sql.query(QStringLiteral("UPDATE notes SET created = created + ?1, modified = modified + ?1"),
              {days * 86400.0});
}

} // namespace kestrin::bench
