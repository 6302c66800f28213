// One reminder as the whole application sees it: a plain value, whatever
// backend it came from. Equal (and hashed) on all its fields.
#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrin {

struct RItem {
    QString id; // the backend's identifier, unique within that backend
    QString title;
    QString notes; // empty when it has none
    // The moment it is due; for a reminder without a time of day, the start
    // of its due day.
    std::optional<QDateTime> due;
    bool hasTime = false; // the due date carries a time of day
    bool done = false;
    QString listID;
    int priority = 0; // iCalendar scale: 0 none, 1 highest .. 9 lowest
    // It repeats: `due` is its current occurrence, and completing it moves
    // it on to the next one.
    bool repeats = false;

    // Priorities 1 to 4 count as high; 0 and 5 to 9 alike as not.
    bool isHighPriority() const { return priority >= 1 && priority <= 4; }

    // Instants compare equal whatever their time zone.
    friend bool operator==(const RItem& a, const RItem& b) = default;
};

size_t qHash(const RItem& r, size_t seed = 0) noexcept;

} // namespace kestrin

template <> struct std::hash<kestrin::RItem> {
    size_t operator()(const kestrin::RItem& r) const noexcept { return kestrin::qHash(r); }
};
