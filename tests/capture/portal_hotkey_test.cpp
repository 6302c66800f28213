// The global shortcut through the desktop portal, on a private session bus
// (a dbus-daemon started here) with a small fake portal on a connection of
// its own: the session and binding, presses from Activated, a person who
// declines, a portal without global shortcuts, no portal at all, and an
// attempt given up while the desktop is still asking.
#include "base/Pace.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "capture/GlobalHotKey.h"
#include "platform/hotkey/PortalHotKeyGrabber.h"
#include "platform/hotkey/PortalShortcut.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs the shortcut key against a fake desktop portal, with client and portal as two peers on one
// private bus. Registering the key leads to CreateSession and then BindShortcuts; the fake answers
// each with a request path and, unless the binding is held, a Response signal, after which
// Activated signals become presses. The fake records what it was asked, and the fixture collects
// log lines and presses, so a test acts on one side and checks the other. Calls are asynchronous:
// wait for an outcome before checking it, and let the bus settle before checking that nothing
// happened.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// org.freedesktop.portal.Request and .Session objects: they only record Close.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    bool closed = false;
public Q_SLOTS:
    void Close() { closed = true; }
};

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    bool closed = false;
public Q_SLOTS:
    void Close() { closed = true; }
};

// The portal's global shortcuts: every request is answered at once, except a
// binding while `holdBinding` (the desktop's dialog still open).
class FakeShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    // The shortcut type is registered with D-Bus before a call that carries a list of them can
    // arrive. The connection object is a handle, so the copy uses the same connection as the
    // fixture.
    explicit FakeShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) { PortalShortcut::registerTypes(); }
    uint version() const { return 1; }

    // Sent as the response code of a binding. Zero means success and carries the bound shortcuts;
    // any other value is sent with empty results.
    uint bindResponse = 0;
    bool holdBinding = false;
    QString trigger = QStringLiteral("Ctrl+Alt+Super+N"); // the keys the desktop bound it to
    // What the last BindShortcuts call asked for, kept even when its session was wrong.
    QList<PortalShortcut> asked;
    // Path of the newest session. A later CreateSession overwrites it, so copy it first if the old
    // one is still needed.
    QString session;
    QString heldRequest;
    // Owns the request and session objects by their bus path. Closed ones stay here, so a test can
    // still read their closed flag afterwards.
    std::map<QString, std::unique_ptr<QObject>> objects;

    // The path must be one handed out for a request: at() throws for an unknown path, and the cast
    // does not check the type.
    FakeRequest* request(const QString& path) { return static_cast<FakeRequest*>(objects.at(path).get()); }
    FakeSession* sessionObject() { return static_cast<FakeSession*>(objects.at(session).get()); }

    void respond(const QString& path, uint response, const QVariantMap& results)
    {
        // The signal is built by hand because the request object declares no Response signal of
        // its own.
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        bus_.send(signal);
    }
    // The desktop ends the session on its own (the portal restarted, the
    // person revoked it).
    void endSession()
    {
        QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap{};
        bus_.send(signal);
    }
    void activate(const QString& sessionPath, const QString& id)
    {
        // Goes out on the bus only because offerPortal exports the object's signals. The session
        // path is a parameter so that a test can send a press for an old or foreign session.
        Q_EMIT Activated(QDBusObjectPath(sessionPath), id, 1234, {});
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call)
    {
        const QString path = requestPath(call, options);
        // The path joins the caller's bus name and the token it chose. A caller :1.42 with token
        // abc gets a session path ending in /session/1_42/abc.
        session = portalPath + QStringLiteral("/session/") + sender(call) + QLatin1Char('/')
                  + options.value(QStringLiteral("session_handle_token")).toString();
        place<FakeSession>(session);
        replyThenRespond(call, path, 0, {{QStringLiteral("session_handle"), session}});
        // The reply was already sent by hand, so this return value is not sent.
        return {};
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& sessionPath, const QList<kestrin::PortalShortcut>& shortcuts,
                                  const QString&, const QVariantMap& options, const QDBusMessage& call)
    {
        const QString path = requestPath(call, options);
        asked = shortcuts;
        // A binding for anything but the newest session is answered with code 2 and no shortcuts.
        if (sessionPath.path() != session) {
            replyThenRespond(call, path, 2, {});
            return {};
        }
        // The answer repeats each id and description but gives the keys from trigger, not the ones
        // the client preferred, as a desktop does when the person picks others.
        QList<PortalShortcut> bound;
        for (const PortalShortcut& s : shortcuts)
            bound << PortalShortcut{s.id,
                                    {{QStringLiteral("description"), s.properties.value("description")},
                                     {QStringLiteral("trigger_description"), trigger}}};
        if (holdBinding) {
            // The caller gets its request path but no Response, so the binding stays open until a
            // test calls respond() with this path.
            heldRequest = path;
            call.setDelayedReply(true);
            bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
            return {};
        }
        replyThenRespond(call, path, bindResponse,
                         bindResponse == 0 ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}
                                           : QVariantMap{});
        return {};
    }

