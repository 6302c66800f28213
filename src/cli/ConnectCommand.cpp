// `kestrin connect`: makes the command link ~/.local/bin/kestrin and teaches
// the chosen coding agents how to call the tool, or only prints the
// instructions for any other agent.
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Tool.h"

#include <QFileInfo>

namespace kestrin::cli {

namespace {

const QString kDisplayPath = QStringLiteral("~/.local/bin/kestrin");

// The closing sentence, true to the policy agents will meet.
QString policySentence(const AccessPolicy& p)
{
    const QString what = p.allowWrite ? QStringLiteral("Agents can read your notes and add to them (create and append, "
                                                       "never edit or delete)")
                                      : QStringLiteral("Agents can read your notes, not change them");
    const QString masking = p.redactSecrets ? QStringLiteral(", and passwords/keys are masked.")
                                            : QStringLiteral(", and passwords/keys are NOT masked.");
    return what + masking + QStringLiteral(" See what's allowed: kestrin access");
}

// The link made, unless the place already leads to this tool (as a link,
// relative or not, or the tool itself: a plain copy run from there would
// otherwise be deleted to link to itself), or holds an installed file
// (bin/kestrin of an install at ~/.local), which is the install's to change.
void makeLink(const QString& home)
{
    const QString target = executablePath();
    if (QFileInfo(CommandLineTool::linkPath(home)).canonicalFilePath() == target)
        return;
    try {
        CommandLineTool::installLink(target, home);
    } catch (const std::exception& e) {
        fail(QStringLiteral("couldn't create ") + kDisplayPath + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

// The command an agent can run now: the link when it leads to this tool,
// else the tool itself (print makes no link, and a copy installed elsewhere
// has none).
QString existingCommand(const QString& home)
{
    const QString target = executablePath();
    if (!home.isEmpty() && QFileInfo(CommandLineTool::linkPath(home)).canonicalFilePath() == target)
        return kDisplayPath;
    // A path a shell would split or change is quoted, and then written out
    // in full (a quoted "~" isn't the home folder).
    for (const QChar c : target)
        if (!c.isLetterOrNumber() && !QStringLiteral("/._-+,:@%=").contains(c))
            return QLatin1Char('\'') + QString(target).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                   + QLatin1Char('\'');
    return withTilde(target);
}

} // namespace

void connectCommand(const CommandRequest& request)
{
    if (!request.words.isEmpty() && request.words.first() == QLatin1String("print")) {
        printLine(AgentSetup::instructions(existingCommand(AgentSetup::homeDirectory())));
        return;
    }
    const QString home = agentHome();
    const QList<Agent> agents = parseAgents(request.words, home);
    // An agent named but not on this computer is refused before anything is
    // written (connecting it throws at once); when no named agent is here,
    // not even the link is made.
    QList<Agent> present;
    QStringList failed;
    for (Agent a : agents) {
        if (AgentSetup::isInstalled(a, home)) {
            present.append(a);
            continue;
        }
        try {
            AgentSetup::connect(a, kDisplayPath, home);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("\u2717 ") + Agents::displayName(a) + QStringLiteral(": ")
                      + QString::fromUtf8(e.what()));
        }
        failed.append(Agents::displayName(a));
    }
    if (!agents.isEmpty() && present.isEmpty())
        fail(QStringLiteral("couldn't connect ") + failed.join(QStringLiteral(" / ")) + QStringLiteral(" (see above)"));

    makeLink(home);
    QString ready = QStringLiteral("Command ready: ") + kDisplayPath;
    if (!CommandLineTool::isOnPath(home, CommandLineTool::pathVariable()))
        ready += QStringLiteral("  (agents use this full path, so nothing else is needed)");
    printLine(ready);

    if (agents.isEmpty()) {
        printLine(QStringLiteral("\nNo supported agent found on this computer. Give your agent these instructions "
                                 "(copy from below):\n"));
        printLine(AgentSetup::instructions(kDisplayPath));
        return;
    }

    QStringList titles;
    for (Agent a : present) {
        const QString title = Agents::displayName(a);
        titles.append(title);
        try {
            AgentSetup::connect(a, kDisplayPath, home);
            printLine(QStringLiteral("\u2713 ") + title + QStringLiteral(": added (")
                      + withTilde(home + QLatin1Char('/') + AgentSetup::instructionFile(a)) + QStringLiteral(")"));
        } catch (const std::exception& e) {
            printLine(QStringLiteral("\u2717 ") + title + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            failed.append(title);
        }
    }
    // No next steps for a connection that didn't happen.
    if (!failed.isEmpty())
        fail(QStringLiteral("couldn't connect ") + failed.join(QStringLiteral(" / ")) + QStringLiteral(" (see above)"));
    printLine(QString());
    printLine(QStringLiteral("Start a new ") + titles.join(QStringLiteral(" / "))
              + QStringLiteral(" session and ask it something like \u201Cwhat did I write down about design "
                               "inspiration?\u201D."));
    printLine(policySentence(policy()));
}

} // namespace kestrin::cli
