// A notes folder (folder::NotesFolder) as a NotesLibrary: Markdown and text
// files served in place, replying as the host's own store does.
#pragma once

#include "NotesLibrary.h"

#include "notes/bridge/NotesHostError.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"

#include <functional>
#include <memory>

namespace kestrin::notes_host {

class FolderLibrary : public NotesLibrary {
public:
    // The folder's state is kept under `dataFolder`. Its lock is taken and
    // its state read by the first request that needs them (a sync with
    // nothing changed needs neither); that request throws
    // std::runtime_error, or NotesHostError when the folder can't be read.
    FolderLibrary(const QString& root, const QString& dataFolder);

    NoteSnapshot read(const NoteRef& note) override;
    QString readBeforeWrite(const NoteRef& note) override;
    NoteWithHTML get(const NoteRef& note) override;
    RawNote set(const NoteRef& note, const QString& html, bool undo, const QString& writeId) override;
    RawNote append(const NoteRef& note, const QString& html, const std::optional<QString>& typed,
                   const QString& writeId) override;
    RawNote create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                   const QString& writeId) override;
    RawNote setSource(const NoteRef& note, const QString& source, const QString& revision,
                      const QString& writeId) override;
    RawNote linkify(const NoteRef& note, const QString& revision, const QString& writeId) override;
    void remove(const NoteRef& note) override;
    QList<SourceOfNote> sources(const QStringList& ids) override;
    qsizetype folderCount() override;
    Landed landed(const QString& writeId) override;
    QByteArray bulk() override;
    QByteArray changes(const QString& since) override;
    QByteArray leftOut() override;

    void save() override
    {
        if (folder_)
            folder_->save();
    }
    int rendered() const override { return folder_ ? folder_->rendered() : 0; }

    // Called once a write is recorded, before its file is touched.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

private:
    // The note by its id, wherever its file is now.
    folder::FolderNote& noteOf(const NoteRef& ref);
    folder::FolderDir& folderOf(const QString& folderId);
    // The folder with its lock taken and its state read.
    folder::NotesFolder& folder();

    QString root_, dataFolder_;
    std::function<void()> beforeWrite_;
    std::unique_ptr<folder::NotesFolder> folder_;
};

// The folder's failure as the host reports it. A call into the folder goes
// through this so that every FolderError leaves the host with its kind.
NotesHostError hostErrorOf(const folder::FolderError& e);

} // namespace kestrin::notes_host
