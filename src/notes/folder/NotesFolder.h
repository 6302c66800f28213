// A folder of Markdown and text files served as the notes library, in place:
// every .md, .markdown or .txt file under it is a note, and in a Logseq graph
// every .org page (hidden folders and Logseq's backups skipped, what the
// graph's config.edn hides left out, links that leave the folder not
// followed); its folder is its parent relative to the notes folder ("Notes"
// at the top).
// What the files can't say is kept in the host's own data folder, never in
// the notes folder: the ids (stable across edits, and across renames seen as
// the same file or the same bytes), when each note was first seen, what
// Kestrin last read of each file, the bodies already rendered (so that a sync
// with nothing changed reads file times only), and the bytes each write
// replaced (so that restoring a backup gives the file back byte for byte).
// One process at a time: a lock file guards that state.
#pragma once

#include "notes/LeftOutFile.h"
#include "notes/bridge/RawNote.h"
#include "notes/folder/MarkdownNote.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrin::folder {

struct FolderNote {
    QString rel; // "Projects/Plan.md"
    qint64 number = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 btimeNs = 0; // the file's birth; 0 where the file system keeps none
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    qint64 createdMs = 0;
    QByteArray hash;     // of the bytes when last read, for renames; may be empty
    QByteArray readHash; // of the bytes Kestrin last read or wrote; empty: never
    QByteArray sketch;   // wordSketch of the bytes when last read; empty: never read
    qint64 goneMs = 0;   // when a walk last missed the file; 0 while it is there
};

struct FolderDir {
    QString rel; // "" for the notes folder itself
    qint64 number = 0;
};

} // namespace kestrin::folder

// Moved in memory as they stand when a list grows (a library holds thousands).
Q_DECLARE_TYPEINFO(kestrin::folder::FolderNote, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kestrin::folder::FolderDir, Q_RELOCATABLE_TYPE);

namespace kestrin::folder {

// A note's file as read now.
struct NoteFile {
    QByteArray bytes;
    bool isText = true; // false: a binary file with a note's name, left out
    QString html;
    QString title;
    QString plain;
    // Other names and the description the note gives itself (VaultAliases).
    QString aliases;
    QString description;
};

class NotesFolder {
public:
    // Takes the lock and reads the kept state, kept under `dataFolder`.
    // Throws std::runtime_error when the state can't be locked, or
    // FolderError when the notes folder isn't a folder that can be read.
    NotesFolder(const QString& root, const QString& dataFolder);
    ~NotesFolder();

    // Where the state of the notes folder `root` is kept: under the data
    // folder of the program serving it, never inside the notes folder.
    static QString stateFolder(const QString& dataFolder, const QString& root);

    QString root() const { return root_; }

    // Walks the folder and brings the ids up to date (renames, new and
    // vanished files).
    void scan();
    // The bulk read's reply: every note, bodies rendered only for files
    // that changed since they were last rendered.
    QByteArray bulkReply();
    // A sync's read: with `since` the token of the last reply served (and
    // nothing else changed in the state since), only the notes added,
    // changed or moved since then, with their bodies, and the ids of those
    // removed; else every note, as "full". Both with a new token.
    // {"token", "full", "count", "removed", "notes"}, "notes" last.
    QByteArray changesReply(const QString& since);
    // The same reply when nothing changed since `since`, made from the walk
    // and the served records alone (the state is not read), under the
    // folder's lock; none when anything may have changed (the whole
    // changesReply then says what). What a sync with nothing changed costs.
    static std::optional<QByteArray> unchangedReply(const QString& root, const QString& dataFolder,
                                                    const QString& since);
    // What the last scan and bulk reply left out, by name.
    const QList<LeftOutFile>& leftOut() const { return leftOut_; }
    // What the last bulk reply left out, as LeftOutFile's JSON ("[]" before
    // the first).
    QByteArray leftOutReply() const;
    qsizetype folderCount();
    // The same count from a walk of the folders alone, without the lock or
    // the kept state: what the launch's probe asks. Throws FolderError as the
    // constructor does when the folder can't be read.
    static qsizetype folderCount(const QString& root);

    // A note or folder by its id; a note whose file is gone is looked for
    // once by a scan (it may have been renamed).
    FolderNote* noteById(const QString& id);
    FolderDir* folderById(const QString& id);
    // The notes folder itself: where a note goes when no folder is named.
    FolderDir& topFolder();
    QString noteId(const FolderNote& n) const;
    QString folderIdOf(const FolderNote& n);
    QString folderName(const QString& rel) const;
    QList<FolderNote*> notesIn(const FolderDir& folder);

