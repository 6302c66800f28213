// Every command's options, one table per command: what the dispatcher takes
// out of the command's words and what the command's help lists.
#pragma once

#include "cli/OptionTable.h"

namespace kestrin::cli {

// The table of a command word ("search", "s", ...); an empty one for a
// command that takes no options (its words are all its own).
const OptionTable& commandOptions(const QString& commandWord);
// The words of every command that takes options.
QStringList commandsWithOptions();

} // namespace kestrin::cli
