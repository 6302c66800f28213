// The commands of the tool. Each reads `args`, `policy` and `indexPath`
// (Tool.h), prints its result and returns, or ends the process through
// `fail`. Asynchronous ones are awaited by the dispatcher.
#pragma once

#include <QCoro/QCoroTask>

namespace kestrin::cli {

QCoro::Task<> searchCommand();
void readCommand();
void recentCommand();
void foldersCommand();
QCoro::Task<> syncCommand();
QCoro::Task<> createCommand();
QCoro::Task<> appendCommand();
void accessCommand();
void connectCommand();
void disconnectCommand();
void uninstallCommand();
QCoro::Task<> doctorCommand();
void configCommand();

} // namespace kestrin::cli
