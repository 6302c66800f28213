// A browser's page address over AT-SPI.
#include "platform/frontwindow/AtspiPageAddress.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QQueue>
#include <QRegularExpression>

namespace kestrin {

namespace {

// Finds the web address shown in a browser's address field by walking the browser's accessibility
// tree over D-Bus. find() gets the accessibility bus from accessibilityBus(), picks the
// application whose process id matches and searches its objects breadth first for a text entry
// with a fitting name. addressFrom() then decides whether the entry's text is a web address. The
// calls block, and a search without a result gives its reason in `why`.
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
// The limit holds for one call, not for the whole search, which makes several calls per object.
constexpr int kCallLimitMs = 2000;

struct Ref {
    QString service;
    QString path;
};

// (so): an accessible object's bus name and path.
QList<Ref> refsIn(const QDBusMessage& reply)
{
    QList<Ref> out;
    // An error or a timeout gives an empty list, so the search treats that object as having no
    // children.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // Being const matters: it selects the reading overloads of beginStructure(), endStructure()
    // and endArray() rather than the writing ones.
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref r;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> r.service >> path;
        arg.endStructure();
        r.path = path.path();
        out.append(r);
    }
    arg.endArray();
    return out;
}

QDBusMessage call(QDBusConnection& bus, const Ref& ref, const QString& interface, const QString& method,
                  const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallLimitMs);
}

QVariant property(QDBusConnection& bus, const Ref& ref, const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, which is unpacked here to the plain
    // value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Matches part of the name in any case, so "Address and search bar" counts. It relies on English
// words in the name.
bool namesAnAddressField(const QString& name)
{
    return name.contains(QLatin1String("address"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("location"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("url"), Qt::CaseInsensitive);
}

} // namespace

AtspiPageAddress::AtspiPageAddress(QDBusConnection session) : session_(std::move(session)) {}

AtspiPageAddress::~AtspiPageAddress()
{
    // Qt keeps a named connection open until it is disconnected by name. The session connection
    // was passed in and is left alone.
    if (!busName_.isEmpty())
        QDBusConnection::disconnectFromBus(busName_);
}

std::optional<QUrl> AtspiPageAddress::addressFrom(const QString& text)
{
    const QString t = text.trimmed();
    // A space means search words rather than an address.
    if (t.isEmpty() || t.contains(QLatin1Char(' ')))
        return std::nullopt;
    QUrl url(t, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty())
        return url;
    // Browsers may show the address without its scheme.
    static const QRegularExpression hostFirst(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+(:[0-9]+)?(/.*)?$"));
    if (url.scheme().isEmpty() || t.indexOf(QLatin1Char(':')) > t.indexOf(QLatin1Char('.'))) {
        if (hostFirst.match(t).hasMatch()) {
            QUrl guessed(QStringLiteral("https://") + t, QUrl::StrictMode);
            if (guessed.isValid() && !guessed.host().isEmpty())
                return guessed;
        }
    }
    return std::nullopt;
}

std::optional<QDBusConnection> AtspiPageAddress::accessibilityBus(QString* why)
{
    // The connection is kept between searches. One that has dropped is removed by name before a
    // new one is made.
    if (!busName_.isEmpty()) {
        QDBusConnection bus(busName_);
        if (bus.isConnected())
            return bus;
        QDBusConnection::disconnectFromBus(busName_);
        busName_.clear();
    }
    if (!session_.isConnected()) {
        *why = QStringLiteral("no session bus");
        return std::nullopt;
    }
    // Accessibility has a bus of its own, and its address is asked for on the session bus.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = session_.call(ask, QDBus::Block, kCallLimitMs);
    if (!address.isValid() || address.value().isEmpty()) {
        *why = QStringLiteral("the accessibility bus is not running");
        return std::nullopt;
    }
    static QAtomicInteger<quint64> count;
    // connectToBus() returns the existing connection if the name is already in use, so the
    // counter, shared by all instances, gives each attempt a new name: "kestrin-a11y-1", then
    // "kestrin-a11y-2".
    const QString name = QStringLiteral("kestrin-a11y-%1").arg(++count);
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), name);
    if (!bus.isConnected()) {
        // Qt registers the name even when connecting fails, so it is released here; busName_ is
        // set just for a working connection.
        QDBusConnection::disconnectFromBus(name);
        *why = QStringLiteral("the accessibility bus could not be reached");
        return std::nullopt;
    }
    busName_ = name;
    return bus;
}

PageAddress AtspiPageAddress::find(qint64 pid)
{
    PageAddress result;
    std::optional<QDBusConnection> found = accessibilityBus(&result.why);
    if (!found)
        return result;
    QDBusConnection& bus = *found;
    const QList<Ref> apps =
        refsIn(call(bus, {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")},
                    accessibleInterface, QStringLiteral("GetChildren")));
    std::optional<Ref> app;
    for (const Ref& a : apps) {
        // The bus itself reports which process owns the connection, so the match doesn't depend on
        // the name an application gives itself.
        const QDBusReply<uint> owner = bus.interface()->servicePid(a.service);
        if (owner.isValid() && qint64(owner.value()) == pid) {
            app = a;
            break;
        }
    }
    if (!app) {
        result.why = QStringLiteral("the browser does not take part in accessibility");
        return result;
    }
    QQueue<Ref> waiting;
    waiting.enqueue(*app);
    int seen = 0;
    bool sawField = false;
    // Breadth first reaches the window's shallow controls before deeply nested ones. The limit
    // bounds the number of objects asked, including those that give no role.
    while (!waiting.isEmpty() && seen < kMostObjects) {
        const Ref ref = waiting.dequeue();
        ++seen;
        const QDBusReply<uint> role = call(bus, ref, accessibleInterface, QStringLiteral("GetRole"));
        if (!role.isValid())
            continue;
        // A web page's own text fields are not the browser's.
        if (role.value() == kRoleDocumentWeb || role.value() == kRoleDocumentFrame)
            continue;
        // The name is asked for just when the role fits, which saves a blocking call for the other
        // objects.
        if (role.value() == kRoleEntry
            && namesAnAddressField(property(bus, ref, accessibleInterface, QStringLiteral("Name")).toString())) {
            sawField = true;
            // From 0 to -1 means the whole text.
            const QDBusReply<QString> text = call(bus, ref, textInterface, QStringLiteral("GetText"), {0, -1});
            if (text.isValid())
                if (const std::optional<QUrl> url = addressFrom(text.value())) {
                    result.url = url;
                    result.why.clear();
                    return result;
                }
            // A field that is empty or holds search words doesn't end the search; another entry
            // may still fit. Its children are not visited.
            continue;
        }
        for (const Ref& child : refsIn(call(bus, ref, accessibleInterface, QStringLiteral("GetChildren"))))
            waiting.enqueue(child);
    }
    // Tells a field that was found without a usable address from one that was not found within the
    // limit.
    result.why = sawField ? QStringLiteral("the address field holds no web address")
                          : QStringLiteral("the browser's address field is not exposed");
    return result;
}

} // namespace kestrin
