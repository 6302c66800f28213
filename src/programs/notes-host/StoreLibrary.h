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

    QByteArray read(const NoteRef& note) override;
    QByteArray get(const NoteRef& note) override;
    QByteArray set(const NoteRef& note, const QString& html, bool undo, const QString& writeId) override;
    QByteArray append(const NoteRef& note, const QString& html, const std::optional<QString>& typed,
                      const QString& writeId) override;
    QByteArray create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                      const QString& writeId) override;
    void show(const NoteRef& note) override;
    void remove(const NoteRef& note) override;
    std::optional<QByteArray> findRecent(const QString& folderId, const QString& title,
                                         const std::optional<QString>& text, qint64 sinceMs) override;
    QByteArray bulk() override;
    QByteArray changes(const QString& since) override;
    qsizetype folderCount() override { return lib_.folders.size(); }
    Landed landed(const QString& writeId) override;
    // The store keeps HTML: no source to serve or write.
    QByteArray sources(const QStringList&) override { return QByteArrayLiteral("[]"); }
    QByteArray setSource(const NoteRef& note, const QString& source, const QString& revision,
                         const QString& writeId) override;
    QByteArray linkify(const NoteRef& note, const QString& revision, const QString& writeId) override;

    QJsonObject& faultCounts() override { return lib_.faultCounts; }
    void saveFaultCounts() override { lib_.saveFaultCounts(); }
    void save() override;

private:
    HostNote& noteOf(const NoteRef& ref);
    HostFolder& folderOf(const QString& folderId);
    void recordWrite(const QString& writeId, const HostNote& n);
    // The bulk read's array, counting the notes in it.
    QByteArray allNotes(qsizetype* count);

    HostLibrary lib_;
    bool changed_ = false;
};

} // namespace kestrin::notes_host
