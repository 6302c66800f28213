// The command table and the run of one command.
#include "cli/Dispatch.h"

#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Tool.h"

#include <functional>
#include <variant>

namespace kestrin::cli {

namespace {

using SyncHandler = std::function<void()>;
using AsyncHandler = std::function<QCoro::Task<>()>;

struct Command {
    QStringList words;
    std::variant<SyncHandler, AsyncHandler> run;
};

// The home folder agent files are written under.
void printWhere() { printLine(agentHome()); }
void printVersion() { printLine(QStringLiteral("kestrin ") + toolVersion()); }
void printUsage() { printLine(usageText()); }

// First match wins; words compare exactly, case included.
const QList<Command>& commandTable()
{
    static const QList<Command> table = {
        {{QStringLiteral("search"), QStringLiteral("s")}, AsyncHandler(searchCommand)},
        {{QStringLiteral("read"), QStringLiteral("r")}, SyncHandler(readCommand)},
        {{QStringLiteral("recent")}, SyncHandler(recentCommand)},
        {{QStringLiteral("folders")}, SyncHandler(foldersCommand)},
        {{QStringLiteral("sync")}, AsyncHandler(syncCommand)},
        {{QStringLiteral("create")}, AsyncHandler(createCommand)},
        {{QStringLiteral("append")}, AsyncHandler(appendCommand)},
        {{QStringLiteral("access")}, SyncHandler(accessCommand)},
        {{QStringLiteral("where")}, SyncHandler(printWhere)},
        {{QStringLiteral("connect")}, SyncHandler(connectCommand)},
        {{QStringLiteral("disconnect")}, SyncHandler(disconnectCommand)},
        {{QStringLiteral("uninstall")}, SyncHandler(uninstallCommand)},
        {{QStringLiteral("doctor")}, AsyncHandler(doctorCommand)},
        {{QStringLiteral("--version"), QStringLiteral("-v"), QStringLiteral("version")}, SyncHandler(printVersion)},
        {{QStringLiteral("help"), QStringLiteral("--help"), QStringLiteral("-h")}, SyncHandler(printUsage)},
    };
    return table;
}

} // namespace

QCoro::Task<> dispatch(QStringList processWords)
{
    setUp(processWords);
    if (args().isEmpty()) {
        printUsage();
        exitProcess(0);
    }
    const QString word = args().takeFirst();
    for (const Command& command : commandTable()) {
        if (!command.words.contains(word))
            continue;
        // Asking for help never runs the command.
        if (asksForHelp(args().mid(0, optionWordCount()))) {
            printLine(commandHelp(word));
            exitProcess(0);
        }
        if (const auto* sync = std::get_if<SyncHandler>(&command.run))
            (*sync)();
        else
            co_await std::get<AsyncHandler>(command.run)();
        exitProcess(0);
    }
    fail(QStringLiteral("unknown command \u201C") + word + QStringLiteral("\u201D. Run: kestrin help"));
}

} // namespace kestrin::cli
