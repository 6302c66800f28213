// Where a checked fetch may connect (CheckedFetch::Reach): a value type of its
// own, so the objects that keep one need nothing of the fetch.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrin {

struct FetchReach {
    // Every address a name resolves to must pass, or nothing is requested.
    std::function<bool(const QHostAddress&)> allows;
    // Names (lower case) answered from this table instead of the resolver.
    QHash<QString, QList<QHostAddress>> hosts;
    // Whether a name outside the table goes to the system resolver; without
    // it such a name has no address, and no lookup leaves the machine.
    bool lookUpNames = true;

    // True when there is an address and every one passes.
    bool allowsAll(const QList<QHostAddress>& addresses) const;
    // The addresses `host` has without asking a resolver: the table's, or
    // the host itself when it is an address.
    std::optional<QList<QHostAddress>> known(const QString& host) const;

    // Public addresses only, through the system resolver.
    static FetchReach internet();
};

} // namespace kestrin
