// What language models and coding agents may see and do with the user's notes:
// hidden folders, writing by agents, masking of secrets. Kept in "access.json"
// in the account's own ~/.config/Kestrin, which both programs read afresh at
// each use. No variable moves it: not KESTRIN_DATA_DIR, not XDG_CONFIG_HOME,
// not HOME (the home is the account's, from the system's account database),
// since a caller may set those to a folder of its own, and a folder an agent
// chooses must not widen what it may do.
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
    // The file couldn't be read as written, so what it hides isn't known:
    // every folder is hidden, writing is off and masking on. Never saved.
    bool hidesAll = false;

    friend bool operator==(const AccessPolicy&, const AccessPolicy&) = default;

    // The one file: "access.json" in the account's ~/.config/Kestrin; empty
    // when the account has no home folder (then nothing is allowed). A copy
    // run from a build tree keeps it beside the settings, wherever the
    // environment puts them, so that tests and developers work in a folder
    // of their own.
    static QString path();

    // Where the policy is read: the file, and the one an older Kestrin kept
    // in the standard data folder, read while the file is missing.
    struct Places {
        QString file;
        QString older;
    };
    static Places placesFor(bool installed, const QString& accountHome, const QString& settingsFile,
                            const QString& dataFolder);
    // The account's home folder from the system's account database, never
    // from $HOME; empty when it has none.
    static QString accountHome();

    // A policy as read, and why its file can't be trusted: empty when it can
    // (or there is none). Only a regular file of this account's own that no
    // other account may change is trusted; any other is read narrowed: its
    // hidden folders stay hidden, writing is off and masking on. A file that
    // can't be read as written (empty, cut short, not UTF-8, not the policy's
    // shape, unreadable, a link to what isn't a file) is damaged: it hides
    // everything, and the tool refuses every command that depends on it.
    struct Reading;
    // The policy's file; while it is missing, the one an older Kestrin kept in
    // the standard data folder (never KESTRIN_DATA_DIR's); the defaults when
    // the account has no home folder.
    static Reading read();
    static Reading readFrom(const QString& path);

    // read()'s policy: the defaults (nothing hidden, no writing, masking on)
    // when the file is missing, narrowed when it can't be trusted, everything
    // hidden when it is damaged. Creates nothing.
    static AccessPolicy load();
    // The same for a given file.
    static AccessPolicy loadFrom(const QString& path);

    // Writes path() (its folder created owner-only when missing), replacing
    // the file as a whole. Throws FileError on failure, and for a policy that
    // hides all (what a damaged file hid would be lost); the file then keeps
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
    // A policy from the file's contents: all three keys with the right types
    // (others are ignored), in UTF-8. Anything else is damaged, and hides all.
    static AccessPolicy fromJson(const QByteArray& json);
    // Why the contents aren't a policy as written ("it is empty", "it isn't
    // valid JSON (…)", "\"excludeFolders\" isn't a list of folder names"),
    // empty when they are one; `into` gets the policy when they are.
    static QString damageIn(const QByteArray& json, AccessPolicy* into = nullptr);
    // What a damaged file reads as.
    static AccessPolicy hidingAll();
};

struct AccessPolicy::Reading {
    AccessPolicy policy;
    QString distrust; // "it is a link", "other accounts can change it", ...
    // Why the file can't be read as written ("it isn't valid JSON (…)", "it
    // can't be read (Permission denied)"); empty when it can. The policy then
    // hides all.
    QString damage;
};

} // namespace kestrin
