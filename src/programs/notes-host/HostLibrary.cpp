// Loading and saving the host's notes file under its lock.
#include "HostLibrary.h"

#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NoteTitle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <stdexcept>

namespace kestrin::notes_host {

namespace {

std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

// Sets *exists before trying to open, so the caller can tell a missing file (empty bytes, no
// error) from an unreadable one, which throws.
QByteArray readFile(const QString& path, bool* exists)
{
    QFile f(path);
    *exists = f.exists();
    if (!*exists)
        return {};
    // If a file that is there but can't be opened were taken for a missing one, the constructor
    // would start a new library and the next save() would replace the notes.
    if (!f.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("can't read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file beside the target and renames it over the target in
    // commit(), so a reader sees the old notes or the new ones, not half of each.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw failure(QStringLiteral("can't write %1: %2").arg(path, f.errorString()));
    // Someone's notes: readable by their owner only, whatever the umask.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed writeAll() skips commit(); the temporary file is then dropped with f and the
    // previous file stays as it was.
    if (!writeAll(f, bytes) || !f.commit())
        throw failure(QStringLiteral("can't write %1: %2").arg(path, f.errorString()));
}

} // namespace

QString HostLibrary::defaultPath()
{
    // A relative value is resolved against the current directory: "data/../n.json" in /tmp/x gives
    // /tmp/x/n.json. An empty value counts as unset, here and in folderStateRoot().
    const QString custom = qEnvironmentVariable("KESTRIN_NOTES_HOST_STORE");
    if (!custom.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(custom));
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt may report no writable location, and an empty root would put the store at the top of the
    // file system.
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/share");
    return root + QStringLiteral("/kestrin-notes-host/notes.json");
}

QString HostLibrary::folderStateRoot()
{
    if (!qEnvironmentVariableIsEmpty("KESTRIN_NOTES_HOST_STORE"))
        return QFileInfo(defaultPath()).absolutePath();
    const QString root = DataDir::url();
    // The variable is known to be empty here, so defaultPath() gives the default store and the
    // move below concerns that one alone.
    const QString earlier = QFileInfo(defaultPath()).absolutePath() + QStringLiteral("/folders");
    const QString now = root + QStringLiteral("/folders");
    // One rename keeps the notes' ids; a failed one (another disk) leaves the
    // old folder, and the ids are made anew.
    if (QFileInfo::exists(earlier) && !QFileInfo::exists(now) && DataDir::makeOwnerOnlyPath(root))
        QDir().rename(earlier, now);
    return root;
}

HostLibrary::HostLibrary(const QString& path) : path_(path)
{
    // The lock file lies in this folder too, so the folder has to exist before the first
    // tryLock().
    const QString folder = QFileInfo(path).absolutePath();
    if (!DataDir::makeOwnerOnlyPath(folder))
        throw failure(QStringLiteral("can't create the folder %1").arg(folder));
    // The lock is a file of its own because save() replaces the notes file by a rename, and a lock
    // tied to that file would not carry over to its replacement.
    lock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // A lock older than 60000 ms, one minute, counts as stale and can be taken over, so a holder
    // has to finish well within that.
    lock_->setStaleLockTime(60000);
    // Waits as long as QLockFile::lock() would, but looks again every few
    // milliseconds: its own pause doubles up to seconds, so a run queued
    // behind several others sat idle long after the lock was free.
    while (!lock_->tryLock(0)) {
        // LockFailedError means another process holds the lock, which time will cure. Other
        // errors, such as a folder that can't be written, would keep this loop going for ever.
        if (lock_->error() != QLockFile::LockFailedError)
            throw failure(QStringLiteral("can't lock %1").arg(path));
        QThread::msleep(10);
    }

    bool exists = false;
    // Read only once the lock is held, so that the bytes include what the previous holder saved;
    // the lock then stays with this object, which makes load, change and save one step for other
    // processes.
    const QByteArray bytes = readFile(path, &exists);
    if (!exists) {
        // storeId_ has to be set before addFolder(), which builds it into the id. The first folder
        // gets p1 and leaves nextId_ at 2. No file is written until save() is called.
        storeId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        addFolder(QStringLiteral("Notes"));
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // Content that isn't a JSON object is refused, not treated as a new library, so a later
        // save() can't overwrite it.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw failure(QStringLiteral("%1 isn't a notes store: %2").arg(path, error.errorString()));
        const QJsonObject o = doc.object();
        storeId_ = o.value("storeId").toString();
        // Ids already in the file keep their text; the new store id goes only into ids made from
        // now on.
        if (storeId_.isEmpty())
            storeId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // A missing or fractional nextId reads as 1, and zero or a negative number is raised to 1.
        nextId_ = qMax<qint64>(1, o.value("nextId").toInteger(1));
        writes = o.value("writes").toObject();
        for (const QJsonValue& v : o.value("folders").toArray()) {
            const QJsonObject f = v.toObject();
            folders.append({f.value("id").toString(), f.value("name").toString()});
        }
        for (const QJsonValue& v : o.value("notes").toArray()) {
            const QJsonObject n = v.toObject();
            HostNote note;
            note.id = n.value("id").toString();
            note.folderId = n.value("folderId").toString();
            note.html = n.value("html").toString();
            note.created = n.value("created").toString();
            note.modified = n.value("modified").toString();
            // The name stays unset unless the file holds text for it, and nameOf() then derives it
            // from the body. An empty string still counts as a name set by hand.
            if (n.value("name").isString())
                note.name = n.value("name").toString();
            note.locked = n.value("locked").toBool();
            notes.append(note);
        }
    }
}

// Destroying lock_ releases the lock. Changes made since the last save() are dropped, as the
// destructor doesn't write.
HostLibrary::~HostLibrary() = default;

// Builds the file anew from memory, so a key the constructor doesn't read is lost at the next
// save. A new field needs a line in both places.
void HostLibrary::save()
{
    QJsonArray f;
    for (const HostFolder& folder : folders)
        f.append(QJsonObject{{"id", folder.id}, {"name", folder.name}});
    QJsonArray n;
    for (const HostNote& note : notes) {
        QJsonObject o{{"id", note.id},
                      {"folderId", note.folderId},
                      {"html", note.html},
                      {"created", note.created},
                      {"modified", note.modified}};
        // Optional keys are written only when they differ from what the constructor assumes for a
        // missing one: no name, not locked.
        if (note.name)
            o.insert("name", *note.name);
        if (note.locked)
            o.insert("locked", true);
        n.append(o);
    }
    QJsonObject root{{"storeId", storeId_}, {"nextId", nextId_}, {"folders", f}, {"notes", n}};
    if (!writes.isEmpty())
        root.insert("writes", writes);
    writeAtomically(path_, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// The pointer leads into the list itself, so edits through it are saved, but it must not be kept
// across a change to the list's length.
HostFolder* HostLibrary::folderById(const QString& id)
{
    for (HostFolder& f : folders)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Compares exactly, case included. Names may repeat, since addFolder() doesn't check them, and the
// first in list order wins.
HostFolder* HostLibrary::folderByName(const QString& name)
{
    for (HostFolder& f : folders)
        if (f.name == name)
            return &f;
    return nullptr;
}

HostNote* HostLibrary::noteById(const QString& id)
{
    for (HostNote& n : notes)
        if (n.id == id)
            return &n;
    return nullptr;
}

// Folders and notes draw on one counter, so a number isn't given to both: with nextId_ at 7 the
// folder ends in p7 and a note added next in p8. The reference holds until the list changes.
HostFolder& HostLibrary::addFolder(const QString& name)
{
    folders.append({QStringLiteral("x-coredata://%1/ICFolder/p%2").arg(storeId_).arg(nextId_++), name});
    return folders.last();
}

// Takes folderId as given, without looking it up, and leaves the name unset so that it follows the
// body. The caller still has to save().
HostNote& HostLibrary::addNote(const QString& folderId, const QString& html, const QDateTime& created,
                               const QDateTime& modified)
{
    HostNote n;
    n.id = QStringLiteral("x-coredata://%1/ICNote/p%2").arg(storeId_).arg(nextId_++);
    n.folderId = folderId;
    n.html = html;
    n.created = text::isoUTCMillis(created);
    n.modified = text::isoUTCMillis(modified);
    notes.append(n);
    return notes.last();
}

QString HostLibrary::plainText(const QString& html) { return NoteHTML::toPlainText(html); }

QString HostLibrary::derivedName(const QString& html) { return NoteTitle::ofHTML(html); }

QString HostLibrary::derivedNameOfText(const QString& plain) { return NoteTitle::ofText(plain); }

} // namespace kestrin::notes_host
