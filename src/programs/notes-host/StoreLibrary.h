// The notes host's own store (HostLibrary) as a NotesLibrary: notes with HTML
// bodies in one JSON file, for the demo and tests.
#pragma once

#include "HostLibrary.h"
#include "NotesLibrary.h"

namespace kestrin::notes_host {

class StoreLibrary : public NotesLibrary {
public:
    // Takes the store's lock. Throws std::runtime_error.
    explicit StoreLibrary(const QString& path) : lib_(path) {}

    NoteSnapshot read(const NoteRef& note) override;
    QString readBeforeWrite(const NoteRef& note) override { return read(note).html; }
    NoteWithHTML get(const NoteRef& note) override;
    RawNote set(const NoteRef& note, const QString& html, bool undo, const QString& writeId) override;
    RawNote append(const NoteRef& note, const QString& html, const std::optional<QString>& typed,
                   const QString& writeId) override;
    RawNote create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                   const QString& writeId) override;
    // The store keeps HTML: no source to serve or write.
    RawNote setSource(const NoteRef& note, const QString& source, const QString& revision,
                      const QString& writeId) override;
    RawNote linkify(const NoteRef& note, const QString& revision, const QString& writeId) override;
    void remove(const NoteRef& note) override;
    QList<SourceOfNote> sources(const QStringList&) override { return {}; }
    qsizetype folderCount() override { return lib_.folders.size(); }
    Landed landed(const QString& writeId) override;
    QByteArray bulk() override;
    QByteArray changes(const QString& since) override;

    void save() override;

private:
    // The note, in the folder named when one is.
    HostNote& noteOf(const NoteRef& ref);
    HostFolder& folderOf(const QString& folderId);
    // The write recorded for landed(), with the HTML it replaced.
    void recordWrite(const QString& writeId, const HostNote& n, const std::optional<QString>& before);
    // The bulk read's array, counting the notes in it.
    QByteArray allNotes(qsizetype* count);

    HostLibrary lib_;
    bool changed_ = false;
};

} // namespace kestrin::notes_host
