// Every command's options as tables, one per command, made from its
// definition (CommandDefinitions.h): what the dispatcher takes out of the
// command's words and what the command's help lists.
#pragma once

#include "cli/CommandDefinitions.h"
#include "cli/OptionTable.h"

namespace kestrin::cli {

// The table of a command word ("search", "s", ...); an empty one for a
// command that takes no options (its words are all its own).
const OptionTable& commandOptions(const QString& commandWord);
// The words of every command that takes options.
QStringList commandsWithOptions();
// The definition of the command a word names; null for none.
const CommandDefinition* commandDefinition(const QString& word);
// A definition's text as a string.
QString definitionText(std::string_view text);
// The name of every command, in the order the help lists them.
QStringList commandNames();

} // namespace kestrin::cli
