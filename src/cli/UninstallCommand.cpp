// `kestrin uninstall`: removes every agent's instructions, the command link
// and the capture shortcut kept in GNOME's keyboard settings, then says how to
// remove the program and its data by hand.
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Tool.h"
#include "base/Error.h"
#include "base/InstallLayout.h"
#include "platform/shortcuts/GnomeCustomShortcut.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"

#include <QFile>

namespace kestrin::cli {

void uninstallCommand()
{
    const QString home = agentHome();
    for (Agent a : Agents::all()) {
        if (!AgentSetup::isConnected(a, home))
            continue;
        try {
            AgentSetup::disconnect(a, home);
            printLine(QStringLiteral("Removed agent instructions: ") + Agents::displayName(a));
        } catch (const std::exception& e) {
            // The rest of the removal goes on; what stayed is named.
            printLine(QStringLiteral("Couldn't remove agent instructions: ") + Agents::displayName(a) +
                      QStringLiteral(": ") + describe(e));
        }
    }
    // Only a link is ours to remove; a plain file of that name stays.
    if (CommandLineTool::linkTarget(home)) {
        QFile::remove(CommandLineTool::linkPath(home));
        printLine(QStringLiteral("Removed ~/.local/bin/kestrin"));
    }
    // GNOME would go on running a program that is gone.
    if (GnomeCustomShortcut().remove())
        printLine(QStringLiteral("Removed the capture shortcut from GNOME's keyboard settings"));
    // The data folders named are the default ones, whatever folder this run used.
    printLine(QStringLiteral("\nTo finish removing Kestrin:\n"
                             "  1. Quit the app and delete its program folders (%1 and %2), or remove the package "
                             "that installed them.\n"
                             "  2. Delete its data (the index of your notes, settings, downloaded fonts):\n"
                             "       rm -rf ~/.local/share/Kestrin ~/.config/Kestrin\n"
                             "  Your notes in the notes store are never touched by uninstalling.")
                  .arg(InstallLayout::programDir(), InstallLayout::shareDir()));
}

} // namespace kestrin::cli
