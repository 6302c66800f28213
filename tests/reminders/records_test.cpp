// The reminder records: equality on every field, matching hashes, and what
// counts as high priority.
#include "reminders/RItem.h"
#include "reminders/RList.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrin;

// Checks that equality and hashing of the records agree, and where high priority ends. A base
// reminder is compared with one that differs only in time zone, then with copies changed in one
// field at a time.
TEST(ReminderRecords, EqualOnEveryFieldAndHashedAlike)
{
    RItem base;
    base.id = "r1";
    base.title = "Call";
    base.due = QDateTime(QDate(2026, 12, 9), QTime(9, 30), Qt::UTC);
    base.hasTime = true;
    base.listID = "home";
    RItem same = base;
    // 09:30 UTC becomes 06:30 in Santiago. QDateTime compares instants, so the hash has to ignore
    // the zone as well.
    same.due = base.due->toTimeZone(QTimeZone("America/Santiago")); // the same instant
    EXPECT_EQ(base, same);
    EXPECT_EQ(qHash(base), qHash(same));

    // A field added to RItem needs an entry here, or its part in equality goes untested.
    const std::function<void(RItem&)> changes[] = {
        [](RItem& r) { r.id = "r2"; },
        [](RItem& r) { r.title = "call"; },
        [](RItem& r) { r.notes = " "; },
        [](RItem& r) { r.due.reset(); },
        [](RItem& r) { r.due = r.due->addSecs(1); },
        [](RItem& r) { r.hasTime = false; },
        [](RItem& r) { r.done = true; },
        [](RItem& r) { r.listID = "work"; },
        [](RItem& r) { r.priority = 1; },
    };
    for (const auto& change : changes) {
        RItem other = base;
        change(other);
        // Hashes are not compared, since unequal records may share one.
        EXPECT_NE(base, other);
    }

    const RList blue{"l", "Home", "#007aff"};
    EXPECT_NE(blue, (RList{"l", "Home", "#34c759"}));
    EXPECT_EQ(qHash(blue), qHash(RList{"l", "Home", "#007aff"}));
}

TEST(ReminderRecords, PrioritiesOneToFourAreHigh)
{
    for (int p = 0; p <= 9; ++p) {
        RItem r;
        r.priority = p;
        EXPECT_EQ(r.isHighPriority(), p >= 1 && p <= 4) << p;
    }
}
