// What a link preview shows of one web address: the page's title, the short
// site name, and its icon and picture, already shrunk for showing.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace kestrin {

struct LinkPreview {
    std::optional<QString> title; // absent when the page gave none or could not be read
    QString host;                 // always present (LinkMetadata::displayHost)
    QImage icon;                  // null when none; longer side at most 64
    QImage image;                 // null when none; longer side at most 200
    // Nothing answered for the page: no address for its name answered, or
    // the address policy turned it down. A snapshot would meet the same.
    bool unreachable = false;
};

} // namespace kestrin
