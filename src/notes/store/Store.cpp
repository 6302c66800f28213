// The store: loading, sync and search.
#include "notes/store/Store.h"

#include "base/Background.h"
#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/Error.h"
#include "base/HeapReserve.h"
#include "base/Settings.h"
#include "text/Dates.h"
#include "text/Whitespace.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexRecovery.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/RecencyBoost.h"
#include "notes/store/IndexFileWatch.h"
#include "notes/store/ModelRest.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrin {

namespace {

const QChar kDot(0x00B7);
const QChar kEllipsis(0x2026);

std::function<bool()>& keyPresence()
{
    static std::function<bool()> hasStoredKey;
    return hasStoredKey;
}

std::function<void()>& searchCounter()
{
    static std::function<void()> countSearch;
    return countSearch;
}

} // namespace

void Store::setKeyPresence(std::function<bool()> hasStoredKey) { keyPresence() = std::move(hasStoredKey); }

void Store::setSearchCounter(std::function<void()> countSearch) { searchCounter() = std::move(countSearch); }

Store::Store(QObject* parent) : Store(Loading::atOnce, parent) {}

Store::Store(Loading loading, QObject* parent) : QObject(parent) { open(std::nullopt, loading); }

Store::Store(const QString& folder, QObject* parent) : Store(folder, Loading::atOnce, parent) {}

Store::Store(const QString& folder, Loading loading, QObject* parent) : QObject(parent) { open(folder, loading); }

Store::~Store() = default;

void Store::open(const std::optional<QString>& folder, Loading loading)
{
    folder_ = folder ? *folder : DataDir::url();
    hasKey_ = keyPresence() && keyPresence()();
    try {
        db_ = folder ? std::make_shared<NotesDB>(*folder) : std::make_shared<NotesDB>();
        std::lock_guard guard(db_->lock);
        indexed_ = db_->meta(QStringLiteral("last_sync")).has_value();
    } catch (const IndexDamaged&) {
        db_.reset();
        openDamaged_ = true;
        error_ = QStringLiteral("The index is damaged. Sync sets it aside (it is kept) and builds a new one from "
                                "your notes.");
    } catch (const std::exception& e) {
        db_.reset();
        error_ = describe(e);
    }
    if (db_) {
        // At rest, every chunk's codes kept for the next search (and the
        // pages read) go; the next search reads them again. Never waits: a
        // connection in use will end its work and start the wait again.
        ModelRest::addKeeper(this, [db = std::weak_ptr<NotesDB>(db_)] {
            const std::shared_ptr<NotesDB> open = db.lock();
            if (!open)
                return;
            std::unique_lock guard(open->lock, std::try_to_lock);
            if (!guard)
                return;
            open->setKeepsVectors(false);
            open->setKeepsVectors(true);
        });
    }
    if (loading == Loading::whenAsked && db_)
        return;
    if (loading == Loading::inBackground && db_)
        load();
    else
        reload();
}

void Store::load()
{
    if (loaded_ || loadAsked_ || !db_)
        return;
    loadAsked_ = true;
    loadInBackground();
}

void Store::setHasKey(bool hasKey)
{
    if (hasKey_ == hasKey)
        return;
    hasKey_ = hasKey;
    Q_EMIT hasKeyChanged();
}

void Store::setSyncing(bool v)
{
    if (syncing_ == v)
        return;
    syncing_ = v;
    Q_EMIT syncingChanged();
    if (!v && lookAgain_)
        lookSoon();
}

void Store::setStatus(const QString& v)
{
    if (status_ == v)
        return;
    status_ = v;
    Q_EMIT statusChanged();
}

void Store::setError(const std::optional<QString>& v)
{
    if (error_ == v)
        return;
    error_ = v;
    Q_EMIT errorChanged();
}

void Store::setHits(const std::optional<QList<Hit>>& v)
{
    hits_ = v;
    Q_EMIT hitsChanged();
}

void Store::reload()
{
    QList<Note> loaded;
    if (db_) {
        std::lock_guard guard(db_->lock);
        loaded = db_->allNotes(NotesDB::Bodies::inIndex);
    }
    publish(std::move(loaded));
}

