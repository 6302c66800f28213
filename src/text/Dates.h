// Dates as text: strict ISO 8601 in and out, and the user-facing forms (ICU
// styles, skeletons, relative dates). The locale is chosen in one place.
#pragma once

#include "base/IsoDate.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrin::text {

// The stored forms (ISO 8601, seconds since 1970) live in base.
using kestrin::fromEpochSeconds;
using kestrin::isoUTCMillis;
using kestrin::isoUTCSeconds;
using kestrin::parseISO8601;
using kestrin::parseISO8601Millis;
using kestrin::toEpochSeconds;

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
