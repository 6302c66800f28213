// The permission states and their requests against the scripted permission
// services: what each kind reads as, which requests ask the system and which
// open the setting's place, the browsers, Screen Recording's restart, and the
// relaunch arguments.
#include "base/Settings.h"
#include "platform/permissions/FakePermissionBackend.h"
#include "app/permissions/Permissions.h"
#include "app/permissions/PermissionsViewModel.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;
using Access = PermissionBackend::Access;

namespace {

// These names key the fake's installed, running and automation tables. The notes name comes from
// Permissions itself, so the tests and the code look up the same entry.
const QString kNotes = Permissions::kNotesBundle;
const QString kBrave = "brave-browser";
const QString kVivaldi = "vivaldi-stable";
const QString kChrome = "google-chrome";

// Builds the exact entry the fake logs when a privacy pane opens: pane("Privacy_Microphone") gives
// "open settings:privacy?Privacy_Microphone". The tests compare whole entries, so a change to the
// address form must be made here too.
QString pane(const QString& anchor) { return "open settings:privacy?" + anchor; }

// Member order matters here. The settings file lives in dir, and perms needs both settings and
// fake, so each is declared before what uses it and perms is destroyed first.
class PermissionsTest : public ::testing::Test {
protected:
    // The unique_ptr hands the fake to perms, which deletes it. The raw pointer is only for
    // scripting answers and reading the call log, and stays valid as long as perms does.
    PermissionsTest() : fake(new FakePermissionBackend), perms(settings, std::unique_ptr<PermissionBackend>(fake)) {}
    // waitFor runs the event loop until the coroutine has ended, so a check on the next line sees
    // the final state.
    void refresh() { QCoro::waitFor(perms.refresh()); }
    void request(PermissionKind k) { QCoro::waitFor(perms.request(k)); }
    PermissionState state(PermissionKind k) const { return perms.state(k); }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    FakePermissionBackend* fake;
    Permissions perms;
};

} // namespace

TEST(PermissionKinds, RawValuesTitlesAndAnchors)
{
    // The order checked here is also the order of the view's rows. Later tests index rows by it: 2
    // is the microphone, 3 the screen and 5 notifications.
    QStringList raws;
    for (PermissionKind k : kAllPermissionKinds)
        raws.append(permissionRawValue(k));
    EXPECT_EQ(raws, QStringList({"notes", "reminders", "microphone", "screen", "browser", "notifications"}));
    EXPECT_EQ(permissionKind("screen"), PermissionKind::screen);
    // The lookup is case-sensitive, and an unmatched name gives an empty result, not some default
    // kind.
    EXPECT_FALSE(permissionKind("Screen"));
    EXPECT_FALSE(permissionKind(""));
    EXPECT_EQ(permissionTitle(PermissionKind::screen), "Window snapshot");
    EXPECT_EQ(permissionTag(PermissionKind::notes), "Needed");
    EXPECT_EQ(permissionTag(PermissionKind::browser), "Optional");
    EXPECT_EQ(Permissions::settingsAnchor(PermissionKind::browser), "Privacy_Automation");
    // Only the beginning is compared, which leaves the id free. This anchor is already a whole
    // address, unlike the bare "Privacy_Automation" above.
    EXPECT_TRUE(Permissions::settingsAnchor(PermissionKind::notifications).startsWith("settings:notifications?id="));
    // A whole address passes unchanged; an anchor goes to the security pane.
    EXPECT_EQ(Permissions::settingsURL("settings:foo?bar"), "settings:foo?bar");
    EXPECT_EQ(Permissions::settingsURL("Privacy_Microphone"), "settings:privacy?Privacy_Microphone");
}

