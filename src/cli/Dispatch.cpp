// The commands of kestrin-full: how each runs.
#include "cli/Dispatch.h"

#include "notes/bridge/NotesFolderSetting.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/Tool.h"
#include "cli/WriteGate.h"

namespace kestrin::cli {

namespace {

using SyncHandler = std::function<void(const CommandRequest&)>;
using AsyncHandler = std::function<QCoro::Task<>(CommandRequest)>;

// The home folder agent files are written under, then the notes folder when
// one is the library.
void printWhere(const CommandRequest&)
{
    printLine(agentHome());
    // An empty folder means the notes host's own store is the library, and then the home folder is
    // the only line.
    if (const QString folder = NotesFolderSetting::configured(); !folder.isEmpty())
        printLine(QStringLiteral("Notes folder: ") + folder);
}
void printUsage(const CommandRequest&) { printLine(usageText()); }

// Built on the first call and kept until the process ends. `runCommand` is a coroutine that takes
// the table by reference, so the table has to outlive its suspensions.
const QList<Command>& commandTable()
{
    // Each function is wrapped in the handler type it is meant for. A `std::function` returning
    // void also accepts a function whose result it can discard, so a bare `searchCommand` would
    // fit both alternatives of `run`, and the choice between them would be ambiguous. The third
    // value is the gate: with writing off, `create` is refused even when its options are
    // malformed. Rows without one leave the gate empty.
    static const QList<Command> table = {
        {QStringLiteral("search"), AsyncHandler(searchCommand)},
        {QStringLiteral("read"), SyncHandler(readCommand)},
        {QStringLiteral("recent"), SyncHandler(recentCommand)},
        {QStringLiteral("folders"), SyncHandler(foldersCommand)},
        {QStringLiteral("sync"), AsyncHandler(syncCommand)},
        {QStringLiteral("create"), AsyncHandler(createCommand), requireWrite},
        {QStringLiteral("append"), AsyncHandler(appendCommand), requireWrite},
        {QStringLiteral("access"), SyncHandler(accessCommand)},
        {QStringLiteral("where"), SyncHandler(printWhere)},
        {QStringLiteral("connect"), SyncHandler(connectCommand)},
        {QStringLiteral("disconnect"), SyncHandler(disconnectCommand)},
        {QStringLiteral("uninstall"), SyncHandler(uninstallCommand)},
        {QStringLiteral("doctor"), AsyncHandler(doctorCommand)},
        {QStringLiteral("config"), SyncHandler(configCommand)},
        {QStringLiteral("version"), SyncHandler([](const CommandRequest&) { printVersion(); })},
        {QStringLiteral("help"), SyncHandler(printUsage)},
    };
    return table;
}

} // namespace

QCoro::Task<> dispatch(QStringList processWords) { co_await runCommand(commandTable(), std::move(processWords)); }

// Taken from the same table that `dispatch` runs, in its order, so a command added there appears
// here with no second list to keep.
QStringList fullToolCommands()
{
    QStringList names;
    for (const Command& command : commandTable())
        names.append(command.name);
    return names;
}

} // namespace kestrin::cli
