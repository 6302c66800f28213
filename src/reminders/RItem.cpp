// Hashing of the reminder value types.
#include "reminders/RItem.h"

#include "reminders/RList.h"

#include <QHash>

namespace kestrin {

// Feeds the same fields that equality compares into one running seed, so equal values hash alike.
size_t qHash(const RItem& r, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.title);
    seed = combine(seed, r.notes);
    seed = combine(seed, r.due.has_value());
    // Hashed as an instant because equality ignores the time zone: 12:00 UTC and 14:00 at UTC+2
    // must give the same hash.
    if (r.due)
        seed = combine(seed, r.due->toMSecsSinceEpoch());
    seed = combine(seed, r.hasTime);
    seed = combine(seed, r.done);
    seed = combine(seed, r.listID);
    seed = combine(seed, r.priority);
    seed = combine(seed, r.repeats);
    return seed;
}

size_t qHash(const RList& l, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, l.id);
    seed = combine(seed, l.name);
    seed = combine(seed, l.color);
    return seed;
}

} // namespace kestrin
