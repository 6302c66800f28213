// --reminders-selftest: fourteen checks of the reminders store on the
// sample reminders, which live in this process's memory only.
#include "base/Pace.h"
#include "notes/bridge/Pause.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersStore.h"
#include "devtools/RemindersTests.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

namespace kestrin::DevModes {

// Shared with the live test: 0 gives "ALL PASS", 3 gives "3 FAILED".
QString summaryLine(int failures)
{
    return failures == 0 ? QStringLiteral("ALL PASS") : QStringLiteral("%1 FAILED").arg(failures);
}

namespace {

// The pause after a change to the sample reminders (tests shorten it).
QCoro::Task<> settle()
{
    QCoro::Task<> pausing = pause(std::chrono::milliseconds(Pace::scaled(200)));
    co_await pausing;
}

// Prints each result as it comes and keeps the tally that later picks the summary line and the
// exit code.
class Checks {
public:
    void check(bool pass, const char* name)
    {
        if (!pass)
            ++failures;
        std::printf("%s %s\n", pass ? "PASS" : "FAIL", name);
        std::fflush(stdout);
    }
    int failures = 0;
};

const RItem* byId(const RemindersStore& store, const QString& id)
{
    for (const RItem& r : store.items())
        if (r.id == id)
            return &r;
    return nullptr;
}

// Both sides are brought to local time first, so one instant written in two zones counts as the
// same day even if its written dates differ.
bool sameDay(const QDateTime& a, const QDateTime& b) { return a.toLocalTime().date() == b.toLocalTime().date(); }

} // namespace

QCoro::Task<> remindersSelfTest()
{
    RemindersStore& store = RemindersStore::shared();
    Checks c;
    co_await store.load();
    // Taken before any change; the completion check expects exactly one fewer. That holds because
    // moving and planning keep the number of reminders, and the new one is created only
    // afterwards.
    const qsizetype initial = store.items().size();
    // Fixed once for the run. Overdue here means due before today began, so a reminder due earlier
    // today doesn't count.
    const QDateTime todayStart = RemindersStore::dayStart(0, store.now());
    // Reads the store afresh at each call, so the same lambda serves before and after the plan is
    // applied.
    auto overdueCount = [&] {
        qsizetype n = 0;
        for (const RItem& r : store.items())
            if (r.due && *r.due < todayStart)
                ++n;
        return n;
    };

    c.check(initial >= 11, "loads the sample reminders");
    {
        QStringList titles;
        for (const RItem& r : store.search(QStringLiteral("DENTIST book"), 100))
            titles.append(r.title);
        // The query has the title's words reversed and in another case; comparing whole lists also
        // demands that nothing else matches.
        c.check(titles == QStringList{QStringLiteral("Book the dentist")},
                "search finds a reminder by words in any order, ignoring case");
    }
    c.check(store.search(QStringLiteral("errands passport"), 100).size() == 1, "search matches the list name too");
    c.check(store.search(QStringLiteral("zebra"), 100).isEmpty(), "search with no match returns nothing");

    // 5 and 6: a timed reminder moved two days on and back.
    QString movedId;
    std::optional<QDateTime> movedDue;
    for (const RItem& r : store.items())
        if (r.hasTime && r.due) {
            // Id and date are copied out, since the item itself may be replaced by the loads that
            // follow.
            movedId = r.id;
            movedDue = r.due;
            break;
        }
    // With no timed reminder both checks are reported as failed, so the run still prints fourteen
    // results.
    if (movedId.isEmpty()) {
        c.check(false, "moving a reminder keeps its time of day");
        c.check(false, "undo puts it back");
    } else {
        const int hour = movedDue->toLocalTime().time().hour();
        // This is the start of the day, so a 09:00 reminder must land at 09:00 there, not at
        // midnight.
        const QDateTime day2 = RemindersStore::dayStart(2, store.now());
        store.move({movedId}, day2);
        co_await store.load();
        const RItem* moved = byId(store, movedId);
        c.check(moved && moved->due && sameDay(*moved->due, day2) && moved->due->toLocalTime().time().hour() == hour,
                "moving a reminder keeps its time of day");
        store.undo();
        co_await settle();
        co_await store.load();
        const RItem* back = byId(store, movedId);
        // Compares the full date and time with the saved one, not just the day.
        c.check(back && back->due == movedDue, "undo puts it back");
    }

    // 7 to 10: the week plan.
    const QList<PlanEntry> plan = store.plan(5);
    // Must run before applyPlan, while the overdue reminders are still overdue; an empty plan
    // fails even if nothing is overdue.
    c.check(!plan.isEmpty() && plan.size() == overdueCount(), "plan covers every overdue reminder");
    bool weekdays = true;
    QHash<QDateTime, int> perDay;
    int largest = 0;
    for (const PlanEntry& e : plan) {
        // Once one entry falls on a weekend or before today, the flag stays false for the rest of
        // the loop.
        weekdays = weekdays && !ReminderCalendar::isWeekend(e.day.toLocalTime().date()) && e.day >= todayStart;
        // A day not seen yet starts at 0, so two entries on Monday and one on Tuesday leave
        // largest at 2.
        largest = std::max(largest, ++perDay[e.day]);
    }
    c.check(weekdays, "plan only uses weekdays from today on");
    const qsizetype n = plan.size();
    // The division drops the remainder: 7 entries allow 3 on one day, so 4 fails. With 3 or fewer,
    // half would be too strict (3 / 2 is 1), so up to 2 may share a day.
    c.check(n > 3 ? largest <= n / 2 : largest <= 2, "plan spreads them out (no day gets more than half)");
    store.applyPlan(plan);
    co_await store.load();
    c.check(overdueCount() == 0, "after planning nothing is overdue");

    // 11 to 13: complete, undo, no date.
    QString completedId = store.items().isEmpty() ? QString() : store.items().front().id;
    // As above, an empty store fails all three checks instead of skipping them.
    if (completedId.isEmpty()) {
        c.check(false, "completing removes it from the open list");
        c.check(false, "undo brings it back");
        c.check(false, "No Date clears the date");
    } else {
        store.complete({completedId});
        co_await store.load();
        c.check(!byId(store, completedId) && store.items().size() == initial - 1,
                "completing removes it from the open list");
        // The reminder has to be open again before the next move, because the last check looks it
        // up among the store's items.
        store.undo();
        co_await settle();
        co_await store.load();
        c.check(byId(store, completedId) != nullptr, "undo brings it back");
        store.move({completedId}, std::nullopt);
        co_await store.load();
        const RItem* cleared = byId(store, completedId);
        c.check(cleared && !cleared->due, "No Date clears the date");
    }

    store.create(QStringLiteral("Test reminder"), todayStart, std::nullopt);
    co_await settle();
    co_await store.load();
    bool created = false;
    // The new reminder is looked for by title and day in the reloaded items, so the check covers
    // what the store holds, not what create returned.
    for (const RItem& r : store.items())
        if (r.title == QLatin1String("Test reminder") && r.due && sameDay(*r.due, todayStart))
            created = true;
    c.check(created, "creating adds it for today");

    std::printf("%s\n", qPrintable(summaryLine(c.failures)));
    std::fflush(stdout);
    // The exit code mirrors the summary: 0 only when no check failed.
    QCoreApplication::exit(c.failures == 0 ? 0 : 1);
}

} // namespace kestrin::DevModes
