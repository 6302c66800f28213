// The month calendar of the date pick sheet: six weeks of days around a
// month, weeks starting on the locale's first weekday, and the day a pick
// stands for. Days are calendar dates, so a day whose midnight a clock change
// skips is still one cell and one day.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

struct MonthGrid {
    static constexpr int kCells = 42;

    QDate month; // its first day

    // The 42 days shown: from the week holding the 1st, on the week's first day.
    QList<QDate> days(int firstWeekday) const;
    // "September 2026" in the user's locale.
    QString title() const;
    // The abbreviated weekday names in column order.
    static QStringList weekdayNames(int firstWeekday);
    MonthGrid next() const { return {month.addMonths(1)}; }
    MonthGrid previous() const { return {month.addMonths(-1)}; }
    static MonthGrid of(const QDate& day) { return {QDate(day.year(), day.month(), 1)}; }

    // The start of the picked day, whatever time of day the picked date held.
    static QDateTime pickedDay(const QDateTime& picked);
};

} // namespace kestrin