TEST(PermissionRelaunch, KeepsArgumentsLessTestSnapshotAndPictures)
{
    // --snapshot takes a value, so both words go. A path left behind would reach the new copy as a
    // stray argument.
    EXPECT_EQ(Permissions::relaunchArguments({"--demo", "--snapshot", "/tmp/shot.png"}), QStringList({"--demo"}));
    // --test-relaunch takes no value, so the word after it must survive.
    EXPECT_EQ(Permissions::relaunchArguments({"--test-relaunch", "--with-sheet"}), QStringList({"--with-sheet"}));
    EXPECT_TRUE(Permissions::relaunchArguments({}).isEmpty());
    // Quotes and spaces are kept as they are; the relaunch script quotes each.
    EXPECT_EQ(Permissions::relaunchArguments({"--tour", "it's 1"}), QStringList({"--tour", "it's 1"}));
}

TEST(PermissionRelaunch, TheNewCopyStartsOnlyOnceTheOldOneHasEnded)
{
    // Each text one word for the shell, a quote inside included.
    EXPECT_EQ(Permissions::relaunchScript("/opt/it's/Kestrin", 42, {"--demo", "a b"}),
              "(while kill -0 42 2>/dev/null; do sleep 0.2; done; sleep 0.4; "
              "exec '/opt/it'\\''s/Kestrin' '--demo' 'a b') >/dev/null 2>&1 &");

    // The script for real: a stand-in "old copy" and a "new copy" that leaves a mark.
    test::TempDir dir;
    QProcess old;
    // The sleep must outlast the checks below, so that the kill ends it and not its own time
    // running out.
    old.start("sleep", {"60"});
    // The process id is 0 until the start has succeeded, and kill -0 0 asks about the caller's own
    // process group, so the script would wait for the wrong thing.
    ASSERT_TRUE(old.waitForStarted());
    // An apostrophe and a space in the name: the file appears under it only if the quoting holds
    // in a real shell.
    const QString mark = dir.file("it's started");
    const QString script = Permissions::relaunchScript("/usr/bin/touch", old.processId(), {mark});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", script}), 0);
    // A script that waited in the foreground would hold this call for as long as the 60 s sleep
    // lives, far over the limit.
    EXPECT_LT(clock.elapsed(), 5000) << "the shell waits in the background, not in the caller";
    // The condition is never true, so this is a plain one-second wait, enough for several rounds
    // of the script's 0.2 s poll and its final 0.4 s pause.
    test::waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(QFile::exists(mark)) << "the new copy started while the old one still runs";
    old.kill();
    // This also reaps the child. A killed process that nobody has waited for still answers kill
    // -0, and the script would go on polling.
    old.waitForFinished();
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(mark); }, 10000));
}

TEST_F(PermissionsTest, BeforeTheFirstRefreshEveryKindIsUnknown)
{
    for (PermissionKind k : kAllPermissionKinds)
        EXPECT_EQ(state(k), PermissionState::unknown);
    // The map is empty, not filled with six "unknown" entries: state() answers unknown for a kind
    // that has no entry.
    EXPECT_TRUE(perms.statesMap().isEmpty());
    PermissionsViewModel view(perms, std::nullopt);
    QStringList controls;
    for (const QVariant& row : view.rows())
        controls.append(row.toMap().value("control").toString());
    // One state, three different controls: with everything unknown, notes offers "allow", the
    // browser row "firstCapture" and the other four "turnOn".
    EXPECT_EQ(controls, QStringList({"allow", "turnOn", "turnOn", "turnOn", "firstCapture", "turnOn"}));
}

