// Finds the installed layout relative to the running executable, falling back
// to the build tree this library was compiled in.
#include "base/InstallLayout.h"

#include "BuildPaths.h"

#include "base/DataDir.h"
#include "base/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrin::InstallLayout {
namespace {

// The path behind /proc/self/exe minus its last part: /usr/lib/kestrin/kestrin gives
// /usr/lib/kestrin. A link that can't be resolved gives an empty text, which resolve() answers
// with the build tree.
QString runningProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (or in a program without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

// Worked out at the first call and kept until the process ends, so every answer below comes from
// one layout even if folders change on disk meanwhile.
const Folders& folders()
{
    static const Folders f = resolve(runningProgramDir(), QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR),
                                     QStringLiteral(KESTRIN_BUILD_SHARE_DIR));
    return f;
}

} // namespace

Folders resolve(const QString& runningProgramDir, const QString& buildProgramDir, const QString& buildShareDir)
{
    if (!runningProgramDir.isEmpty()) {
        // From /usr/lib/kestrin this gives /usr/share/kestrin. cleanPath works on the text alone,
        // so the folder has to be looked up on disk afterwards.
        const QString share = QDir::cleanPath(runningProgramDir + QStringLiteral("/../../share/kestrin"));
        if (QFileInfo(share).isDir()) {
            // A build tree has the same two folders as an install, so a share folder alone doesn't
            // prove an installed copy.
            const bool buildTree =
                QFileInfo::exists(QDir::cleanPath(runningProgramDir + QStringLiteral("/../../CMakeCache.txt")));
            return {QDir::cleanPath(runningProgramDir), share, !buildTree};
        }
    }
    return {QDir::cleanPath(buildProgramDir), QDir::cleanPath(buildShareDir), false};
}

bool isInstalled() { return folders().installed; }

QString desktopEntryPath()
{
    if (!isInstalled())
        return {};
    // /usr/share/kestrin leads to /usr/share/applications/kestrin.desktop. cleanPath drops the
    // closing slash, so one is added back before the name.
    const QString entry = QDir::cleanPath(folders().shareDir + QStringLiteral("/../applications/")) + u'/'
                          + QLatin1String(kAppId) + QStringLiteral(".desktop");
    return QFileInfo::exists(entry) ? entry : QString();
}

QStringList userDataFolders()
{
    QString dataRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataRoot.isEmpty())
        dataRoot = QDir::homePath() + QStringLiteral("/.local/share");
    // The notes host is a program of its own; its store is found the same way.
    const QString hostStore = qEnvironmentVariable("KESTRIN_NOTES_HOST_STORE");
    // The variable names the store itself, and the folder around it is what gets listed:
    // /data/host/store gives /data/host. A relative value is taken from the current folder.
    const QString hostFolder = hostStore.isEmpty()
                                   ? dataRoot + QStringLiteral("/kestrin-notes-host")
                                   : QFileInfo(QDir::current().absoluteFilePath(hostStore)).absolutePath();
    return {DataDir::appFolder(), DataDir::url(), QFileInfo(Settings::defaultFilePath()).absolutePath(), hostFolder,
            DataDir::remindersFolder()};
}

QString programDir() { return folders().programDir; }
QString shareDir() { return folders().shareDir; }
QString resourcePath(const QString& name) { return folders().shareDir + u'/' + name; }

} // namespace kestrin::InstallLayout
