// Where a checked fetch may connect (CheckedFetch::Reach): a value type of its
// own, so the objects that keep one need nothing of the fetch.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace kestrin {

struct FetchReach {
    // Every address a name resolves to must pass, or nothing is requested.
    std::function<bool(const QHostAddress&)> allows;
    // Names (lower case) answered from this table instead of the resolver.
    QHash<QString, QList<QHostAddress>> hosts;

    // Public addresses only, through the system resolver.
    static FetchReach internet();
};

} // namespace kestrin
