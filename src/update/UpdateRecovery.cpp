// Running the installer script's recovery at start.
#include "update/UpdateRecovery.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kestrin::UpdateRecovery {

QString journalPath(const QString& prefix)
{
    return QDir(prefix).filePath(QStringLiteral("share/kestrin/update.journal"));
}

QString defaultLogPath()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/share");
    return root + QStringLiteral("/Kestrin/update.log");
}

int finishInterrupted(const QString& programDir, const QString& logPath)
{
    const QString prefix = QDir::cleanPath(programDir + QStringLiteral("/../.."));
    const QString journal = journalPath(prefix);
    if (!QFileInfo::exists(journal) && !QFileInfo::exists(journal + QStringLiteral(".tmp")))
        return -1;
    const QString script = QDir(programDir).filePath(QLatin1String(UpdateInstaller::kScriptName));
    if (!QFileInfo(script).isFile())
        return -1;
    if (!logPath.isEmpty())
        QDir().mkpath(QFileInfo(logPath).absolutePath());

    // Spawned and waited for directly: this runs before the program has set
    // up anything else, the application object included.
    const QByteArray sh = "/bin/sh";
    const QByteArray scriptBytes = QFile::encodeName(script);
    const QByteArray mode = "--recover";
    const QByteArray prefixBytes = QFile::encodeName(prefix);
    const QByteArray logBytes = QFile::encodeName(logPath);
    char* argv[] = {const_cast<char*>(sh.constData()), const_cast<char*>(scriptBytes.constData()),
                    const_cast<char*>(mode.constData()), const_cast<char*>(prefixBytes.constData()),
                    const_cast<char*>(logBytes.constData()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, sh.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kestrin::UpdateRecovery
