// The capture shortcut as GNOME's custom keyboard shortcut, written through
// the real `gsettings` program into a private keyfile settings backend (what
// the GNOME session's dconf would hold): registered beside the user's own
// custom shortcuts, running `Kestrin --capture`, and removed when turned off.
#include "base/Settings.h"
#include "base/Shared.h"
#include "capture/GlobalHotKey.h"
#include "platform/hotkey/GnomeShortcutGrabber.h"
#include "platform/shortcuts/GnomeCustomShortcut.h"
#include "support/TestSupport.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(GnomeCustomShortcut, GVariantTextOfListsAndStrings)
{
    struct Case {
        QString text;
        std::optional<QStringList> list;
    };
    const QList<Case> cases{
        {"@as []", QStringList{}},
        {"[]", QStringList{}},
        {"['/org/gnome/custom0/']", QStringList{"/org/gnome/custom0/"}},
        {"['/a/', '/b/']", QStringList{"/a/", "/b/"}},
        {"[\"it's\", 'x\\'y']", QStringList{"it's", "x'y"}},
        {"['unterminated]", std::nullopt},
        {"/a/", std::nullopt},
        {"[nope]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(GnomeCustomShortcut::parseStringArray(c.text), c.list);
        if (c.list) {
            EXPECT_EQ(GnomeCustomShortcut::parseStringArray(GnomeCustomShortcut::stringArray(*c.list)), c.list);
        }
    }
    EXPECT_EQ(GnomeCustomShortcut::stringArray({}), "@as []");
    EXPECT_EQ(GnomeCustomShortcut::quoted("it's a \\ path"), "'it\\'s a \\\\ path'");
    EXPECT_EQ(GnomeCustomShortcut::unquoted("'it\\'s a \\\\ path'"), "it's a \\ path");
    EXPECT_EQ(GnomeCustomShortcut::unquoted("\"it's\""), "it's");
    EXPECT_EQ(GnomeCustomShortcut::unquoted("it's"), std::nullopt);

    // The command is split by GNOME as a shell would: an odd path is one word.
    EXPECT_EQ(GnomeCustomShortcut::captureCommand("/usr/lib/kestrin/Kestrin"), "/usr/lib/kestrin/Kestrin --capture");
    EXPECT_EQ(GnomeCustomShortcut::captureCommand("/home/a b/it's/Kestrin"), "'/home/a b/it'\\''s/Kestrin' --capture");
    EXPECT_EQ(GnomeCustomShortcut::captureCommand("/opt/$(rm -rf ~)/Kestrin"), "'/opt/$(rm -rf ~)/Kestrin' --capture");

    // A copy in demo mode or over its own data folder names them, so that a
    // press reaches it and starts no second copy.
    const struct {
        bool demo;
        QString folder;
        QString command;
    } copies[] = {
        {false, "", "/usr/lib/kestrin/Kestrin --capture"},
        {true, "", "/usr/lib/kestrin/Kestrin --demo --capture"},
        {false, "/home/a/kestrin data",
         "env 'KESTRIN_DATA_DIR=/home/a/kestrin data' /usr/lib/kestrin/Kestrin --capture"},
        {true, "/srv/k;$(id)", "env 'KESTRIN_DATA_DIR=/srv/k;$(id)' /usr/lib/kestrin/Kestrin --demo --capture"},
    };
    for (const auto& c : copies)
        EXPECT_EQ(GnomeShortcutGrabber("/usr/lib/kestrin/Kestrin", GnomeCustomShortcut(), c.demo, c.folder).command(),
                  c.command);
}

class GnomeShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("gsettings").isEmpty())
            GTEST_SKIP() << "gsettings is not installed";
        env.set("GSETTINGS_BACKEND", "keyfile");
        env.set("XDG_CONFIG_HOME", config.path().toUtf8());
        if (!GnomeCustomShortcut().available())
            GTEST_SKIP() << "GNOME's media-keys schema is not installed (gnome-settings-daemon-common)";
    }
    static QString get(const QString& schema, const QString& key)
    {
        return QString::fromUtf8(
                   test::runProgram(QStandardPaths::findExecutable("gsettings"), {"get", schema, key}).out)
            .trimmed();
    }
    static QString entry(const QString& key)
    {
        return get(GnomeCustomShortcut::entrySchema + ":" + GnomeCustomShortcut::path, key);
    }

    test::TempDir config;
    test::ScopedEnv env;
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
};

