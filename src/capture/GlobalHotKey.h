// The global capture shortcut, Ctrl+Alt+Super+N unless the person bound it to
// other keys in their desktop's settings: while registered, each press
// anywhere on the desktop calls `onPress` once, queued on the main thread.
// The setting capture.hotkey (on unless stored as false) decides whether
// register() does anything. Every registration attempt writes one line to
// the system log. Main thread.
//
//   GlobalHotKey& key = GlobalHotKey::shared();
//   key.setOnPress([] { CaptureCenter::shared().startCapture(); });
//   key.registerKey();      // the Settings toggle calls unregisterKey() / registerKey()
#pragma once

#include "capture/HotKeyGrabber.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class Settings;

class GlobalHotKey : public QObject {
    Q_OBJECT

public:
    enum class State { idle, active, refused };

    explicit GlobalHotKey(std::unique_ptr<HotKeyGrabber> grabber);
    ~GlobalHotKey() override;

    // The process's one shortcut; its grabber is the one installed with
    // setDefaultGrabber (the application's, at launch), else none that works.
    static GlobalHotKey& shared();
    static void setShared(GlobalHotKey* key);
    // Made by the program before the first shared() (the X11 grabber).
    static void setDefaultGrabberFactory(std::function<std::unique_ptr<HotKeyGrabber>()> make);

    void setOnPress(std::function<void()> onPress) { onPress_ = std::move(onPress); }
    // Where the log lines go (the system log by default).
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }

    // Asks for the shortcut; the answer (and its log line) may come later,
    // from the event loop, where the desktop asks the person first.
    void registerKey();
    void unregisterKey();

    static bool hotkeyEnabled(const Settings& settings);

    State state() const;
    bool registered() const { return registered_; }
    // Where the shortcut is bound, as the user can find it, or why it is not;
    // empty while it is not asked for.
    QString place() const;

    // The keys the shortcut is bound to while active, as the desktop said;
    // the combination asked for otherwise.
    QString binding() const;

    static QString registeredLine(const QString& binding = HotKeyGrabber::preferredBinding());
    static QString refusedLine(const HotKeyGrabber::Result& result);
    // How long after the desktop took the shortcut back it is asked for
    // again; lost again within kSteadyMs of a binding, it is left refused.
    static constexpr int kRebindMs = 2000;
    static constexpr int kSteadyMs = 60000;
    static QString lostLine(const QString& binding = HotKeyGrabber::preferredBinding());

Q_SIGNALS:
    // After each answer from the desktop and each unregistering.
    void stateChanged();

private:
    void pressed();
    void lost();

    std::unique_ptr<HotKeyGrabber> grabber_;
    bool grabbed_ = false;   // the combination is ours
    bool listening_ = false; // the press handler is installed
    bool registered_ = false;
    bool waiting_ = false; // asked the desktop, no answer yet
    QString refusal_;      // why the last attempt failed
    QString binding_;      // the keys of the last binding
    quint64 attempt_ = 0;  // answers to older attempts are dropped
    qint64 boundAt_ = 0;   // when the last binding was answered (ms since the epoch)
    std::function<void()> onPress_ = [] {};
    std::function<void(const QString&)> log_;
    // Presses are queued to this object: none arrive after the key is gone.
    QObject context_;
};

} // namespace kestrin
