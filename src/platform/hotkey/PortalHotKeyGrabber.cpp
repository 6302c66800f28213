// The global capture shortcut through the desktop portal over D-Bus.
#include "platform/hotkey/PortalHotKeyGrabber.h"

#include "platform/hotkey/PortalShortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kestrin {

namespace {

// Gets a global shortcut from the portal in a chain of asynchronous steps: grab() leads to
// askVersion(), createSession() and bindShortcut(), each started by the answer to the one before,
// and finish() hands the outcome to done_. The two portal methods go through ask(), which wraps
// each in a Request. Presses take another way: listen() subscribes to Activated, and onActivated()
// lets through what belongs to session_ while bound_ is set. release() breaks off the chain at
// whatever step it has reached and closes the session.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal's Response code for "the person declined".
constexpr uint responseCancelled = 1;

// The session handle comes as a string from most portals, as an object path from some.
QString objectPath(const QVariant& value)
{
    // A handle that is missing from the results comes out as an empty string, which
    // createSession() treats as a failure.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// One portal call and the Response that answers it. The Response is
// subscribed to on the path the portal will use before the call goes out
// (an answer can come before the call's reply), and again on the path the
// reply names if that differs (portals older than 0.9).
class PortalHotKeyGrabber::Request : public QObject {
    Q_OBJECT

public:
    Request(QDBusConnection bus, QString path, std::function<void(uint, const QVariantMap&)> answered, QObject* parent)
        : QObject(parent), bus_(std::move(bus)), answered_(std::move(answered))
    {
        follow(path);
    }

    // Covers a request destroyed without an answer. After an answer path_ is empty and this does
    // nothing.
    ~Request() override { unfollow(); }

    void send(const QDBusMessage& call)
    {
        // The watcher is a child of this request, so its callback cannot run once the request is
        // destroyed.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // A failed call brings no Response, so the failure is turned into one here, with code
            // 2, and callers have a single way to handle both.
            if (reply.isError()) {
                answer(2, {{QStringLiteral("error"), reply.error().message()}});
                return;
            }
            // From here on the portal has confirmed the request's path, which cancel() needs for
            // its Close.
            replied_ = true;
            if (reply.value().path() != path_)
                follow(reply.value().path());
        });
    }

    // Gives up: the portal is told to close its dialog, no answer follows.
    void cancel()
    {
        // Without a reply the path is still a guess, and after an answer there is no dialog left
        // to close.
        if (replied_ && !answeredOnce_)
            bus_.asyncCall(
                QDBusMessage::createMethodCall(portalService, path_, requestInterface, QStringLiteral("Close")));
        // Marks the request as settled, so that a Response or a call error still on its way is
        // dropped in answer().
        answeredOnce_ = true;
        unfollow();
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results) { answer(response, results); }

private:
    void follow(const QString& path)
    {
        // One path at a time: the old subscription goes before path_ is overwritten, since
        // unfollow() needs the old value.
        unfollow();
        path_ = path;
        bus_.connect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    }
    void unfollow()
    {
        if (!path_.isEmpty())
            bus_.disconnect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
    }
    void answer(uint response, const QVariantMap& results)
    {
        // Both the call's error and the Response lead here; the first one counts.
        if (answeredOnce_)
            return;
        answeredOnce_ = true;
        unfollow();
        path_.clear();
        // The callback may start the next request or end this one.
        auto answered = std::move(answered_);
        // Deletion is put off because this runs inside the object's own slot or watcher callback.
        // The callback comes last, and no member is touched after it.
        deleteLater();
        answered(response, results);
    }

    QDBusConnection bus_;
    QString path_;
    std::function<void(uint, const QVariantMap&)> answered_;
    bool replied_ = false;
    bool answeredOnce_ = false;
};

PortalHotKeyGrabber::PortalHotKeyGrabber(QDBusConnection bus) : bus_(std::move(bus))
{
    // The types must be known to Qt D-Bus before bindShortcut() sends a list of shortcuts.
    PortalShortcut::registerTypes();
}

