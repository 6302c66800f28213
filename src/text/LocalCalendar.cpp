// The Gregorian calendar in the local zone, with ICU's rules (see the header).
#include "text/LocalCalendar.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace kestrin::text::local {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date; the month may lie
// outside 1-12 and counts on into the years around.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    y += floorDiv(m - 1, 12);
    m -= floorDiv(m - 1, 12) * 12;
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthLength(std::int64_t y, int m)
{
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kLengths[m - 1];
}

// The local zone's offset from UTC at a UTC time, in milliseconds.
std::int64_t offsetAt(std::int64_t utcMs)
{
    const time_t seconds = time_t(floorDiv(utcMs, kSecond));
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return 0;
    return std::int64_t(local.tm_gmtoff) * kSecond;
}

std::int64_t wallTimeAt(std::int64_t utcMs) { return utcMs + offsetAt(utcMs); }

std::int64_t millisInDay(std::int64_t utcMs)
{
    const std::int64_t wall = wallTimeAt(utcMs);
    return wall - floorDiv(wall, kDay) * kDay;
}

// The UTC time of a wall time. A wall time that occurs twice (the clock
// turned back) is the later one; one the clock skipped is read with the
// offset from before the change. Offsets change at most once in two days.
std::int64_t utcOfWallTime(std::int64_t wall)
{
    const std::int64_t before = offsetAt(wall - 2 * kDay);
    const std::int64_t after = offsetAt(wall + 2 * kDay);
    if (offsetAt(wall - after) == after)
        return wall - after;
    return wall - before;
}

std::int64_t addUnits(std::int64_t start, Unit unit, std::int64_t n)
{
    if (n == 0)
        return start;
    switch (unit) {
    case Unit::Year:
    case Unit::Month: {
        const std::int64_t wall = wallTimeAt(start);
        const std::int64_t days = floorDiv(wall, kDay);
        Fields f;
        civilFromDays(days, f.year, f.month, f.day);
        std::int64_t year = f.year;
        std::int64_t month = f.month;
        if (unit == Unit::Year) {
            year += n;
        } else {
            month += n;
            year += floorDiv(month - 1, 12);
            month -= floorDiv(month - 1, 12) * 12;
        }
        const int day = std::min(f.day, monthLength(year, int(month)));
        return utcOfWallTime(daysFromCivil(year, month, day) * kDay + (wall - days * kDay));
    }
    case Unit::Week:
    case Unit::Day: {
        // The wall time stays the same across a change of offset, unless
        // the clock skipped it on the day reached.
        const std::int64_t delta = n * (unit == Unit::Week ? kWeek : kDay);
        const std::int64_t prevOffset = offsetAt(start);
        const std::int64_t prevWall = millisInDay(start);
        const std::int64_t t = start + delta;
        if (millisInDay(t) == prevWall)
            return t;
        const std::int64_t newOffset = offsetAt(t);
        if (newOffset == prevOffset)
            return t;
        std::int64_t adjust = prevOffset - newOffset;
        adjust = adjust >= 0 ? adjust % kDay : -((-adjust) % kDay);
        if (adjust == 0)
            return t;
        const std::int64_t adjusted = t + adjust;
        if (millisInDay(adjusted) != prevWall && adjust < 0)
            return t;
        return adjusted;
    }
    case Unit::Hour: return start + n * kHour;
    case Unit::Minute: return start + n * kMinute;
    case Unit::Second: return start + n * kSecond;
    }
    return start;
}

// How many whole units lie from `start` to `target`, found as ICU finds it
// (doubling, then halving); `start` moves on by that many.
std::optional<std::int64_t> fieldDifference(std::int64_t& start, std::int64_t target, Unit unit)
{
    constexpr std::int64_t kMaxSteps = std::int64_t(1) << 24;
    const std::int64_t from = start;
    const int sign = from < target ? 1 : -1;
    std::int64_t min = 0;
    if (from != target) {
        std::int64_t max = 1;
        const auto beyond = [&](std::int64_t ms) { return sign > 0 ? ms > target : ms < target; };
        for (;;) {
            const std::int64_t ms = addUnits(from, unit, sign * max);
            if (ms == target) {
                start = ms;
                return sign * max;
            }
            if (beyond(ms))
                break;
            min = max;
            max <<= 1;
            if (max > kMaxSteps)
                return std::nullopt;
        }
        while (max - min > 1) {
            const std::int64_t t = min + (max - min) / 2;
            const std::int64_t ms = addUnits(from, unit, sign * t);
            if (ms == target) {
                start = ms;
                return sign * t;
            }
            if (beyond(ms))
                max = t;
            else
                min = t;
        }
    }
    start = addUnits(from, unit, sign * min);
    return sign * min;
}

