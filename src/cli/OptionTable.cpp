// Parsing a command's words by its option table.
#include "cli/OptionTable.h"

#include "cli/Options.h"
#include "cli/Tool.h"

#include <algorithm>

namespace kestrin::cli {

// Turns a command's words into a request, guided by a table of specs that from() builds out of the
// definitions. parseOptions takes the first occurrence of each option out of the words, and
// leftOverOptions is meant for what remains, since it reads a value option still there as a
// repeat. The request's accessors then combine the values taken with the table's defaults.
// numberProblem serves both the parser and count(), so the two reject a number in the same words.
OptionSpec OptionSpec::from(const OptionDefinition& d)
{
    const auto text = [](std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); };
    return {text(d.name), text(d.valueName), text(d.defaultValue), text(d.help), d.value, d.least, d.most};
}

QString numberProblem(const OptionSpec& option, const QString& value)
{
    const std::optional<std::int64_t> n = parseInteger(value);
    if (n && *n >= option.least && *n <= option.most)
        return {};
    // With an upper bound the message names both ends whatever was wrong: for 1 to 1000, "abc" and
    // "0" read the same.
    if (option.most != std::numeric_limits<std::int64_t>::max())
        return option.name + QStringLiteral(" takes a number from ") + QString::number(option.least)
               + QStringLiteral(" to ") + QString::number(option.most);
    if (!n)
        return option.name + QStringLiteral(" takes a whole number");
    // Here the number parsed and has no upper bound, so it can only be below the least.
    if (option.least == 0)
        return option.name + QStringLiteral(" can't be negative");
    return option.name + QStringLiteral(" takes a number from ") + QString::number(option.least)
           + QStringLiteral(" up");
}

std::optional<QString> CommandRequest::value(const QString& name) const
{
    const auto it = values.constFind(name);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

const OptionSpec* CommandRequest::spec(const QString& name) const
{
    // A request not made by parseOptions has no table, and every lookup then finds nothing.
    if (table)
        for (const OptionSpec& option : *table)
            if (option.name == name)
                return &option;
    return nullptr;
}

QString CommandRequest::text(const QString& name) const
{
    // Presence decides, not content: an option given as an empty string doesn't fall back to the
    // default.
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
    const QString given = text(name);
    // The default passes the same range check as a typed value. A name outside the table skips it
    // and ends as its parsed value or 0.
    if (const OptionSpec* option = spec(name))
        if (const QString problem = numberProblem(*option, given); !problem.isEmpty())
            fail(problem);
    return parseInteger(given).value_or(0);
}

std::variant<CommandRequest, QString> parseOptions(const OptionTable& table, QStringList words, qsizetype optionWords)
{
    CommandRequest request;
    // Only the address is kept, so the table must outlive the request.
    request.table = &table;
    // Counts the option words still in the list and shrinks with each one taken, so the range
    // never slides onto words after it. With "--limit 5 --json plan" and 3 option words, taking
    // the limit leaves 1 and taking the switch leaves 0, so "plan" is never looked at.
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
        // Also set when words follow but lie beyond the option words.
        if (missing)
            return option.name + QStringLiteral(" needs a value");
        if (value) {
            if (option.value == OptionValue::number)
                if (QString problem = numberProblem(option, *value); !problem.isEmpty())
                    return problem;
            request.values.insert(option.name, *value);
            options -= 2;
        }
    }
    request.words = std::move(words);
    return request;
}

QString leftOverOptions(const OptionTable& table, QStringList& words, qsizetype optionWords)
{
    qsizetype end = std::clamp<qsizetype>(optionWords, 0, words.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QString& w = words.at(i);
        // Skips plain words, "-", "--" and negative numbers: "-5" passes as a word, while "--5"
        // goes on to be looked up as an option.
        if (w.size() < 2 || w.front() != u'-' || w == u"--" || (w.at(1) != u'-' && w.at(1).isDigit()))
            continue;
        const auto option =
            std::find_if(table.cbegin(), table.cend(), [&w](const OptionSpec& o) { return o.name == w; });
        if (option == table.cend())
            return QStringLiteral("unknown option ") + w;
        if (option->takesValue())
            return w + QStringLiteral(" is given twice");
        // The next word slides into this place, so the index steps back before the loop advances
        // it. The reference w points into the list and must not be used after the removal.
        words.removeAt(i--);
        --end;
    }
    return {};
}

bool asksForHelp(const OptionTable& table, const QStringList& optionWords)
{
    for (qsizetype i = 0; i < optionWords.size(); ++i) {
        const QString& w = optionWords.at(i);
        if (w == u"--help" || w == u"-h")
            return true;
        for (const OptionSpec& option : table)
            if (option.takesValue() && option.name == w) {
                // Steps over the value, so in "--text -h" the "-h" is not examined; the break
                // leaves only the table's loop.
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
    // Padding doesn't cut: "--limit N" gets 11 spaces to fill 20 columns, while a longer label
    // pushes its help to the right.
    QString line = QStringLiteral("      ") + label.leftJustified(20) + QLatin1Char(' ') + option.help;
    if (!option.defaultValue.isEmpty())
        line += QStringLiteral(" (default ") + option.defaultValue + QLatin1Char(')');
    return line;
}

} // namespace kestrin::cli
