// The global shortcut and the front window on a real X server (Xvfb): the
// grab with every lock combination, a grab another client holds, the setting
// that switches it off, presses through the XTEST extension, and which window
// a capture takes, at which size.
#include "XvfbDisplay.h"

#include "base/Settings.h"
#include "base/Shared.h"
#include "capture/CaptureLog.h"
#include "capture/FrontWindowCapture.h"
#include "capture/GlobalHotKey.h"
#include "platform/frontwindow/X11WindowSource.h"
#include "platform/hotkey/X11HotKeyGrabber.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

using namespace kestrin;

namespace {

// Another client on the display: makes windows with the usual properties,
// plays the window manager's part in the root properties, and types.
class Client {
public:
    explicit Client(const QByteArray& display)
    {
        // xcb_connect returns a connection object even when it fails, and it has to be
        // disconnected either way; a failure shows only through xcb_connection_has_error.
        c_ = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c_))
            return; // ok() says so
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // The inner call sends the requests for the atoms, the outer one waits for the answers.
        // ewmhReady_ then tells the destructor that there is something to wipe.
        xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c_, &ewmh_), nullptr);
        ewmhReady_ = true;
    }
    ~Client()
    {
        if (ewmhReady_)
            xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(c_);
    }
    bool ok() const { return ewmhReady_ && !xcb_connection_has_error(c_); }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    // Windows all start at the root's corner and a new one lands on top of the earlier ones, so
    // they overlap and the order of the calls is the stacking order. When this returns, the server
    // has handled the window, its properties and the updated list.
    xcb_window_t window(int width, int height, quint32 pid, const QByteArray& wmClass, const QByteArray& title,
                        quint32 colour)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t values[] = {colour};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, quint16(width), quint16(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        // X takes this pid as given, so one client can pose as several applications.
        xcb_ewmh_set_wm_pid(&ewmh_, w, pid);
        xcb_ewmh_set_wm_name(&ewmh_, w, uint32_t(title.size()), title.constData());
        // WM_CLASS holds two strings, instance then class, each ended by a zero byte: "Firefox"
        // gives "firefox", zero, "Firefox", zero, 16 bytes in all.
        const QByteArray cls = wmClass.toLower() + '\0' + wmClass + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(cls.size()),
                            cls.constData());
        xcb_map_window(c_, w);
        // _NET_CLIENT_LIST_STACKING runs from bottom to top, so a new window goes to the end, and
        // the whole list is written again.
        stacking_.append(w);
        xcb_ewmh_set_client_list_stacking(&ewmh_, 0, uint32_t(stacking_.size()), stacking_.data());
        xcb_aux_sync();
        return w;
    }
    // Sets the root property alone; the stacking stays as it was, so the active window need not be
    // the topmost.
    void setActive(xcb_window_t w)
    {
        xcb_ewmh_set_active_window(&ewmh_, 0, w);
        xcb_aux_sync();
    }
    // Asks for the plain combination, without lock variants, and waits for the server's verdict.
    // False means the server refused, as it does when another client already grabs the same key
    // and modifiers; nothing is held then. After true, ungrabShortcut() must run before another
    // client can take the key.
    bool grabShortcut()
    {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c_, 1, screen_->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4,
                                 keycodeOfN(), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return error == nullptr;
    }
    void ungrabShortcut()
    {
        xcb_ungrab_key(c_, keycodeOfN(), screen_->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        xcb_aux_sync();
    }
    // Ctrl+Alt+Super+N pressed and released, as a keyboard would.
    void pressShortcut()
    {
        const quint8 keys[] = {37 /* Control_L */, 64 /* Alt_L */, 133 /* Super_L */};
        // The modifiers go down first so that they are in effect when N arrives, and come up last;
        // one left down would carry over into the next press.
        for (quint8 k : keys)
            xcb_test_fake_input(c_, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keycodeOfN(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycodeOfN(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (quint8 k : keys)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
    }

private:
    // The N key of the server's default (evdev, US) map.
    static quint8 keycodeOfN() { return 57; }
    // GetInputFocus is sent just for its reply: the server handles one client's requests in order,
    // so once the answer is here the earlier requests have been carried out and other clients can
    // see their effect.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    QList<xcb_window_t> stacking_;
};

class X11Test : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use client
    // without checking it.
    void SetUp() override
    {
        ASSERT_FALSE(xvfb.name().isEmpty()) << "Xvfb did not start";
        client = std::make_unique<Client>(xvfb.name());
        ASSERT_TRUE(client->ok());
    }
    QStringList logLines() const
    {
        QFile f(log.path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(QStringLiteral("  "), 1);
        return lines;
    }

    // Destruction runs from the bottom up: the ScopedShared guards go before the settings and log
    // they were given, and client disconnects before the display goes away.
    test::XvfbDisplay xvfb;
    std::unique_ptr<Client> client;
    test::TempDir dir;
    Settings settings{dir.file(QStringLiteral("settings.json"))};
    ScopedShared<Settings> useSettings{settings};
    CaptureLog log{dir.file(QStringLiteral("capture.log"))};
    ScopedShared<CaptureLog> useLog{log};
};

// Collects what the shortcut reports. The callbacks capture this, so an instance must stay where
// it was built; the tests make it a local and don't copy it.
struct HotKey {
    explicit HotKey(const QByteArray& display) : key(std::make_unique<X11HotKeyGrabber>(display))
    {
        key.setLog([this](const QString& line) { lines << line; });
        key.setOnPress([this] { ++presses; });
    }
    GlobalHotKey key;
    QStringList lines;
    int presses = 0;
};

} // namespace

TEST_F(X11Test, ShortcutRegistersOnceAndEachPressCallsOnPressOnce)
{
    HotKey hot(xvfb.name());
    hot.key.registerKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::active);
    EXPECT_EQ(hot.lines, QStringList{QStringLiteral("global shortcut Ctrl+Alt+Super+N registered")});
    // Ours: another client can't take it.
    EXPECT_FALSE(client->grabShortcut());

    hot.key.registerKey();
    EXPECT_EQ(hot.lines.size(), 1); // no second line while active

    client->pressShortcut();
    client->pressShortcut();
    EXPECT_TRUE(test::waitUntil([&] { return hot.presses == 2; }, 5000)) << hot.presses;

    hot.key.unregisterKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::idle);
    // The server has the last word on whether the key is free, so another client tries to take it.
    // It has to let go again before registerKey() can succeed below.
    EXPECT_TRUE(client->grabShortcut()); // given back
    client->ungrabShortcut();
    hot.key.registerKey();
    EXPECT_EQ(hot.lines.size(), 2);
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::active);
}

