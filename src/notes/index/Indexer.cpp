// Indexing one note and syncing the whole library.
#include "notes/index/Indexer.h"

#include "base/Background.h"
#include "base/Error.h"
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/LeftOutFile.h"
#include "notes/NoteNames.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SyncMark.h"
#include "notes/index/WriteFailure.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace kestrin::Indexer {

namespace {

constexpr qsizetype kChunkSize = 600;
constexpr qsizetype kChunkLimit = 40;
constexpr int kLinkTextLimit = 500;
// A stored time this close to the read one is the same version (times are
// kept to the millisecond); one up to half a second away is told by its text.
constexpr double kSameTime = 0.0005;
constexpr double kSameVersion = 0.5;
// Notes written per transaction in a sync: few enough that the other program
// never waits long, enough that a write costs little beside the vectors.
constexpr int kBatchSize = 64;
// Notes whose vectors may be under way past the first one not yet gathered:
// enough that the cores never run dry while a slow note or a write is
// waited for, few enough to keep little in memory.
constexpr int kAhead = 4 * kBatchSize;
// Where the index keeps the token of the notes host's last read it took in.
const QString kTokenKey = QLatin1String(IndexFormat::kNotesTokenKey);

} // namespace

namespace {

// Scripts print milliseconds; a date without a fraction is not theirs (1970).
qint64 scriptMillis(const QString& iso)
{
    bool fraction = false;
    const std::optional<qint64> millis = text::parseISO8601Millis(iso, &fraction);
    return millis && fraction ? *millis : 0;
}

} // namespace

QDateTime parseDate(const QString& iso) { return QDateTime::fromMSecsSinceEpoch(scriptMillis(iso), Qt::UTC); }

double dateSeconds(const QString& iso) { return double(scriptMillis(iso)) / 1000.0; }

NotesDB::NoteVersion prepareNote(const RawNote& note, NotesDB& db, bool enrich,
                                 const QList<NotesDB::EmbeddedChunk>& kept)
{
    const QString linkText = enrich ? LinkPageCache(db).linkText(note.body, kLinkTextLimit) : QString();

    QStringList pieces = Embedder::chunks(note.title, note.body, kChunkSize, kChunkLimit);
    if (!linkText.isEmpty())
        pieces += Embedder::chunks(note.title, linkText, kChunkSize, kChunkLimit);

    // A chunk's vector is made from its text alone: an edit leaves most of
    // a note's chunks as they were, and their vectors need no model.
    QHash<QString, const NotesDB::EmbeddedChunk*> byText;
    for (const NotesDB::EmbeddedChunk& c : kept)
        byText.insert(c.text, &c);
    QList<NotesDB::EmbeddedChunk> chunks;
    chunks.reserve(pieces.size());
    for (const QString& piece : pieces) {
        if (const auto it = byText.constFind(piece); it != byText.cend())
            chunks.append(**it);
        else if (auto e = Embedder::vector(piece))
            chunks.append({e->language, piece, std::move(e->vector)});
    }
    return {note, parseDate(note.created), parseDate(note.modified), linkText, std::move(chunks)};
}

