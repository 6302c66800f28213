// Insight statistics: one pass over the notes, then the rows in their fixed shapes.
#include "insights/InsightStats.h"

#include "text/Dates.h"
#include "text/Regex.h"
#include "reminders/ReminderCalendar.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace kestrin {

namespace {

constexpr int monthRows = 12;
constexpr int dueRows = 14;
constexpr int weekRows = 8;
constexpr qsizetype folderRows = 5;

QDate localDay(const QDateTime& d) { return d.toLocalTime().date(); }
// The first of the month stands for the whole month as a hash key.
QDate monthOf(const QDate& d) { return QDate(d.year(), d.month(), 1); }

// The first day of the user's week that holds `day`.
QDate weekStart(const QDate& day)
{
    // Adding 7 keeps the remainder from going negative. For a week that starts on Sunday (7), a
    // Wednesday (3) gives (3 - 7 + 7) % 7 = 3 days back.
    const int first = QLocale(text::localeName()).firstDayOfWeek();
    return day.addDays(-((day.dayOfWeek() - first + 7) % 7));
}

} // namespace

// Counts the steps from whitespace into anything else, so a dash standing alone is a word and runs
// of spaces add nothing.
std::int64_t InsightStats::wordCount(const QString& body)
{
    std::int64_t count = 0;
    bool inWord = false;
    for (const QChar c : body) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

std::int64_t InsightStats::linkCount(const QString& body)
{
    static const text::Regex link(QStringLiteral("https?://\\S+"));
    return link.findAll(body).size();
}

int InsightStats::heatKey(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    // Hours stay below 100, so weekday and hour can be read back by / and %: weekday 3 at 14:00 is
    // 314.
    return ReminderCalendar::weekdayNumber(local.date()) * 100 + local.time().hour();
}

InsightStats InsightStats::compute(const QList<Note>& notes, const QDateTime& now)
{
    InsightStats s;
    s.notes = notes.size();

    const QDate today = localDay(now);
    const int year = today.year();
    // The window includes the current month: in March it opens on 1 April of the year before.
    const QDate window = monthOf(today).addMonths(-(monthRows - 1));

    QSet<QString> folderNames;
    QHash<QDate, std::int64_t> perMonth;
    QHash<int, std::int64_t> perSlot;
    QHash<QString, std::int64_t> perFolder;
    QSet<QDate> activeDays;
    for (const Note& note : notes) {
        s.words += wordCount(note.body);
        s.links += linkCount(note.body);
        folderNames.insert(note.folder);
        ++perFolder[note.folder];
        const QDateTime created = note.created.toLocalTime();
        // A note without a valid creation time still counts for words, links and folders, but not
        // for years, months or the heat grid.
        if (created.isValid()) {
            const QDate day = created.date();
            if (day.year() == year)
                ++s.thisYear;
            else if (day.year() == year - 1)
                ++s.lastYear;
            if (day >= window)
                ++perMonth[monthOf(day)];
            ++perSlot[heatKey(created)];
            activeDays.insert(day);
        }
        // An edit makes a day active too, so the streak does not depend on new notes alone.
        if (note.modified.isValid())
            activeDays.insert(localDay(note.modified));
    }
    s.folders = folderNames.size();

    for (int i = 0; i < monthRows; ++i) {
        // Months are read from the window rather than the hash, so a month without notes still
        // gets a row, with 0.
        const QDate month = window.addMonths(i);
        s.months.append(Month{month.startOfDay(), perMonth.value(month)});
    }
    for (int weekday = 1; weekday <= 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour)
            s.heat.append(Cell{weekday, hour, perSlot.value(weekday * 100 + hour)});

    // The highest count; on a tie the earlier weekday, then the earlier hour.
    int busiest = -1;
    // The hash has no fixed order, so ties are settled by the lower key. With no dated note
    // busiest stays -1 and the two fields are left as they were.
    for (auto it = perSlot.cbegin(); it != perSlot.cend(); ++it) {
        if (busiest < 0 || it.value() > perSlot.value(busiest)
            || (it.value() == perSlot.value(busiest) && it.key() < busiest))
            busiest = it.key();
    }
    if (busiest >= 0) {
        s.busiestWeekday = busiest / 100;
        s.busiestHour = busiest % 100;
    }

    QList<Slice> folders;
    for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it)
        folders.append(Slice{it.key(), it.value()});
    // Equal counts by name, so the same library always gives the same rows.
    std::sort(folders.begin(), folders.end(),
              [](const Slice& a, const Slice& b) { return a.count != b.count ? a.count > b.count : a.name < b.name; });
    // Folders beyond the fifth are summed into one last row: counts 9, 7, 5, 4, 3, 2, 1 give five
    // rows and "Other" with 3.
    s.topFolders = folders.mid(0, folderRows);
    std::int64_t rest = 0;
    for (qsizetype i = folderRows; i < folders.size(); ++i)
        rest += folders[i].count;
    if (rest > 0)
        s.topFolders.append(Slice{QStringLiteral("Other"), rest});

    // Today may still be empty: the streak then runs from yesterday.
    QDate day = activeDays.contains(today) ? today : today.addDays(-1);
    // Active yesterday and the day before but not yet today gives 2; a gap both today and
    // yesterday gives 0.
    while (activeDays.contains(day)) {
        ++s.streak;
        day = day.addDays(-1);
    }
    return s;
}

void InsightStats::addReminders(const QList<RItem>& items, const QList<QDateTime>& completed, const QDateTime& now)
{
    const QDate today = localDay(now);
    const QDateTime todayStart = today.startOfDay();
    // Counts reminders without a due date as well. The reminder fields are set afresh here, so a
    // repeated call replaces the earlier figures instead of adding to them.
    openReminders = items.size();
    overdue = 0;
    QHash<QDate, std::int64_t> perDay;
    for (const RItem& item : items) {
        if (!item.due)
            continue;
        // Compared with the start of today, so something due earlier today is not overdue.
        if (*item.due < todayStart)
            ++overdue;
        ++perDay[localDay(*item.due)];
    }
    dueNext.clear();
    for (int i = 0; i < dueRows; ++i) {
        // Overdue days are in perDay too, but the rows start at today and leave them out.
        const QDate day = today.addDays(i);
        dueNext.append(Day{day.startOfDay(), perDay.value(day)});
    }

    donePerWeek.clear();
    const QDate current = weekStart(today);
    for (int k = 0; k < weekRows; ++k) {
        // Oldest week first: k = 0 is seven weeks back and k = 7 the current week.
        const QDate first = current.addDays(7 * (k - (weekRows - 1)));
        const QDateTime from = first.startOfDay();
        // Taken from the calendar date rather than by adding hours, so a week with a clock change
        // keeps its true length. The end is excluded, which puts a reminder done at midnight
        // between two weeks in the later one only.
        const QDateTime to = first.addDays(7).startOfDay();
        const auto inWeek = [&](const QDateTime& d) { return d >= from && d < to; };
        donePerWeek.append(Day{from, std::count_if(completed.cbegin(), completed.cend(), inWeek)});
    }
}

} // namespace kestrin
