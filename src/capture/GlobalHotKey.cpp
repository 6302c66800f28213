// The global capture shortcut's registration states and log lines.
#include "capture/GlobalHotKey.h"

#include "base/Pace.h"
#include "base/Settings.h"
#include "base/Shared.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

namespace kestrin {

namespace {

// Used when the program installed no grabber (the tool, tests): nothing to grab with.
class NoGrabber final : public HotKeyGrabber {
public:
    void listen(std::function<void()>) override {}
    void stopListening() override {}
    void grab(std::function<void(const Result&)> done) override { done({-1, HotKeyGrabber::noGlobalShortcuts()}); }
    void release() override {}
    QString place() const override { return {}; }
};

std::function<std::unique_ptr<HotKeyGrabber>()>& defaultFactory()
{
    static std::function<std::unique_ptr<HotKeyGrabber>()> make;
    return make;
}

} // namespace

QString HotKeyGrabber::noGlobalShortcuts()
{
    return QStringLiteral("this desktop offers programs no global shortcuts");
}

GlobalHotKey::GlobalHotKey(std::unique_ptr<HotKeyGrabber> grabber)
    : grabber_(std::move(grabber)), log_([](const QString& line) { qInfo().noquote() << line; })
{
    // Queued: the grabber may report from inside its own signal handling.
    grabber_->onLost([this] {
        QMetaObject::invokeMethod(
            &context_, [this] { lost(); }, Qt::QueuedConnection);
    });
}

QString GlobalHotKey::lostLine(const QString& binding)
{
    return QStringLiteral("global shortcut %1 lost (the desktop ended its shortcut session)").arg(binding);
}

void GlobalHotKey::lost()
{
    if (!grabbed_)
        return;
    grabbed_ = false;
    registered_ = false;
    refusal_ = QStringLiteral("the desktop ended its shortcut session");
    log_(lostLine(binding()));
    Q_EMIT stateChanged();
    // Bound again once, unless the desktop keeps ending it at once.
    if (QDateTime::currentMSecsSinceEpoch() - boundAt_ < Pace::scaled(kSteadyMs))
        return;
    const quint64 attempt = attempt_;
    QTimer::singleShot(Pace::scaled(kRebindMs), &context_, [this, attempt] {
        if (attempt == attempt_ && !grabbed_ && !waiting_)
            registerKey();
    });
}

GlobalHotKey::~GlobalHotKey()
{
    // The registration ends with the object (and with the process).
    if (grabbed_ || waiting_)
        grabber_->release();
    if (listening_)
        grabber_->stopListening();
}

GlobalHotKey& GlobalHotKey::shared()
{
    return sharedInstance<GlobalHotKey>([] {
        std::unique_ptr<HotKeyGrabber> grabber;
        if (defaultFactory())
            grabber = defaultFactory()();
        if (!grabber)
            grabber = std::make_unique<NoGrabber>();
        return new GlobalHotKey(std::move(grabber));
    });
}

void GlobalHotKey::setShared(GlobalHotKey* key) { installShared(key); }

void GlobalHotKey::setDefaultGrabberFactory(std::function<std::unique_ptr<HotKeyGrabber>()> make)
{
    defaultFactory() = std::move(make);
}

bool GlobalHotKey::hotkeyEnabled(const Settings& settings)
{
    // No value, or a value of another type, means on.
    const QVariant v = settings.value(QStringLiteral("capture.hotkey"));
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

GlobalHotKey::State GlobalHotKey::state() const
{
    if (grabbed_)
        return State::active;
    // Still waiting for the desktop's answer counts as not yet registered.
    return listening_ && !waiting_ ? State::refused : State::idle;
}

QString GlobalHotKey::binding() const { return binding_.isEmpty() ? HotKeyGrabber::preferredBinding() : binding_; }

QString GlobalHotKey::registeredLine(const QString& binding)
{
    return QStringLiteral("global shortcut %1 registered").arg(binding);
}

QString GlobalHotKey::refusedLine(const HotKeyGrabber::Result& result)
{
    const QString keys = result.binding.isEmpty() ? HotKeyGrabber::preferredBinding() : result.binding;
    if (!result.reason.isEmpty())
        return QStringLiteral("global shortcut %1 NOT registered (%2)").arg(keys, result.reason);
    return QStringLiteral("global shortcut %1 NOT registered (status %2; another app may already use it)")
        .arg(keys)
        .arg(result.status);
}

void GlobalHotKey::registerKey()
{
    if (grabbed_ || waiting_)
        return;
    if (!hotkeyEnabled(Settings::shared()))
        return;
    if (!listening_) {
        grabber_->listen([this] { pressed(); });
        listening_ = true;
    }
    waiting_ = true;
    const quint64 attempt = ++attempt_;
    grabber_->grab([this, attempt](const HotKeyGrabber::Result& result) {
        // An answer to an attempt given up since (unregistered) changes nothing.
        if (attempt != attempt_ || !waiting_)
            return;
        waiting_ = false;
        grabbed_ = result.status == 0;
        registered_ = grabbed_;
        binding_ = result.binding;
        if (grabbed_)
            boundAt_ = QDateTime::currentMSecsSinceEpoch();
        refusal_ =
            grabbed_ ? QString()
                     : (result.reason.isEmpty() ? QStringLiteral("another program may already use it") : result.reason);
        log_(grabbed_ ? registeredLine(binding()) : refusedLine(result));
        Q_EMIT stateChanged();
    });
}

QString GlobalHotKey::place() const
{
    switch (state()) {
    case State::active: return grabber_->place();
    case State::refused: return QStringLiteral("not bound: ") + refusal_;
    case State::idle: break;
    }
    return {};
}

void GlobalHotKey::unregisterKey()
{
    if (grabbed_ || waiting_)
        grabber_->release();
    if (listening_)
        grabber_->stopListening();
    grabbed_ = false;
    waiting_ = false;
    listening_ = false;
    ++attempt_;
    Q_EMIT stateChanged();
}

void GlobalHotKey::pressed()
{
    // The press is only queued: whatever holds the event is never kept
    // waiting, and the closure is the one set when the call runs.
    QMetaObject::invokeMethod(
        &context_, [this] { onPress_(); }, Qt::QueuedConnection);
}

} // namespace kestrin