void Store::watchIndex(int intervalMs)
{
    delete indexWatch_;
    indexWatch_ = nullptr;
    delete watch_;
    watch_ = nullptr;
    lookAgain_ = false;
    if (intervalMs <= 0 || !db_)
        return;
    pollMs_ = intervalMs;
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, [this] { lookForOtherWrites(); });
    indexWatch_ = new IndexFileWatch(db_->path(), this);
    connect(indexWatch_, &IndexFileWatch::changed, this, &Store::indexFilesChanged);
    if (indexWatch_->watching())
        watch_->setSingleShot(true);
    else
        watch_->start(pollMs_);
    // The version the next change is told from.
    lookForOtherWrites();
}

void Store::indexFilesChanged()
{
    if (!watch_)
        return;
    if (!indexWatch_->watching() && watch_->isSingleShot()) {
        // The folder's watch ended (the folder moved or went): ask at intervals.
        watch_->setSingleShot(false);
        watch_->start(pollMs_);
    }
    lookSoon();
}

void Store::lookSoon()
{
    // A commit writes its files several times: one look for the burst.
    constexpr int settleMs = 50;
    if (watch_ && watch_->isSingleShot() && !watch_->isActive())
        watch_->start(settleMs);
}

QCoro::Task<void> Store::lookForOtherWrites()
{
    if (!db_)
        co_return;
    // A sync reads and publishes the notes itself, and one look runs at a
    // time; a change meanwhile is looked at once they end.
    if (looking_ || syncing_) {
        lookAgain_ = true;
        co_return;
    }
    looking_ = true;
    lookAgain_ = false;
    QPointer<Store> self(this);
    std::shared_ptr<NotesDB> db = db_;
    auto look = [db] {
        std::lock_guard guard(db->lock);
        return db->dataVersion();
    };
    std::optional<std::int64_t> version;
    try {
        QCoro::Task<std::optional<std::int64_t>> looking = Background::run(std::move(look));
        version = co_await std::move(looking);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    looking_ = false;
    if (lookAgain_)
        lookSoon();
    if (!version)
        co_return;
    const bool changed = seenVersion_ && *seenVersion_ != *version;
    seenVersion_ = version;
    if (changed && loaded_ && !syncing_)
        loadInBackground();
}

QCoro::Task<void> Store::loadInBackground()
{
    const quint64 generation = ++loadGeneration_;
    QPointer<Store> self(this);
    std::shared_ptr<NotesDB> db = db_;
    auto read = [db] {
        std::lock_guard guard(db->lock);
        return db->allNotes(NotesDB::Bodies::inIndex);
    };
    QList<Note> loaded;
    try {
        QCoro::Task<QList<Note>> reading = Background::run(std::move(read));
        loaded = co_await std::move(reading);
    } catch (const std::exception& e) {
        if (self && generation == loadGeneration_)
            setError(describe(e));
    }
    if (!self || generation != loadGeneration_)
        co_return;
    if (publishHeld_) {
        heldNotes_ = std::move(loaded);
        co_return;
    }
    publish(std::move(loaded));
}

void Store::releasePublishing()
{
    publishHeld_ = false;
    if (!heldNotes_)
        return;
    QList<Note> loaded = std::move(*heldNotes_);
    heldNotes_.reset();
    publish(std::move(loaded));
}

void Store::publish(QList<Note> loaded)
{
    ++loadGeneration_;
    heldNotes_.reset();
    notes_ = std::move(loaded);
    // Places in the list, not copies: a large library's notes are held once.
    // A const walk: the list may still be shared with the read that made it.
    // Walked from the end, so that an id listed twice keeps its first place
    // with one look-up a note.
    byId_.clear();
    byId_.reserve(notes_.size());
    for (qsizetype i = notes_.size() - 1; i >= 0; --i)
        byId_.insert(std::as_const(notes_)[i].id, i);
    // Reading every row left megabytes of freed heap behind (the rows, the
    // previous list); the allocator keeps it unless told to give it back.
    HeapReserve::trim();
    const bool first = !loaded_;
    loaded_ = true;
    Q_EMIT notesChanged();
    if (first)
        Q_EMIT loadedChanged();
}

std::optional<Note> Store::note(const QString& id) const
{
    const auto it = byId_.constFind(id);
    if (it == byId_.cend())
        return std::nullopt;
    return notes_[*it];
}

QStringList Store::folderNames() const
{
    QSet<QString> seen;
    for (const Note& n : notes_)
        seen.insert(n.folder);
    QStringList out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end()); // code point order, case-sensitive
    return out;
}