PortalHotKeyGrabber::~PortalHotKeyGrabber()
{
    done_ = nullptr;
    release();
    stopListening();
}

void PortalHotKeyGrabber::listen(std::function<void()> pressed)
{
    // Calling this again swaps the callback and keeps the one subscription. If subscribing failed,
    // the flag stays false and the next call tries again. It does not depend on grab() having run.
    pressed_ = std::move(pressed);
    if (!activatedConnected_)
        activatedConnected_ = bus_.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"),
                                           this, SLOT(onActivated(QDBusMessage)));
}

void PortalHotKeyGrabber::stopListening()
{
    pressed_ = nullptr;
    if (activatedConnected_)
        bus_.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                        SLOT(onActivated(QDBusMessage)));
    activatedConnected_ = false;
}

void PortalHotKeyGrabber::grab(std::function<void(const Result&)> done)
{
    // Must come before done_ is set, because release() clears it. The callback of an earlier grab
    // that is still open is dropped without being called.
    release();
    done_ = std::move(done);
    if (!bus_.isConnected()) {
        finish({kNoPortal, noGlobalShortcuts()});
        return;
    }
    askVersion();
}

void PortalHotKeyGrabber::release()
{
    // Makes a version reply still on its way worthless: one asked for under attempt 3 finds 4 and
    // returns. That call has no Request that could be cancelled.
    ++attempt_;
    if (request_) {
        // After cancel() the request's callback can no longer run, so the chain stops here.
        request_->cancel();
        request_->deleteLater();
    }
    request_.clear();
    done_ = nullptr;
    closeSession();
}

void PortalHotKeyGrabber::askVersion()
{
    // A portal without the interface (or no portal at all) answers with an error.
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt = attempt_](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (attempt != attempt_ || !done_)
            return; // given up meanwhile
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Version 0 is treated like a missing interface.
        if (reply.isError() || reply.value().variant().toUInt() < 1) {
            finish({kNoPortal, noGlobalShortcuts()});
            return;
        }
        createSession();
    });
}

void PortalHotKeyGrabber::createSession()
{
    const QString token = newToken();
    // The first token fixes the path of the request, the second goes into the name of the session.
    // The session is still taken from the answer and not worked out from the token.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), newToken()}};
    ask(shortcutsInterface, QStringLiteral("CreateSession"), {options}, token,
        [this](uint response, const QVariantMap& results) {
            const QString session = objectPath(results.value(QStringLiteral("session_handle")));
            if (response != 0 || session.isEmpty()) {
                // Success without a session handle is reported as 2, since a 0 in the Result would
                // mean that the shortcut is bound.
                finish({int(response == 0 ? 2 : response),
                        response == responseCancelled
                            ? QStringLiteral("the desktop declined it")
                            : QStringLiteral("the desktop portal could not start a session")});
                return;
            }
            session_ = session;
            bus_.connect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed()));
            bindShortcut();
        });
}

