// Day arithmetic: labels, weekdays, weekends, and days that step by the
// calendar across a midnight daylight-saving change.
#include "text/LocaleEnv.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersStore.h"

#include <gtest/gtest.h>

using namespace kestrin;

// Checks day labels, weekday and weekend lookup, and day stepping against fixed dates. Each test
// creates its LocaleEnv before any QDateTime, because times built without a zone, and
// startOfDay(), are read in the local zone. The first two tests run in UTC; the last runs in
// Santiago, where midnight can be missing and an hour can repeat.
TEST(ReminderCalendar, DayLabelsFromToday)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDateTime now(QDate(2026, 12, 9), QTime(10, 0)); // a Wednesday
    const std::pair<int, const char*> cases[] = {
        {0, "Today"},   {1, "Tomorrow"},    {-1, "Yesterday"},  {2, "Friday"},
        {6, "Tuesday"}, {7, "Wed, Dec 16"}, {-2, "Mon, Dec 7"}, {30, "Fri, Jan 8"},
    };
    // Labels follow calendar dates, not elapsed time: 23:59 the next day is 37 hours 59 minutes
    // after now, yet still "Tomorrow".
    for (const auto& [days, label] : cases)
        EXPECT_EQ(ReminderCalendar::dayLabel(QDateTime(now.date().addDays(days), QTime(23, 59)), now), label) << days;
}

TEST(ReminderCalendar, WeekdaysAndWeekends)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDate monday(2026, 12, 7);
    // Weekdays count from Sunday as 1, so Monday is 2 and Saturday 7, unlike QDate::dayOfWeek(),
    // where Monday is 1.
    EXPECT_EQ(ReminderCalendar::weekdayNumber(monday), 2);
    // The search starts after the given day, so asking for Monday on a Monday gives the next one,
    // 14 December.
    EXPECT_EQ(*ReminderCalendar::nextWeekday(2, monday.startOfDay()), monday.addDays(7).startOfDay());
    EXPECT_EQ(*ReminderCalendar::nextWeekday(7, QDateTime(monday, QTime(23, 0))), QDate(2026, 12, 12).startOfDay());
    EXPECT_FALSE(ReminderCalendar::nextWeekday(8, monday.startOfDay()));
    const QDate saturday(2026, 12, 12);
    EXPECT_EQ(ReminderCalendar::thisWeekend(QDateTime(saturday, QTime(15, 0))), saturday.startOfDay());
    // Once the weekend has begun the current day counts, so Sunday stays Sunday instead of going
    // back to Saturday.
    EXPECT_EQ(ReminderCalendar::thisWeekend(QDateTime(saturday.addDays(1), QTime(9, 0))),
              saturday.addDays(1).startOfDay());
    EXPECT_EQ(ReminderCalendar::thisWeekend(QDateTime(saturday.addDays(-1), QTime(9, 0))), saturday.startOfDay());
    EXPECT_TRUE(ReminderCalendar::isWeekend(saturday));
    EXPECT_FALSE(ReminderCalendar::isWeekend(monday));
}

TEST(ReminderCalendar, DaysStepByTheCalendarAcrossAMidnightClockChange)
{
    // Santiago skips from 00:00 to 01:00 on 6 September 2026 and goes back
    // from 24:00 to 23:00 on 4 April 2026.
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    const QDate sunday(2026, 9, 6);
    const QDateTime sundayStart = sunday.startOfDay();
    EXPECT_EQ(sundayStart.time(), QTime(1, 0));
    struct Step {
        QDateTime from;
        int n;
        QDateTime to;
    };
    // From midnight on the 7th, going back 86,400 seconds would reach 23:00 on the 5th; the
    // calendar step reaches 01:00 on the 6th.
    const Step steps[] = {
        {QDateTime(QDate(2026, 9, 5), QTime(12, 0)), 1, sundayStart},
        {QDateTime(QDate(2026, 9, 5), QTime(0, 0)), 2, QDateTime(QDate(2026, 9, 7), QTime(0, 0))},
        {sundayStart, 1, QDateTime(QDate(2026, 9, 7), QTime(0, 0))},
        {QDateTime(QDate(2026, 9, 7), QTime(0, 0)), -1, sundayStart},
        {QDateTime(QDate(2026, 4, 4), QTime(23, 30)), 1, QDateTime(QDate(2026, 4, 5), QTime(0, 0))},
        {QDateTime(QDate(2026, 4, 6), QTime(0, 0)), -2, QDate(2026, 4, 4).startOfDay()},
    };
    for (const Step& s : steps) {
        const QDateTime got = RemindersStore::dayStart(s.n, s.from);
        EXPECT_EQ(got, s.to) << s.from.toString(Qt::ISODate).toStdString() << " + " << s.n;
        // 86,400-second steps land on the wrong hour (or day) here.
        EXPECT_EQ(got.time(), s.to.time());
    }
    // A time inside the gap is the first moment after it; one that occurs twice, the first.
    EXPECT_EQ(ReminderCalendar::wallTime(sunday, QTime(0, 30)), sundayStart);
    const QDateTime twice = ReminderCalendar::wallTime(QDate(2026, 4, 4), QTime(23, 30));
    EXPECT_EQ(twice.time(), QTime(23, 30));
    // The first 23:30 is still on summer time, UTC-3; the second, an hour later, is at UTC-4.
    EXPECT_EQ(twice.offsetFromUtc(), -3 * 3600);
    EXPECT_EQ(ReminderCalendar::dayLabel(sundayStart, QDateTime(QDate(2026, 9, 5), QTime(23, 0))), "Tomorrow");
}