TEST_F(GnomeShortcutTest, RegisteredBesideTheUsersOwnAndRemovedWhenTurnedOff)
{
    const QString mine = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    ASSERT_EQ(
        test::runProgram(QStandardPaths::findExecutable("gsettings"),
                         {"set", GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey, "['" + mine + "']"})
            .exitCode,
        0);

    GlobalHotKey key(std::make_unique<GnomeShortcutGrabber>("/opt/Kestrin apps/Kestrin"));
    QStringList lines;
    key.setLog([&lines](const QString& line) { lines << line; });
    key.registerKey();
    EXPECT_EQ(lines, QStringList{"global shortcut Ctrl+Alt+Super+N registered"});
    EXPECT_EQ(key.state(), GlobalHotKey::State::active);
    EXPECT_TRUE(key.place().contains("Settings → Keyboard → Custom Shortcuts")) << key.place().toStdString();

    EXPECT_EQ(get(GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey),
              "['" + mine + "', '" + GnomeCustomShortcut::path + "']");
    EXPECT_EQ(entry("name"), "'Kestrin capture'");
    EXPECT_EQ(entry("binding"), "'<Control><Alt><Super>n'");
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), "'/opt/Kestrin apps/Kestrin' --capture");

    // Registering again (the next launch) keeps one entry.
    key.unregisterKey();
    key.registerKey();
    key.registerKey();
    EXPECT_EQ(get(GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey),
              "['" + mine + "', '" + GnomeCustomShortcut::path + "']");

    // Turned off: ours goes, the user's stays.
    key.unregisterKey();
    EXPECT_EQ(key.state(), GlobalHotKey::State::idle);
    EXPECT_TRUE(key.place().isEmpty());
    EXPECT_EQ(get(GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey), "['" + mine + "']");
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), std::nullopt);
    EXPECT_EQ(entry("command"), "''");
    EXPECT_FALSE(GnomeCustomShortcut().remove());
}

TEST_F(GnomeShortcutTest, ThePersonsBindingStaysAndADemoRunNeverTakesTheirEntry)
{
    const auto gsettings = [](const QStringList& arguments) {
        return test::runProgram(QStandardPaths::findExecutable("gsettings"), arguments).exitCode;
    };
    const QString ours = GnomeCustomShortcut::entrySchema + ":" + GnomeCustomShortcut::path;
    GnomeShortcutGrabber installed("/usr/lib/kestrin/Kestrin");
    GnomeShortcutGrabber demo("/usr/lib/kestrin/Kestrin", GnomeCustomShortcut(), true);
    const auto grab = [](HotKeyGrabber& g) {
        HotKeyGrabber::Result result{-99, {}};
        g.grab([&result](const HotKeyGrabber::Result& r) { result = r; });
        return result;
    };

    // The person binds our entry to other keys; the next starts keep them.
    EXPECT_EQ(grab(installed).status, 0);
    ASSERT_EQ(gsettings({"set", ours, "binding", "'<Super>k'"}), 0);
    EXPECT_EQ(grab(installed).status, 0);
    EXPECT_EQ(grab(installed).status, 0);
    EXPECT_EQ(entry("binding"), "'<Super>k'");
    // Cleared (disabled) in GNOME's Settings: that is theirs too, and a
    // shortcut without keys is not reported as bound.
    ASSERT_EQ(gsettings({"set", ours, "binding", "''"}), 0);
    EXPECT_EQ(grab(installed).status, GnomeShortcutGrabber::kNoKeys);
    EXPECT_EQ(entry("binding"), "''");
    ASSERT_EQ(gsettings({"set", ours, "binding", "'<Super>k'"}), 0);

    // A demo run finds the person's entry and leaves it, and its end too.
    const HotKeyGrabber::Result refused = grab(demo);
    EXPECT_EQ(refused.status, GnomeShortcutGrabber::kPersonsEntry);
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), "/usr/lib/kestrin/Kestrin --capture");
    EXPECT_FALSE(demo.withdraw());
    demo.release();
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), "/usr/lib/kestrin/Kestrin --capture");
    EXPECT_EQ(entry("binding"), "'<Super>k'");

    // With no entry of the person's, a demo run writes its own, which its end
    // takes away again; a new entry gets Kestrin's keys.
    installed.release();
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), std::nullopt);
    EXPECT_EQ(grab(demo).status, 0);
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), "/usr/lib/kestrin/Kestrin --demo --capture");
    EXPECT_EQ(entry("binding"), "'<Control><Alt><Super>n'");
    EXPECT_FALSE(installed.withdraw()) << "not the installed copy's entry";
    EXPECT_TRUE(demo.withdraw());
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), std::nullopt);
    EXPECT_EQ(get(GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey), "@as []");
}

