// Indexing one note and syncing the whole library.
#include "notes/index/Indexer.h"
#include "base/Background.h"
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/NotesDB.h"
#include "notes/bridge/NotesImporter.h"
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/web/LinkPageCache.h"

#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace kestrin::Indexer {

namespace {

constexpr qsizetype kChunkSize = 600;
constexpr qsizetype kChunkLimit = 40;
constexpr int kLinkTextLimit = 500;
// Notes written per transaction in a sync: few enough that the other program
// never waits long, enough that a write costs little beside the vectors.
constexpr int kBatchSize = 64;
// Notes whose vectors may be under way past the first one not yet gathered:
// enough that the cores never run dry while a slow note or a write is
// waited for, few enough to keep little in memory.
constexpr int kAhead = 4 * kBatchSize;

} // namespace

QDateTime parseDate(const QString& iso)
{
    // Scripts print milliseconds; a date without a fraction is not theirs.
    static const QRegularExpression withFraction(QStringLiteral(R"(^[^.]+T[^.]+\.\d+)"));
    if (withFraction.match(iso).hasMatch())
        if (auto d = text::parseISO8601(iso))
            return *d;
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

NotesDB::NoteVersion prepareNote(const RawNote& note, NotesDB& db, bool enrich)
{
    const QString linkText = enrich ? LinkPageCache(db).linkText(note.body, kLinkTextLimit) : QString();

    QStringList pieces = Embedder::chunks(note.title, note.body, kChunkSize, kChunkLimit);
    if (!linkText.isEmpty())
        pieces += Embedder::chunks(note.title, linkText, kChunkSize, kChunkLimit);

    QList<NotesDB::EmbeddedChunk> chunks;
    chunks.reserve(pieces.size());
    for (const QString& piece : pieces)
        if (auto e = Embedder::vector(piece))
            chunks.append({e->language, piece, std::move(e->vector)});
    return {note, parseDate(note.created), parseDate(note.modified), linkText, std::move(chunks)};
}

namespace {

// One batch of a sync in one transaction, or else note by note, so that
// every note before the one that fails is kept and that one's error ends
// the sync.
void writeBatch(NotesDB& db, const QList<NotesDB::NoteVersion>& versions, const QHash<QString, double>& stored)
{
    std::lock_guard guard(db.lock);
    try {
        db.upsertAll(versions, stored);
    } catch (const DBError&) {
        for (const NotesDB::NoteVersion& v : versions)
            db.upsertAll({v}, stored);
    }
}

} // namespace

void indexNote(const RawNote& note, NotesDB& db)
{
    const bool enrich = Settings::shared().boolValue(QStringLiteral("links.enrich"), false);
    const NotesDB::NoteVersion version = prepareNote(note, db, enrich);
    std::lock_guard guard(db.lock);
    db.upsertLatest(version);
}

QCoro::Task<Result> sync(NotesDB& db, Progress progress)
{
    // What the index holds before the notes are read: a note written and
    // indexed by someone else while this sync runs is newer than the copy
    // read here, and the sync leaves it alone (see NotesDB::upsertAll).
    const QHash<QString, double> stored = co_await Background::run([&db] {
        std::lock_guard guard(db.lock);
        return db.modifiedByID();
    });
    // A damaged file reads as empty: every note would look new and nothing vanished.
    if (db.isDamaged())
        throw IndexDamaged(db.path());

    // Rows that belong to no note are swept while the notes host reads: the
    // sweep needs nothing from the read, and this process only waits for it.
    auto sweep = [&db] {
        std::lock_guard guard(db.lock);
        db.removeOrphans();
    };
    QCoro::Task<> sweeping = Background::run(std::move(sweep));
    QList<RawNote> notes;
    std::exception_ptr readFailed;
    try {
        QCoro::Task<QList<RawNote>> reading = NotesImporter::readAll();
        notes = co_await reading;
    } catch (...) {
        readFailed = std::current_exception();
    }
    // The sweep uses the index: it ends before the sync does, even a failed one.
    co_await sweeping;
    if (readFailed)
        std::rethrow_exception(readFailed);

    QList<RawNote> changed;
    QSet<QString> readIds, changedIds;
    for (const RawNote& n : notes) {
        readIds.insert(n.id);
        const double before = stored.value(n.id, -1.0);
        const double now = text::toEpochSeconds(parseDate(n.modified));
        if (std::fabs(before - now) > 0.5) {
            changed.append(n);
            changedIds.insert(n.id);
        }
    }
    QStringList vanished;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!readIds.contains(it.key()))
            vanished.append(it.key());

    // The notes' vectors are made on every core, a note per task, up to
    // kAhead notes past the batch being gathered, while the batch before is
    // written in one transaction on a thread of its own. A note with many
    // chunks holds back no other core, and no core waits for the writer.
    const int n = int(changed.size());
    const bool enrich = Settings::shared().boolValue(QStringLiteral("links.enrich"), false);
    const auto prepare = [&db, enrich](const RawNote& note) { return prepareNote(note, db, enrich); };
    std::vector<QFuture<NotesDB::NoteVersion>> prepared(static_cast<std::size_t>(n));
    int submitted = 0;
    const auto submitUpTo = [&](int end) {
        for (end = std::min(end, n); submitted < end; ++submitted)
            prepared[std::size_t(submitted)] = QtConcurrent::run(prepare, changed.at(submitted));
    };
    QThreadPool writer;
    writer.setMaxThreadCount(1);
    // Ends what is still queued or running before the sync gives up: the
    // tasks use the index and this frame.
    const auto drain = [&] {
        for (QFuture<NotesDB::NoteVersion>& f : prepared)
            f.cancel();
        for (QFuture<NotesDB::NoteVersion>& f : prepared)
            f.waitForFinished();
        writer.waitForDone();
    };
    if (progress && n > 0)
        progress(0, n);
    // The batch handed to the writer and not yet waited for, and its notes.
    std::optional<QCoro::Task<>> writing;
    int writingFrom = 0, writingTo = 0;
    std::exception_ptr failed;
    for (int from = 0;; from += kBatchSize) {
        const int to = std::min(n, from + kBatchSize);
        QList<NotesDB::NoteVersion> versions;
        versions.reserve(to - from);
        try {
            for (int i = from; i < to; ++i) {
                submitUpTo(i + kAhead);
                QFuture<NotesDB::NoteVersion> note = prepared[std::size_t(i)];
                if (!note.isFinished())
                    co_await note;
                versions.append(note.result());
                prepared[std::size_t(i)] = {};
            }
        } catch (...) {
            failed = std::current_exception();
        }
        // A batch goes to the writer only once the one before it has
        // landed: after a failed write nothing later is written, and that
        // failure is the one the sync ends with.
        if (writing) {
            try {
                co_await *writing;
                if (progress)
                    for (int done = writingFrom + 1; done <= writingTo && done < n; ++done)
                        progress(done, n);
            } catch (...) {
                failed = std::current_exception();
            }
            writing.reset();
        }
        if (failed || from >= n)
            break;
        auto write = [&db, &stored, versions = std::move(versions)] { writeBatch(db, versions, stored); };
        writing = Background::run(&writer, std::move(write));
        writingFrom = from;
        writingTo = to;
    }
    if (failed) {
        drain();
        std::rethrow_exception(failed);
    }

    // The notes just written have their folder ids; the others may have moved
    // or come from an index that had none.
    QHash<QString, QString> folderIds;
    for (const RawNote& note : notes)
        if (!changedIds.contains(note.id) && !folderIds.contains(note.id))
            folderIds.insert(note.id, note.folderId.value_or(QString()));

    co_await Background::run([&db, &notes, &folderIds, &vanished, &stored] {
        {
            std::lock_guard guard(db.lock);
            db.setFolderIds(folderIds);
        }
        QHash<QString, QString> storedFolders;
        {
            std::lock_guard guard(db.lock);
            storedFolders = db.folderByID();
        }
        QHash<QString, QString> renamed;
        for (const RawNote& note : notes) {
            const auto it = storedFolders.constFind(note.id);
            if (it != storedFolders.cend() && *it != note.folder && !renamed.contains(note.id))
                renamed.insert(note.id, note.folder);
        }
        std::lock_guard guard(db.lock);
        db.renameFolders(renamed);
        db.deleteNotes(vanished, stored);
        db.setMeta(QStringLiteral("last_sync"), text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
    });

    if (progress)
        progress(n, n);
    co_return Result{int(notes.size()), n, int(vanished.size())};
}

} // namespace kestrin::Indexer
