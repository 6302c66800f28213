// Dates as text: strict ISO 8601 in and out, and the user-facing forms (ICU
// styles, skeletons, relative dates). The locale is chosen in one place.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrin::text {

// Strict ISO 8601: "YYYY-MM-DDTHH:MM:SS" with optional fraction, then "Z" or
// "+HH:MM"/"-HH:MM". Anything else (a date alone, a space for the T, no zone)
// is nothing.
std::optional<QDateTime> parseISO8601(const QString& s);

// 2024-05-01T09:30:00.000Z
QString isoUTCMillis(const QDateTime& d);
// 2024-05-01T09:30:00Z
QString isoUTCSeconds(const QDateTime& d);

// Seconds since 1970 as a real number, and back.
double toEpochSeconds(const QDateTime& d);
QDateTime fromEpochSeconds(double seconds);

// The ICU locale every formatter uses: from LC_ALL, LC_MESSAGES or LANG
// ("en_US.UTF-8" -> "en_US"), "en_US" when none is set or it is "C"/"POSIX".
QString localeName();

enum class DateStyle { None, Short, Medium, Long, Full };

// ICU date and time styles, in the local time zone.
QString formatDate(const QDateTime& d, DateStyle date, DateStyle time = DateStyle::None);
// An ICU skeleton such as "dMMMy", "EEEdMMM" or "MMMMy", in the local time zone.
QString formatSkeleton(const QDateTime& d, const QString& skeleton);
// A fixed ICU pattern such as "yyyy-MM-dd", in the local time zone.
QString formatPattern(const QDateTime& d, const QString& pattern);

// "3 hours ago", "in 2 days", "yesterday": the named, full-width relative form
// of `d` seen from `now`, in the largest unit that fits.
QString relativeDate(const QDateTime& d, const QDateTime& now = QDateTime::currentDateTime());
// The same with numbers only ("1 day ago" rather than "yesterday").
QString relativeDateNumeric(const QDateTime& d, const QDateTime& now = QDateTime::currentDateTime());

} // namespace kestrin::text