// What is reported is the keys the entry really has: the person may bind it
// to others in GNOME's Settings, and each launch then says those.
TEST_F(GnomeShortcutTest, ReportsTheKeysThePersonBoundItTo)
{
    const QString ours = GnomeCustomShortcut::entrySchema + ":" + GnomeCustomShortcut::path;
    const struct {
        QString keys;
        QString line;
    } cases[] = {
        {"'<Control><Alt><Super>n'", "global shortcut Ctrl+Alt+Super+N registered"},
        {"'<Super>k'", "global shortcut Super+K registered"},
        {"'<Primary><Shift>F5'", "global shortcut Ctrl+Shift+F5 registered"},
        {"'<Alt>space'", "global shortcut Alt+Space registered"},
    };
    GnomeShortcutGrabber installed("/opt/Kestrin");
    const auto grab = [&installed] {
        HotKeyGrabber::Result result{-99, {}};
        installed.grab([&result](const HotKeyGrabber::Result& r) { result = r; });
        return result;
    };
    EXPECT_EQ(grab().binding, "Ctrl+Alt+Super+N");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        ASSERT_EQ(
            test::runProgram(QStandardPaths::findExecutable("gsettings"), {"set", ours, "binding", c.keys}).exitCode,
            0);
        const HotKeyGrabber::Result result = grab();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(GlobalHotKey::registeredLine(result.binding), c.line);
    }
    // And through the key, as a launch logs it.
    GlobalHotKey key(std::make_unique<GnomeShortcutGrabber>("/opt/Kestrin"));
    QStringList lines;
    key.setLog([&lines](const QString& line) { lines << line; });
    key.registerKey();
    EXPECT_EQ(lines, QStringList{"global shortcut Alt+Space registered"});
    EXPECT_EQ(key.binding(), "Alt+Space");
}

// Where one of the person's own custom shortcuts holds Ctrl+Alt+Super+N
// (however GNOME spells it), no second shortcut goes on those keys: ours is
// there with none, the refusal says whose the keys are and where to choose
// others, and the keys chosen there are the ones reported.
TEST_F(GnomeShortcutTest, NeverBindsOverThePersonsOwnShortcut)
{
    const auto gsettings = [](const QStringList& arguments) {
        return test::runProgram(QStandardPaths::findExecutable("gsettings"), arguments).exitCode;
    };
    const QString mine = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    const QString theirs = GnomeCustomShortcut::entrySchema + ":" + mine;
    ASSERT_EQ(gsettings({"set", theirs, "name", "'Screenshot tool'"}), 0);
    ASSERT_EQ(gsettings({"set", theirs, "command", "'flameshot gui'"}), 0);
    ASSERT_EQ(gsettings({"set", theirs, "binding", "'<Primary><Super><Alt>N'"}), 0);
    ASSERT_EQ(gsettings({"set", GnomeCustomShortcut::listSchema, GnomeCustomShortcut::listKey, "['" + mine + "']"}), 0);

    const QString refusal = "Ctrl+Alt+Super+N is already your shortcut “Screenshot tool”; choose a key for “Kestrin "
                            "capture” in GNOME's Settings → Keyboard → Custom Shortcuts";
    {
        GlobalHotKey key(std::make_unique<GnomeShortcutGrabber>("/opt/Kestrin"));
        QStringList lines;
        key.setLog([&lines](const QString& line) { lines << line; });
        key.registerKey();
        EXPECT_EQ(lines, QStringList{"global shortcut Ctrl+Alt+Super+N NOT registered (" + refusal + ")"});
        EXPECT_EQ(key.state(), GlobalHotKey::State::refused);
        EXPECT_EQ(key.place(), "not bound: " + refusal);
    }
    EXPECT_EQ(get(theirs, "binding"), "'<Primary><Super><Alt>N'");
    EXPECT_EQ(entry("binding"), "''");
    EXPECT_EQ(GnomeCustomShortcut().installedCommand(), "/opt/Kestrin --capture");

    // The person chooses other keys for ours: the next launch has them.
    ASSERT_EQ(
        gsettings({"set", GnomeCustomShortcut::entrySchema + ":" + GnomeCustomShortcut::path, "binding", "'<Super>k'"}),
        0);
    GlobalHotKey key(std::make_unique<GnomeShortcutGrabber>("/opt/Kestrin"));
    QStringList lines;
    key.setLog([&lines](const QString& line) { lines << line; });
    key.registerKey();
    EXPECT_EQ(lines, QStringList{"global shortcut Super+K registered"});
    EXPECT_EQ(get(theirs, "binding"), "'<Primary><Super><Alt>N'");
}

TEST_F(GnomeShortcutTest, WithoutGnomesSettingsItIsRefusedWithTheReason)
{
    GlobalHotKey key(
        std::make_unique<GnomeShortcutGrabber>("/opt/Kestrin", GnomeCustomShortcut(dir.file("no-such-gsettings"))));
    QStringList lines;
    key.setLog([&lines](const QString& line) { lines << line; });
    key.registerKey();
    EXPECT_EQ(lines, QStringList{"global shortcut Ctrl+Alt+Super+N NOT registered (GNOME's keyboard settings are not "
                                 "installed)"});
    EXPECT_EQ(key.state(), GlobalHotKey::State::refused);
    EXPECT_EQ(key.place(), "not bound: GNOME's keyboard settings are not installed");
}

} // namespace
} // namespace kestrin
