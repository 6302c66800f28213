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
#include <QThreadPool>
#include <QPromise>
#include <QScopeGuard>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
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

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, as QDate counts them.
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
static_assert(daysFromCivil(1970, 1, 1) == 0 && daysFromCivil(2000, 3, 1) == 11017);

constexpr bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The dates scripts print (2026-01-10T10:00:00.000Z, or with other
// fractions or an offset) as milliseconds since 1970, exactly as parseDate
// reads them; nothing for any other text, which parseDate decides.
std::optional<std::int64_t> scriptMillis(const QString& iso)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(iso.utf16());
    const qsizetype n = iso.size();
    qsizetype at = 0;
    const auto digits = [&](int count, int& out) {
        if (at + count > n)
            return false;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = p[at + i];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        at += count;
        out = v;
        return true;
    };
    const auto accept = [&](char16_t c) {
        if (at < n && p[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    int year, month, day, hour, minute, second;
    if (!digits(4, year) || !accept(u'-') || !digits(2, month) || !accept(u'-') || !digits(2, day) || !accept(u'T')
        || !digits(2, hour) || !accept(u':') || !digits(2, minute) || !accept(u':') || !digits(2, second)
        || !accept(u'.'))
        return std::nullopt;
    // Digits past milliseconds are dropped, not rounded.
    int millis = 0, scale = 100, fraction = 0;
    for (int d; digits(1, d); ++fraction) {
        millis += d * scale;
        scale /= 10;
    }
    int offset = 0, sign = 0, oh = 0, om = 0;
    if (fraction == 0)
        return std::nullopt;
    if (accept(u'+'))
        sign = 1;
    else if (accept(u'-'))
        sign = -1;
    else if (!accept(u'Z'))
        return std::nullopt;
    if (sign != 0) {
        if (!digits(2, oh) || !accept(u':') || !digits(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Year 0 is no year of QDate's.
    if (at != n || year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59
        || day > kDays[month - 1] + (month == 2 && isLeapYear(year)))
        return std::nullopt;
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return seconds * 1000 + millis;
}

} // namespace

double dateSeconds(const QString& iso)
{
    if (const auto millis = scriptMillis(iso))
        return double(*millis) / 1000.0;
    return text::toEpochSeconds(parseDate(iso));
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
void writeBatch(NotesDB& db, const QList<NotesDB::NoteVersion>& versions, const NotesDB::Stored& stored)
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
    // read here, and the sync leaves it alone (see NotesDB::upsertAll). The
    // notes host starts as soon as that read's view of the file is fixed
    // and runs while the rest is read and the rows that belong to no note
    // are swept: neither needs anything from the notes.
    QPromise<void> viewFixed;
    viewFixed.start();
    QFuture<void> fixed = viewFixed.future();
    auto readIndex = [&db, &viewFixed] {
        const auto tell = qScopeGuard([&viewFixed] { viewFixed.finish(); });
        NotesDB::Stored rows;
        {
            std::lock_guard guard(db.lock);
            rows = db.storedNotes([&viewFixed] { viewFixed.finish(); });
        }
        std::lock_guard guard(db.lock);
        db.removeOrphans();
        return rows;
    };
    QCoro::Task<NotesDB::Stored> readingIndex = Background::run(std::move(readIndex));
    co_await fixed;
    QList<RawNote> notes;
    std::exception_ptr readFailed;
    try {
        QCoro::Task<QList<RawNote>> reading = NotesImporter::readAll();
        notes = co_await reading;
    } catch (...) {
        readFailed = std::current_exception();
    }
    // The index's read uses this frame: it ends before the sync does, even a failed one.
    NotesDB::Stored stored = co_await readingIndex;
    // A damaged file reads as empty: every note would look new and nothing vanished.
    if (db.isDamaged())
        throw IndexDamaged(db.path());
    if (readFailed)
        std::rethrow_exception(readFailed);

    // One look-up per note read: is it new or changed, or else filed anew?
    // A note read twice is compared twice; its folder once, as first read.
    QList<RawNote> changed;
    QList<NotesDB::Refiled> refiled;
    std::vector<bool> read(std::size_t(stored.size()), false);
    // Read only: the reader's task may still share the list, and a
    // non-const walk would copy every note first.
    for (const RawNote& note : std::as_const(notes)) {
        const auto it = stored.constFind(note.id);
        if (it == stored.cend() || std::fabs(it->modified - dateSeconds(note.modified)) > 0.5) {
            changed.append(note);
            if (it != stored.cend())
                read[std::size_t(it->row)] = true;
            continue;
        }
        if (read[std::size_t(it->row)])
            continue;
        read[std::size_t(it->row)] = true;
        // The folder id as read, set over an empty one too; the name as read.
        const QString folderId = note.folderId.value_or(QString());
        const bool newId = it->folderIdIsNull || it->folderId != folderId;
        const bool newName = it->folder != note.folder;
        if (newId || newName)
            refiled.append({note.id, it->modified, newName ? std::optional(note.folder) : std::nullopt,
                            newId ? std::optional(folderId) : std::nullopt});
    }
    QStringList vanished;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!read[std::size_t(it->row)])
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

    // The notes just written have their folders; the others may have moved,
    // their folder been renamed, or come from an index without folder ids.
    auto finish = [&db, &refiled, &vanished, &stored] {
        std::lock_guard guard(db.lock);
        db.refile(refiled);
        db.deleteNotes(vanished, stored);
        db.setMeta(QStringLiteral("last_sync"), text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
    };
    QCoro::Task<> finishing = Background::run(std::move(finish));
    co_await finishing;

    if (progress)
        progress(n, n);
    const Result result{int(notes.size()), n, int(vanished.size())};
    // Tens of thousands of small blocks: freed on a worker, not in the
    // caller's time on its thread (a window's).
    QThreadPool::globalInstance()->start([notes = std::move(notes), stored = std::move(stored)] {});
    co_return result;
}

} // namespace kestrin::Indexer