    // Reads and renders the note's file; `asRead` records it as what
    // Kestrin last read (writes are checked against it).
    NoteFile load(FolderNote& n, bool asRead);
    RawNote raw(FolderNote& n, const NoteFile& f);

    // The writes: through a temporary file and one rename. set and append
    // throw FolderError "changed since read" when the file is no longer what
    // Kestrin last read.
    // With `undo`, `html` is what a kept write replaced: that write is taken
    // back even where the note reads as `html` already.
    NoteFile set(FolderNote& n, const QString& html, bool undo = false);
    // A note's own text: the file's whole text as decoded (no byte-order
    // mark), every line end "\n"; the revision it was read at (the hex SHA-1
    // of the file's bytes), which a write of it is checked against; and how
    // many bare addresses "make links clickable" would wrap (none in a text
    // note, whose addresses are shown as links already).
    struct Source {
        QString text;
        QByteArray revision;
        int links = 0;
    };
    static Source sourceOf(const QString& rel, const QByteArray& bytes);
    // From the file as it is now: a look, not a read a write may follow.
    // Throws FolderError when it can't be read or isn't text.
    Source source(FolderNote& n);
    // `text` (line ends "\n") written as a change of only what differs from
    // the file's text, while the file's bytes are still those of `revision`
    // (else FolderError "changed"); the same text writes nothing.
    NoteFile setSource(FolderNote& n, const QString& text, const QString& revision);
    // Every bare address in the note's prose made a link, the same way;
    // FolderError when there is none.
    NoteFile linkify(FolderNote& n, const QString& revision);
    // `typed`, when given, is written as it stands in place of the HTML's lines.
    NoteFile append(FolderNote& n, const QString& html, const std::optional<QString>& typed = {});
    FolderNote& create(const FolderDir& folder, const QString& html, const std::optional<QString>& typed,
                       NoteFile* file);
    // Moves the file to the trash.
    void remove(FolderNote& n);

    // The id the sender gave the next write (set, append or create): the
    // write is recorded under it, with a hash of the bytes it is about to put
    // in place, before the file is renamed into place, so that landed() can
    // tell afterwards whether it got there.
    void setWriteId(const QString& writeId) { writeId_ = writeId; }
    enum class Landed {
        yes,     // the file holds what the write put there (the note in *note)
        no,      // the write never got to its rename, or the file still holds what it replaced
        unknown, // the file holds something else now, or is gone
    };
    // Reads the file the write went to, now.
    Landed landed(const QString& writeId, FolderNote** note);
    // Called once a write is recorded, before its file is touched (tests hold
    // a run there).
    std::function<void()> beforeWrite;
    // The steps of a write after that, where tests hold another program's
    // write: the file is replaced only while it still holds what was read.
    enum class WriteStep {
        synced,   // the new bytes are in a synced temporary file; the note's file is checked next
        checked,  // the note's file holds what was read; it is renamed over (or appended to) next
        replaced, // renamed over or appended to; the replaced file is looked at again next
    };
    std::function<void(WriteStep)> duringWrite;

    // Writes the kept state when it changed. Throws std::runtime_error.
    void save();

    // How many files this run read and rendered (for the run log).
    int rendered() const { return rendered_; }

