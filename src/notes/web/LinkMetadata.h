// What a web page says about itself for a link preview: its title, its icons
// and its representative picture, read from the page's head (Open Graph and
// Twitter card tags, <title>, <link rel="icon">), and the short host name a
// preview shows. Pure; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrin::LinkMetadata {

struct Metadata {
    std::optional<QString> title; // og:title, twitter:title, then <title>; trimmed, never empty
    QList<QUrl> icons;            // best first; the site's /favicon.ico last
    std::optional<QUrl> image;    // og:image (or its secure form), then twitter:image

    bool operator==(const Metadata&) const = default;
};

// Reads the head of `html`; addresses are resolved against `pageURL` (the
// address that answered, after redirects) and only http(s) ones are kept.
Metadata parse(const QString& html, const QUrl& pageURL);

// The host of `url` with every "www." removed; an address without a host
// (mailto) gives its whole absolute text, "www." removed likewise.
QString displayHost(const QUrl& url);

} // namespace kestrin::LinkMetadata
