// The private session bus for tests.
#include "support/PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

namespace kestrin::test {

// Each early return leaves address_ empty, which is what running() reports as failure.
PrivateBus::PrivateBus(bool anyUser)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    const QString config = dir_.file(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth>"
                           "<policy context=\"default\">%2<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(dir_.path(), anyUser ? QStringLiteral("<allow user=\"*\"/>") : QString())
                .toUtf8());
    // Closing flushes the buffered text, so the daemon started below finds the whole configuration
    // on disk.
    f.close();
    // QTemporaryDir makes its folder for the owner alone. The policy rule is not enough for other
    // accounts: they also need to enter the folder to reach the socket in it.
    if (anyUser)
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    QByteArray out;
    // The address may arrive in pieces, so output is joined until the newline; 10 s of silence or
    // the daemon's exit ends the wait too.
    while (!out.contains('\n') && daemon_.waitForReadyRead(10000))
        out += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(out.trimmed());
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a list for the whole process, so they outlive this object
    // unless dropped by name.
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        // Waits so that the daemon is gone before dir_ removes the folder holding its socket.
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

} // namespace kestrin::test
