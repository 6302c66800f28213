// The real application in a GNOME Wayland session whose Qt has no Wayland
// plugin (it draws through XWayland: here a private Xvfb), with GNOME's
// settings in a private keyfile and a private session bus: the session, not
// Qt's X11 backend, chooses GNOME's custom shortcut, which runs this copy
// with its data folder; a demo run takes its shortcut away when it is ended
// with SIGTERM, and an ordinary run's stays.
#include "XvfbDisplay.h"

#include "platform/shortcuts/GnomeCustomShortcut.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(SessionShortcut, AGnomeWaylandSessionOnXWaylandGetsGnomesShortcutAndADemoRunRemovesItsOwnOnSigterm)
{
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        GTEST_SKIP() << "gsettings is not installed";
    test::TempDir home;
    test::ScopedEnv env;
    env.set("GSETTINGS_BACKEND", "keyfile");
    env.set("XDG_CONFIG_HOME", home.file("config").toUtf8());
    if (!GnomeCustomShortcut().available())
        GTEST_SKIP() << "GNOME's media-keys schema is not installed (gnome-settings-daemon-common)";
    test::XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "no dbus-daemon";

    struct Run {
        const char* name;
        bool demo;
        bool stays; // after SIGTERM
    };
    const QString program = QFileInfo(test::programPath("Kestrin")).canonicalFilePath();
    const QString data = home.file("my data");
    for (const Run& run :
         {Run{"an ordinary run with its own data folder", false, true}, Run{"a demo run", true, false}}) {
        SCOPED_TRACE(run.name);
        GnomeCustomShortcut().remove();
        QProcessEnvironment e = bus.environment();
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("DISPLAY", QString::fromLatin1(display.name()));
        e.insert("XDG_SESSION_TYPE", "wayland");
        e.insert("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        e.remove("WAYLAND_DISPLAY");
        e.insert("GSETTINGS_BACKEND", "keyfile");
        e.insert("HOME", home.path());
        e.insert("XDG_CONFIG_HOME", home.file("config"));
        e.insert("XDG_DATA_HOME", home.file("share"));
        e.insert("XDG_CACHE_HOME", home.file("cache"));
        e.insert("KESTRIN_DATA_DIR", data);
        e.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
        e.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
        QProcess app;
        app.setProcessEnvironment(e);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, run.demo ? QStringList{"--demo"} : QStringList{});
        ASSERT_TRUE(app.waitForStarted());
        const QString expected = GnomeCustomShortcut::captureCommand(
            program, run.demo ? QStringList{"--demo"} : QStringList{}, {{"KESTRIN_DATA_DIR", data}});
        EXPECT_TRUE(test::waitUntil([&] { return GnomeCustomShortcut().installedCommand() == expected; }, 120000))
            << GnomeCustomShortcut().installedCommand().value_or("(none)").toStdString();

        app.terminate();
        ASSERT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        if (run.stays)
            EXPECT_EQ(GnomeCustomShortcut().installedCommand(), expected);
        else
            EXPECT_EQ(GnomeCustomShortcut().installedCommand(), std::nullopt);
    }
}

} // namespace
} // namespace kestrin
