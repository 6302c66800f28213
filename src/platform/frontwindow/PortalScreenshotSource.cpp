// Screenshots through the desktop portal.
#include "platform/frontwindow/PortalScreenshotSource.h"

#include "capture/CaptureLog.h"
#include "capture/ImageScale.h"
#include "platform/imaging/QtImageCodec.h"

#include <QAtomicInteger>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QUrl>

namespace kestrin {

namespace {

// Takes a screenshot by asking the desktop portal over D-Bus, and turns the picture file it names
// into a CapturedImage. snapshotWindow() makes an asynchronous exchange look like a plain call: it
// subscribes to the request's Response, sends Screenshot, then runs a local event loop until
// Answer has recorded the signal or the time limit has passed. The subscription has to come before
// the call, and it is dropped again on each way out that follows. offered() is a separate probe
// that needs no instance.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Waits in this thread for the Response of one request.
class Answer : public QObject {
    Q_OBJECT

public:
    explicit Answer(QEventLoop& loop) : loop_(loop) {}
    // Kept apart from response, whose starting value 2 is also a code the portal can send. Still
    // false after the loop means that the time ran out.
    bool answered = false;
    uint response = 2;
    QVariantMap results;

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        loop_.quit();
    }

private:
    QEventLoop& loop_;
};

QString newToken()
{
    // Atomic, since snapshots may be asked for from several threads, and two requests with equal
    // tokens would share one path.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("kestrin_screenshot_%1").arg(++counter);
}

} // namespace

PortalScreenshotSource::PortalScreenshotSource(QDBusConnection bus, int timeLimitMs)
    : bus_(std::move(bus)), timeLimitMs_(timeLimitMs)
{
}

bool PortalScreenshotSource::offered(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << screenshotInterface << QStringLiteral("version");
    // An error, or no reply within 5000 ms, counts as not offered. The version number itself is
    // not looked at.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<FrontApp> PortalScreenshotSource::frontApp()
{
    if (!bus_.isConnected())
        return std::nullopt;
    return FrontApp{};
}

std::optional<CapturedImage> PortalScreenshotSource::snapshotWindow(qint64)
{
    if (!bus_.isConnected())
        return std::nullopt;
    const QString token = newToken();
    // The Response is followed on the path the portal will use before asking,
    // since the answer may come before the call's reply.
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // With the bus name ":1.42" and the first token this is
    // /org/freedesktop/portal/desktop/request/1_42/kestrin_screenshot_1.
    QString path = QStringLiteral("%1/request/%2/%3").arg(portalPath, sender, token);
    QEventLoop loop;
    Answer answer(loop);
    bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), &answer,
                 SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, screenshotInterface, QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false},
                        {QStringLiteral("modal"), true}};
    // The reply brings just the request's handle and may take 10 s. The time the person spends in
    // the dialog falls under timeLimitMs_ instead.
    const QDBusReply<QDBusObjectPath> handle = bus_.call(call, QDBus::Block, 10000);
    if (!handle.isValid()) {
        captureLog(QStringLiteral("no screenshot: %1").arg(handle.error().message()));
        bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &answer,
                        SLOT(onResponse(uint, QVariantMap)));
        return std::nullopt;
    }
    if (handle.value().path() != path) {
        // Portals older than 0.9 choose the path themselves.
        bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &answer,
                        SLOT(onResponse(uint, QVariantMap)));
        path = handle.value().path();
        bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), &answer,
                     SLOT(onResponse(uint, QVariantMap)));
    }
    // A quit() that came before exec() would have no effect, so the loop is entered only while no
    // answer is recorded. The timer is bound to the loop and goes away with it when this method
    // returns.
    if (!answer.answered) {
        QTimer::singleShot(timeLimitMs_, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &answer,
                    SLOT(onResponse(uint, QVariantMap)));
    if (!answer.answered) {
        // By now path is the one the portal itself named. Nothing waits for the outcome of Close.
        bus_.call(QDBusMessage::createMethodCall(portalService, path, requestInterface, QStringLiteral("Close")),
                  QDBus::NoBlock);
        captureLog(QStringLiteral("no screenshot: the desktop did not answer"));
        return std::nullopt;
    }
    if (answer.response != 0) {
        captureLog(answer.response == 1 ? QStringLiteral("no screenshot: declined")
                                        : QStringLiteral("no screenshot: the desktop could not take it"));
        return std::nullopt;
    }
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return std::nullopt;
    QImage picture(uri.toLocalFile());
    if (picture.isNull())
        return std::nullopt;
    // No size means that the picture is not to be used, and the snapshot fails as a whole.
    const std::optional<QSize> size = ImageScale::pixelSnapshotSize(picture.size());
    if (!size)
        return std::nullopt;
    if (*size != picture.size())
        picture = picture.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QtImageCodec::captured(picture);
}

} // namespace kestrin

#include "PortalScreenshotSource.moc"
