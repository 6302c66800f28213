// The people-shaped libraries the whole-process benchmarks share (see
// PeopleLibrary.h), built once under <build>/bench/bench-cache/people-N/ and
// reused: the notes folder, the index a first `kestrin sync` of it leaves
// (this build's tool and notes host, every note embedded), and the same
// notes' titles and text in an FTS5 table of their own, for the sqlite3
// shell to search as the peer. Their dates run to the day they were built.
#pragma once

#include "BenchSupport.h"
#include "BuildPaths.h"
#include "PeopleLibrary.h"

#include "notes/index/SQLite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace kestrin::bench {

struct CachedPeopleLibrary {
    int notes = 0;
    QString root;     // everything below lives here
    QString vault;    // the notes folder
    QString data;     // KESTRIN_DATA_DIR: notes.sqlite and notes.vectors
    QString fts;      // the peer's FTS5 database: table notes(title, body)
    QString rareWord; // a word as few notes hold as any

    // For a `kestrin` process: its data, settings, cache and notes host
    // inside the library's folder; no model key, so searches stay local.
    QStringList environment() const
    {
        return {QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                QStringLiteral("HOME=") + root + QStringLiteral("/home"),
                QStringLiteral("KESTRIN_DATA_DIR=") + data,
                QStringLiteral("XDG_CONFIG_HOME=") + root + QStringLiteral("/config"),
                QStringLiteral("XDG_DATA_HOME=") + root + QStringLiteral("/share"),
                QStringLiteral("XDG_CACHE_HOME=") + root + QStringLiteral("/cache"),
                QStringLiteral("KESTRIN_NOTES_FOLDER=") + vault,
                QStringLiteral("KESTRIN_NOTES_HOST=" KESTRIN_BUILD_PROGRAM_DIR "/kestrin-notes-host"),
                QStringLiteral("LANG=en_US.UTF-8"),
                QStringLiteral("TZ=UTC")};
    }
};

namespace people {

// The word of six letters or more the fewest notes hold (at least one): the
// first such in alphabetical order, so every build of the library picks the
// same one.
inline QString rareWord(const PeopleLibrary& lib)
{
    static const QRegularExpression nonLetters(QStringLiteral("[^a-z]+"));
    QHash<QString, int> notesWith;
    for (const PeopleNote& n : lib.notes) {
        const QStringList words = (n.title + u' ' + n.text).toLower().split(nonLetters, Qt::SkipEmptyParts);
        for (const QString& w : QSet<QString>(words.begin(), words.end()))
            ++notesWith[w];
    }
    QString best;
    int fewest = 0;
    for (auto it = notesWith.cbegin(); it != notesWith.cend(); ++it)
        if (it.key().size() >= 6
            && (best.isEmpty() || it.value() < fewest || (it.value() == fewest && it.key() < best))) {
            best = it.key();
            fewest = it.value();
        }
    return best;
}

inline bool writeFTS(const PeopleLibrary& lib, const QString& path)
{
    QFile::remove(path);
    SQLite sql(path);
    sql.exec(QStringLiteral("CREATE VIRTUAL TABLE notes USING fts5(title, body, "
                            "tokenize='unicode61 remove_diacritics 2'); BEGIN;"));
    for (const PeopleNote& n : lib.notes)
        sql.query(QStringLiteral("INSERT INTO notes(title, body) VALUES(?, ?)"), {n.title, n.text});
    // A file of its own, not WAL: the shell opens it read-only.
    sql.exec(QStringLiteral("COMMIT; INSERT INTO notes(notes) VALUES('optimize'); PRAGMA journal_mode=DELETE;"));
    return true;
}

} // namespace people

