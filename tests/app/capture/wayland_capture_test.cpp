// A capture on a Wayland desktop whose portal offers global shortcuts and
// screenshots (KDE Plasma), against a fake portal on a private session bus:
// the shortcut is bound, and its activation runs a capture whose picture is
// the portal's screenshot, handed to the main window.
#include "base/Settings.h"
#include "base/Shared.h"
#include "capture/CaptureLog.h"
#include "capture/GlobalHotKey.h"
#include "capture/WindowSource.h"
#include "platform/frontwindow/PortalScreenshotSource.h"
#include "platform/hotkey/PortalHotKeyGrabber.h"
#include "platform/hotkey/PortalShortcut.h"
#include "app/capture/CaptureCenter.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Plays both sides of a desktop portal on one private bus. A Portal object holds the connection,
// the path of the picture and the session, and its two adaptors offer the shortcut and screenshot
// interfaces, answering each request through respond(). The test exports the portal, lets
// GlobalHotKey bind its shortcut, emits the activation and waits until CaptureCenter holds the
// picture. The fake answers on the test's own thread, so the event loop has to run between the
// steps, and a call that blocks that thread would never get its answer.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers a portal request the way the portal does: the call's reply with the
// request's path, then its Response signal on that path.
void respond(QDBusConnection& bus, const QDBusMessage& call, const QVariantMap& options, const QVariantMap& results)
{
    // The caller can work out this path beforehand from its own bus name and token: sender ":1.5"
    // with token "t1" gives ".../request/1_5/t1". That lets it listen for Response before the
    // request is made.
    const QString path = portalPath + "/request/" + call.service().mid(1).replace('.', '_') + "/"
                         + options.value("handle_token").toString();
    // Tells QtDBus not to send the slot's return value as the reply. The slots below can therefore
    // return an empty path, and the caller gets only the reply sent here.
    call.setDelayedReply(true);
    bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    // Response carries an unsigned code, where 0 means success, and then the results; a plain int
    // would change the signal's D-Bus signature.
    signal << uint(0) << results;
    bus.send(signal);
}

// The state both adaptors share. As their parent QObject it is exported together with them and
// deletes them.
class Portal : public QObject {
public:
    Portal(QDBusConnection bus, QString picture) : bus(std::move(bus)), picture(std::move(picture)) {}
    QDBusConnection bus;
    QString picture;
    // Written by CreateSession and read by activate().
    QString session;
};

class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit ShortcutsAdaptor(Portal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}
    uint version() const { return 1; }
    // Needs a session, so it may be called only after CreateSession has run; QtDBus passes the
    // adaptor's signal on to the bus.
    void activate() { Q_EMIT Activated(QDBusObjectPath(portal_->session), "capture", 1, {}); }

public Q_SLOTS:
    // QtDBus fills in the trailing QDBusMessage itself; it isn't one of the arguments on the bus,
    // and respond() needs it to find the caller.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call)
    {
        portal_->session = portalPath + "/session/" + call.service().mid(1).replace('.', '_') + "/"
                           + options.value("session_handle_token").toString();
        respond(portal_->bus, call, options, {{"session_handle", portal_->session}});
        return {};
    }
    // Grants what was asked by sending the same shortcuts back as the bound ones.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<kestrin::PortalShortcut>& shortcuts,
                                  const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        respond(portal_->bus, call, options, {{"shortcuts", QVariant::fromValue(shortcuts)}});
        return {};
    }

Q_SIGNALS:
    void Activated(const QDBusObjectPath& session_handle, const QString& shortcut_id, qulonglong timestamp,
                   const QVariantMap& options);

private:
    Portal* portal_;
};

class ScreenshotAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    explicit ScreenshotAdaptor(Portal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}
    uint version() const { return 2; }

public Q_SLOTS:
    // Takes no picture: it answers with a file URL to the image the test saved.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        respond(portal_->bus, call, options, {{"uri", QUrl::fromLocalFile(portal_->picture).toString()}});
        return {};
    }

private:
    Portal* portal_;
};

} // namespace

TEST(WaylandCapture, TheShortcutsActivationCapturesThePortalsScreenshot)
{
    test::PrivateBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // QtDBus must know the shortcut types before a list of them can be sent or received.
    PortalShortcut::registerTypes();
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    CaptureLog log{dir.file("capture.log")};
    ScopedShared<CaptureLog> useLog{log};

    // A known size and colour, by which the picture is recognised at the end.
    QImage screen(800, 600, QImage::Format_RGB32);
    screen.fill(QColor(0x225588));
    ASSERT_TRUE(screen.save(dir.file("screen.png")));
    // The portal and the two client sides each get a connection of their own, so requests really
    // travel over the bus.
    Portal portal(bus.connect("fake-portal"), dir.file("screen.png"));
    // Not leaked: the adaptors belong to portal, their parent.
    auto* shortcuts = new ShortcutsAdaptor(&portal);
    new ScreenshotAdaptor(&portal);
    // The object is exported before the service name is taken, so whoever sees the name finds the
    // interfaces already there.
    ASSERT_TRUE(portal.bus.registerObject(portalPath, &portal, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(portal.bus.registerService(portalService));

    PortalScreenshotSource screenSource(bus.connect("kestrin-screen"));
    ScopedShared<WindowSource> useWindows{screenSource};
    CaptureCenter::Desktop desktop;
    // The portal offers screenshots (PortalScreenshotSource::offered, which
    // blocks: the fake portal answers on this very thread).
    desktop.screenCaptureAllowed = [] { return true; };
    // The permission is already given above; an unexpected question would be refused and the
    // capture would end without a picture.
    desktop.ask = [](PermissionKind) -> QCoro::Task<bool> { co_return false; };
    // No clipboard to fall back on, so a captured picture can't have come from there.
    desktop.clipboard = []() -> const QMimeData* { return nullptr; };
    desktop.beep = [] {};
    desktop.raiseMainWindow = [] { return true; };
    CaptureCenter centre(desktop);

    // As the application wires it at launch.
    GlobalHotKey key(std::make_unique<PortalHotKeyGrabber>(bus.connect("kestrin")));
    key.setLog([](const QString&) {});
    // The key holds a reference to centre and is declared after it, so it is destroyed first.
    key.setOnPress([&centre] { centre.startCapture(); });
    key.registerKey();
    // Binding takes several messages to and fro. Activating sooner could find no session, or no
    // one listening yet.
    ASSERT_TRUE(test::waitUntil([&] { return key.state() == GlobalHotKey::State::active; }));

    shortcuts->activate();
    ASSERT_TRUE(test::waitUntil([&] { return centre.hasPending(); }, 30000));
    // Refers to the centre's pending capture, so it is valid only while that capture stays there.
    const CaptureInput& captured = *centre.pending();
    ASSERT_TRUE(captured.image.has_value());
    EXPECT_EQ(captured.image->size, QSize(800, 600));
    EXPECT_EQ(QImage::fromData(captured.image->data).pixelColor(10, 10), QColor(0x225588));
}

#include "wayland_capture_test.moc"
