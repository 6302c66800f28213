// A session bus of our own for one test: a dbus-daemon on a socket in a
// temporary folder, with no services to start on demand, so no real service
// of this machine (portal, notification daemon) can answer. Connections made
// through it are dropped when it goes.
#pragma once

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace kestrin::test {

class PrivateBus {
public:
    // `anyUser`: other accounts may connect too (the bus lets only its own
    // user in otherwise), to show what a program refuses to other users.
    explicit PrivateBus(bool anyUser = false);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when dbus-daemon is not installed or did not start.
    bool running() const { return !address_.isEmpty(); }
    QString address() const { return address_; }
    // A connection of its own under `name`, as another program's would be.
    QDBusConnection connect(const QString& name);
    // An environment whose session bus is this one, for child processes.
    QProcessEnvironment environment() const;

private:
    TempDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace kestrin::test
