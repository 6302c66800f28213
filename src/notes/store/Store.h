// The application's one observable model of the user's notes: it owns the
// open index, holds every indexed note for the windows, runs the sync from
// the notes library, answers searches and related-note questions, and performs every
// change the application makes to the notes library. Lives on the main thread; index
// work runs off it and its results come back before they touch the store.
#pragma once

#include "base/Error.h"
#include "notes/Candidate.h"
#include "notes/Note.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/Hit.h"
#include "notes/web/FetchReach.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrin {

namespace NotesBridge {
struct Change;
}

class IndexFileWatch;
class NotesDB;

class Store : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool hasKey READ hasKey WRITE setHasKey NOTIFY hasKeyChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY notesChanged)
    Q_PROPERTY(bool hasIndex READ hasIndex CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    // The refusals of a write, each with its user-facing message.
    class WriteError : public Error {
    public:
        enum Kind { notEditable, conflict, hasAttachments, nothingToDo };
        explicit WriteError(Kind kind);
        Kind kind() const noexcept { return kind_; }
        friend bool operator==(const WriteError& a, const WriteError& b) { return a.kind_ == b.kind_; }

    private:
        static QString messageFor(Kind kind);

        Kind kind_;
    };

    // When the notes are read: before the constructor returns, or on a worker
    // thread, so that a window can show at once and its counts arrive after:
    // at once, or when load() is called (once the window has drawn, so that
    // reading the library doesn't compete with drawing it).
    enum class Loading { atOnce, inBackground, whenAsked };

    // Opens (or creates) the index in the data folder and loads every note.
    explicit Store(QObject* parent = nullptr);
    explicit Store(Loading loading, QObject* parent = nullptr);
    // The same over the index in `folder` (tests, developer modes).
    explicit Store(const QString& folder, QObject* parent = nullptr);
    Store(const QString& folder, Loading loading, QObject* parent = nullptr);
    ~Store() override;

    // A read on the worker may end while the window is still being made:
    // while held, its notes wait, and arrive when released (after the
    // window's first frame). A publish of its own (a reload) drops them.
    void holdPublishing() { publishHeld_ = true; }
    void releasePublishing();
    // Reads the notes on a worker, for a store made with Loading::whenAsked;
    // nothing once they are read or being read.
    void load();

    // What the store learns from the layers above it, set where a program
    // starts (platform/Adapters.h): whether a model key is stored, and a search
    // to count for the usage report. Unset: no key, nothing counted.
    static void setKeyPresence(std::function<bool()> hasStoredKey);
    static void setSearchCounter(std::function<void()> countSearch);

    // --- published state ----------------------------------------------------
    const QList<Note>& notes() const { return notes_; }
    // None: no query; an empty list: the query found nothing.
    const std::optional<QList<Hit>>& hits() const { return hits_; }
    bool syncing() const { return syncing_; }
    QString status() const { return status_; }
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool hasKey() const { return hasKey_; }
    void setHasKey(bool hasKey);
    int noteCount() const { return int(notes_.size()); }
    bool hasIndex() const { return db_ != nullptr; }
    // Whether the notes have been read once (always, after a load at once).
    bool loaded() const { return loaded_; }
    std::optional<QDateTime> lastSync() const { return lastSync_; }
    // Whether the notes are not all there yet: no sync has ever finished on
    // this index, and the first is running or nothing is indexed at all. An
    // index a first sync left half-made, with none running, is used as it is.
    bool awaitingFirstIndex() const { return db_ && !indexed_ && (syncing_ || notes_.isEmpty()); }
    // The open index, shared with the background work that uses it; null when
    // opening it failed.
    std::shared_ptr<NotesDB> db() const { return db_; }

    // --- loading, sync and search -------------------------------------------
    Q_INVOKABLE void reload();
    // Looks whether another program (the tool, an agent's command) wrote to
    // the index whenever its files change, and reads the notes again when it
    // did, so an open note follows `kestrin append`. Where the files can't be
    // watched, looks every `intervalMs` instead. Off until called; 0 stops it.
    void watchIndex(int intervalMs);
    std::optional<Note> note(const QString& id) const;
    Q_INVOKABLE QStringList folderNames() const;
    Q_INVOKABLE QStringList allTags() const;
    // A sync within 180 s of the last success is skipped unless forced; a sync
    // never starts while one runs.
    QCoro::Task<void> sync(bool force);
    // A sync at once after the notes changed, without the whole-index check
    // a forced sync makes first: its cost with nothing changed is reading
    // file times.
    QCoro::Task<void> syncChanges();
    Q_INVOKABLE void startSync(bool force) { sync(force); }
    // Ends once the first sync of this index has run, starting it when none
    // runs; at once when the index was synced before. A failed first sync
    // ends it too: what the index holds then is all there is.
    QCoro::Task<void> firstIndex();
    // Publishes `hits` for the query; a newer search (or cancelSearch) drops
    // the results of an older one.
    QCoro::Task<void> search(QString query);
    Q_INVOKABLE void startSearch(const QString& query) { search(query); }
    Q_INVOKABLE void cancelSearch() { ++searchGeneration_; }
    QCoro::Task<QList<Candidate>> relatedNotes(QString text, int limit);
    // Progress of a running sync: (done before this call, to do).
    void syncProgress(int done, int total);

    // --- writes to the notes library ----------------------------------------
    QCoro::Task<void> replaceBody(Note note, QString text, QString baseHTML, QString baseModified);
    // A note of a notes folder written as its text was edited, only while
    // its file still holds the bytes of `revision` (else the host's "changed
    // on disk" refusal, nothing written); backed up for undo as every write.
    QCoro::Task<void> replaceSource(Note note, QString text, QString revision);
    QCoro::Task<void> append(QString text, Note note);
    QCoro::Task<Note> create(QString title, QString body, QString folderId);
    // A new note's text (the trimmed title, a line feed, the body) and its first
    // non-empty line; throws Error "Write something first." when it is blank.
    struct NewNote {
        QString text;
        QString firstLine;
    };
    static NewNote composeNewNote(const QString& title, const QString& body);
    // Fails with "There's no earlier version of this note to restore." when
    // the note has no backup (none without an index).
    QCoro::Task<void> restoreBackup(Note note);
    // Returns the number of links made clickable. A note with a file of its
    // own has the bare addresses of its prose made links, only while the file
    // is still at `revision` when one is given (else as it reads now).
    QCoro::Task<int> makeLinksClickable(Note note, std::optional<QString> revision = std::nullopt);
    QCoro::Task<Note> applyWritten(RawNote raw);
    Q_INVOKABLE bool hasBackup(const QString& id) const;

    // --- automatic link expansion (StoreLinks.cpp) --------------------------
    // Appends an "About the links" section to up to 20 due notes, one after
    // another, when "links.enrich" is on. Runs after every successful sync and
    // when the setting is turned on; returns at once while a run is going on
    // anywhere in the program. Never throws; failures go to `error`.
    QCoro::Task<void> enrichLinks();
    Q_INVOKABLE void startEnrichLinks() { enrichLinks(); }
    bool expanding() const { return expanding_; }
    // Where link expansion may read pages; the program never changes it.
    // Tests use it to reach their loopback page server.
    void setLinkReach(FetchReach reach) { linkReach_ = std::move(reach); }
    const FetchReach& linkReach() const { return linkReach_; }

    // The recency weighting of a search's hits, best first (main thread).
    QList<Hit> rankSearchHits(const QList<Hit>& hits, const QDateTime& now) const;

Q_SIGNALS:
    void notesChanged();
    void hitsChanged();
    void syncingChanged();
    // A running sync's progress: notes done, of total.
    void syncProgressed(int done, int total);
    void statusChanged();
    void errorChanged();
    void hasKeyChanged();
    void loadedChanged();

private:
    void open(const std::optional<QString>& folder, Loading loading);
    // Reads every note on a worker; a reload on the main thread meanwhile wins.
    QCoro::Task<void> loadInBackground();
    void publish(QList<Note> loaded);
    void setSyncing(bool v);
    void setStatus(const QString& v);
    void setError(const std::optional<QString>& v);
    void setHits(const std::optional<QList<Hit>>& v);
    // The note's previous HTML as a backup (its row, none without one), then
    // kept or dropped once the write's outcome is known.
    QCoro::Task<std::optional<qint64>> backUp(QString noteId, QString html);
    QCoro::Task<void> settleBackup(QString noteId, std::optional<qint64> backup, bool keep);
    // Sets or appends `html` with `previousHTML` backed up around the write.
    QCoro::Task<RawNote> writeBackedUp(Note note, QString previousHTML, QString html, bool append, QString typed = {});
    // Runs `write` with `previousHTML` backed up around it, as writeBackedUp does.
    QCoro::Task<RawNote> backedUp(Note note, QString previousHTML, std::function<QCoro::Task<RawNote>()> write);
    // The write in one request to the notes host, which reads the note
    // first and replies with the HTML it read as: kept for undo once the
    // write landed, then the note indexed again.
    QCoro::Task<void> writeInOneRequest(Note note, NotesBridge::Change change);
    QCoro::Task<bool> appendLinkSection(QString section, Note note);

    QList<Note> notes_;
    QHash<QString, qsizetype> byId_; // a note's place in notes_
    std::optional<QList<Hit>> hits_;
    bool syncing_ = false;
    QString status_;
    std::optional<QString> error_;
    bool hasKey_ = false;
    std::shared_ptr<NotesDB> db_;
    std::optional<QDateTime> lastSync_;
    bool indexed_ = false;
    quint64 searchGeneration_ = 0;
    quint64 loadGeneration_ = 0;
    bool publishHeld_ = false;
    std::optional<QList<Note>> heldNotes_;
    bool loaded_ = false;
    bool loadAsked_ = false;
    bool expanding_ = false;
    QTimer* watch_ = nullptr; // the next look: a moment after a change, or the poll
    IndexFileWatch* indexWatch_ = nullptr;
    int pollMs_ = 0;
    std::optional<std::int64_t> seenVersion_; // the index's data_version last looked at
    bool looking_ = false;
    bool lookAgain_ = false; // a change came while a look or a sync ran
    QCoro::Task<void> lookForOtherWrites();
    void indexFilesChanged();
    void lookSoon();
    QString folder_;           // where the index lives
    bool openDamaged_ = false; // the index would not open: damaged
    QCoro::Task<std::optional<QString>> repairIndex();
    QCoro::Task<void> runSync(bool force, bool checkIndex);
    FetchReach linkReach_ = FetchReach::internet();
};

} // namespace kestrin
