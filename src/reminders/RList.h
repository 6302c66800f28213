// One reminders list: its backend identifier, the name the user sees and its
// display colour. Equal (and hashed) on all three fields.
#pragma once

#include <QHashFunctions>
#include <QString>

namespace kestrin {

struct RList {
    QString id;
    QString name;
    // "#rrggbb" in lower case; the core draws nothing, so views turn it into
    // their own colour type.
    QString color;

    friend bool operator==(const RList& a, const RList& b) = default;
};

size_t qHash(const RList& l, size_t seed = 0) noexcept;

} // namespace kestrin

template <> struct std::hash<kestrin::RList> {
    size_t operator()(const kestrin::RList& l) const noexcept { return kestrin::qHash(l); }
};
