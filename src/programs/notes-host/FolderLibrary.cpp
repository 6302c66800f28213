// The requests on a notes folder.
#include "FolderLibrary.h"

#include "notes/bridge/NotesHostError.h"
#include "notes/folder/FolderError.h"

namespace kestrin::notes_host {

using folder::FolderDir;
using folder::FolderError;
using folder::FolderNote;
using folder::NoteFile;
using folder::NotesFolder;

namespace {

NotesHostError notFound(const QString& what)
{
    return NotesHostError(NotesHostError::Kind::notFound, QStringLiteral("There is no %1 with that id.").arg(what));
}

// Runs `work`, turning the folder's failures into the host's.
template <typename Work> auto hostErrors(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const FolderError& e) {
        throw hostErrorOf(e);
    }
}

NoteSource sourceOf(const NotesFolder::Source& s) { return {s.text, QString::fromLatin1(s.revision), s.links}; }

} // namespace

NotesHostError hostErrorOf(const FolderError& e)
{
    switch (e.kind()) {
    case FolderError::Kind::notFound: return NotesHostError(NotesHostError::Kind::notFound, e.message());
    case FolderError::Kind::changed: return NotesHostError(NotesHostError::Kind::changed, e.message());
    case FolderError::Kind::failed: break;
    }
    return NotesHostError(NotesHostError::Kind::failed, e.message());
}

FolderLibrary::FolderLibrary(const QString& root, const QString& dataFolder) : root_(root), dataFolder_(dataFolder) {}

NotesFolder& FolderLibrary::folder()
{
    if (!folder_) {
        hostErrors([&] { folder_ = std::make_unique<NotesFolder>(root_, dataFolder_); });
        folder().beforeWrite = beforeWrite_;
    }
    return *folder_;
}

FolderDir& FolderLibrary::folderOf(const QString& folderId)
{
    // None named: the notes folder itself.
    FolderDir* f = folderId.isEmpty() ? &folder().topFolder() : folder().folderById(folderId);
    if (!f)
        throw notFound(QStringLiteral("folder"));
    return *f;
}

FolderNote& FolderLibrary::noteOf(const NoteRef& ref)
{
    // A note's id names its file wherever it went: the folder the caller saw
    // it in may be gone or hold it no longer (moved by another program since
    // the caller's last sync), so the folder id isn't checked here.
    FolderNote* n = hostErrors([&] { return folder().noteById(ref.id); });
    if (!n)
        throw notFound(QStringLiteral("note"));
    return *n;
}

NoteSnapshot FolderLibrary::read(const NoteRef& ref)
{
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        const NoteFile f = folder().load(n, true);
        return NoteSnapshot{f.html, folder().raw(n, f).modified, sourceOf(NotesFolder::sourceOf(n.rel, f.bytes))};
    });
}

QString FolderLibrary::readBeforeWrite(const NoteRef& ref)
{
    // No source: the write checks its own revision, and the count of its
    // links would be one more pass over the text.
    FolderNote& n = noteOf(ref);
    return hostErrors([&] { return folder().load(n, true).html; });
}

NoteWithHTML FolderLibrary::get(const NoteRef& ref)
{
    // A look at the note, not a read a write may follow.
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        const NoteFile f = folder().load(n, false);
        return NoteWithHTML{folder().raw(n, f), f.html};
    });
}

RawNote FolderLibrary::set(const NoteRef& ref, const QString& html, bool undo, const QString& writeId)
{
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        folder().setWriteId(writeId);
        return folder().raw(n, folder().set(n, html, undo));
    });
}

RawNote FolderLibrary::append(const NoteRef& ref, const QString& html, const std::optional<QString>& typed,
                              const QString& writeId)
{
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        folder().setWriteId(writeId);
        return folder().raw(n, folder().append(n, html, typed));
    });
}

RawNote FolderLibrary::create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                              const QString& writeId)
{
    FolderDir& dir = folderOf(folderId);
    return hostErrors([&] {
        folder().setWriteId(writeId);
        NoteFile file;
        FolderNote& n = folder().create(dir, html, typed, &file);
        return folder().raw(n, file);
    });
}

RawNote FolderLibrary::setSource(const NoteRef& ref, const QString& source, const QString& revision,
                                 const QString& writeId)
{
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        folder().setWriteId(writeId);
        return folder().raw(n, folder().setSource(n, source, revision));
    });
}

RawNote FolderLibrary::linkify(const NoteRef& ref, const QString& revision, const QString& writeId)
{
    FolderNote& n = noteOf(ref);
    return hostErrors([&] {
        folder().setWriteId(writeId);
        return folder().raw(n, folder().linkify(n, revision));
    });
}

void FolderLibrary::remove(const NoteRef& ref)
{
    FolderNote& n = noteOf(ref);
    hostErrors([&] { folder().remove(n); });
}

QList<SourceOfNote> FolderLibrary::sources(const QStringList& ids)
{
    QList<SourceOfNote> out;
    for (const QString& id : ids) {
        FolderNote* n = hostErrors([&] { return folder().noteById(id); });
        if (!n)
            continue;
        try {
            out.append({id, sourceOf(folder().source(*n))});
        } catch (const FolderError&) {
            continue; // gone or unreadable since: left out
        }
    }
    return out;
}

qsizetype FolderLibrary::folderCount()
{
    // Every launch asks: a walk of the folders alone answers, unless this run
    // already holds the state.
    if (folder_)
        return hostErrors([&] { return folder_->folderCount(); });
    return hostErrors([&] { return NotesFolder::folderCount(root_); });
}

Landed FolderLibrary::landed(const QString& writeId)
{
    return hostErrors([&]() -> Landed {
        FolderNote* n = nullptr;
        switch (folder().landed(writeId, &n)) {
        case NotesFolder::Landed::yes: return {Landed::Outcome::yes, folder().raw(*n, folder().load(*n, false))};
        case NotesFolder::Landed::no: return {Landed::Outcome::no, std::nullopt};
        case NotesFolder::Landed::unknown: break;
        }
        return {Landed::Outcome::unknown, std::nullopt};
    });
}

QByteArray FolderLibrary::bulk()
{
    return hostErrors([&] { return folder().bulkReply(); });
}

QByteArray FolderLibrary::changes(const QString& since)
{
    if (!folder_)
        if (std::optional<QByteArray> unchanged = NotesFolder::unchangedReply(root_, dataFolder_, since))
            return *unchanged;
    return hostErrors([&] { return folder().changesReply(since); });
}

QByteArray FolderLibrary::leftOut()
{
    return hostErrors([&] { return folder().leftOutReply(); });
}

} // namespace kestrin::notes_host
