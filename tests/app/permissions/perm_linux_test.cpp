// The permissions as this desktop decides them: the notes host's answer to
// the access probe (a real run of the stand-in program), the reminders
// folder, the browsers' process names, and where each setting lives.
#include "base/Settings.h"
#include "base/Shared.h"
#include "platform/permissions/LinuxPermissionBackend.h"
#include "platform/reminders/ReminderFolder.h"
#include "platform/session/DesktopSession.h"
#include "app/permissions/Permissions.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::ScopedEnv;

} // namespace

TEST(LinuxPermissions, AutomationCodesFromTheProbe)
{
    const int denied = PermissionBackend::kAutomationDenied;
    const struct {
        int status;
        QByteArray err;
        int code;
    } cases[] = {
        {0, "", 0},
        {1, R"({"error":"denied","message":"kestrin-notes-host may not read the notes."})", denied},
        {1,
         R"({"error":"denied","message":"x"})"
         "\n",
         denied},
        {1, R"({"error":"busy","message":"The notes are busy."})", -1},
        {1, R"({"error":"notFound","message":"x"})", -1},
        // Only the host's failure line counts, not words that look like a refusal.
        {1, "error: denied: kestrin-notes-host may not read the notes.", -1},
        {2, R"({"error":"denied","message":"x"})", -1},
        {-1, "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxPermissionBackend::automationCode(c.status, c.err), c.code) << c.err.toStdString();
}

TEST(LinuxPermissions, SettingsTopicsAndWhereTheyLive)
{
    for (PermissionKind k : kAllPermissionKinds) {
        const QString url = Permissions::settingsURL(Permissions::settingsAnchor(k));
        const QString topic = LinuxPermissionBackend::settingsTopic(url);
        EXPECT_FALSE(LinuxPermissionBackend::settingsPlace(topic).isEmpty()) << url.toStdString();
    }
    EXPECT_EQ(LinuxPermissionBackend::settingsTopic(Permissions::settingsURL("Privacy_Microphone")),
              "Privacy_Microphone");
    EXPECT_TRUE(LinuxPermissionBackend::settingsPlace("Privacy_Elsewhere").isEmpty());
}

TEST(LinuxPermissions, BrowsersAreKnownByTheirProcessNames)
{
    const QStringList running = {"bash", "chrome", "vivaldi-bin"};
    EXPECT_TRUE(LinuxPermissionBackend::browserRunningIn("google-chrome", running));
    EXPECT_TRUE(LinuxPermissionBackend::browserRunningIn("vivaldi-stable", running));
    EXPECT_FALSE(LinuxPermissionBackend::browserRunningIn("brave-browser", running));
    EXPECT_FALSE(LinuxPermissionBackend::browserRunningIn("unknown-browser", {"unknown-browser"})); // not known
    LinuxPermissionBackend backend;
    EXPECT_FALSE(backend.isInstalled("unknown-browser"));
    EXPECT_EQ(QCoro::waitFor(backend.automationCheck("google-chrome", true)), 0);
}

TEST(LinuxPermissions, NotesAutomationIsTheNotesHostsAnswerToTheProbe)
{
    test::TempDir dir;
    ScopedEnv env;
    env.set("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host-notes.json").toUtf8());
    LinuxPermissionBackend backend;
    ASSERT_TRUE(backend.isInstalled(Permissions::kNotesBundle));
    EXPECT_EQ(QCoro::waitFor(backend.automationCheck(Permissions::kNotesBundle, false)), 0);

    env.set("KESTRIN_NOTES_HOST_FAIL", "denied");
    env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    EXPECT_EQ(QCoro::waitFor(backend.automationCheck(Permissions::kNotesBundle, false)),
              PermissionBackend::kAutomationDenied);
    Settings settings(dir.file("settings.json"));
    Permissions perms(settings, std::make_unique<LinuxPermissionBackend>());
    QCoro::waitFor(perms.refresh());
    EXPECT_EQ(perms.state(PermissionKind::notes), PermissionState::denied);
    EXPECT_EQ(perms.states().size(), 6);
    EXPECT_NE(perms.state(PermissionKind::screen), PermissionState::denied); // never denied

    env.set("KESTRIN_NOTES_HOST", dir.file("no-such-program").toUtf8());
    EXPECT_FALSE(backend.isInstalled(Permissions::kNotesBundle));
    QCoro::waitFor(perms.refresh());
    EXPECT_EQ(perms.state(PermissionKind::notes), PermissionState::unknown);
}

// A Wayland session without the screenshot portal can take no picture: what
// is missing is named with what to install, said once (opening the screen's
// settings adds nothing), and nothing is offered to reopen for. A session
// with the portal, or on X11, lacks nothing. (The tests' windows are
// offscreen, which is no desktop session: the rule is asked of each kind.)
TEST(LinuxPermissions, AWaylandSessionWithoutTheScreenshotPortalSaysWhatIsMissing)
{
    using Kind = DesktopSession::Kind;
    const QString missing = LinuxPermissionBackend::missingScreenshotPortalText();
    EXPECT_TRUE(missing.contains("org.freedesktop.portal.Screenshot"));
    EXPECT_TRUE(missing.contains("xdg-desktop-portal-gnome"));
    EXPECT_EQ(LinuxPermissionBackend::screenCaptureMissingIn(Kind::wayland, false), missing);
    EXPECT_EQ(LinuxPermissionBackend::screenCaptureMissingIn(Kind::wayland, true), "");
    EXPECT_EQ(LinuxPermissionBackend::screenCaptureMissingIn(Kind::x11, false), "");
    LinuxPermissionBackend backend;
    EXPECT_EQ(backend.openSettings(Permissions::settingsURL("Privacy_ScreenCapture")), "");
}

TEST(LinuxPermissions, RemindersAreTheirFolderMadeOnRequest)
{
    test::TempDir dir;
    const QString folder = dir.file("tasks/kestrin");
    ReminderFolder reminders(folder);
    std::optional<ScopedShared<ReminderFolder>> installed(std::in_place, reminders);
    LinuxPermissionBackend backend;
    EXPECT_EQ(backend.remindersAccess(), PermissionBackend::Access::notDetermined);
    QCoro::waitFor(backend.requestReminders());
    EXPECT_EQ(backend.remindersAccess(), PermissionBackend::Access::granted);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // A file in its place is no folder of reminders.
    test::TempDir other;
    QFile blocker(other.file("tasks"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ReminderFolder blocked(other.file("tasks"));
    installed.reset();
    installed.emplace(blocked);
    EXPECT_EQ(backend.remindersAccess(), PermissionBackend::Access::denied);
}
