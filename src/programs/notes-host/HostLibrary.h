// The notes kestrin-notes-host keeps itself when no notes folder is chosen
// (the demo, tests): folders and notes with their HTML bodies, in one JSON
// file guarded by a lock file so that several processes can use it at once.
// Every write replaces the file atomically. Notes that are deleted are gone;
// notes in a folder named "Recently Deleted" are left out of the bulk read.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace kestrin::notes_host {

struct HostFolder {
    QString id;
    QString name;
};

struct HostNote {
    QString id;
    QString folderId;
    QString html;
    QString created; // ISO 8601, UTC, milliseconds
    QString modified;
    std::optional<QString> name; // set by hand; otherwise the body's first line
    bool locked = false;         // a password-protected note: left out of bulk reads
};

class HostLibrary {
public:
    // $KESTRIN_NOTES_HOST_STORE, else $XDG_DATA_HOME/kestrin-notes-host/notes.json.
    static QString defaultPath();
    // Where what the host keeps of a notes folder lives (the notes' ids, a
    // cache of their text, the versions its writes replaced: copies of the
    // person's notes): Kestrin's data folder, which uninstalling clears and
    // the README names; beside the store when KESTRIN_NOTES_HOST_STORE names
    // one. What earlier versions kept beside the default store moves there
    // the first time.
    static QString folderStateRoot();

    // Takes the lock (waiting for other processes) and reads the file; a missing
    // file gives a new library with the folder "Notes". Throws std::runtime_error
    // when the file can't be locked or read.
    explicit HostLibrary(const QString& path);
    ~HostLibrary();

    // Writes the whole library atomically. Throws std::runtime_error.
    void save();

    QString path() const { return path_; }

    QList<HostFolder> folders;
    QList<HostNote> notes;
    // The writes lately made, by write id: {"note": id, "at": ms, "hash": of
    // the HTML the write left}, saved with the notes they changed.
    QJsonObject writes;

    HostFolder* folderById(const QString& id);
    HostFolder* folderByName(const QString& name);
    HostNote* noteById(const QString& id);
    HostFolder& addFolder(const QString& name);
    HostNote& addNote(const QString& folderId, const QString& html, const QDateTime& created,
                      const QDateTime& modified);

    // Plain text of a body, and the name Notes gives a note: its first line
    // with text, trimmed, or "New Note".
    static QString plainText(const QString& html);
    static QString derivedName(const QString& html);
    static QString derivedNameOfText(const QString& plain);
    QString nameOf(const HostNote& n) const { return n.name ? *n.name : derivedName(n.html); }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    QString storeId_;
    qint64 nextId_ = 1;
};

} // namespace kestrin::notes_host
