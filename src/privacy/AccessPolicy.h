// What language models and coding agents may see and do with the user's notes:
// hidden folders, writing by agents, masking of secrets. Kept in "access.json"
// beside the settings (~/.config/Kestrin), which both programs read afresh at
// each use. Never in the data folder: a caller may point that anywhere
// (KESTRIN_DATA_DIR), and a folder an agent chooses must not widen what it may do.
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

    // The one file: "access.json" in the folder of the settings file.
    static QString path();

    // A policy as read, and why its file can't be trusted: empty when it can
    // (or there is none). Only a regular file of this account's own that no
    // other account may change is trusted; any other is read narrowed: its
    // hidden folders stay hidden, writing is off and masking on.
    struct Reading;
    // The policy's file; while it is missing, the one an older Kestrin kept in
    // the standard data folder (never KESTRIN_DATA_DIR's).
    static Reading read();
    static Reading readFrom(const QString& path);

    // read()'s policy; the defaults (nothing hidden, no writing, masking on)
    // when the file is missing or unusable. Creates nothing.
    static AccessPolicy load();
    // The same for a given file.
    static AccessPolicy loadFrom(const QString& path);

    // Writes path() (its folder created owner-only when missing), replacing
    // the file as a whole. Throws FileError on failure; the file then keeps
    // its previous contents.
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

struct AccessPolicy::Reading {
    AccessPolicy policy;
    QString distrust; // "it is a link", "other accounts can change it", ...
};

} // namespace kestrin