    QJsonObject faultCounts;
    void saveFaultCounts();
    QString selection;

private:
    QString fullPath(const QString& rel) const { return rel.isEmpty() ? root_ : root_ + QLatin1Char('/') + rel; }
    // The note's HTML, title and text; pictures are looked for only
    // `withPictures` (the bulk reply sends no HTML).
    NoteFile render(const QString& rel, const QByteArray& bytes, bool withPictures = true) const;
    // The file inside the notes folder that a picture in the note at `rel`
    // names, as Obsidian finds it: beside the note, from the top, else by its
    // name anywhere; empty when none is.
    QString findPicture(const QString& rel, const QString& target) const;
    QString realFileOf(const FolderNote& n) const;
    // The real path of the note's file as the file system spells it.
    QByteArray localPath(const FolderNote& n) const;
    QByteArray readBytes(const FolderNote& n) const;
    static void checkSize(const QString& rel, const QByteArray& bytes);
    void refreshStat(FolderNote& n);
    // The bytes a write replaced, kept under the HTML they read as, with the
    // bytes it wrote (empty when kept by an older version of this host).
    struct Version {
        QByteArray before, wrote;
    };
    void keepVersion(const FolderNote& n, const Version& v, const QString& html);
    std::optional<Version> keptVersion(const FolderNote& n, const QString& html) const;
    // The bytes a write makes of the file as another program left it
    // meanwhile; none when it can't be made on them.
    using Redo = std::function<std::optional<QByteArray>(const QByteArray& now)>;
    // Puts `after` in place of `before`; when another program changed the
    // file meanwhile, `redo` (else a line merge of the change) is made on its
    // bytes instead, or FolderError "changed". Returns what the file held
    // right after the write.
    QByteArray writeNote(FolderNote& n, const QByteArray& before, const QByteArray& after, const QString& beforeHtml,
                         const Redo& redo = {});
    // Where the writes' temporary files are named until the next run.
    QString temporaries() const { return state_ + QStringLiteral("/temporaries"); }
    // The file as it is, refused unless its bytes are still those of `revision`.
    NoteFile sourceBefore(const FolderNote& n, const QString& revision) const;
    // The bytes that undo a kept write on the file as it is now.
    QByteArray undone(const FolderNote& n, const Version& v, const QByteArray& now, const QString& title) const;
    bool inLogseqGraph(const QString& rel) const;
    void recordWrite(const QString& rel, qint64 number, const QByteArray& before, const QByteArray& after);
    void checkUnchanged(const FolderNote& n, const QByteArray& now) const;
    void loadBodies();
    void saveBodies();
    // What the state file and its journal hold since the last load or save:
    // a save whose only change is to some notes' records appends those to the
    // journal (a few records, not the whole state) until it grows large.
    struct Saved {
        QString storeId;
        qint64 nextId = 0;
        QString selection;
        QList<FolderDir> folders;
        QList<FolderNote> notes, gone;
    };
    std::optional<Saved> saved_;
    void keepSaved();
    void readJournal(const QFile& stateFile);
    // False when the change is more than notes' records, or the journal
    // has grown large: the whole state is written instead.
    bool appendJournal();
    qint64 folderNumber(const QString& rel);
    void takeOverMovedState(const QString& dataFolder);

    QString root_;
    bool logseq_ = false;
    QString state_;
    FolderNote rootFile_;                                     // the notes folder's own device, inode and birth
    mutable std::optional<QHash<QString, QString>> pictures_; // by name in lower case: the shortest path
    std::unique_ptr<QLockFile> lock_;
    QString storeId_;
    qint64 nextId_ = 1;
    QList<FolderNote> notes_;
    QList<FolderNote> gone_; // notes whose files left, newest first
    QList<FolderDir> folders_;
    // folders_ by path, for its first folderIndexed_ entries.
    QHash<QString, qint64> folderIndex_;
    qsizetype folderIndexed_ = 0;
    QList<LeftOutFile> leftOut_;
    QHash<QString, QByteArray> rawNames_; // rel -> its bytes, where a name isn't UTF-8
    bool scanned_ = false;
    bool dirty_ = false;
    QString writeId_;

    struct Body {
        quint64 inode = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        QByteArray titleJson, bodyJson;
        QByteArray namesJson; // ",\"aliases\":…,\"description\":…" where the note has them
    };
    QHash<QString, Body> bodies_;
    // The note's title and text as JSON from its file; none when it is gone
    // or left out (then named in leftOut_).
    std::optional<Body> renderBody(FolderNote& n);
    // From the cache while the file's size, times and inode are those it
    // was rendered at.
    const Body* cachedBody(FolderNote& n);
    void appendNoteJson(QByteArray& out, const FolderNote& n, const Body& b, QHash<QString, QByteArray>& folderParts);
    void dropDeadBodies();
    void keepLeftOut();
    static void keepLeftOut(const QString& state, const QList<LeftOutFile>& leftOut);

    // What the last changes reply left the caller knowing: each note's
    // number, path (as a hash), file and times, by number, under the reply's
    // token. Kept as the records' bytes.
    struct ServedNote {
        qint64 number = 0;
        quint64 path = 0;
        quint64 device = 0, inode = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        friend bool operator==(const ServedNote&, const ServedNote&) = default;
    };
    struct Served {
        QString token;
        std::vector<ServedNote> notes; // by number
    };
    Served loadServed() const;
    static Served readServed(const QString& state, const QString& storeId);
    // Sorts the notes by number, then writes them.
    void saveServed(Served& s);
    bool bodiesLoaded_ = false;
    bool bodiesDirty_ = false;
    int rendered_ = 0;
};

} // namespace kestrin::folder