// ICU's test of a zone name (letters, then at most two digits), with the
// four rule-like names it takes as names.
bool looksLikeZoneName(const std::string& id)
{
    std::size_t i = 0;
    while (i < id.size() && !(id[i] >= '0' && id[i] <= '9') && id[i] != ',')
        ++i;
    const std::size_t digitsEnd = i + 2;
    while (i < id.size() && id[i] >= '0' && id[i] <= '9' && i < digitsEnd)
        ++i;
    return i == id.size() || id == "PST8PDT" || id == "MST7MDT" || id == "CST6CDT" || id == "EST5EDT";
}

// A zone of the system's database, named as ICU names it.
bool isDatabaseZone(const std::string& id)
{
    if (id.empty() || id.front() == '/' || id.front() == '-' || id.rfind("right/", 0) == 0 || id.rfind("posix/", 0) == 0
        || id.find("..") != std::string::npos || !looksLikeZoneName(id))
        return false;
    for (const char c : id) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
                           || c == '_' || c == '+' || c == '-';
        if (!plain)
            return false;
    }
    struct stat st {};
    return ::stat(("/usr/share/zoneinfo/" + id).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool checkZone(const char* tz)
{
    if (std::getenv("TZDIR"))
        return false;
    if (tz) {
        std::string id(tz);
        if (!id.empty() && id.front() == ':')
            id.erase(0, 1);
        return isDatabaseZone(id);
    }
    char target[PATH_MAX];
    if (!::realpath("/etc/localtime", target) || std::strcmp(target, "/etc/localtime") == 0)
        return false;
    const char* tail = std::strstr(target, "/zoneinfo/");
    return tail && isDatabaseZone(tail + std::strlen("/zoneinfo/"));
}

} // namespace

bool zoneIsNamed()
{
    static std::mutex lock;
    static std::map<std::string, bool> known;
    const char* tz = std::getenv("TZ");
    // A NUL can't be in TZ: it stands for "not set".
    const std::string key = tz ? std::string(tz) : std::string(1, '\0');
    const std::lock_guard guard(lock);
    const auto it = known.find(key);
    if (it != known.end())
        return it->second;
    const bool named = checkZone(tz);
    known.emplace(key, named);
    return named;
}

bool inRange(std::int64_t utcMs)
{
    static const std::int64_t first = daysFromCivil(1600, 1, 1) * kDay;
    static const std::int64_t last = daysFromCivil(9999, 1, 1) * kDay;
    return utcMs >= first && utcMs < last;
}

Fields fieldsOfWallTime(std::int64_t wallMs)
{
    const std::int64_t days = floorDiv(wallMs, kDay);
    const std::int64_t ms = wallMs - days * kDay;
    Fields f;
    civilFromDays(days, f.year, f.month, f.day);
    // 1970-01-01 was a Thursday (5).
    f.weekday = int((days % 7 + 7 + 4) % 7) + 1;
    f.hour = int(ms / kHour);
    f.minute = int(ms / kMinute % 60);
    f.second = int(ms / kSecond % 60);
    return f;
}

Fields fieldsAt(std::int64_t utcMs) { return fieldsOfWallTime(wallTimeAt(utcMs)); }

std::optional<Amount> difference(std::int64_t nowMs, std::int64_t targetMs)
{
    if (!inRange(nowMs) || !inRange(targetMs))
        return std::nullopt;
    std::int64_t at = nowMs;
    for (const Unit unit : {Unit::Year, Unit::Month, Unit::Week, Unit::Day, Unit::Hour, Unit::Minute, Unit::Second}) {
        const std::optional<std::int64_t> n = fieldDifference(at, targetMs, unit);
        if (!n)
            return std::nullopt;
        if (*n != 0)
            return Amount{*n, unit};
    }
    return Amount{0, Unit::Second};
}

} // namespace kestrin::text::local
