// "Open at login": whether the application opens when the user logs in, and
// the switch that changes it, shared by the tray menu and the Settings
// window. `enabled` is what the login service reports (read at creation and
// after every change, so a refused change shows the real state); `message`
// says why the last change did not simply succeed. Main thread.
//
//   LoginItem& login = LoginItem::shared();
//   login.set(true);        // enabled and message follow
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class LoginService;

class LoginItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // Empty when there is nothing to say.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit LoginItem(std::unique_ptr<LoginService> service, QObject* parent = nullptr);
    ~LoginItem() override;

    // The process's one switch, over the service the program installed where
    // it starts (the desktop's autostart folder, platform/Adapters.h).
    static LoginItem& shared();
    static void setShared(LoginItem* item);
    // Makes the service the shared switch is created over (before its first use).
    static void setSystemService(std::function<std::unique_ptr<LoginService>()> make);

    bool enabled() const { return enabled_; }
    QString message() const { return message_; }

    // Registers (on) or unregisters (off) the application to open at login.
    Q_INVOKABLE void set(bool on);

    static QString refusedMessage(const QString& reason);
    static QString approvalMessage();

Q_SIGNALS:
    void enabledChanged();
    void messageChanged();

private:
    void setEnabled(bool enabled);
    void setMessage(const QString& message);

    std::unique_ptr<LoginService> service_;
    bool enabled_ = false;
    QString message_;
};

} // namespace kestrin
