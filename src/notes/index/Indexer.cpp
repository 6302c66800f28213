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
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kestrin::Indexer {

namespace {

constexpr qsizetype kChunkSize = 600;
constexpr qsizetype kChunkLimit = 40;
constexpr int kLinkTextLimit = 500;
// Notes written per transaction in a sync: few enough that the other program
// never waits long, enough that a write costs little beside the vectors.
constexpr int kBatchSize = 64;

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

    // The notes' vectors are made on every core, a batch at a time, while
    // the batch before is written in one transaction on a thread of its own.
    // Two batches are always queued: the cores start on the next one while
    // the last notes of the current one finish, instead of waiting for them.
    const int n = int(changed.size());
    const bool enrich = Settings::shared().boolValue(QStringLiteral("links.enrich"), false);
    const auto prepare = [&db, enrich](const RawNote& note) { return prepareNote(note, db, enrich); };
    const auto startBatch = [&](int from) { return QtConcurrent::mapped(changed.mid(from, kBatchSize), prepare); };
    QThreadPool writer;
    writer.setMaxThreadCount(1);
    if (progress && n > 0)
        progress(0, n);
    QFuture<NotesDB::NoteVersion> next, afterNext;
    if (n > 0)
        next = startBatch(0);
    if (n > kBatchSize)
        afterNext = startBatch(kBatchSize);
    // Ends the batches still being prepared before the sync gives up.
    const auto drain = [&] {
        next.waitForFinished();
        afterNext.waitForFinished();
    };
    for (int from = 0; from < n; from += kBatchSize) {
        QFuture<NotesDB::NoteVersion> current = next;
        next = afterNext;
        afterNext = {};
        co_await current;
        QList<NotesDB::NoteVersion> versions = current.results();
        const int to = std::min(n, from + kBatchSize);
        if (to + kBatchSize < n)
            afterNext = startBatch(to + kBatchSize);
        auto write = [&db, &stored, versions = std::move(versions)] {
            std::lock_guard guard(db.lock);
            try {
                db.upsertAll(versions, stored);
            } catch (const DBError&) {
                // Note by note instead, so every note before the one that
                // fails is kept, and that one's error ends the sync.
                for (const NotesDB::NoteVersion& v : versions)
                    db.upsertAll({v}, stored);
            }
        };
        QCoro::Task<> writing = Background::run(&writer, std::move(write));
        try {
            co_await writing;
        } catch (...) {
            // The next batches are still being prepared on the pool: let them end first.
            drain();
            throw;
        }
        if (progress)
            for (int done = from + 1; done <= to && done < n; ++done)
                progress(done, n);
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