TEST_F(X11Test, SwitchedOffRegistersNothing)
{
    settings.setBool(QStringLiteral("capture.hotkey"), false);
    HotKey hot(xvfb.name());
    hot.key.registerKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::idle);
    EXPECT_TRUE(hot.lines.isEmpty());
    EXPECT_TRUE(client->grabShortcut()); // nobody holds it

    // Any other stored type means on.
    client->ungrabShortcut();
    settings.setString(QStringLiteral("capture.hotkey"), QStringLiteral("no"));
    // The same object now registers, so the setting is read at registerKey() and not once when the
    // object is built.
    hot.key.registerKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::active);
}

TEST_F(X11Test, ShortcutHeldByAnotherClientIsRefusedThenRetried)
{
    ASSERT_TRUE(client->grabShortcut());
    HotKey hot(xvfb.name());
    hot.key.registerKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::refused);
    EXPECT_FALSE(hot.key.registered());
    // 10 is X's BadAccess, the error for a key another client has grabbed.
    EXPECT_EQ(hot.lines,
              QStringList{QStringLiteral(
                  "global shortcut Ctrl+Alt+Super+N NOT registered (status 10; another app may already use it)")});
    // Nothing half-held: after the other client lets go, a new attempt works.
    client->ungrabShortcut();
    hot.key.registerKey();
    EXPECT_EQ(hot.key.state(), GlobalHotKey::State::active);
    EXPECT_EQ(hot.lines.size(), 2);
}

