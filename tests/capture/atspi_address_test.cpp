// A browser's page address from its address field over the accessibility bus,
// against a fake accessibility bus (a private dbus-daemon answering as both
// the session bus and the AT-SPI bus) with a fake browser's accessible tree:
// the address field is found outside the web page (a field inside the page is
// not the browser's), an address shown without its scheme is https, and each
// case without an address says why.
#include "platform/frontwindow/AtspiPageAddress.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

// Plays the accessibility bus launcher, the registry and a browser inside the test process, so
// that the lookup makes real D-Bus calls. Node objects hold the data, adaptors attached to them
// answer the calls, and an AtspiRef (bus name plus object path) is how one node points to another.
// The path offered runs from the launcher's address to the registry's root, then to the browser's
// root and down to its address field. The lookup runs on a worker thread while the main thread's
// event loop answers it.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};
// Has to stand at global scope, outside the namespaces below, because it specializes a Qt
// template.
Q_DECLARE_METATYPE(AtspiRef)

QDBusArgument& operator<<(QDBusArgument& arg, const AtspiRef& r)
{
    // The begin and end calls make the two fields one D-Bus struct, (so), and not two loose
    // values. The reader below must take them in the same order.
    arg.beginStructure();
    arg << r.service << r.path;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, AtspiRef& r)
{
    arg.beginStructure();
    arg >> r.service >> r.path;
    arg.endStructure();
    return arg;
}

namespace kestrin {
namespace {

// One accessible object: its role, name, children and (for entries) text.
class Node : public QObject {
    Q_OBJECT
public:
    uint role = 0;
    QString name;
    QString text;
    // Names on the bus, not pointers, so a child can be listed before or after it is exported.
    QList<AtspiRef> children;
};

// The class info sets the interface name that callers ask for, and Name is read as a D-Bus
// property while the slots are methods. The adaptor is a child of its node and is deleted with it,
// so node_ stays valid.
class AccessibleAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Accessible")
    Q_PROPERTY(QString Name READ name)
public:
    explicit AccessibleAdaptor(Node* node) : QDBusAbstractAdaptor(node), node_(node) {}
    QString name() const { return node_->name; }
public Q_SLOTS:
    uint GetRole() { return node_->role; }
    QList<AtspiRef> GetChildren() { return node_->children; }

private:
    Node* node_;
};

class TextAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Text")
public:
    explicit TextAdaptor(Node* node) : QDBusAbstractAdaptor(node), node_(node) {}
public Q_SLOTS:
    // The offsets are ignored and the whole text returned, but they must stay in the signature for
    // a call with two integers to match.
    QString GetText(int, int) { return node_->text; }

private:
    Node* node_;
};

class A11yBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    A11yBusAdaptor(QObject* parent, QString address) : QDBusAbstractAdaptor(parent), address_(std::move(address)) {}
public Q_SLOTS:
    QString GetAddress() { return address_; }

private:
    QString address_;
};

class AtspiAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the connections left null here
        // are not used.
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Qt D-Bus can only marshal registered types, and the list needs its own registration
        // besides the element.
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
        // Two connections give browser and registry different unique names, as separate programs
        // would have.
        browser = std::make_unique<QDBusConnection>(bus.connect("fake-browser"));
        registry = std::make_unique<QDBusConnection>(bus.connect("fake-registry"));
    }
    // The a11y bus launcher, answering with the private bus's own address.
    void offerAccessibilityBus()
    {
        new A11yBusAdaptor(&launcher, bus.address());
        // Objects are exported before the service name is claimed, so whoever sees the name finds
        // them already there.
        ASSERT_TRUE(registry->registerObject("/org/a11y/bus", &launcher, QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(registry->registerService("org.a11y.Bus"));
        // Both roots use the same path without a clash, because object paths belong to a
        // connection; baseService() says whose root is meant.
        root.children = {{browser->baseService(), QDBusObjectPath("/org/a11y/atspi/accessible/root")}};
        place(*registry, "/org/a11y/atspi/accessible/root", root);
        ASSERT_TRUE(registry->registerService("org.a11y.atspi.Registry"));
    }
    Node& node(const QString& path, uint role, const QString& name = {}, const QString& text = {})
    {
        auto n = std::make_unique<Node>();
        n->role = role;
        n->name = name;
        n->text = text;
        Node& out = *n;
        place(*browser, path, out);
        // The vector holds pointers, so its growth does not move a Node and the returned reference
        // and exported object stay valid.
        nodes.push_back(std::move(n));
        return out;
    }
    // ExportAdaptors publishes what the adaptors offer, not Node's own members. The node owns both
    // adaptors, so the bare new does not leak.
    static void place(QDBusConnection& c, const QString& path, Node& n)
    {
        new AccessibleAdaptor(&n);
        new TextAdaptor(&n);
        c.registerObject(path, &n, QDBusConnection::ExportAdaptors);
    }
    AtspiRef ref(const QString& path) const { return {browser->baseService(), QDBusObjectPath(path)}; }
    // A browser window with a page holding a field of its own, and the address field.
    void browserWith(const QString& addressText)
    {
        Node& app = node("/org/a11y/atspi/accessible/root", 75, "Firefox");
        Node& frame = node("/a/frame", 23, "Kestrel - Wikipedia");
        Node& page = node("/a/page", 95, "Kestrel");
        // Made to be mistaken for the address field: it has the same role, a similar name and a
        // valid https address, and its page is listed before the toolbar. A search that took the
        // first match would return inside.example.
        node("/a/page/search", 79, "Search address book", "https://inside.example/page");
        Node& toolbar = node("/a/toolbar", 63);
        node("/a/toolbar/url", 79, "Search or enter address", addressText);
        app.children = {ref("/a/frame")};
        frame.children = {ref("/a/page"), ref("/a/toolbar")};
        page.children = {ref("/a/page/search")};
        toolbar.children = {ref("/a/toolbar/url")};
    }
    PageAddress find(qint64 pid)
    {
        AtspiPageAddress addresses(bus.connect("kestrin"));
        // The fakes answer from the main thread, so a lookup made there would block the very event
        // loop it waits for. waitUntil keeps that loop running.
        QFuture<PageAddress> future = QtConcurrent::run([&] { return addresses.find(pid); });
        EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 30000));
        // Blocks until the worker ends, even after a timeout above, so the locals it captured by
        // reference outlive it.
        return future.result();
    }

    // Members are destroyed in reverse order: the exported nodes first, then the connections, and
    // the bus last.
    test::PrivateBus bus;
    std::unique_ptr<QDBusConnection> browser;
    std::unique_ptr<QDBusConnection> registry;
    QObject launcher;
    Node root;
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST_F(AtspiAddressTest, TheAddressFieldOfTheBrowsersWindow)
{
    offerAccessibilityBus();
    browserWith("en.wikipedia.org/wiki/Kestrel");
    // This process serves the fake browser, so its own process id is the one that belongs to the
    // browser's connection.
    const PageAddress found = find(QCoreApplication::applicationPid());
    ASSERT_TRUE(found.url.has_value()) << found.why.toStdString();
    EXPECT_EQ(found.url->toString(), "https://en.wikipedia.org/wiki/Kestrel");
}

TEST_F(AtspiAddressTest, WithoutAnAddressTheReasonIsGiven)
{
    // The steps build on each other: each adds one more piece of the fake, and the lookup gets
    // further before it gives its reason.
    EXPECT_EQ(find(QCoreApplication::applicationPid()).why, "the accessibility bus is not running");
    offerAccessibilityBus();
    // Another process's browser.
    EXPECT_EQ(find(QCoreApplication::applicationPid() + 100000).why, "the browser does not take part in accessibility");
    // Search words typed into the field are no address.
    browserWith("kestrel diet");
    const PageAddress typed = find(QCoreApplication::applicationPid());
    EXPECT_FALSE(typed.url.has_value());
    EXPECT_EQ(typed.why, "the address field holds no web address");
}

TEST(AtspiAddress, WhatAnAddressFieldsTextMeans)
{
    struct Case {
        const char* text;
        const char* url; // empty: none
    };
    // A colon alone does not mark a scheme: in example.org:8443/x it starts the port, although a
    // URL parser could read example.org as a scheme. Only http and https addresses come through
    // here; file, javascript and about give none.
    for (const Case& c :
         {Case{"https://example.org/a?b=1", "https://example.org/a?b=1"},
          Case{"http://localhost:8080/x", "http://localhost:8080/x"},
          Case{"example.org/path", "https://example.org/path"},
          Case{"example.org:8443/x", "https://example.org:8443/x"}, Case{"kestrel diet", ""},
          Case{"file:///etc/passwd", ""}, Case{"javascript:alert(1)", ""}, Case{"about:blank", ""}, Case{"", ""}}) {
        const std::optional<QUrl> url = AtspiPageAddress::addressFrom(QString::fromUtf8(c.text));
        // Tests the first character, which is the terminator for an empty string. value_or turns a
        // missing address into an empty one, so the comparison fails with a message.
        if (*c.url)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromUtf8(c.url)) << c.text;
        else
            EXPECT_FALSE(url.has_value()) << c.text;
    }
}

} // namespace
} // namespace kestrin

#include "atspi_address_test.moc"
