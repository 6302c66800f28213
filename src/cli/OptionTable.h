// The options of one command as the parser uses them, made from the
// command's definition (CommandDefinitions.h), which also drives the option
// lines of its help, so the two can't drift. A command receives what the
// table took out as a CommandRequest.
#pragma once

#include "cli/CommandDefinitions.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace kestrin::cli {

struct OptionSpec {
    QString name;         // "--limit"
    QString valueName;    // "N"; empty for an option that takes no value
    QString defaultValue; // what an absent option counts as; empty when nothing
    QString help;         // one line
    OptionValue value = OptionValue::none;
    std::int64_t least = 0; // a number's range
    std::int64_t most = std::numeric_limits<std::int64_t>::max();
    bool takesValue() const { return !valueName.isEmpty(); }

    static OptionSpec from(const OptionDefinition& definition);
};
using OptionTable = QList<OptionSpec>;

// What a command was asked: its options, and the words left (in order).
class CommandRequest {
public:
    QStringList words;

    bool flag(const QString& name) const { return flags.contains(name); }
    std::optional<QString> value(const QString& name) const;
    // The value, or the table's default when the option is absent.
    QString text(const QString& name) const;
    // The value as a whole decimal number; the table's default when the
    // option is absent or its value isn't one.
    std::int64_t integer(const QString& name) const;
    // The value as a number in the option's range, the table's default when
    // absent; anything else stops the command ("--limit takes a number from
    // 1 to 1000"), since a count read wrong silently shows the wrong list.
    std::int64_t count(const QString& name) const;

private:
    const OptionSpec* spec(const QString& name) const;

    friend std::variant<CommandRequest, QString> parseOptions(const OptionTable&, QStringList, qsizetype);
    const OptionTable* table = nullptr;
    QSet<QString> flags;
    QHash<QString, QString> values;
};

// Takes the first occurrence of each option of `table` out of the first
// `optionWords` words (the others come after a "--"), in the table's order;
// a value is the word after its option, as it stands. What is not an option
// of the table stays a word. The errors: "<option> needs a value", and a
// number's that isn't one in its range (numberProblem).
std::variant<CommandRequest, QString> parseOptions(const OptionTable& table, QStringList words, qsizetype optionWords);

// Why `value` is no value of the number option `option` ("--limit takes a
// number from 1 to 1000", "--max-chars can't be negative"); empty when it is one.
QString numberProblem(const OptionSpec& option, const QString& value);

// What the first `optionWords` of the words a table left say against it:
// "--limit is given twice" for a value option again, "unknown option
// --limt" for a word that reads as an option the command doesn't have (not
// "-", "--" or a negative number such as "-5"); a switch given again is the
// same switch and is taken out. Empty when nothing is wrong.
QString leftOverOptions(const OptionTable& table, QStringList& words, qsizetype optionWords);

// Whether "--help" or "-h" stands among the option words, not as the value
// of one of the table's value options ("--text -h" adds the text "-h").
bool asksForHelp(const OptionTable& table, const QStringList& optionWords);

// The help line of an option: six spaces, the option and its value name in
// 21 columns, the help and its default.
QString optionHelpLine(const OptionSpec& option);

} // namespace kestrin::cli