namespace {

// One batch of a sync in one transaction, or else note by note, so that
// every note before the one that fails is kept and that one's error ends
// the sync. A busy index is said with the sync's whole wait (`since` its
// start): each batch that waited for it made the sync as long.
void writeBatch(NotesDB& db, const QList<NotesDB::NoteVersion>& versions, const NotesDB::Stored& stored,
                const QElapsedTimer& since)
{
    const QElapsedTimer& waited = since;
    std::lock_guard guard(db.lock);
    try {
        db.upsertAll(versions, stored);
    } catch (const DBError&) {
        try {
            for (const NotesDB::NoteVersion& v : versions)
                db.upsertAll({v}, stored);
        } catch (const DBError& e) {
            // A full disk, a busy or read-only index: said as such, with the wait.
            if (WriteFailure::causeOf(e) == WriteFailure::other)
                throw;
            throw DBError(QStringLiteral("couldn't write the notes to the index: ")
                          + WriteFailure::sentence(e, waited.elapsed()));
        }
    }
}

// The index's rows for a sync without a token, read while the host runs:
// every row, and the rows that belong to no note swept. With a token there
// is nothing to read yet (none), as the host's reply says which rows. Sets
// `since` to the token and finishes `viewFixed` once the read's view of the
// file is fixed, or at once when there is none to read.
std::optional<NotesDB::Stored> readIndexWithoutToken(NotesDB& db, QPromise<void>& viewFixed, QString& since)
{
    const auto tell = qScopeGuard([&viewFixed] { viewFixed.finish(); });
    NotesDB::Stored rows;
    {
        std::lock_guard guard(db.lock);
        since = db.meta(kTokenKey).value_or(QString());
        if (!since.isEmpty())
            return std::nullopt;
        rows = db.storedNotes([&viewFixed] { viewFixed.finish(); });
    }
    std::lock_guard guard(db.lock);
    db.removeOrphans();
    return rows;
}

// What the notes host answered, and the files it left out. A failure is
// kept, not thrown: the index's read under way meanwhile ends first.
struct HostRead {
    NoteChanges read;
    std::optional<QList<LeftOutFile>> leftOut;
    std::exception_ptr failed;
};

QCoro::Task<HostRead> readHost(QString since)
{
    HostRead out;
    try {
        QCoro::Task<NoteChanges> reading = NotesImporter::readChanges(since);
        out.read = co_await reading;
        // A host that doesn't name them with the read is asked apart.
        if (out.read.leftOut) {
            out.leftOut = std::move(out.read.leftOut);
        } else {
            QCoro::Task<std::optional<QList<LeftOutFile>>> asking = NotesImporter::leftOut();
            out.leftOut = co_await asking;
        }
    } catch (...) {
        out.failed = std::current_exception();
    }
    co_return out;
}

// The rows a read is compared with, and how many notes the index holds.
struct IndexRows {
    NotesDB::Stored stored;
    qsizetype holds = 0;
};

// After the host's reply: a full read compares every row (and sweeps the
// rows of no note); a read of changes, the rows of the notes it lists (none
// when nothing changed).
QCoro::Task<IndexRows> readRowsFor(NotesDB& db, const NoteChanges& read)
{
    QStringList listed;
    if (!read.full) {
        listed.reserve(read.notes.size() + read.removed.size());
        for (const RawNote& note : std::as_const(read.notes))
            listed.append(note.id);
        listed += read.removed;
    }
    const bool whole = read.full;
    const bool counting = !read.full && read.count == 0;
    auto readRows = [&db, whole, counting, listed = std::move(listed)] {
        IndexRows out;
        if (whole) {
            {
                std::lock_guard guard(db.lock);
                out.stored = db.storedNotes();
            }
            std::lock_guard guard(db.lock);
            db.removeOrphans();
            out.holds = out.stored.size();
            return out;
        }
        std::lock_guard guard(db.lock);
        if (!listed.isEmpty())
            out.stored = db.storedNotes(listed);
        out.holds = counting ? db.noteCount() : out.stored.size();
        return out;
    };
    QCoro::Task<IndexRows> readingRows = Background::run(std::move(readRows));
    co_return co_await readingRows;
}

// An unmounted drive leaves an empty folder where it was mounted: a folder
// that held notes at the last sync and holds none now keeps its index.
void refuseEmptiedFolder(const NoteChanges& read, const QList<RawNote>& notes, qsizetype indexHolds)
{
    if ((read.full ? notes.isEmpty() : read.count == 0) && indexHolds > 0)
        if (const QString folder = NotesFolderSetting::configured(); !folder.isEmpty())
            throw Error(NotesFolderSetting::emptyMessage(folder, indexHolds));
}

// The notes folder as the file system knows it: a folder moved or renamed
// away, unmounted, or replaced by another at its path is another folder.
struct FolderIdentity {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FolderIdentity> folderIdentity(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FolderIdentity{path, info.st_dev, info.st_ino};
}

// A folder that went away while the host read it leaves files unseen, which
// a read takes for removed: the notes read then stay as the index holds them.
void refuseMovedFolder(const std::optional<FolderIdentity>& atStart)
{
    if (!atStart)
        return;
    const std::optional<FolderIdentity> now = folderIdentity(atStart->path);
    if (now && now->device == atStart->device && now->inode == atStart->inode)
        return;
    QString shown = atStart->path;
    if (const QString home = QDir::homePath(); home.size() > 1 && shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    throw Error(QStringLiteral("The notes folder %1 went away during the sync (moved, renamed or unmounted); the index "
                               "keeps its notes and nothing was removed. Put the folder back, or choose it again, "
                               "and sync again.")
                    .arg(shown));
}

// A read of changes lists only notes whose files changed: one whose
// modified time was put back, with its title kept, is told by its text. So
// is, on a whole read, a note whose time moved by half a second or less: a
// move that small may be the same version read again, or an edit saved
// within the same half second as the last one.
// The stored texts of those notes the index holds, by id.
QCoro::Task<QHash<QString, QString>> storedBodiesFor(NotesDB& db, const NoteChanges& read, const QList<RawNote>& notes,
                                                     const NotesDB::Stored& stored)
{
    QStringList compared;
    for (const RawNote& note : notes) {
        const auto it = stored.constFind(note.id);
        if (it == stored.cend())
            continue;
        const double moved = std::fabs(it->modified - dateSeconds(note.modified));
        if (!read.full || (moved > kSameTime && moved <= kSameVersion && it->title == note.title))
            compared.append(note.id);
    }
    if (compared.isEmpty())
        co_return QHash<QString, QString>();
    auto readBodies = [&db, compared] {
        std::lock_guard guard(db.lock);
        QHash<QString, QString> bodies;
        for (const Note& n : db.notesByID(compared))
            bodies.insert(n.id, n.body);
        return bodies;
    };
    QCoro::Task<QHash<QString, QString>> reading = Background::run(std::move(readBodies));
    co_return co_await reading;
}

// A read note against its row: the changes to write apart from a new text.
// A row from before the index kept files and title keys gets them here.
std::optional<NotesDB::Refiled> refiling(const RawNote& note, const NotesDB::StoredNote& row)
{
    // The folder id as read, set over an empty one too; the name as read.
    const QString folderId = note.folderId.value_or(QString());
    const bool newId = row.folderIdIsNull || row.folderId != folderId;
    const bool newName = row.folder != note.folder;
    // The file moves with a rename.
    const bool newFile = note.file && *note.file != row.file;
    const std::optional<QString> titleKey =
        row.titleKey.isEmpty() ? std::optional(NoteNames::titleKey(note.title)) : std::nullopt;
    const bool newTitleKey = titleKey && !titleKey->isEmpty();
    if (!newId && !newName && !newFile && !newTitleKey)
        return std::nullopt;
    return NotesDB::Refiled{note.id,
                            row.modified,
                            newName ? std::optional(note.folder) : std::nullopt,
                            newId ? std::optional(folderId) : std::nullopt,
                            row.changed,
                            newFile ? note.file : std::nullopt,
                            newTitleKey ? titleKey : std::nullopt};
}

// What a sync changes in the index: the notes to write anew, the unchanged
// ones filed anew, and the ids of the notes gone.
struct Comparison {
    QList<RawNote> changed;
    QList<NotesDB::Refiled> refiled;
    QStringList vanished;
};

// One look-up per note read: is it new or changed, or else filed anew?
// A note read twice is compared twice; its folder once, as first read.
Comparison compare(const NoteChanges& read, const QList<RawNote>& notes, const NotesDB::Stored& stored,
                   const QHash<QString, QString>& storedBodies)
{
    Comparison out;
    std::vector<bool> seen(std::size_t(stored.size()), false);
    // Read only: the reader's task may still share the list, and a
    // non-const walk would copy every note first.
    for (const RawNote& note : std::as_const(notes)) {
        const auto it = stored.constFind(note.id);
        // A file renamed by another program keeps its modified time, and a
        // note without a heading takes its title from the file's name.
        const auto body = storedBodies.constFind(note.id);
        const bool newText = read.full ? body != storedBodies.cend() && *body != note.body
                                       : body == storedBodies.cend() || *body != note.body;
        if (it == stored.cend() || std::fabs(it->modified - dateSeconds(note.modified)) > kSameVersion
            || it->title != note.title || it->aliases != note.aliases || it->description != note.description
            || newText) {
            out.changed.append(note);
            if (it != stored.cend())
                seen[std::size_t(it->row)] = true;
            continue;
        }
        if (seen[std::size_t(it->row)])
            continue;
        seen[std::size_t(it->row)] = true;
        if (std::optional<NotesDB::Refiled> r = refiling(note, *it))
            out.refiled.append(std::move(*r));
    }
    // A full read names every note: a row it didn't see is gone. A read of
    // changes names the notes removed.
    if (read.full) {
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (!seen[std::size_t(it->row)])
                out.vanished.append(it.key());
    } else {
        for (const QString& id : std::as_const(read.removed))
            if (const auto it = stored.constFind(id); it != stored.cend() && !seen[std::size_t(it->row)]) {
                seen[std::size_t(it->row)] = true;
                out.vanished.append(id);
            }
    }
    return out;
}

// The changed notes' versions, made on every core, a note per task, up to
// kAhead notes past the one awaited: a note with many chunks holds back no
// other core.
class Preparing {
public:
    Preparing(NotesDB& db, const QList<RawNote>& notes, const NotesDB::Stored& stored, bool enrich)
        : db_(db), notes_(notes), stored_(stored), enrich_(enrich), prepared_(std::size_t(notes.size()))
    {
    }

    // Notes [from, to), in order; throws the first failure met.
    QCoro::Task<QList<NotesDB::NoteVersion>> batch(int from, int to)
    {
        QList<NotesDB::NoteVersion> versions;
        versions.reserve(to - from);
        for (int i = from; i < to; ++i) {
            submitUpTo(i + kAhead);
            QFuture<NotesDB::NoteVersion> note = prepared_[std::size_t(i)];
            if (!note.isFinished())
                co_await note;
            versions.append(note.result());
            prepared_[std::size_t(i)] = {};
        }
        co_return versions;
    }

    // Ends what is still queued or running before the sync gives up: the
    // tasks use the index.
    void drain()
    {
        for (QFuture<NotesDB::NoteVersion>& f : prepared_)
            f.cancel();
        for (QFuture<NotesDB::NoteVersion>& f : prepared_)
            f.waitForFinished();
    }

private:
    void submitUpTo(int end)
    {
        // A note the index holds has its chunks read first, on the task's
        // thread; a new one (every note of a first sync) has none to read.
        const auto prepare = [&db = db_, enrich = enrich_](const RawNote& note, bool held) {
            QList<NotesDB::EmbeddedChunk> kept;
            if (held) {
                std::lock_guard guard(db.lock);
                kept = db.storedChunks(note.id);
            }
            return prepareNote(note, db, enrich, kept);
        };
        for (end = std::min(end, int(notes_.size())); submitted_ < end; ++submitted_) {
            const RawNote& note = notes_.at(submitted_);
            prepared_[std::size_t(submitted_)] = QtConcurrent::run(prepare, note, stored_.contains(note.id));
        }
    }

    NotesDB& db_;
    const QList<RawNote>& notes_;
    const NotesDB::Stored& stored_;
    const bool enrich_;
    std::vector<QFuture<NotesDB::NoteVersion>> prepared_;
    int submitted_ = 0;
};

// Writes the changed notes in batches of one transaction each, the batch
// before written on a thread of its own while the next is gathered, so no
// core waits for the writer. Reports a note done once its batch landed.
QCoro::Task<> writeChanged(NotesDB& db, const QList<RawNote>& changed, const NotesDB::Stored& stored,
                           const QElapsedTimer& syncStarted, const Progress& progress)
{
    const int n = int(changed.size());
    Preparing preparing(db, changed, stored, Settings::shared().boolValue(QStringLiteral("links.enrich"), false));
    QThreadPool writer;
    writer.setMaxThreadCount(1);
    if (progress && n > 0)
        progress(0, n);
    // The batch handed to the writer and not yet waited for, and its notes.
    std::optional<QCoro::Task<>> writing;
    int writingFrom = 0, writingTo = 0;
    std::exception_ptr failed;
    for (int from = 0;; from += kBatchSize) {
        const int to = std::min(n, from + kBatchSize);
        QList<NotesDB::NoteVersion> versions;
        try {
            QCoro::Task<QList<NotesDB::NoteVersion>> gathering = preparing.batch(from, to);
            versions = co_await gathering;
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
        auto write = [&db, &stored, &syncStarted, versions = std::move(versions)] {
            writeBatch(db, versions, stored, syncStarted);
        };
        writing = Background::run(&writer, std::move(write));
        writingFrom = from;
        writingTo = to;
    }
    if (failed) {
        preparing.drain();
        writer.waitForDone();
        std::rethrow_exception(failed);
    }
}

// The host's reply and the index's rows to compare it with, read side by
// side where the index has no token.
struct SyncRead {
    HostRead host;
    IndexRows rows;
};

QCoro::Task<SyncRead> readHostAndIndex(NotesDB& db)
{
    // The token of the last read this index recorded, read before the rows:
    // a sync that records a newer one meanwhile has written its rows first,
    // and a token the host no longer serves gets a full read. With a token
    // the host is asked for changes only, and the rows of the notes it lists
    // are read once it has answered; without one every note is read, and
    // so is every row, while the host runs (as soon as that read's view of
    // the file is fixed).
    QPromise<void> viewFixed;
    viewFixed.start();
    QFuture<void> fixed = viewFixed.future();
    QString since;
    auto readIndex = [&db, &viewFixed, &since] { return readIndexWithoutToken(db, viewFixed, since); };
    QCoro::Task<std::optional<NotesDB::Stored>> readingIndex = Background::run(std::move(readIndex));
    co_await fixed;
    QCoro::Task<HostRead> readingHost = readHost(since);
    HostRead host = co_await readingHost;
    // The index's read uses this frame: it ends before this read does, even
    // a failed one.
    std::optional<NotesDB::Stored> readEarly = co_await readingIndex;
    if (db.isDamaged())
        throw IndexDamaged(db.path());
    if (host.failed)
        std::rethrow_exception(host.failed);
    IndexRows rows;
    if (readEarly) {
        rows.stored = std::move(*readEarly);
        rows.holds = rows.stored.size();
    } else {
        QCoro::Task<IndexRows> reading = readRowsFor(db, host.read);
        rows = co_await reading;
    }
    // A damaged file reads as empty: every note would look new and nothing
    // vanished.
    if (db.isDamaged())
        throw IndexDamaged(db.path());
    co_return SyncRead{std::move(host), std::move(rows)};
}

// The notes just written have their folders; the others may have moved,
// their folder been renamed, or come from an index without folder ids.
// Then the sync is recorded, with the token of what this read knew.
void recordSync(NotesDB& db, const Comparison& found, const NotesDB::Stored& stored,
                const std::optional<QList<LeftOutFile>>& leftOut, const QString& token, const QElapsedTimer& since)
{
    const QElapsedTimer& waited = since;
    std::lock_guard guard(db.lock);
    db.refile(found.refiled);
    db.deleteNotes(found.vanished, stored);
    if (leftOut)
        db.setMeta(QLatin1String(kLeftOutKey), QString::fromUtf8(LeftOutFile::toJson(*leftOut)));
    // A sync that can't say it happened didn't finish: the index's age
    // would tell a wrong story.
    try {
        db.recordMeta(QStringLiteral("last_sync"), text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
        // What this read knew, for the next one to ask what changed since.
        db.recordMeta(kTokenKey, token);
    } catch (const DBError& e) {
        throw DBError(QStringLiteral("couldn't record the sync: ") + WriteFailure::sentence(e, waited.elapsed()));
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
    // Against the defaults of a settings file that can't be read, the host
    // would serve another library, and the sync remove every note.
    NotesFolderSetting::requireUsable();
    const std::optional<FolderIdentity> folder = folderIdentity(NotesFolderSetting::configured());
    const SyncMark mark(db);
    QElapsedTimer syncStarted;
    syncStarted.start();
    QCoro::Task<SyncRead> reading = readHostAndIndex(db);
    SyncRead both = co_await reading;
    HostRead& host = both.host;
    IndexRows& rows = both.rows;
    const NoteChanges& read = host.read;
    const QList<RawNote> notes = std::move(host.read.notes);
    refuseEmptiedFolder(read, notes, rows.holds);
    refuseMovedFolder(folder);

    QCoro::Task<QHash<QString, QString>> readingBodies = storedBodiesFor(db, read, notes, rows.stored);
    const QHash<QString, QString> storedBodies = co_await readingBodies;
    const Comparison found = compare(read, notes, rows.stored, storedBodies);
    QCoro::Task<> writing = writeChanged(db, found.changed, rows.stored, syncStarted, progress);
    co_await writing;
    auto finish = [&db, &found, &rows, &host, &syncStarted] {
        recordSync(db, found, rows.stored, host.leftOut, host.read.token, syncStarted);
    };
    QCoro::Task<> finishing = Background::run(std::move(finish));
    co_await finishing;

    const int n = int(found.changed.size());
    if (progress)
        progress(n, n);
    const Result result{int(read.full ? notes.size() : read.count), n, int(found.vanished.size()),
                        host.leftOut ? int(host.leftOut->size()) : 0, int(found.refiled.size())};
    // Tens of thousands of small blocks: freed on a worker, not in the
    // caller's time on its thread (a window's).
    QThreadPool::globalInstance()->start([notes = std::move(notes), stored = std::move(rows.stored)] {});
    co_return result;
}

} // namespace kestrin::Indexer
