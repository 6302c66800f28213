// Strict ISO 8601 dates and seconds since 1970: the forms stored files and
// settings keep dates in. text/Dates.h offers them with the user-facing forms.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrin {

// Strict ISO 8601: "YYYY-MM-DDTHH:MM:SS" with optional fraction, then "Z" or
// "+HH:MM"/"-HH:MM". Anything else (a date alone, a space for the T, no zone)
// is nothing.
std::optional<QDateTime> parseISO8601(const QString& s);
// The same, as milliseconds since 1970, with no date made: for reading many at
// once. `hadFraction`, when given, says whether fractional seconds were written.
std::optional<qint64> parseISO8601Millis(const QString& s, bool* hadFraction = nullptr);

// 2024-05-01T09:30:00.000Z
QString isoUTCMillis(const QDateTime& d);
// 2024-05-01T09:30:00Z
QString isoUTCSeconds(const QDateTime& d);

// Seconds since 1970 as a real number, and back.
double toEpochSeconds(const QDateTime& d);
QDateTime fromEpochSeconds(double seconds);

} // namespace kestrin
