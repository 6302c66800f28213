// The note libraries the whole-process benchmarks share, built by
// bench_cli_search under <build>/bench-data/: 10,000 notes indexed with real
// sentence vectors, and 40,000 and 100,000 made from them under other ids
// without embedding. Their dates are moved to run to today at every start,
// so Discover, recency and "recent" work as in a library in use.
#pragma once

#include "SyntheticLibrary.h"

#include "text/Dates.h"
#include "notes/index/SQLite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cmath>

namespace kestrin::bench {

inline QString libraryDir(int notes)
{
    return QCoreApplication::applicationDirPath()
           + QStringLiteral("/../bench-data/cli-%1-v%2").arg(notes).arg(kSyntheticLibraryVersion);
}

// The generator ends every edit that would run past its last day on that
// day (some hundreds of notes at 10,000, all edited at one moment): those
// edits are spread between each note's creation and that day instead, the
// same way every time. Once per library (a file marks it done).
inline void spreadPiledEdits(const QString& dir)
{
    const QString done = dir + QStringLiteral("/edits-spread");
    if (QFile::exists(done))
        return;
    {
        SQLite sql(dir + QStringLiteral("/notes.sqlite"));
        sql.exec(QStringLiteral("UPDATE notes SET modified = created + (modified - created) * "
                                "(((rowid * 2654435761) % 10007) / 10007.0) "
                                "WHERE modified = (SELECT max(modified) FROM notes)"));
    }
    QFile(done).open(QIODevice::WriteOnly);
}

// Moves every note's dates by whole days so that the newest edit falls within
// the last day (and none after now). The full-text index and the vectors
// don't hold the dates, so nothing else changes.
inline void bringToToday(const QString& dir)
{
    SQLite sql(dir + QStringLiteral("/notes.sqlite"));
    const double newest = sql::toDouble(sql.query(QStringLiteral("SELECT max(modified) FROM notes")).value(0).value(0));
    const double now = text::toEpochSeconds(QDateTime::currentDateTimeUtc());
    const double days = std::floor((now - newest) / 86400.0);
    if (newest <= 0 || days == 0)
        return;
    sql.query(QStringLiteral("UPDATE notes SET created = created + ?1, modified = modified + ?1"), {days * 86400.0});
}

} // namespace kestrin::bench
