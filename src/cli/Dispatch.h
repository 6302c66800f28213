// The tool's top-level code: sets up the shared values, picks the command
// from the first word and runs it, then ends the process (status 0, or 1
// through `fail`). It never returns to its caller normally.
#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace kestrin::cli {

// `processWords` are the argument words after the program's name.
QCoro::Task<> dispatch(QStringList processWords);

} // namespace kestrin::cli