Q_SIGNALS:
    void Activated(const QDBusObjectPath& session_handle, const QString& shortcut_id, qulonglong timestamp,
                   const QVariantMap& options);

private:
    // Turns a unique name such as :1.42 into 1_42, since colons and dots are not allowed in an
    // object path.
    static QString sender(const QDBusMessage& call) { return call.service().mid(1).replace('.', '_'); }
    QString requestPath(const QDBusMessage& call, const QVariantMap& options)
    {
        const QString path = portalPath + QStringLiteral("/request/") + sender(call) + QLatin1Char('/')
                             + options.value(QStringLiteral("handle_token")).toString();
        // The request object is exported before the caller learns its path, so a Close sent right
        // after the reply finds it.
        place<FakeRequest>(path);
        return path;
    }
    template <class T> void place(const QString& path)
    {
        auto object = std::make_unique<T>();
        bus_.registerObject(path, object.get(), QDBusConnection::ExportAllSlots);
        objects[path] = std::move(object);
    }
    // The reply first, then the answer, as a portal sends them.
    void replyThenRespond(const QDBusMessage& call, const QString& path, uint response, const QVariantMap& results)
    {
        // Without this Qt would also send the slot's return value, giving the caller a second
        // reply with an empty path.
        call.setDelayedReply(true);
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        respond(path, response, results);
    }

    QDBusConnection bus_;
};

// Another portal interface, without global shortcuts.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)
public:
    // Served at the same path as the real portal, so the client finds a portal there but not the
    // interface it needs.
    uint version() const { return 2; }
};

class PortalHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // The portal and the client use separate connections, so the bus sees two programs and
        // messages really travel between them.
        portalBus = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("fake-portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(*portalBus);
        key = std::make_unique<GlobalHotKey>(
            std::make_unique<PortalHotKeyGrabber>(bus.connect(QStringLiteral("kestrin-client"))));
        key->setLog([this](const QString& line) { lines << line; });
        key->setOnPress([this] { ++presses; });
    }
    void TearDown() override
    {
        // The key goes first, while the portal it may still call is in place.
        key.reset();
        // Still null when SetUp skipped the test, because TearDown runs after a skip too.
        if (portalBus) {
            portalBus->unregisterService(portalService);
            portalBus->unregisterObject(portalPath);
            for (const auto& [path, object] : portal->objects)
                portalBus->unregisterObject(path);
        }
    }
    void offerPortal(QObject* interface)
    {
        // The object is exported before the service name is taken, so a client that sees the name
        // also finds the object. Signals carry the presses, and properties carry the version.
        ASSERT_TRUE(portalBus->registerObject(portalPath, interface,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                                  | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(portalBus->registerService(portalService));
    }
    // Lets signals and replies already sent arrive.
    static void settle()
    {
        // The condition is never true, so the wait always runs to its full limit.
        test::waitUntil([] { return false; }, 300);
    }

    test::TempDir dir;
    Settings settings{dir.file(QStringLiteral("settings.json"))};
    // Declared after settings, so it is destroyed first and the shared settings do not outlive
    // their object.
    ScopedShared<Settings> useSettings{settings};
    test::PrivateBus bus;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeShortcutsPortal> portal;
    std::unique_ptr<GlobalHotKey> key;
    QStringList lines;
    int presses = 0;
};

TEST_F(PortalHotKeyTest, BoundInASessionAndEachActivationIsOnePress)
{
    offerPortal(portal.get());
    key->registerKey();
    EXPECT_EQ(key->state(), GlobalHotKey::State::idle); // the desktop has not answered yet
    ASSERT_TRUE(test::waitUntil([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{QStringLiteral("global shortcut Ctrl+Alt+Super+N registered")})
        << lines.join('\n').toStdString();
    EXPECT_EQ(key->state(), GlobalHotKey::State::active);
    ASSERT_EQ(portal->asked.size(), 1);
    EXPECT_EQ(portal->asked[0].id, "capture");
    // The portal writes the keys in its own form: Super becomes LOGO and the letter is in lower
    // case.
    EXPECT_EQ(portal->asked[0].properties.value("preferred_trigger").toString(), "CTRL+ALT+LOGO+n");
    EXPECT_FALSE(portal->asked[0].properties.value("description").toString().isEmpty());

    portal->activate(portal->session, QStringLiteral("capture"));
    portal->activate(portal->session, QStringLiteral("capture"));
    ASSERT_TRUE(test::waitUntil([&] { return presses == 2; })) << presses;
    // Another shortcut id, or another program's session, is not ours.
    portal->activate(portal->session, QStringLiteral("other"));
    portal->activate(portalPath + QStringLiteral("/session/1_99/theirs"), QStringLiteral("capture"));
    settle();
    EXPECT_EQ(presses, 2);

    // Unregistering closes the session; presses stop.
    const QString session = portal->session;
    key->unregisterKey();
    ASSERT_TRUE(test::waitUntil([&] { return portal->sessionObject()->closed; }));
    portal->activate(session, QStringLiteral("capture"));
    settle();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(key->state(), GlobalHotKey::State::idle);

    // And registering again binds in a new session; where the person chose
    // other keys when the desktop asked, those are the ones reported.
    portal->trigger = QStringLiteral("Super+K");
    key->registerKey();
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(key->state(), GlobalHotKey::State::active);
    EXPECT_NE(portal->session, session);
    EXPECT_EQ(lines.last(), "global shortcut Super+K registered");
}

// A session the desktop ends is not "registered": the key says so, binds
// again in a new session where presses arrive, and is left refused when the
// desktop ends the new one at once.
TEST_F(PortalHotKeyTest, ASessionTheDesktopEndsIsReportedAndBoundAgain)
{
    Pace::setScale(0.001);
    // The guard puts the scale back even when a failed ASSERT leaves the test early.
    auto unscale = qScopeGuard([] { Pace::setScale(0); });
    offerPortal(portal.get());
    key->registerKey();
    ASSERT_TRUE(test::waitUntil([&] { return key->state() == GlobalHotKey::State::active; }));
    const QString first = portal->session;
    // Bound longer ago than the (shortened) steady time: worth binding again.
    settle();

    portal->endSession();
    ASSERT_TRUE(test::waitUntil([&] { return lines.contains(GlobalHotKey::lostLine()); }));
    // An active state alone could belong to the old session, so the session path must have changed
    // as well.
    ASSERT_TRUE(test::waitUntil([&] {
        return key->state() == GlobalHotKey::State::active && portal->session != first;
    })) << lines.join('\n').toStdString();
    EXPECT_EQ(lines,
              (QStringList{GlobalHotKey::registeredLine(), GlobalHotKey::lostLine(), GlobalHotKey::registeredLine()}));
    // The press for the ended session is sent first. If both counted, the wait could still stop at
    // one, so the count is checked again after settling.
    portal->activate(first, QStringLiteral("capture"));
    portal->activate(portal->session, QStringLiteral("capture"));
    ASSERT_TRUE(test::waitUntil([&] { return presses == 1; }));
    settle();
    EXPECT_EQ(presses, 1) << "a press in the ended session counted";

    // Ended again right after binding: no loop of bindings, and not registered.
    Pace::setScale(1);
    portal->endSession();
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 4; }));
    settle();
    EXPECT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(key->state(), GlobalHotKey::State::refused);
    EXPECT_FALSE(key->registered());
    EXPECT_EQ(key->place(), "not bound: the desktop ended its shortcut session");
}

