// The manifest that makes a set of files in a prefix "the application":
// <prefix>/share/kestrin/manifest.json with the application's identifier,
// its version, the path of its program inside the prefix and every file the
// install put there (path relative to the prefix, SHA-256 and size, or the
// target of a link). The manifest itself is not listed; it is always ours.
// A release is a signed archive of such a tree; an update writes and removes
// only paths that the old or the new manifest lists, never anything else
// that shares the prefix.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrin {

struct AppManifest {
    struct File {
        QString path;   // relative to the prefix
        QString sha256; // lower-case hex; empty for a link
        qint64 size = 0;
        QString link; // the link's target as written; empty for a file

        bool isLink() const { return !link.isEmpty(); }
        bool operator==(const File&) const = default;
    };

    QString identifier;
    QString version;
    QString program; // relative to the prefix, such as "lib/kestrin/Kestrin"
    // The installed files; none for an install made before files were listed.
    std::optional<QList<File>> files;

    // Where the manifest sits inside a prefix.
    static QString relativePath() { return QStringLiteral("share/kestrin/manifest.json"); }

    // This application's identifier; a download must carry the same.
    static QString ownIdentifier() { return QStringLiteral("app.kestrin.Kestrin"); }

    // The manifest of `prefix`; none when it cannot be read, lacks the
    // identifier or version as text, or lists a file badly (an unsafe path,
    // no digest). `program` may be empty.
    static std::optional<AppManifest> read(const QString& prefix);

    // A path Kestrin may own: relative, plain names of letters, digits and
    // ". _ + @ -", no "." or ".." piece, none of the updater's own scratch
    // names, and inside Kestrin's own places: lib/kestrin/, share/kestrin/,
    // bin/kestrin, the desktop entry and the icons named "kestrin".
    static bool isOwnPath(const QString& relative);

    // The SHA-256 of a file as lower-case hex; empty when it can't be read.
    static QString fileDigest(const QString& path);
};

} // namespace kestrin
