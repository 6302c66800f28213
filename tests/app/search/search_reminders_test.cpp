// The search screen's reminders section over the reminders store: the store's
// load when the screen appears, its hits with their day and list, and a new
// match when the store reloads.
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "reminders/RemindersStore.h"
#include "app/controls/RowList.h"
#include "app/search/SearchModel.h"
#include "app/search/StoreReminderSource.h"
#include "app/shell/History.h"
#include "app/shell/WindowState.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(SearchReminders, TheStoreAnswersTheScreensReminderSection)
{
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    WindowState window;
    RemindersStore reminders(RemindersStore::Source::sample);
    StoreReminderSource source(reminders);

    SearchModel screen(store, history, window);
    screen.setReminderSource(&source);
    QSignalSpy changed(&screen, &SearchModel::remindersChanged);
    screen.shown(); // loads the store
    ASSERT_TRUE(test::waitUntil([&] { return !reminders.items().isEmpty(); }));
    EXPECT_GE(changed.count(), 1);

    window.setSearchQuery("DENTIST book");
    QVariantList shown = screen.reminders()->rows();
    ASSERT_EQ(shown.size(), 1);
    const QVariantMap hit = shown.front().toMap();
    EXPECT_EQ(hit.value("id").toString(), "demo-r2");
    EXPECT_EQ(hit.value("title").toString(), "Book the dentist");
    EXPECT_EQ(hit.value("listName").toString(), "Home");
    EXPECT_TRUE(hit.value("overdue").toBool());
    EXPECT_EQ(hit.value("dayText").toString(), reminders.dayLabel(*reminders.items()[1].due));
    EXPECT_EQ(hit.value("ringColor").value<QColor>(), QColor("#34c759"));

    // A change reloads the store, and the section follows it.
    changed.clear();
    reminders.complete({"demo-r2"});
    EXPECT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(screen.reminders()->rows().isEmpty());

    // Opening a hit asks the store to bring it forward on the reminders screen.
    QObject::connect(&window, &WindowState::reminderFocusRequested, &reminders,
                     [&](const QString& id) { reminders.setFocus(id); });
    screen.openReminder("demo-r5");
    EXPECT_EQ(reminders.focus(), "demo-r5");
}
