// Switching modes quickly through the window's content: each screen is left
// while its page is still coming in (Reminders' layouts, Ask's fade), every
// few frames, and the window keeps drawing the mode chosen last.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "reminders/RemindersBackend.h"
#include "reminders/RemindersStore.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A few reminders around today, so the Reminders screen lays out its days.
class FewReminders : public RemindersBackend {
public:
    QList<RList> lists() override { return {RList{"l1", "Errands", "#ff9500"}}; }
    QCoro::Task<QList<RItem>> items() override
    {
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        QList<RItem> out;
        for (int i = 0; i < 6; ++i)
            out.append(RItem{
                QString("r%1").arg(i), QString("Errand %1").arg(i), {}, today.addDays(i - 2), false, false, "l1", 0});
        co_return out;
    }
    QCoro::Task<QList<QDateTime>> completedDates(QDateTime) override { co_return QList<QDateTime>{}; }
    void complete(const QString&, bool) override {}
    void move(const QString&, const std::optional<QDateTime>&, bool) override {}
    void moveToList(const QString&, const QString&) override {}
    RItem create(const QString& title, const std::optional<QDateTime>& due, const std::optional<QString>& list) override
    {
        return RItem{"new", title, {}, due, false, false, list.value_or("l1"), 0};
    }
};

} // namespace

TEST(ModeSwitch, LeavingAScreenWhileItComesInKeepsTheWindowDrawing)
{
    TempDir dir;
    ScopedEnv env;
    // A notes host that stays busy: nothing syncs under the switches.
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
    env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    Settings settings{dir.file("settings.json")};
    settings.setBool("tour.done", true);
    settings.setBool("onboarding.agents.done", true);
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    store.setHasKey(true);
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> remindersShared{reminders};
    reminders.setBackendFactory([] { return std::make_shared<FewReminders>(); });
    await(reminders.load());

    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    const char* const modes[] = {"Reminders", "Home",   "Reminders", "Ask",
                                 "Reminders", "Search", "Reminders", "Insights"};
    // Left after no frame, one, then a few: each a different point of the entrance.
    for (int round = 0; round < 12; ++round) {
        for (const char* mode : modes) {
            window.setModeName(mode);
            for (int frame = 0; frame < round % 4; ++frame)
                probe.waitForFrame();
            QCoreApplication::processEvents();
            // Every other round Reminders is left with its lists menu opening.
            if (round % 2 == 1 && QString(mode) == "Reminders") {
                if (QQuickItem* button = probe.item("listsMenuButton"))
                    QMetaObject::invokeMethod(button, "clicked");
            }
        }
    }
    window.setModeName("Reminders");
    EXPECT_TRUE(probe.waitFor([&] {
        QQuickItem* strip = probe.item("weekStrip");
        return strip && ViewProbe::shows(strip);
    })) << "Reminders never came back";
}