// The library of `notes` notes, built first when missing (minutes: every note
// is embedded). Exits when it can't be built.
inline CachedPeopleLibrary peopleLibrary(int notes)
{
    CachedPeopleLibrary lib;
    lib.notes = notes;
    lib.root = cacheFolder() + QStringLiteral("/people-%1").arg(notes);
    lib.vault = lib.root + QStringLiteral("/vault");
    lib.data = lib.root + QStringLiteral("/data");
    lib.fts = lib.root + QStringLiteral("/fts.sqlite");
    const QString done = lib.root + QStringLiteral("/complete");
    QFile marker(done);
    if (marker.open(QIODevice::ReadOnly)) {
        lib.rareWord = QString::fromUtf8(marker.readAll()).trimmed();
        marker.close();
        if (lib.rareWord.isEmpty()) {
            // The same text whatever the day: the dates alone follow it.
            lib.rareWord = people::rareWord(PeopleLibrary::generate(notes, 4242, QDateTime::currentDateTimeUtc()));
            if (marker.open(QIODevice::WriteOnly))
                marker.write(lib.rareWord.toUtf8());
        }
        return lib;
    }
    QElapsedTimer timer;
    timer.start();
    // Under nice: building takes minutes of every core.
    const int was = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, 0, std::max(was, 10));
    // A first sync cut short (an hour or more at 100,000 notes) is taken up
    // again where its last batch landed: the notes, the peer's table and the
    // rare word were kept when written.
    const QString written = lib.root + QStringLiteral("/written");
    QFile writtenMarker(written);
    if (writtenMarker.open(QIODevice::ReadOnly)) {
        lib.rareWord = QString::fromUtf8(writtenMarker.readAll()).trimmed();
        writtenMarker.close();
    }
    if (!lib.rareWord.isEmpty()) {
        std::fprintf(stderr, "%d notes written before; the first sync taken up again...\n", notes);
    } else {
        QDir(lib.root).removeRecursively();
        const PeopleLibrary generated = PeopleLibrary::generate(notes, 4242, QDateTime::currentDateTimeUtc());
        if (!generated.writeFolder(lib.vault) || !people::writeFTS(generated, lib.fts)) {
            std::fprintf(stderr, "cannot write the library under %s\n", qPrintable(lib.root));
            std::exit(1);
        }
        lib.rareWord = people::rareWord(generated);
        if (!writtenMarker.open(QIODevice::WriteOnly) || writtenMarker.write(lib.rareWord.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(written));
            std::exit(1);
        }
        writtenMarker.close();
        std::fprintf(stderr, "%d notes written (%.0f s); first sync...\n", notes, timer.elapsed() / 1000.0);
    }
    // The first sync is a figure of its own at a large size: its wall time,
    // and, from the children this process has waited for (the sync and the
    // notes host it waited for), processor time and the largest peak. Its
    // progress lines go to stderr with the time since it started, so that a
    // sync too long to wait for still shows its rate.
    struct rusage childrenBefore {};
    getrusage(RUSAGE_CHILDREN, &childrenBefore);
    QElapsedTimer syncClock;
    syncClock.start();
    QProcess sync;
    sync.setEnvironment(lib.environment());
    sync.setStandardOutputFile(QProcess::nullDevice());
    sync.start(QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/kestrin"), {QStringLiteral("sync")});
    QByteArray pending;
    const auto relay = [&] {
        pending += sync.readAllStandardError();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            std::fprintf(stderr, "[%.0f s] %s\n", double(syncClock.elapsed()) / 1000.0, pending.left(end).constData());
    };
    while (sync.state() != QProcess::NotRunning) {
        sync.waitForReadyRead(1000);
        relay();
    }
    relay();
    if (sync.exitStatus() != QProcess::NormalExit || sync.exitCode() != 0) {
        std::fprintf(stderr, "the first sync of %s failed\n", qPrintable(lib.vault));
        std::exit(1);
    }
    const double syncWallS = double(syncClock.elapsed()) / 1000.0;
    struct rusage childrenAfter {};
    getrusage(RUSAGE_CHILDREN, &childrenAfter);
    const auto seconds = [](const struct rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    setpriority(PRIO_PROCESS, 0, was);
    std::fprintf(stderr,
                 "%d notes synced (%.0f s in all); the first sync: wall %.0f s, processor %.0f s, peak memory "
                 "%.1f MiB (the largest process), %.2f ms of processor per note\n",
                 notes, timer.elapsed() / 1000.0, syncWallS, seconds(childrenAfter) - seconds(childrenBefore),
                 double(childrenAfter.ru_maxrss) / 1024.0,
                 (seconds(childrenAfter) - seconds(childrenBefore)) * 1000.0 / std::max(1, notes));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(lib.rareWord.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(done));
        std::exit(1);
    }
    return lib;
}

} // namespace kestrin::bench
