// What language models and coding agents may see and do with the user's notes:
// hidden folders, writing by agents, masking of secrets. Kept in "access.json"
// in the data folder, which both programs read afresh at each use.
#pragma once

#include "notes/Note.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

struct AccessPolicy {
    QStringList excludeFolders; // hidden folder names, as added (case, order, duplicates kept)
    bool allowWrite = false;    // agents may create notes and append to notes
    bool redactSecrets = true;  // secrets are masked in what agents read

    friend bool operator==(const AccessPolicy&, const AccessPolicy&) = default;

    // The policy in the data folder's "access.json"; the defaults (nothing
    // hidden, no writing, masking on) when the file is missing or unusable.
    // Creates nothing.
    static AccessPolicy load();
    // The same for a given file.
    static AccessPolicy loadFrom(const QString& path);

    // Writes "access.json" in the data folder (created owner-only when
    // missing), replacing the file as a whole. Throws FileError on failure; the
    // file then keeps its previous contents.
    void save() const;
    // The same for a given file, whose folder must exist.
    void saveTo(const QString& path) const;

    // False when the folder is hidden (names compared ignoring case in the
    // Unicode sense).
    bool allows(const QString& folder) const;
    // The notes of folders that are not hidden, in the order given.
    QList<Note> visibleNotes(const QList<Note>& notes) const;

    // The file's contents: pretty-printed JSON with sorted keys.
    QByteArray toJson() const;
    // A policy from the file's contents; the defaults unless all three keys
    // are present with the right types.
    static AccessPolicy fromJson(const QByteArray& json);
};

} // namespace kestrin
