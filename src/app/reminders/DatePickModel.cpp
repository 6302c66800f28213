// The date pick sheet's calendar.
#include "app/reminders/DatePickModel.h"

#include "reminders/MonthGrid.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersStore.h"

#include <QVariantMap>

namespace kestrin {

// The first date goes through setDate() so that month_ is set along with it; date_ starts out
// invalid, so a valid first date is not taken for a repeat. The first weekday is read once, which
// fits weekdayNames being a constant property.
DatePickModel::DatePickModel(QObject* parent) : QObject(parent), firstWeekday_(ReminderCalendar::firstWeekday())
{
    setDate(ReminderCalendar::dayStart(1, RemindersStore::shared().now()));
}

void DatePickModel::setDate(const QDateTime& date)
{
    // Ignoring invalid dates means a date once set stays valid.
    if (!date.isValid() || date == date_)
        return;
    date_ = date;
    // The calendar turns to the picked day's month (a pick in a neighbouring
    // month's cell turns it there).
    month_ = MonthGrid::of(date_.toLocalTime().date()).month;
    // Both members are set before either signal, so a listener sees them agree. monthChanged is
    // sent even within the same month, because cells carries the picked mark and has no other
    // signal.
    Q_EMIT dateChanged();
    Q_EMIT monthChanged();
}

void DatePickModel::setCount(int count)
{
    if (count == count_)
        return;
    count_ = count;
    Q_EMIT countChanged();
}

QString DatePickModel::title() const
{
    return count_ >= 2 ? QStringLiteral("Move %1 Reminders To").arg(count_) : QStringLiteral("Move To");
}

QString DatePickModel::monthTitle() const { return MonthGrid{month_}.title(); }

QStringList DatePickModel::weekdayNames() const { return MonthGrid::weekdayNames(firstWeekday_); }

QVariantList DatePickModel::cells() const
{
    const QDate today = RemindersStore::shared().now().toLocalTime().date();
    const QDate picked = date_.toLocalTime().date();
    QVariantList out;
    // Comparing month numbers is enough for inMonth, as 42 days cannot reach the same month of
    // another year. A 31 August cell shown for September gets false.
    for (const QDate& d : MonthGrid{month_}.days(firstWeekday_))
        out.append(QVariantMap{{QStringLiteral("iso"), d.toString(Qt::ISODate)},
                               {QStringLiteral("day"), d.day()},
                               {QStringLiteral("inMonth"), d.month() == month_.month()},
                               {QStringLiteral("today"), d == today},
                               {QStringLiteral("picked"), d == picked}});
    return out;
}

void DatePickModel::showPreviousMonth()
{
    // Only the shown month moves; date_ stays, so paging never changes the pick.
    month_ = MonthGrid{month_}.previous().month;
    Q_EMIT monthChanged();
}

void DatePickModel::showNextMonth()
{
    month_ = MonthGrid{month_}.next().month;
    Q_EMIT monthChanged();
}

void DatePickModel::choose(const QString& isoDay)
{
    // Text that is no real day, such as "2026-02-30", parses as invalid and leaves the date alone.
    const QDate d = QDate::fromString(isoDay, Qt::ISODate);
    if (d.isValid())
        setDate(d.startOfDay());
}

QDateTime DatePickModel::pickedDay() const { return MonthGrid::pickedDay(date_); }

} // namespace kestrin
