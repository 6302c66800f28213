// Ctrl+Alt+Super+N through the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts), the way a Wayland desktop lets a
// program have a shortcut: a session is created, the shortcut is bound in it
// with Ctrl+Alt+Super+N as the preferred trigger (the desktop may ask the
// person, who may choose another), and each Activated signal for it is a
// press. Each step answers through a Request object's Response signal.
// A desktop whose portal lacks the interface refuses with
// HotKeyGrabber::noGlobalShortcuts().
#pragma once

#include "capture/HotKeyGrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace kestrin {

class PortalHotKeyGrabber final : public QObject, public HotKeyGrabber {
    Q_OBJECT

public:
    // The bus the portal is on (the session bus by default).
    explicit PortalHotKeyGrabber(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalHotKeyGrabber() override;

    void listen(std::function<void()> pressed) override;
    void stopListening() override;
    void grab(std::function<void(const Result&)> done) override;
    void release() override;
    QString place() const override;
    void onLost(std::function<void()> lost) override { lost_ = std::move(lost); }

    static constexpr const char* kShortcutId = "capture";
    static constexpr const char* kPreferredTrigger = "CTRL+ALT+LOGO+n";

    // Status codes of a refusal: the portal's own Response codes (1 the person
    // declined, 2 another failure) and these.
    static constexpr int kNoPortal = -1;
    static constexpr int kNotBound = 3;

private Q_SLOTS:
    void onActivated(const QDBusMessage& signal);
    void onSessionClosed();

private:
    class Request;

    void askVersion();
    void createSession();
    void bindShortcut();
    // Calls `method` on the portal with `args` (whose last is the options
    // carrying the handle token); `answered` gets the Response.
    void ask(const QString& interface, const QString& method, QVariantList args, const QString& token,
             std::function<void(uint, const QVariantMap&)> answered);
    void finish(const Result& result);
    void closeSession();
    QString newToken();
    QString senderPart() const;

    QDBusConnection bus_;
    std::function<void()> pressed_;
    std::function<void(const Result&)> done_;
    std::function<void()> lost_;
    QPointer<Request> request_; // the step under way
    QString session_;           // the session's object path once created
    bool bound_ = false;
    bool activatedConnected_ = false;
    quint64 tokens_ = 0;
    quint64 attempt_ = 0; // answers to an attempt given up are dropped
};

} // namespace kestrin
