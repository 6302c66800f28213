// --reminders-livetest: the reminders store against the real reminders
// folder. Everything happens in a list made for the run and removed at its
// end; the other lists are only counted, never changed.
#include "base/Pace.h"
#include "notes/bridge/Pause.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersError.h"
#include "reminders/RemindersStore.h"
#include "platform/reminders/ReminderFolder.h"
#include "devtools/RemindersTests.h"

#include <QCoreApplication>

#include <cstdio>

namespace kestrin::DevModes {

namespace {

// The time given to the reminders service to settle after a change (tests
// shorten it).
QCoro::Task<> settle()
{
    // The pause goes through Pace::scaled, so 600 ms is the unscaled figure.
    QCoro::Task<> pausing = pause(std::chrono::milliseconds(Pace::scaled(600)));
    co_await pausing;
}

void line(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Called with the test list's id before the first change and again after the last; equal counts
// are what the "no other list" check asks for.
qsizetype outside(const RemindersStore& store, const QString& listID)
{
    qsizetype n = 0;
    for (const RItem& r : store.items())
        if (r.listID != listID)
            ++n;
    return n;
}

// Gives null when the id is not among the store's items, which the completion check relies on. The
// pointer refers to the store's own item, so callers look it up again after each load instead of
// keeping it.
const RItem* byId(const RemindersStore& store, const QString& id)
{
    for (const RItem& r : store.items())
        if (r.id == id)
            return &r;
    return nullptr;
}

} // namespace

QCoro::Task<> remindersLiveTest()
{
    ReminderFolder& folder = ReminderFolder::shared();
    using Authorization = ReminderFolder::Authorization;
    if (folder.authorization() != Authorization::fullAccess) {
        line(QStringLiteral("asking for Reminders access (making the reminders folder %1)\u2026").arg(folder.path()));
        folder.requestFullAccess();
    }
    // The state is read again because the request may have changed it. Exit code 2 tells missing
    // access apart from code 1, a failed run.
    if (const Authorization now = folder.authorization(); now != Authorization::fullAccess) {
        line(QStringLiteral("NO ACCESS: %1").arg(int(now)));
        QCoreApplication::exit(2);
        co_return;
    }
    RList testList;
    try {
        testList = folder.createList(QStringLiteral("[kestrin TEST \u2014 safe to delete]"));
    } catch (const RemindersError& e) {
        line(QStringLiteral("FAIL could not create the test list: ") + e.message());
        QCoreApplication::exit(1);
        // QCoreApplication::exit only tells the event loop to stop and then returns, so the
        // coroutine must leave by itself. No list exists yet, so there is nothing to remove.
        co_return;
    }

    int failures = 0;
    auto check = [&](bool pass, const char* name) {
        if (!pass)
            ++failures;
        line(QStringLiteral("%1 %2").arg(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), QLatin1String(name)));
    };

    RemindersStore& store = RemindersStore::shared();
    co_await store.load();
    // The baseline has to be taken after the load and before the first create.
    const qsizetype outsideCount = outside(store, testList.id);
    const QDateTime yesterday = RemindersStore::dayStart(-1, store.now());
    // Yesterday at 15:30 is overdue at any hour of today, and a time other than midnight lets the
    // move check see whether the time survives. On 12 March this gives 11 March, 15:30.
    const QDateTime due = ReminderCalendar::wallTime(yesterday.date(), QTime(15, 30));
    const std::optional<RItem> overdue = store.create(QStringLiteral("TEST overdue"), due, testList.id);
    const std::optional<RItem> undated = store.create(QStringLiteral("TEST no date"), std::nullopt, testList.id);
    co_await settle();
    co_await store.load();

    qsizetype inList = 0;
    for (const RItem& r : store.items())
        if (r.listID == testList.id)
            ++inList;
    check(overdue && undated && inList == 2, "creates reminders in the test list");

    if (overdue) {
        const QDateTime tomorrow = RemindersStore::dayStart(1, store.now());
        // The target is the start of tomorrow, yet the check expects 15:30: the move should change
        // the day only.
        store.move({overdue->id}, tomorrow);
        co_await settle();
        co_await store.load();
        const RItem* moved = byId(store, overdue->id);
        // When the reminder or its date is missing, an invalid QTime stands in; its hour is -1, so
        // the check fails without touching a null pointer.
        const QTime at = moved && moved->due ? moved->due->toLocalTime().time() : QTime();
        check(moved && moved->due && moved->due->toLocalTime().date() == tomorrow.date() && at.hour() == 15
                  && at.minute() == 30,
              "reschedule to tomorrow keeps 15:30");

        // The undo is aimed at the move, so it must run before the completion below adds a newer
        // change.
        store.undo();
        co_await settle();
        co_await store.load();
        const RItem* back = byId(store, overdue->id);
        check(back && back->due && back->due->toLocalTime().date() == yesterday.date(), "undo restores yesterday");

        store.complete({overdue->id});
        co_await settle();
        co_await store.load();
        check(!byId(store, overdue->id), "complete removes it from open reminders");
    }
    check(outside(store, testList.id) == outsideCount, "no other list was touched");

    // Reached whether the checks passed or failed, so failed checks don't leave the list behind. A
    // failed removal counts as a failure too and turns the exit code to 1.
    try {
        folder.removeList(testList.id);
        line(QStringLiteral("PASS test list deleted"));
    } catch (const RemindersError& e) {
        ++failures;
        line(QStringLiteral("FAIL could not delete the test list: ") + e.message());
    }
    line(summaryLine(failures));
    QCoreApplication::exit(failures == 0 ? 0 : 1);
}

} // namespace kestrin::DevModes