TEST_F(PortalHotKeyTest, RefusedWithTheReason)
{
    struct Case {
        const char* what;
        // Runs after SetUp has built a new portal, so it has to reach the portal through the
        // fixture and not through a saved pointer.
        std::function<void()> arrange;
        QString line;
    };
    FakeSettingsPortal otherInterface;
    const QList<Case> cases{
        {"the person declines",
         [this] {
             portal->bindResponse = 1;
             offerPortal(portal.get());
         },
         QStringLiteral("global shortcut Ctrl+Alt+Super+N NOT registered (the desktop declined it)")},
        {"the portal has no global shortcuts", [&] { offerPortal(&otherInterface); },
         QStringLiteral("global shortcut Ctrl+Alt+Super+N NOT registered (this desktop offers programs no global "
                        "shortcuts)")},
        {"no portal at all", [] {},
         QStringLiteral("global shortcut Ctrl+Alt+Super+N NOT registered (this desktop offers programs no global "
                        "shortcuts)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand so that each case gets a new key and portal; the first round replaces the
        // ones the test framework set up.
        TearDown();
        SetUp();
        c.arrange();
        lines.clear();
        key->registerKey();
        ASSERT_TRUE(test::waitUntil([&] { return !lines.isEmpty(); }));
        EXPECT_EQ(lines, QStringList{c.line}) << lines.join('\n').toStdString();
        EXPECT_EQ(key->state(), GlobalHotKey::State::refused);
        // Only the declined case gets as far as a session. A press sent in it must not count,
        // since the binding was refused.
        if (!portal->session.isEmpty())
            portal->activate(portal->session, QStringLiteral("capture"));
        settle();
        EXPECT_EQ(presses, 0);
    }
}

TEST_F(PortalHotKeyTest, GivenUpWhileTheDesktopAsksClosesTheRequest)
{
    portal->holdBinding = true;
    offerPortal(portal.get());
    key->registerKey();
    ASSERT_TRUE(test::waitUntil([&] { return !portal->heldRequest.isEmpty(); }));
    settle(); // the call's reply reaches the client
    key->unregisterKey();
    // Giving up has to close both the open request, which would otherwise leave the desktop's
    // dialog waiting, and the session made before it.
    ASSERT_TRUE(test::waitUntil([&] { return portal->request(portal->heldRequest)->closed; }));
    EXPECT_TRUE(test::waitUntil([&] { return portal->sessionObject()->closed; }));

    // A late answer changes nothing.
    portal->respond(portal->heldRequest, 0, {});
    portal->activate(portal->session, QStringLiteral("capture"));
    settle();
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(key->state(), GlobalHotKey::State::idle);
    EXPECT_EQ(presses, 0);
}

} // namespace
} // namespace kestrin

#include "portal_hotkey_test.moc"
