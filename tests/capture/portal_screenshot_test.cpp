// Screenshots on Wayland through the desktop portal, against a fake portal on
// a private session bus: the picture the portal saved comes back at its own
// size, a declined request gives none, and the request path the portal
// chooses itself (older portals) is followed too.
#include "base/Shared.h"
#include "capture/CaptureLog.h"
#include "capture/FrontWindowCapture.h"
#include "platform/frontwindow/PortalScreenshotSource.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    // QDBusConnection is a handle, so this copy speaks on the same connection the object is
    // registered on, and replies and signals come from the connection that owns the portal's name.
    FakeScreenshotPortal(QDBusConnection bus, QString picture) : bus_(std::move(bus)), picture_(std::move(picture)) {}
    uint version() const { return 2; }

    uint response = 0;
    bool ownPath = false; // answer on a path of its own choosing
    QVariantMap lastOptions;

public Q_SLOTS:
    // Qt fills the trailing QDBusMessage with the incoming call and leaves it out of the D-Bus
    // signature, so callers pass just a string and the options. The slot answers by hand: first
    // the reply with the request path, then the Response signal on that path.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        lastOptions = options;
        // The request path carries the caller's unique bus name without its colon and with dots
        // turned into underscores: ":1.42" becomes "1_42", and with the token "t" the path ends in
        // "/request/1_42/t".
        const QString sender = call.service().mid(1).replace('.', '_');
        const QString path = ownPath ? portalPath + QStringLiteral("/request/legacy/1")
                                     : portalPath + "/request/" + sender + "/"
                                           + options.value(QStringLiteral("handle_token")).toString();
        // Without this, Qt would send a reply of its own from the return value, after the slot
        // ends. Replying by hand fixes the order: path first, Response second.
        call.setDelayedReply(true);
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        // A response of 0 means success and carries the picture's file URI; other values go out
        // with an empty map.
        signal << response
               << (response == 0 ? QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(picture_).toString()}}
                                 : QVariantMap{});
        // An older portal's answer comes once the user is done, after the reply.
        if (ownPath)
            QTimer::singleShot(300, this, [this, signal] { bus_.send(signal); });
        else
            bus_.send(signal);
        // Ignored, since the delayed reply was already sent above.
        return {};
    }

private:
    QDBusConnection bus_;
    QString picture_;
};

class PortalScreenshotTest : public ::testing::Test {
protected:
    // The order matters at the end: the object is exported before the service name is claimed, so
    // whoever finds the name on the bus also finds a portal that answers.
    void SetUp() override
    {
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // PNG is lossless, so the tests can compare a pixel with this exact colour.
        QImage screen(800, 600, QImage::Format_RGB32);
        screen.fill(QColor(0x336699));
        ASSERT_TRUE(screen.save(picture));
        portalBus = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("fake-portal")));
        portal = std::make_unique<FakeScreenshotPortal>(*portalBus, picture);
        ASSERT_TRUE(portalBus->registerObject(portalPath, portal.get(),
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(portalBus->registerService(portalService));
    }
    // Keeps what follows the first double space of a log line, so the part before it can vary
    // between runs; a log that can't be opened gives an empty list.
    QStringList logLines() const
    {
        QFile f(log.path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            out << line.section(QStringLiteral("  "), 1);
        return out;
    }

    // The source blocks until the portal answers, so it runs off this thread.
    // Asked from another thread too: the fake portal answers on this one.
    bool offered()
    {
        QFuture<bool> future =
            QtConcurrent::run([this] { return PortalScreenshotSource::offered(bus.connect(QStringLiteral("probe"))); });
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 30000));
        return future.result();
    }
    std::optional<CapturedImage> snapshot(PortalScreenshotSource& source)
    {
        QFuture<std::optional<CapturedImage>> future =
            QtConcurrent::run([&source] { return source.snapshotWindow(0); });
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 30000));
        return future.result();
    }

    // Members are built top to bottom and destroyed in reverse: dir comes first because picture
    // and log get their paths from it, and portal goes before the connection and the bus it is
    // exported on.
    test::TempDir dir;
    QString picture = dir.file("screenshot.png");
    test::PrivateBus bus;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeScreenshotPortal> portal;
    CaptureLog log{dir.file("capture.log")};
    ScopedShared<CaptureLog> useLog{log};
};

TEST_F(PortalScreenshotTest, ThePortalsPictureAtItsOwnSize)
{
    PortalScreenshotSource source(bus.connect(QStringLiteral("kestrin")), 20000);
    EXPECT_TRUE(offered());
    // One source serves both rounds, so the second also shows that a finished request doesn't get
    // in the way of the next.
    for (bool ownPath : {false, true}) {
        SCOPED_TRACE(ownPath ? "a path of the portal's own" : "the expected path");
        portal->ownPath = ownPath;
        const std::optional<CapturedImage> image = snapshot(source);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size, QSize(800, 600));
        const QImage back = QImage::fromData(image->data);
        EXPECT_EQ(back.pixelColor(400, 300), QColor(0x336699));
        EXPECT_EQ(portal->lastOptions.value("interactive").toBool(), false);
    }
    // The front "application" is the screen, unnamed.
    const std::optional<FrontApp> front = source.frontApp();
    ASSERT_TRUE(front.has_value());
    EXPECT_FALSE(front->name.has_value());
}

TEST_F(PortalScreenshotTest, DeclinedOrNoPortalGivesNoPicture)
{
    PortalScreenshotSource source(bus.connect(QStringLiteral("kestrin")), 20000);
    portal->response = 1;
    EXPECT_FALSE(snapshot(source).has_value());
    EXPECT_TRUE(logLines().contains("no screenshot: declined")) << logLines().join('\n').toStdString();

    // Giving up the name leaves the object exported, but calls addressed to the service no longer
    // have an owner to reach.
    portalBus->unregisterService(portalService);
    EXPECT_FALSE(offered());
    EXPECT_FALSE(snapshot(source).has_value());
}

} // namespace
} // namespace kestrin

#include "portal_screenshot_test.moc"
