// The option tables, made once from the command definitions.
#include "cli/CommandOptions.h"

#include <QHash>

namespace kestrin::cli {

namespace {

// Built on the first call and unchanged after that, so references into it stay valid while the
// program runs. The key is a command's main name, never one of its other words.
const QHash<QString, OptionTable>& tables()
{
    static const QHash<QString, OptionTable> all = [] {
        QHash<QString, OptionTable> made;
        for (const CommandDefinition& command : kCommands) {
            // Commands without options get no entry, which is what keeps them out of
            // commandsWithOptions().
            if (command.options.empty())
                continue;
            OptionTable& table = made[definitionText(command.name())];
            for (const OptionDefinition& option : command.options)
                table.append(OptionSpec::from(option));
        }
        return made;
    }();
    return all;
}

} // namespace

QString definitionText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

const CommandDefinition* commandDefinition(const QString& word)
{
    // The view points into `bytes`, which must outlive the search. The result points into the
    // constant command table, so it may be returned.
    const QByteArray bytes = word.toUtf8();
    return findCommand(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The word is first turned into its command's main name: "s" finds the definition of "search",
// whose table is then looked up.
const OptionTable& commandOptions(const QString& commandWord)
{
    static const OptionTable none;
    const CommandDefinition* command = commandDefinition(commandWord);
    if (!command)
        return none;
    const auto it = tables().constFind(definitionText(command->name()));
    return it == tables().cend() ? none : *it;
}

QStringList commandsWithOptions()
{
    QStringList words = tables().keys();
    // A QHash gives its keys in no fixed order; sorting makes the result the same on every run.
    words.sort();
    return words;
}

QStringList commandNames()
{
    QStringList names;
    for (const CommandDefinition& command : kCommands)
        names.append(definitionText(command.name()));
    return names;
}

} // namespace kestrin::cli
