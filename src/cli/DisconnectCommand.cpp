// `kestrin disconnect`: takes the tool's instructions out of agents again.
// The command link stays.
#include "privacy/AgentSetup.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Tool.h"

namespace kestrin::cli {

// Works through the agents one by one, each with its own try, so a failure on one is printed and
// the next is still handled. Agents that aren't connected are passed over without a line, so a
// second run prints only the closing one.
void disconnectCommand(const CommandRequest& request)
{
    const QString home = agentHome();
    const QStringList& words = request.words;
    // "all" has this meaning only as the single word. Beside other words it goes to `parseAgents`
    // like any name.
    const bool every = words.isEmpty() || (words.size() == 1 && words.first() == QLatin1String("all"));
    const QList<Agent> agents = every ? Agents::all() : parseAgents(words, home);
    for (Agent a : agents) {
        if (!AgentSetup::isConnected(a, home))
            continue;
        const QString title = Agents::displayName(a);
        try {
            AgentSetup::disconnect(a, home);
            printLine(QStringLiteral("Removed from ") + title + QStringLiteral("."));
            // Comes after `disconnect`, because the kept copy is judged against the file as it is
            // once the instructions are out. A path comes back only when there is a copy to tell
            // the user about.
            if (const std::optional<QString> kept = AgentSetup::settleBackup(a, home))
                printLine(QStringLiteral("Kept ") + withTilde(*kept)
                          + QStringLiteral(", the copy of your file from before Kestrin first changed it: it differs "
                                           "from the file now. Delete it once you no longer need it."));
        } catch (const std::exception& e) {
            printLine(QStringLiteral("Couldn't remove from ") + title + QStringLiteral(": ")
                      + QString::fromUtf8(e.what()));
        }
    }
    printLine(QStringLiteral("Done. (Your notes and the app are untouched.)"));
}

} // namespace kestrin::cli
