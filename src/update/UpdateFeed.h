// The update feed: the small JSON document the maker publishes at
// /updates/latest.json describing the newest release (version, archive
// address, SHA-256 digest and Ed25519 signature, optional facts), and the
// validation every fetched document passes before anything looks at it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrin {

struct UpdateFeed {
    QString version;
    std::optional<QString> minimumSystemVersion;
    QString url;
    QString sha256;
    QString signature;
    std::optional<qint64> size;
    std::optional<QStringList> notes;
    std::optional<QString> publishedAt;

    bool operator==(const UpdateFeed&) const = default;

    // Decodes and checks a fetched document, stopping at the first fault:
    // unreadable, invalid version, unsigned, no download address, not served
    // securely (https, or http on 127.0.0.1 / localhost). Throws UpdateError.
    static UpdateFeed validate(const QByteArray& bytes);

    // The built-in feed address: https on the maker's update host
    // (KESTRIN_UPDATE_FEED_URL overrides it: https, or http on loopback).
    static QUrl builtInURL();
};

} // namespace kestrin