TEST_F(X11Test, FrontWindowIsTheActiveOtherApplication)
{
    const quint32 own = quint32(QCoreApplication::applicationPid());
    // From bottom to top: Gedit at 1000×800, Firefox at 640×480, then our own at 600×400, all at
    // the same corner. With ours active, Firefox is the topmost one left once our pid is passed
    // over.
    client->window(1000, 800, 4242, "Gedit", "notes.txt - gedit", 0x336699);
    const xcb_window_t browser = client->window(640, 480, 5151, "Firefox", "Kestrin — Mozilla Firefox", 0xcc3300);
    const xcb_window_t mine = client->window(600, 400, own, "Kestrin", "Kestrin", 0xffffff);
    X11WindowSource windows(xvfb.name(), own);

    // Our own window in front: the topmost window of another application.
    client->setActive(mine);
    std::optional<FrontApp> app = windows.frontApp();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->pid, 5151);
    EXPECT_EQ(app->name, QStringLiteral("Firefox"));
    EXPECT_TRUE(app->browser);

    const std::optional<CaptureInput> captured = FrontWindowCapture::capture(windows);
    ASSERT_TRUE(captured && captured->image);
    // At the window's own pixel size.
    EXPECT_EQ(captured->image->size, QSize(640, 480));
    const QImage picture = QImage::fromData(captured->image->data);
    EXPECT_EQ(picture.size(), QSize(640, 480));
    // A part of it no other window covers.
    EXPECT_EQ(picture.pixelColor(620, 470), QColor(0xcc3300));
    // The browser's name is cut from the title: "Kestrin — Mozilla Firefox" leaves "Kestrin". That
    // title starts like our own window's, yet the window is taken, because own windows are told by
    // pid.
    EXPECT_EQ(captured->pageTitle, QStringLiteral("Kestrin"));
    EXPECT_FALSE(captured->url.has_value());
    EXPECT_EQ(captured->source, QStringLiteral("Firefox"));
    EXPECT_EQ(logLines().last(), QStringLiteral("snapped Firefox: image 640×480, page none"));

    client->setActive(browser);
    EXPECT_EQ(windows.frontApp()->pid, 5151);
}

TEST_F(X11Test, SmallWindowsAndOwnWindowsGiveNothing)
{
    const quint32 own = quint32(QCoreApplication::applicationPid());
    // Both limits are exclusive: 200 wide fails though 800 high, 150 high fails though 800 wide,
    // and 201×151 below passes. Our own window is large enough and is left out for its pid.
    client->window(200, 800, 4242, "Tool", "narrow", 0x000000);
    client->window(800, 150, 4343, "Bar", "flat", 0x000000);
    client->window(800, 600, own, "Kestrin", "Kestrin", 0xffffff);
    X11WindowSource windows(xvfb.name(), own);
    EXPECT_FALSE(windows.frontApp().has_value());
    EXPECT_FALSE(windows.snapshotWindow(4242).has_value());
    EXPECT_FALSE(FrontWindowCapture::capture(windows).has_value());
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("no other app's window on screen")});

    // A window of 201x151 counts, at its own size; so does one of 800x600.
    client->window(201, 151, 4444, "Small", "small", 0x00ff00);
    const std::optional<CapturedImage> small = windows.snapshotWindow(4444);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->size, QSize(201, 151));
    client->window(800, 600, 4545, "Editor", "editor", 0x0000ff);
    const std::optional<CapturedImage> editor = windows.snapshotWindow(4545);
    ASSERT_TRUE(editor.has_value());
    EXPECT_EQ(editor->size, QSize(800, 600));
    EXPECT_EQ(QImage::fromData(editor->data).size(), QSize(800, 600));
}
