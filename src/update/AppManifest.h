// The small manifest that makes an installed prefix "the application":
// <prefix>/share/kestrin/manifest.json with the application's identifier,
// its version and the path of its program inside the prefix. A release is a
// signed archive of such a prefix; the updater reads the manifest of what it
// unpacked to know what it is about to install.
#pragma once

#include <QString>

#include <optional>

namespace kestrin {

struct AppManifest {
    QString identifier;
    QString version;
    QString program; // relative to the prefix, such as "lib/kestrin/Kestrin"

    // Where the manifest sits inside a prefix.
    static QString relativePath() { return QStringLiteral("share/kestrin/manifest.json"); }

    // This application's identifier; a download must carry the same.
    static QString ownIdentifier() { return QStringLiteral("app.kestrin.Kestrin"); }

    // The manifest of `prefix`; none when it cannot be read or lacks the
    // identifier or version as text. `program` may be empty.
    static std::optional<AppManifest> read(const QString& prefix);
};

} // namespace kestrin
