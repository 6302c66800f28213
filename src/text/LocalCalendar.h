// The Gregorian calendar in the system's local time zone, following the rules
// of ICU's Gregorian calendar: adding months or years pins the day to the
// month's end, adding days or weeks keeps the wall time across a change of
// offset, a wall time skipped by a change takes the offset before it and one
// repeated takes the later instant. A command that shows one date pays more
// for building ICU's calendar and time zone than for the date itself; this
// answers the same from the system's zone database.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrin::text::local {

// Whether the system's local zone is one ICU would name the same way: TZ
// unset and /etc/localtime a link into the zone database, or TZ the name of
// a zone in it. Any other setting (a rule string, a path, leap seconds) is
// left to ICU.
bool zoneIsNamed();

// Whether `utcMs` lies in the years this calendar answers for: ICU counts
// in the Julian calendar before 1582, and nothing needs years past 9999.
bool inRange(std::int64_t utcMs);

struct Fields {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;
    int weekday = 5; // 1 is Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The fields of a wall time (milliseconds since 1970 on the local clock).
Fields fieldsOfWallTime(std::int64_t wallMs);
// The local fields of a UTC time (milliseconds since 1970).
Fields fieldsAt(std::int64_t utcMs);

enum class Unit { Year, Month, Week, Day, Hour, Minute, Second };

struct Amount {
    std::int64_t value = 0;
    Unit unit = Unit::Second;
};

// The calendar difference from `nowMs` to `targetMs` (UTC) in the largest
// unit whose whole count is not zero, each unit counting what the larger
// ones left over. Empty outside inRange.
std::optional<Amount> difference(std::int64_t nowMs, std::int64_t targetMs);

} // namespace kestrin::text::local