QStringList Store::allTags() const
{
    QSet<QString> seen;
    for (const Note& n : notes_)
        for (const QString& t : n.tags)
            seen.insert(t);
    QStringList out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end());
    return out;
}

QCoro::Task<std::optional<QString>> Store::repairIndex()
{
    // A damaged index (or one that would not open) is set aside, kept for the
    // backups it may hold, and a new one is built in its place, as the tool's
    // sync does. The full check reads every page, so it runs on a worker.
    struct Repair {
        std::shared_ptr<NotesDB> db;
        std::optional<QString> keptAs;
    };
    auto work = [db = db_, folder = folder_]() -> Repair {
        bool damaged = !db;
        if (db) {
            std::lock_guard guard(db->lock);
            damaged = !db->checkIntegrity();
        }
        if (!damaged)
            return {db, std::nullopt};
        const QString keptAs = IndexRecovery::setAside(QDir(folder).filePath(QStringLiteral("notes.sqlite")));
        return {std::make_shared<NotesDB>(folder), keptAs};
    };
    QCoro::Task<Repair> repairing = Background::run(std::move(work));
    Repair r = co_await std::move(repairing);
    if (r.keptAs) {
        db_ = std::move(r.db);
        openDamaged_ = false;
        indexed_ = false; // a new index: nothing in it until its first sync ends
    }
    co_return r.keptAs;
}

QCoro::Task<void> Store::sync(bool force) { return runSync(force, force); }

QCoro::Task<void> Store::syncChanges() { return runSync(true, false); }

QCoro::Task<void> Store::runSync(bool force, bool checkIndex)
{
    if (syncing_ || (!db_ && !openDamaged_))
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!force && lastSync_ && lastSync_->msecsTo(now) < 180000)
        co_return;
    if (Demo::noSync() && !Demo::isOn()) {
        setStatus(QString::number(notes_.size()) + QStringLiteral(" notes ") + kDot
                  + QStringLiteral(" syncing with your notes is off (--no-sync)"));
        co_return;
    }

    setSyncing(true);
    // A note indexed maps the sentence model: let go of it once idle.
    const auto rest = qScopeGuard([] { ModelRest::workEnded(); });
    const bool damaged = !db_ || db_->isDamaged();
    setError(std::nullopt);
    setStatus(QStringLiteral("Reading your notes") + kEllipsis);

    QPointer<Store> self(this);
    // A sync the person asked for (or one over an index known to be damaged)
    // checks the whole file first and repairs it.
    if (checkIndex || damaged) {
        try {
            QCoro::Task<std::optional<QString>> repairing = repairIndex();
            const std::optional<QString> keptAs = co_await std::move(repairing);
            if (!self)
                co_return;
            if (keptAs) {
                qWarning().noquote() << "The index was damaged. It is kept as" << QDir::toNativeSeparators(*keptAs)
                                     << "; building a new one.";
                reload();
            }
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            setError(describe(e));
            setStatus(QString());
            setSyncing(false);
            co_return;
        }
    }
    std::shared_ptr<NotesDB> db = db_;
    try {
        // The list shows the notes indexed so far, read again at most once a
        // second: reading every note after every few written would cost a
        // large library's first sync more than writing them does. The end
        // (i == n, also of a sync with nothing to write) is read below.
        auto progress = [self, sinceReload = QElapsedTimer()](int i, int n) mutable {
            if (!self)
                return;
            self->syncProgress(i, n);
            if (i < n && (!sinceReload.isValid() || sinceReload.elapsed() >= 1000)) {
                self->reload();
                sinceReload.start();
            }
        };
        const Indexer::Result r = co_await Indexer::sync(*db, std::move(progress));
        if (!self)
            co_return;
        // A sync that changed nothing leaves the list as it was read: reading
        // every note again, on this thread, was most of what a launch cost a
        // large library after its first frame. Another program's writes are
        // seen by watchIndex.
        if (r.updated > 0 || r.removed > 0 || r.refiled > 0 || !loaded_)
            reload();
        lastSync_ = QDateTime::currentDateTimeUtc();
        indexed_ = true;
        setStatus(QString::number(notes_.size()) + QStringLiteral(" notes ") + kDot + QLatin1Char(' ')
                  + QString::number(r.updated) + QStringLiteral(" updated ") + kDot + QStringLiteral(" synced ")
                  + text::formatDate(QDateTime::currentDateTime(), text::DateStyle::None, text::DateStyle::Short));
        if (Settings::shared().boolValue(QStringLiteral("links.enrich"), false)) {
            co_await enrichLinks();
            if (!self)
                co_return;
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        setError(describe(e));
        setStatus(QString());
    }
    setSyncing(false);
}

