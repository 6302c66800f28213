// The single instance over the session bus.
#include "platform/instance/SingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>

#include <cstdio>

#include <unistd.h>

namespace kestrin {

// The object other launches call: only its two methods are on the bus.
class SingleInstance::Endpoint : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.kestrin.Kestrin")

public:
    explicit Endpoint(SingleInstance& owner) : owner_(owner) {}

public Q_SLOTS:
    // The slot names are the D-Bus method names, and handOver() calls them by text, so both places
    // change together.
    void Show() { take(Request::show); }
    void Capture() { take(Request::capture); }

private:
    // The sender is known only while QDBusContext is delivering the call, so the check is made
    // here and not in the queued part. A refused caller gets an error reply, which makes its
    // handOver() return false.
    void take(Request request)
    {
        if (!owner_.sameUser(message().service())) {
            qWarning().noquote() << "Kestrin: refused a request from another user's program";
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Kestrin takes requests from its own user only"));
            return;
        }
        // Answered at once; the work runs on a later turn of the event loop.
        QMetaObject::invokeMethod(
            &owner_, [o = &owner_, request] { Q_EMIT o->requested(request); }, Qt::QueuedConnection);
    }

    SingleInstance& owner_;
};

SingleInstance::SingleInstance(QDBusConnection bus, QString name, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), name_(std::move(name)), endpoint_(std::make_unique<Endpoint>(*this))
{
    // Lets Request travel as an argument through queued connections to requested().
    qRegisterMetaType<SingleInstance::Request>();
}

SingleInstance::~SingleInstance()
{
    // Only the process that won the name has anything to withdraw; a claim() that failed has
    // already taken its object off the bus.
    if (owner_) {
        bus_.unregisterObject(objectPath);
        bus_.unregisterService(name_);
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!bus_.isConnected() || !bus_.interface())
        return Claim::noBus;
    // The object first, so that a launch that sees the name can call it.
    if (!bus_.registerObject(objectPath, endpoint_.get(), QDBusConnection::ExportAllSlots))
        return Claim::noBus;
    // Without queueing, a later launch is told at once that the name is taken, instead of waiting
    // in line and inheriting it when the first one ends.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        name_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owner_ = true;
        return Claim::first;
    }
    bus_.unregisterObject(objectPath);
    // A valid reply other than registered means another process has the name; an invalid one means
    // the bus itself failed, so this launch is told to run alone.
    return reply.isValid() ? Claim::another : Claim::noBus;
}

bool SingleInstance::handOver(Request request, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name_, objectPath, interfaceName,
                                                       request == Request::capture ? QStringLiteral("Capture")
                                                                                   : QStringLiteral("Show"));
    // BlockWithGui keeps this process's event loop turning during the wait, so other events can be
    // handled before the call returns.
    const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, timeoutMs);
    // A timeout, a missing owner and a refusal all arrive as an error message, so only a true
    // reply counts as handed over.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    std::fprintf(stderr, "Kestrin: the running Kestrin did not answer (%s)\n", qPrintable(reply.errorMessage()));
    return false;
}

QString SingleInstance::serviceNameFor(const QString& dataFolder, const QString& usualFolder)
{
    // Both paths are cleaned, so a trailing slash or a "/./" does not make a second instance. The
    // cleaning is textual: a symbolic link to the usual folder gets its own name.
    const QString folder = QDir::cleanPath(dataFolder);
    if (folder == QDir::cleanPath(usualFolder))
        return baseName;
    // Sixteen hex digits are the first 8 bytes of the digest. The "f" in front is needed because
    // an element of a bus name may not begin with a digit, as a digest can.
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return baseName + QStringLiteral(".f") + QString::fromLatin1(digest);
}

SingleInstance::Request SingleInstance::requestIn(const QStringList& arguments)
{
    return arguments.contains(captureOption) ? Request::capture : Request::show;
}

bool SingleInstance::sameUser(const QString& sender) const
{
    if (!bus_.interface())
        return false;
    // The bus is asked for the user id, so the answer does not rest on anything the caller says. A
    // failed lookup counts as another user.
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(sender);
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace kestrin

#include "SingleInstance.moc"
