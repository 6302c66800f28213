// `kestrin uninstall`: removes what Kestrin made outside its installed files
// and the person's data (every agent's instructions and the folders made for
// them, the command link, the capture shortcut in GNOME's keyboard settings,
// the autostart entry, the cache, the demo library's folder, what it kept of
// a notes folder, a backup it made that the file holds again), then names
// what it leaves, with its place: the installed program, the index, the key,
// the settings, the notes, the reminders, a backup that differs, and the
// command link when it is one of the installed files.
#include "base/DataDir.h"
#include "base/Error.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "privacy/AccessPolicy.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "privacy/MadeFolders.h"
#include "platform/autostart/XdgAutostart.h"
#include "platform/shortcuts/GnomeCustomShortcut.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrin::cli {

namespace {

// The command link is Kestrin's when it leads to a Kestrin tool (an
// installed one, or one in a build tree), read from the link's own folder;
// a link another program put there (pipx puts links in ~/.local/bin too)
// stays.
bool isOurLink(const QString& home)
{
    const std::optional<QString> target = CommandLineTool::linkTarget(home);
    if (!target)
        return false;
    const QString resolved =
        QDir::cleanPath(QFileInfo(CommandLineTool::linkPath(home)).dir().absoluteFilePath(*target));
    const bool besideTheFullTool =
        QFileInfo(resolved).fileName() == QLatin1String("kestrin")
        && QFileInfo::exists(QFileInfo(resolved).dir().filePath(QStringLiteral("kestrin-full")));
    return resolved.endsWith(QLatin1String(CommandLineTool::bundleSuffix)) || besideTheFullTool
           || CommandLineTool::isCopyOfTool(resolved);
}

// A folder of Kestrin's own, removed whole.
bool removeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    return info.isDir() && QDir(path).removeRecursively();
}

QString demoFolder()
{
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("KESTRIN_DATA_DIR"), qEnvironmentVariable("KESTRIN_DATA_DIR"));
    return DataDir::resolve(environment, true, DataDir::appFolder(), QDir::homePath(), QDir::currentPath());
}

// The notes host's store folder: KESTRIN_NOTES_HOST_STORE's, else its default.
QString notesHostFolder()
{
    const QString store = qEnvironmentVariable("KESTRIN_NOTES_HOST_STORE");
    if (!store.isEmpty())
        return QFileInfo(store).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/kestrin-notes-host");
}

QString notesPlace()
{
    QString folder = qEnvironmentVariable("KESTRIN_NOTES_FOLDER");
    if (folder.isEmpty())
        folder = Settings::shared().stringValue(QStringLiteral("notesFolder"));
    if (!folder.isEmpty())
        return withTilde(folder);
    QString store = qEnvironmentVariable("KESTRIN_NOTES_HOST_STORE");
    if (store.isEmpty())
        store = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/kestrin-notes-host/notes.json");
    return withTilde(store);
}

// Step 1 of the closing text: where the program itself lies.
QString programFiles()
{
    if (!InstallLayout::isInstalled())
        return QStringLiteral("  1. Quit the app and delete its program folders (%1 and %2), or remove the package "
                              "that installed them.\n")
            .arg(InstallLayout::programDir(), InstallLayout::shareDir());
    const QString prefix = QDir::cleanPath(InstallLayout::programDir() + QStringLiteral("/../.."));
    const QString at = prefix + QLatin1Char('/');
    return QStringLiteral("  1. Quit the app and delete its installed files (listed with their digests in %1), or "
                          "remove the package that installed them:\n"
                          "       %2lib/kestrin  %2share/kestrin  %2bin/kestrin\n"
                          "       %2share/applications/kestrin.desktop  %2share/icons/hicolor/*/apps/kestrin.*\n")
        .arg(withTilde(at + QStringLiteral("share/kestrin/manifest.json")), withTilde(at));
}

} // namespace

