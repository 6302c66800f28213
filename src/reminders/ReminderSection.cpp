// Grouping the open reminders into day sections.
#include "reminders/ReminderSection.h"

#include "reminders/ReminderCalendar.h"

#include <algorithm>
#include <array>

namespace kestrin {

namespace {

// Plain text order: code points of the composed forms, whatever the locale.
bool titleBefore(const RItem& a, const RItem& b)
{
    // UTF-16 units would put U+E000..U+FFFF after the astral planes.
    return a.title.normalized(QString::NormalizationForm_C).toUcs4()
           < b.title.normalized(QString::NormalizationForm_C).toUcs4();
}

void sortByDue(QList<RItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const RItem& a, const RItem& b) {
        // Both due dates are read unchecked, so every item passed in must have one; build() sends
        // undated reminders elsewhere.
        if (*a.due != *b.due)
            return *a.due < *b.due;
        return titleBefore(a, b);
    });
}

} // namespace

QList<RItem> ReminderSection::visibleOf(const QList<RItem>& items, const QSet<QString>& hiddenLists)
{
    QList<RItem> out;
    for (const RItem& r : items)
        if (!hiddenLists.contains(r.listID))
            out.append(r);
    return out;
}

QList<ReminderSection> ReminderSection::build(const QList<RItem>& visible, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    // Overdue is judged by day, not by the moment: at 15:00 a reminder due at 09:00 today still
    // belongs to today, and one due yesterday at 23:00 is overdue.
    const QDateTime todayStart = today.startOfDay();
    QList<RItem> overdue, later, undated;
    std::array<QList<RItem>, 7> days;
    for (const RItem& r : visible) {
        if (!r.due) {
            undated.append(r);
            continue;
        }
        if (*r.due < todayStart) {
            overdue.append(r);
            continue;
        }
        // Never negative, because anything before todayStart has already gone to overdue, so it
        // can index the array. Seen on a Monday, next Sunday gives 6 and the Monday after gives 7,
        // which goes to later.
        const qint64 n = today.daysTo(r.due->toLocalTime().date());
        if (n < 7)
            days[size_t(n)].append(r);
        else
            later.append(r);
    }

    QList<ReminderSection> out;
    if (!overdue.isEmpty()) {
        sortByDue(overdue);
        out.append({QLatin1String(kOverdue), QStringLiteral("Overdue"), true, std::nullopt, overdue});
    }
    for (int i = 0; i < 7; ++i) {
        // Index 0 passes even when empty, so the result always holds today's section.
        if (i > 0 && days[size_t(i)].isEmpty())
            continue;
        const QDateTime day = ReminderCalendar::dayStart(i, now);
        sortByDue(days[size_t(i)]);
        out.append(
            {day.toUTC().toString(Qt::ISODate), ReminderCalendar::dayLabel(day, now), false, day, days[size_t(i)]});
    }
    if (!later.isEmpty()) {
        sortByDue(later);
        out.append({QLatin1String(kLater), QStringLiteral("Later"), false, std::nullopt, later});
    }
    if (!undated.isEmpty()) {
        // With no due date to compare, the title alone decides; equal titles keep the order they
        // came in.
        std::stable_sort(undated.begin(), undated.end(), titleBefore);
        out.append({QLatin1String(kNoDate), QStringLiteral("No Date"), false, std::nullopt, undated});
    }
    return out;
}

} // namespace kestrin