TEST_F(PermissionsTest, RefreshReadsEachKindFromItsService)
{
    fake->installed = {kNotes};
    fake->running = {kNotes};
    // A result of 0 reads as granted. The notes need the running entry as well, since a host that
    // isn't running reads unknown.
    fake->automation[kNotes] = 0;
    fake->microphone = Access::denied;
    fake->reminders = Access::granted;
    fake->notifications = Access::notDetermined;
    refresh();
    EXPECT_EQ(state(PermissionKind::notes), PermissionState::granted);
    EXPECT_EQ(state(PermissionKind::microphone), PermissionState::denied);
    EXPECT_EQ(state(PermissionKind::reminders), PermissionState::granted);
    EXPECT_EQ(state(PermissionKind::screen), PermissionState::notAsked);
    EXPECT_EQ(state(PermissionKind::notifications), PermissionState::notAsked);
    // No browser is installed, so there is none whose state could be read.
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::unknown);
    // A whole refresh gives every kind an entry, the browser's "unknown" included.
    EXPECT_EQ(perms.statesMap().size(), 6);
    // Other automation results: refused, not asked, anything else unknown.
    for (const auto& [code, expected] : {std::pair{PermissionBackend::kAutomationDenied, PermissionState::denied},
                                         std::pair{PermissionBackend::kAutomationWouldAsk, PermissionState::notAsked},
                                         std::pair{-600, PermissionState::unknown}}) {
        // Each pass overwrites the last result on the same object, so a state left over from the
        // pass before would fail the next one.
        fake->automation[kNotes] = code;
        refresh();
        EXPECT_EQ(state(PermissionKind::notes), expected) << code;
    }
}

TEST_F(PermissionsTest, RefreshingNotificationsAloneKeepsTheOtherStatesAndChecksNothingElse)
{
    // Before any whole refresh: the one state, and no check of the notes.
    fake->installed = {kNotes};
    // Installed, running and allowed, the notes would read granted if they were looked at. Their
    // absence from the map below shows that they weren't.
    fake->running = {kNotes};
    fake->automation[kNotes] = 0;
    fake->notifications = Access::denied;
    QCoro::waitFor(perms.refreshNotifications());
    EXPECT_EQ(perms.statesMap(), (QVariantMap{{"notifications", "denied"}}));
    // A look at the notes' automation would leave a "check" entry in the log.
    EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join(", ").toStdString();

    refresh();
    ASSERT_EQ(state(PermissionKind::notes), PermissionState::granted);
    ASSERT_EQ(state(PermissionKind::microphone), PermissionState::notAsked);
    // Every service changes; only notifications is read again.
    fake->calls.clear();
    fake->automation[kNotes] = PermissionBackend::kAutomationDenied;
    fake->microphone = Access::denied;
    fake->notifications = Access::granted;
    // The spy is made after the whole refresh, so it counts only the signals of the partial one.
    QSignalSpy published(&perms, &Permissions::statesChanged);
    QCoro::waitFor(perms.refreshNotifications());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(state(PermissionKind::notifications), PermissionState::granted);
    // The service now says denied, but the value from the last whole refresh stands until the next
    // one.
    EXPECT_EQ(state(PermissionKind::notes), PermissionState::granted);
    EXPECT_EQ(state(PermissionKind::microphone), PermissionState::notAsked);
    EXPECT_EQ(perms.statesMap().size(), 6);
    EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join(", ").toStdString();
}

TEST_F(PermissionsTest, NotesNotRunningReadsUnknownWithoutAsking)
{
    fake->installed = {kNotes};
    refresh();
    EXPECT_EQ(state(PermissionKind::notes), PermissionState::unknown);
    // Joining the log into one text lets a single search find both the plain check entry and the
    // longer one that ends in "ask".
    EXPECT_FALSE(fake->calls.join('\n').contains("check " + kNotes));
}

TEST_F(PermissionsTest, BrowsersInTableOrderAndTheirCombinedState)
{
    refresh();
    EXPECT_TRUE(perms.browsers().isEmpty());
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::unknown);

    // Vivaldi is given first on purpose. Brave still comes out first below, so the order of
    // installation plays no part.
    fake->installed = {kVivaldi, kBrave};
    refresh();
    ASSERT_EQ(perms.browsers().size(), 2);
    EXPECT_EQ(perms.browsers()[0].name, "Brave");
    EXPECT_EQ(perms.browsers()[1].name, "Vivaldi");
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::unknown); // installed, none running
    EXPECT_TRUE(
        PermissionsViewModel::description(PermissionKind::browser, perms.browsers()).endsWith(" (Brave, Vivaldi)"));
    EXPECT_FALSE(PermissionsViewModel::description(PermissionKind::browser, {}).contains('('));

    fake->running = {kVivaldi, kBrave};
    fake->automation[kBrave] = PermissionBackend::kAutomationDenied;
    fake->automation[kVivaldi] = 0;
    refresh();
    // One browser that allows it is enough: Brave denied and Vivaldi granted together read
    // granted.
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::granted);
    fake->automation[kVivaldi] = PermissionBackend::kAutomationWouldAsk;
    refresh();
    // With none granted, a refusal outweighs a browser not yet asked: denied and would-ask
    // together read denied.
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::denied);
}

