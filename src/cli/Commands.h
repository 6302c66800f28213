// The commands of the tool. Each gets its request (its options, parsed by
// its table in CommandOptions.cpp, and its other words), reads `policy` and
// `indexPath` (Tool.h), prints its result and returns, or ends the process
// through `fail`. Asynchronous ones are awaited by the dispatcher.
#pragma once

#include "cli/OptionTable.h"

#include <QCoro/QCoroTask>

namespace kestrin::cli {

QCoro::Task<> searchCommand(CommandRequest request);
void readCommand(const CommandRequest& request);
void recentCommand(const CommandRequest& request);
void foldersCommand(const CommandRequest& request);
QCoro::Task<> syncCommand(CommandRequest request);
QCoro::Task<> createCommand(CommandRequest request);
QCoro::Task<> appendCommand(CommandRequest request);
void accessCommand(const CommandRequest& request);
void connectCommand(const CommandRequest& request);
void disconnectCommand(const CommandRequest& request);
void uninstallCommand(const CommandRequest& request);
QCoro::Task<> doctorCommand(CommandRequest request);
void configCommand(const CommandRequest& request);

} // namespace kestrin::cli