void PortalHotKeyGrabber::bindShortcut()
{
    const QString token = newToken();
    const QList<PortalShortcut> shortcuts{
        {QString::fromLatin1(kShortcutId),
         {{QStringLiteral("description"), QStringLiteral("Capture What I'm Looking At")},
          {QStringLiteral("preferred_trigger"), QString::fromLatin1(kPreferredTrigger)}}}};
    // The explicit types matter on the bus: a plain QString would go out as a string where the
    // portal expects an object path.
    const QVariantList args{QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
                            QVariantMap{{QStringLiteral("handle_token"), token}}};
    ask(shortcutsInterface, QStringLiteral("BindShortcuts"), args, token,
        [this](uint response, const QVariantMap& results) {
            if (response != 0) {
                finish({int(response), response == responseCancelled
                                           ? QStringLiteral("the desktop declined it")
                                           : QStringLiteral("the desktop portal could not bind it")});
                closeSession();
                return;
            }
            // The answer lists the shortcuts the session holds; ours must be among them.
            bool ours = !results.contains(QStringLiteral("shortcuts"));
            QList<PortalShortcut> bound;
            // The keys the desktop bound it to, which the person may have chosen.
            QString keys;
            const QVariant listed = results.value(QStringLiteral("shortcuts"));
            // Qt leaves a nested D-Bus structure packed in a QDBusArgument, which has to be
            // streamed out into the list.
            if (listed.canConvert<QDBusArgument>()) {
                listed.value<QDBusArgument>() >> bound;
                for (const PortalShortcut& s : bound)
                    if (s.id == QLatin1String(kShortcutId)) {
                        ours = true;
                        keys = s.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
                    }
            }
            if (!ours) {
                finish({kNotBound, QStringLiteral("the desktop portal did not bind it")});
                closeSession();
                return;
            }
            // Set before finish(), so that the shortcut already counts as bound when the callback
            // runs.
            bound_ = true;
            finish({0, {}, keys});
        });
}

void PortalHotKeyGrabber::ask(const QString& interface, const QString& method, QVariantList args, const QString& token,
                              std::function<void(uint, const QVariantMap&)> answered)
{
    // The token must be the one sent as handle_token in args. For the bus name ":1.42" and the
    // token "kestrin3" the path ends in /request/1_42/kestrin3.
    const QString expected = QStringLiteral("%1/request/%2/%3").arg(portalPath, senderPart(), token);
    // Being a child of the grabber, the request goes with it, so the callbacks that capture this
    // do not outlive it.
    auto* request = new Request(bus_, expected, std::move(answered), this);
    request_ = request;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    call.setArguments(args);
    request->send(call);
}

void PortalHotKeyGrabber::finish(const Result& result)
{
    // Only the pointer is dropped; an answered request deletes itself.
    request_.clear();
    // Moved out and cleared before the call, because the callback may start another grab() and set
    // done_ anew. If done_ is empty, the result goes nowhere.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(result);
    }
}

void PortalHotKeyGrabber::closeSession()
{
    if (session_.isEmpty())
        return;
    // Unsubscribed before Close is sent, so that ending the session ourselves is not taken for a
    // loss in onSessionClosed().
    bus_.disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    bus_.asyncCall(QDBusMessage::createMethodCall(portalService, session_, sessionInterface, QStringLiteral("Close")));
    session_.clear();
    bound_ = false;
}

void PortalHotKeyGrabber::onActivated(const QDBusMessage& signal)
{
    // (session_handle o, shortcut_id s, timestamp t, options a{sv}). Other
    // programs' sessions share the signal; only our bound shortcut counts.
    const QVariantList args = signal.arguments();
    // The count is checked before args[0] and args[1] are read.
    if (args.size() < 2 || !bound_ || !pressed_)
        return;
    if (objectPath(args[0]) != session_ || args[1].toString() != QLatin1String(kShortcutId))
        return;
    pressed_();
}

void PortalHotKeyGrabber::onSessionClosed()
{
    // The desktop ended the session: presses stop until bound again.
    bus_.disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    session_.clear();
    // Remembered before the reset, so that lost_() finds the state already cleared and may grab
    // again. A session that closes before the shortcut was bound is not reported through lost_().
    const bool wasBound = bound_;
    bound_ = false;
    if (wasBound && lost_)
        lost_();
}

// Counts up with each call, so the two tokens that createSession() takes differ from one another.
QString PortalHotKeyGrabber::newToken() { return QStringLiteral("kestrin%1").arg(++tokens_); }

QString PortalHotKeyGrabber::senderPart() const
{
    // ":1.42" names the request path element "1_42".
    QString sender = bus_.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

QString PortalHotKeyGrabber::place() const
{
    return QStringLiteral("bound through the desktop portal while Kestrin runs; your desktop's shortcut settings "
                          "can change it");
}

} // namespace kestrin

#include "PortalHotKeyGrabber.moc"