TEST_F(PermissionsTest, DecidedServicesOpenTheirPaneInsteadOfAsking)
{
    // One request: the access all three services report beforehand, whether an "ask" entry must
    // follow, and the log entry for an opened place, empty when nothing may open.
    struct Case {
        PermissionKind kind;
        Access before;
        bool asks;
        QString opened;
    };
    const Case cases[] = {
        {PermissionKind::microphone, Access::notDetermined, true, {}},
        {PermissionKind::microphone, Access::denied, false, pane("Privacy_Microphone")},
        {PermissionKind::reminders, Access::notDetermined, true, {}},
        {PermissionKind::reminders, Access::granted, false, pane("Privacy_Reminders")},
        {PermissionKind::notifications, Access::notDetermined, true, {}},
        {PermissionKind::notifications, Access::denied, false,
         "open " + Permissions::settingsAnchor(PermissionKind::notifications)},
    };
    for (const Case& c : cases) {
        fake->calls.clear();
        // All three services get the same access, so only the requested kind decides the outcome.
        // It also undoes what an earlier case's answer left behind.
        fake->microphone = fake->reminders = fake->notifications = c.before;
        request(c.kind);
        const QString name = permissionRawValue(c.kind);
        EXPECT_EQ(fake->calls.front(), "activate") << name.toStdString();
        EXPECT_EQ(fake->calls.contains("ask " + name), c.asks) << name.toStdString();
        // For the asking cases opened is empty. The log holds no empty entry, so both sides are
        // false.
        EXPECT_EQ(fake->calls.contains(c.opened), !c.opened.isEmpty()) << name.toStdString();
        if (c.asks) {
            // The test never calls refresh() here, so granted can only have come from the refresh
            // inside the request.
            EXPECT_EQ(state(c.kind), PermissionState::granted) << name.toStdString(); // ends with a refresh
        }
    }
}

TEST_F(PermissionsTest, ScreenRecordingAlwaysOpensThePaneAndThenNeedsARestart)
{
    refresh();
    EXPECT_EQ(state(PermissionKind::screen), PermissionState::notAsked);
    request(PermissionKind::screen);
    // Unlike the services above, one request does both: it asks the system and opens the pane.
    EXPECT_TRUE(fake->calls.contains("ask screen"));
    EXPECT_TRUE(fake->calls.contains(pane("Privacy_ScreenCapture")));
    EXPECT_EQ(state(PermissionKind::screen), PermissionState::needsRestart);
    // This saved flag is what tells "not asked" from "needs restart" while the system still
    // reports no access.
    EXPECT_TRUE(settings.boolValue("permissions.screenAsked", false));

    // A later run still reads it so, until the system reports access.
    auto* again = new FakePermissionBackend;
    // The second Permissions has a backend of its own and shares only the settings, so
    // needsRestart can come from nowhere but the saved flag.
    Permissions later(settings, std::unique_ptr<PermissionBackend>(again));
    QCoro::waitFor(later.refresh());
    EXPECT_EQ(later.state(PermissionKind::screen), PermissionState::needsRestart);
    PermissionsViewModel view(later, PermissionKind::notifications);
    EXPECT_TRUE(view.restartNotice());
    const QVariantList rows = view.rows();
    EXPECT_EQ(rows[3].toMap().value("control"), "openSettings");
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].toMap().value("focused").toBool(), i == 5); // only Notifications
    again->screenAllowed = true;
    QCoro::waitFor(later.refresh());
    // Access reported by the system wins over the saved flag, and the notice of the existing view
    // goes with it.
    EXPECT_EQ(later.state(PermissionKind::screen), PermissionState::granted);
    EXPECT_FALSE(view.restartNotice());
}