QCoro::Task<void> Store::firstIndex()
{
    if (!awaitingFirstIndex())
        co_return;
    QPointer<Store> self(this);
    if (!syncing_)
        sync(false);
    while (self && syncing_)
        co_await qCoro(this, &Store::syncingChanged);
}

void Store::syncProgress(int i, int n)
{
    if (n <= 0)
        return;
    Q_EMIT syncProgressed(std::min(i, n), n);
    setStatus(QStringLiteral("Indexing ") + QString::number(std::min(i + 1, n)) + QStringLiteral(" of ")
              + QString::number(n) + kEllipsis);
}

QList<Hit> Store::rankSearchHits(const QList<Hit>& hits, const QDateTime& now) const
{
    QList<Hit> ranked;
    ranked.reserve(hits.size());
    for (const Hit& h : hits) {
        double factor = 1;
        if (const auto it = byId_.constFind(h.id); it != byId_.cend())
            factor = recencyBoost(notes_[*it].modified, now);
        ranked.append(Hit{h.id, h.snippet, h.score * factor});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    return ranked;
}

QCoro::Task<void> Store::search(QString query)
{
    const QString trimmed = text::trimHorizontal(query); // line breaks stay

    const quint64 generation = ++searchGeneration_;
    if (!db_ || trimmed.isEmpty()) {
        setHits(std::nullopt);
        co_return;
    }
    QPointer<Store> self(this);
    const auto rest = qScopeGuard([] { ModelRest::workEnded(); });
    std::shared_ptr<NotesDB> db = db_;
    auto work = [db, trimmed] {
        std::lock_guard guard(db->lock);
        return db->hybridSearch(trimmed, 40);
    };
    const QList<Hit> found = co_await Background::run(std::move(work));
    if (!self || generation != searchGeneration_)
        co_return;
    setHits(rankSearchHits(found, QDateTime::currentDateTimeUtc()));
    if (searchCounter())
        searchCounter()();
}

QCoro::Task<QList<Candidate>> Store::relatedNotes(QString text, int limit)
{
    if (!db_)
        co_return QList<Candidate>();
    QPointer<Store> self(this);
    const auto rest = qScopeGuard([] { ModelRest::workEnded(); });
    std::shared_ptr<NotesDB> db = db_;
    auto work = [db, text, limit] {
        std::lock_guard guard(db->lock);
        return db->hybridSearch(text, limit);
    };
    const QList<Hit> hits = co_await Background::run(std::move(work));
    QList<Candidate> out;
    if (!self || hits.isEmpty())
        co_return out;
    const double top = hits.first().score;
    for (const Hit& h : hits)
        if (const auto n = note(h.id))
            out.append(Candidate{*n, h.score / top});
    co_return out;
}

} // namespace kestrin
