// Parsing a command's words by its option table.
#include "cli/OptionTable.h"

#include "cli/Options.h"
#include "cli/Tool.h"

#include <algorithm>

namespace kestrin::cli {

std::optional<QString> CommandRequest::value(const QString& name) const
{
    const auto it = values.constFind(name);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

const OptionSpec* CommandRequest::spec(const QString& name) const
{
    if (table)
        for (const OptionSpec& option : *table)
            if (option.name == name)
                return &option;
    return nullptr;
}

QString CommandRequest::text(const QString& name) const
{
    if (std::optional<QString> given = value(name))
        return *given;
    const OptionSpec* option = spec(name);
    return option ? option->defaultValue : QString();
}

std::int64_t CommandRequest::integer(const QString& name) const
{
    const OptionSpec* option = spec(name);
    const std::int64_t byDefault = option ? parseInteger(option->defaultValue).value_or(0) : 0;
    const std::optional<QString> given = value(name);
    return given ? parseInteger(*given).value_or(byDefault) : byDefault;
}

std::int64_t CommandRequest::count(const QString& name) const
{
    constexpr std::int64_t most = 1000;
    const std::optional<std::int64_t> n = parseInteger(text(name));
    if (!n || *n < 1 || *n > most)
        fail(name + QStringLiteral(" takes a number from 1 to ") + QString::number(most));
    return *n;
}

std::variant<CommandRequest, QString> parseOptions(const OptionTable& table, QStringList words, qsizetype optionWords)
{
    CommandRequest request;
    request.table = &table;
    qsizetype options = std::max<qsizetype>(0, std::min(optionWords, words.size()));
    for (const OptionSpec& option : table) {
        if (!option.takesValue()) {
            if (takeFlag(words, option.name, options)) {
                request.flags.insert(option.name);
                --options;
            }
            continue;
        }
        bool missing = false;
        const std::optional<QString> value = takeValue(words, option.name, missing, options);
        if (missing)
            return option.name + QStringLiteral(" needs a value");
        if (value) {
            request.values.insert(option.name, *value);
            options -= 2;
        }
    }
    request.words = std::move(words);
    return request;
}

bool asksForHelp(const OptionTable& table, const QStringList& optionWords)
{
    for (qsizetype i = 0; i < optionWords.size(); ++i) {
        const QString& w = optionWords.at(i);
        if (w == u"--help" || w == u"-h")
            return true;
        for (const OptionSpec& option : table)
            if (option.takesValue() && option.name == w) {
                ++i;
                break;
            }
    }
    return false;
}

QString optionHelpLine(const OptionSpec& option)
{
    QString label = option.name;
    if (option.takesValue())
        label += QLatin1Char(' ') + option.valueName;
    QString line = QStringLiteral("      ") + label.leftJustified(20) + QLatin1Char(' ') + option.help;
    if (!option.defaultValue.isEmpty())
        line += QStringLiteral(" (default ") + option.defaultValue + QLatin1Char(')');
    return line;
}

} // namespace kestrin::cli