TEST_F(PermissionsTest, DecliningTheBrowserPromptOpensSettingsOnlyOnTheNextRequest)
{
    fake->installed = {kChrome};
    fake->running = {kChrome};
    // automationAnswer is what the fake replies once it is asked. Chrome has no automation result
    // before that, so the first refresh reads not asked.
    fake->automationAnswer[kChrome] = PermissionBackend::kAutomationDenied;
    refresh();
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::notAsked);
    request(PermissionKind::browser);
    EXPECT_TRUE(fake->calls.contains("check " + kChrome + " ask"));
    // A refusal in the prompt itself opens nothing. Only the second request, which starts from
    // denied, goes to the pane.
    EXPECT_FALSE(fake->calls.contains(pane("Privacy_Automation")));
    EXPECT_EQ(state(PermissionKind::browser), PermissionState::denied);
    fake->calls.clear();
    request(PermissionKind::browser);
    EXPECT_TRUE(fake->calls.contains(pane("Privacy_Automation")));
}

TEST_F(PermissionsTest, NotesRequestStartsTheHostHiddenPausesThenAsks)
{
    fake->installed = {kNotes};
    fake->automationAnswer[kNotes] = PermissionBackend::kAutomationDenied;
    QElapsedTimer clock;
    clock.start();
    request(PermissionKind::notes);
    // The pause lies between starting the host and asking it, so the whole request can't take less
    // than 1.5 s.
    EXPECT_GE(clock.elapsed(), 1500);
    const QStringList expected = {"activate", "openHidden " + kNotes, "activate", "check " + kNotes + " ask",
                                  pane("Privacy_Automation")};
    // The order is part of the check: activate, start the host, activate again, ask, and on a
    // refusal open the pane in the same request, unlike the browser. Entries after the fifth are
    // left out of the comparison.
    EXPECT_EQ(fake->calls.mid(0, 5), expected);
    EXPECT_EQ(state(PermissionKind::notes), PermissionState::denied);

    // Already running: no start and no pause.
    fake->calls.clear();
    clock.restart();
    // The test never adds the notes to running itself. It relies on the hidden start of the first
    // request having left the host running.
    request(PermissionKind::notes);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(fake->calls.join('\n').contains("openHidden"));
}

TEST_F(PermissionsTest, ViewRowsShowASpinnerWhileTheirRequestRuns)
{
    fake->microphone = Access::notDetermined;
    // The delay keeps the request waiting for its answer long enough for the test to look at the
    // row in between.
    fake->answerDelayMs = 50;
    refresh();
    PermissionsViewModel view(perms, std::nullopt);
    // A QCoro task runs at once up to its first suspension, so the row is already busy when this
    // call returns, before the event loop turns.
    QCoro::Task<> running = view.requestKind(PermissionKind::microphone);
    EXPECT_EQ(view.rows()[2].toMap().value("control"), "spinner");
    // A task can't be copied, so it is moved into waitFor.
    QCoro::waitFor(std::move(running));
    EXPECT_EQ(view.rows()[2].toMap().value("control"), "on");
    EXPECT_FALSE(view.working());
    // "Turn off…" only opens the setting's place.
    fake->calls.clear();
    view.turnOff("microphone");
    // The whole log is compared: no activate, no ask and no check, which is why the state below
    // stays granted.
    EXPECT_EQ(fake->calls, QStringList({pane("Privacy_Microphone")}));
    EXPECT_EQ(state(PermissionKind::microphone), PermissionState::granted);
}