void uninstallCommand(const CommandRequest&)
{
    const QString home = agentHome();
    QStringList madeFolders;
    // What stays behind that Kestrin made, each with its place.
    QStringList left;
    for (Agent a : Agents::all()) {
        if (AgentSetup::isConnected(a, home)) {
            try {
                madeFolders += AgentSetup::disconnect(a, home);
                printLine(QStringLiteral("Removed agent instructions: ") + Agents::displayName(a));
            } catch (const std::exception& e) {
                // The rest of the removal goes on; what stayed is named.
                printLine(QStringLiteral("Couldn't remove agent instructions: ") + Agents::displayName(a)
                          + QStringLiteral(": ") + describe(e));
            }
        }
        const std::optional<QString> backup = AgentSetup::backupPath(a, home);
        const bool hadBackup = backup && (QFileInfo::exists(*backup) || QFileInfo(*backup).isSymLink());
        if (const std::optional<QString> kept = AgentSetup::settleBackup(a, home))
            left.append(QStringLiteral("       the copy of your ")
                        + withTilde(home + QLatin1Char('/') + AgentSetup::instructionFile(a))
                        + QStringLiteral(" from before Kestrin changed it (it differs from the file now)  ")
                        + withTilde(*kept));
        else if (hadBackup)
            printLine(QStringLiteral("Removed ") + withTilde(*backup)
                      + QStringLiteral(" (the copy of your file from before Kestrin changed it; the file holds the "
                                       "same again)"));
    }
    if (isOurLink(home)) {
        // With the prefix ~/.local the link is one of the installed files:
        // it goes with them (step 1), not before.
        if (CommandLineTool::isInstalledLink(home))
            left.append(QStringLiteral("       the command link, one of the installed files  ~/.local/bin/kestrin"));
        else if (QFile::remove(CommandLineTool::linkPath(home)))
            printLine(QStringLiteral("Removed ~/.local/bin/kestrin"));
    }
    madeFolders += MadeFolders::removeEmpty(home + QStringLiteral("/.local"));
    for (const QString& folder : madeFolders)
        printLine(QStringLiteral("Removed the empty folder ") + withTilde(folder)
                  + QStringLiteral(" (Kestrin made it)"));
    // GNOME would go on running a program that is gone.
    if (GnomeCustomShortcut().remove())
        printLine(QStringLiteral("Removed the capture shortcut from GNOME's keyboard settings"));
    XdgAutostart autostart;
    const QFileInfo entry(autostart.entryPath());
    if ((entry.exists() || entry.isSymLink()) && !autostart.unregisterItem())
        printLine(QStringLiteral("Removed ") + withTilde(entry.filePath()) + QStringLiteral(" (opening at login)"));
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin");
    if (removeFolder(cache))
        printLine(QStringLiteral("Removed ") + withTilde(cache) + QStringLiteral(" (the cache)"));
    const QString demo = demoFolder();
    if (demo != DataDir::appFolder() && removeFolder(demo))
        printLine(QStringLiteral("Removed ") + withTilde(demo) + QStringLiteral(" (the demo library's index)"));
    // What Kestrin keeps of a notes folder holds copies of the notes (their
    // text, the versions a write replaced): in the data folder, and where
    // earlier versions kept it, beside the notes host's store.
    QStringList copies{DataDir::appFolder() + QStringLiteral("/folders"),
                       notesHostFolder() + QStringLiteral("/folders")};
    if (DataDir::url() != DataDir::appFolder())
        copies.prepend(DataDir::url() + QStringLiteral("/folders"));
    for (const QString& folder : copies)
        if (removeFolder(folder))
            printLine(QStringLiteral("Removed ") + withTilde(folder)
                      + QStringLiteral(" (what Kestrin kept of your notes folder: the notes' ids, copies of their "
                                       "text and the versions its writes replaced)"));

    // The data named is in its default places, whatever folder this run used.
    const QString data = withTilde(DataDir::appFolder());
    const QString settings = withTilde(Settings::defaultFilePath());
    printLine(QStringLiteral("\nTo finish removing Kestrin:\n") + programFiles()
              + QStringLiteral("  2. Delete its data, which uninstalling leaves in place:\n"
                               "       the index of your notes  %1/notes.sqlite\n"
                               "       your OpenRouter key      %1/openrouter.key\n"
                               "       settings                 %2\n"
                               "       what agents may see      %6\n"
                               "     all at once: rm -rf %1 %3\n"
                               "  Your notes (%4) and your reminders (%5) are never touched by uninstalling.")
                    .arg(data, settings, withTilde(QFileInfo(Settings::defaultFilePath()).absolutePath()), notesPlace(),
                         withTilde(DataDir::remindersFolder()), withTilde(AccessPolicy::path())));
    if (!left.isEmpty())
        printLine(QStringLiteral("  Also left in place:\n") + left.join(QLatin1Char('\n')));
}

} // namespace kestrin::cli
