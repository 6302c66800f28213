// The fake notification daemon.
#include "support/FakeNotificationService.h"

namespace kestrin::test {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationService::~FakeNotificationService() { stop(); }

bool FakeNotificationService::start(QDBusConnection bus)
{
    // Kept before anything is registered, so stop() also undoes a start that failed halfway.
    bus_ = std::make_unique<QDBusConnection>(std::move(bus));
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object behind it; the first failure skips the rest.
    return bus_->isConnected()
           && bus_->registerObject(objectPath, this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
           && bus_->registerService(serviceName);
}

void FakeNotificationService::stop()
{
    // A second stop, or one without a start, does nothing.
    if (!bus_)
        return;
    bus_->unregisterService(serviceName);
    bus_->unregisterObject(objectPath);
    bus_.reset();
}

uint FakeNotificationService::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap&, int)
{
    // Ids count from 1, so id 2 belongs to shown[1]; the id to replace is ignored and each call
    // adds an entry.
    shown.append({appName, summary, body, actions});
    return uint(shown.size());
}

QStringList FakeNotificationService::GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

} // namespace kestrin::test
