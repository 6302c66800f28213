// The option tables: parsing a command's words by its table, and the help
// they drive, which can't drift from what the tool takes.
#include "privacy/AgentSetup.h"
#include "cli/CommandOptions.h"
#include "cli/Dispatch.h"
#include "cli/OptionTable.h"
#include "cli/Tool.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>

#include <gtest/gtest.h>

namespace kestrin::cli {
namespace {

// Every option named in a command's help, in any of its lines.
QSet<QString> optionsNamedIn(const QString& help)
{
    // A set drops repeats, so an option that the help shows both in the command's line and in a
    // line below counts once when compared with the table.
    QSet<QString> named;
    // The lookbehind refuses a "--" that follows a word character or another hyphen, so neither
    // "a--b" nor "---json" gives a name. Hyphens after the first letter belong to the name, so
    // "--max-chars" is captured whole.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (auto it = option.globalMatch(help); it.hasNext();)
        named.insert(it.next().captured());
    return named;
}

TEST(OptionTables, EachCommandsHelpNamesExactlyTheOptionsItTakes)
{
    for (const QString& word : commandNames()) {
        // These two have no help of their own: commandHelp answers them with the whole usage text,
        // so there is no list of options to compare.
        if (word == u"help" || word == u"version")
            continue;
        SCOPED_TRACE(word.toStdString());
        const QString help = commandHelp(word);
        // Getting the general usage text back would mean comparing this table with the options of
        // other commands, so the test stops here first.
        ASSERT_NE(help, usageText()) << "no help lines of its own";
        QSet<QString> taken;
        for (const OptionSpec& option : commandOptions(word)) {
            taken.insert(option.name);
            EXPECT_FALSE(option.help.isEmpty()) << option.name.toStdString();
        }
        // Equality checks both directions: an option in the help that the table lacks fails, and
        // so does one in the table that the help leaves out.
        const QSet<QString> named = optionsNamedIn(help);
        EXPECT_EQ(named, taken) << "help: " << QStringList(named.begin(), named.end()).join(' ').toStdString()
                                << "\ntable: " << QStringList(taken.begin(), taken.end()).join(' ').toStdString();
    }
    // The short words share their command's table.
    EXPECT_EQ(&commandOptions("s"), &commandOptions("search"));
    // Addresses are compared, not contents, so even an identical copy of the table would fail.
    EXPECT_EQ(&commandOptions("r"), &commandOptions("read"));
}

TEST(OptionTables, AnOptionTheLinesDontNameGetsALineOfItsOwn)
{
    // The expected texts below run from one newline to the next, so they pin the indent, the
    // column where the description starts and the end of the line as well as the words.
    const QString help = commandHelp("read");
    EXPECT_TRUE(help.contains("\n      --json               machine-readable output\n")) << help.toStdString();
    EXPECT_TRUE(
        help.contains("\n      --max-chars N        at most this many characters of the text (default 60000)\n"))
        << help.toStdString();
    // Named in the command's own line already: not listed twice.
    EXPECT_EQ(commandHelp("sync").count("--rebuild"), 2);
}

TEST(OptionTables, WordsAreParsedByTheTableInItsOrder)
{
    // Each entry gives the name, the name of its value, the default and the help text. An empty
    // value name makes a flag, like "--json"; without "--limit" among the words the request
    // answers 10.
    const OptionTable table{{"--json", {}, {}, "machine-readable output"},
                            {"--limit", "N", "10", "how many"},
                            {"--folder", "NAME", "Notes", "only this folder"}};
    // One row per command line. A row with an error text is checked for that text alone, so its
    // remaining columns are only fillers.
    const struct {
        QStringList words;
        // Counted from the front. Words past this count can't serve as a value either: with
        // "--limit 4" and a count of 1, the 4 is out of reach and the value is missing.
        qsizetype optionWords; // -1: all
        QString error;
        bool json;
        std::int64_t limit;
        QString folder;
        QStringList left;
    } cases[] = {
        {{"a", "--json", "b"}, -1, {}, true, 10, "Notes", {"a", "b"}},
        {{"--limit", "3", "--folder", "Work", "q"}, -1, {}, false, 3, "Work", {"q"}},
        // A value is the next word as it stands, even one that looks like an option.
        {{"--folder", "--local"}, -1, {}, false, 10, "--local", {}},
        {{"--folder", "-h", "x"}, -1, {}, false, 10, "-h", {"x"}},
        // Only the first occurrence is an option; a second stays a word.
        {{"--json", "--json"}, -1, {}, true, 10, "Notes", {"--json"}},
        // A bad number counts as the default where the table gives no range.
        {{"--limit", "ten"}, -1, {}, false, 10, "Notes", {}},
        {{"q", "--limit"}, -1, "--limit needs a value", false, 0, {}, {}},
        // Taken in the table's order: "--json" goes first, leaving "--limit" without its value.
        {{"--limit", "--json"}, -1, "--limit needs a value", false, 0, {}, {}},
        {{"--folder", "--json"}, -1, "--folder needs a value", false, 0, {}, {}},
        // Words after a "--" are never options.
        {{"q", "--json", "--limit", "4"}, 1, {}, false, 10, "Notes", {"q", "--json", "--limit", "4"}},
        {{"--limit", "4"}, 1, "--limit needs a value", false, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        // The result holds either a QString with the error or a CommandRequest. A row's -1 becomes
        // the full word count here.
        const auto parsed = parseOptions(table, c.words, c.optionWords < 0 ? c.words.size() : c.optionWords);
        if (!c.error.isEmpty()) {
            // Asserted rather than expected, because std::get on the wrong alternative throws.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), c.error);
            // After an error there is no request to look into.
            continue;
        }
        // The text after << is evaluated only when the assertion fails, which is when the variant
        // holds the QString.
        ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed)) << std::get<QString>(parsed).toStdString();
        const CommandRequest& r = std::get<CommandRequest>(parsed);
        EXPECT_EQ(r.flag("--json"), c.json);
        EXPECT_EQ(r.integer("--limit"), c.limit);
        EXPECT_EQ(r.text("--folder"), c.folder);
        // What remains keeps its order, with the options and their values gone from between the
        // words.
        EXPECT_EQ(r.words, c.left);
    }
}

TEST(OptionTables, HelpIsAskedOnlyOutsideAValue)
{
    // Whether "-h" asks for help depends on the word before it, so the command's own table is
    // needed to know that "--text" takes a value.
    const OptionTable& append = commandOptions("append");
    EXPECT_TRUE(asksForHelp(append, {"p1", "-h"}));
    EXPECT_TRUE(asksForHelp(append, {"--help"}));
    // Here "-h" is the text to append. Without this rule a note could never be given "-h" or
    // "--help" as its text.
    EXPECT_FALSE(asksForHelp(append, {"p1", "--text", "-h"}));
    EXPECT_FALSE(asksForHelp(append, {"p1", "--text", "--help"}));
}

// The commands `kestrin help` lists in its own words rather than in lines of
// their own.
bool helpNamesItself(const CommandDefinition& command)
{
    // Only the first word of a definition is compared by name, and both names must stay in step
    // with the ones skipped in the help test above.
    return command.name() == "help" || command.name() == "version";
}

TEST(CommandDefinitions, TheHelpListsEveryCommandAndEachCommandsHelpIsItsOwn)
{
    const QString usage = usageText();
    for (const CommandDefinition& command : kCommands) {
        const QString name = definitionText(command.name());
        SCOPED_TRACE(name.toStdString());
        // For these two the help is the usage text itself, so the checks below, which need the two
        // to differ, can't apply.
        if (helpNamesItself(command)) {
            EXPECT_EQ(commandHelp(name), usage);
            continue;
        }
        // The newline and indent before the name and the space after it make this match a whole
        // word at the start of a listed line, not a longer command that begins with the same
        // letters.
        EXPECT_TRUE(usage.contains(QStringLiteral("\n  ") + name + QLatin1Char(' '))) << usage.toStdString();
        const QString own = commandHelp(name);
        EXPECT_NE(own, usage);
        EXPECT_TRUE(own.contains(QStringLiteral("\n  ") + name)) << own.toStdString();
        // Every word of a command shows the same help.
        for (std::string_view word : command.words)
            if (!word.empty()) {
                // Empty entries in the word list are skipped, since they name nothing that could
                // be typed.
                EXPECT_EQ(commandHelp(definitionText(word)), own) << word;
            }
    }
    // The commands with machine-readable output, as their tables say.
    EXPECT_TRUE(usage.contains("\nAdd --json to search, read, recent, folders for machine-readable output.\n"));
}

TEST(CommandDefinitions, EachProgramRunsTheCommandsItsDefinitionGivesIt)
{
    // Gathers the commands given to the launcher, to compare with inPlaceCommands() once the loop
    // is done.
    QStringList launcher;
    for (const CommandDefinition& command : kCommands) {
        SCOPED_TRACE(std::string(command.name()));
        if (command.program == Program::launcher)
            launcher.append(definitionText(command.name()));
        else
            EXPECT_EQ(command.heap, 0u) << "only `kestrin` itself reserves a heap";
        // No word names two commands.
        for (std::string_view word : command.words)
            if (!word.empty()) {
                // The address must be that of this very definition. If two definitions shared a
                // word, the lookup could return only one of them and the check would fail for the
                // other.
                EXPECT_EQ(findCommand(word), &command) << word;
            }
    }
    QStringList full = fullToolCommands();
    QStringList inPlace = inPlaceCommands();
    QStringList names = commandNames();
    // Sorting leaves the order out of the comparison. Lists rather than sets are compared, so a
    // command listed twice would still show.
    full.sort();
    inPlace.sort();
    names.sort();
    launcher.sort();
    // kestrin-full runs every command, `kestrin` those its definition gives it.
    EXPECT_EQ(full, names);
    EXPECT_EQ(inPlace, launcher);
}

TEST(CommandDefinitions, ANumberOutsideItsRangeIsRefused)
{
    // The ends of the 64-bit range need care below: going one past them would overflow, so a limit
    // set there has no refused neighbour to try.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    int numbers = 0;
    for (const CommandDefinition& command : kCommands) {
        const OptionTable& table = commandOptions(definitionText(command.name()));
        for (const OptionSpec& option : table) {
            if (option.value != OptionValue::number)
                continue;
            // Counted so that the test can't pass by finding no numeric options at all.
            ++numbers;
            SCOPED_TRACE((definitionText(command.name()) + ' ' + option.name).toStdString());
            ASSERT_TRUE(option.takesValue());
            // Its default is a value it takes.
            EXPECT_EQ(numberProblem(option, option.defaultValue), QString());
            // A word, an empty value, a fraction, a hexadecimal form and a number of twenty
            // digits, which is too large for 64 bits.
            QStringList refused = {"ten", "", "1.5", "0x10", "99999999999999999999"};
            // With a least value of 1, for example, this adds "0" to the refused ones.
            if (option.least > lowest)
                refused.append(QString::number(option.least - 1));
            if (option.most < highest)
                refused.append(QString::number(option.most + 1));
            for (const QString& value : refused) {
                // All three words may be options. The value is always present, even when it is the
                // empty string, so the error comes from the number and not from a missing word.
                const auto parsed = parseOptions(table, {option.name, value, "q"}, 3);
                ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << value.toStdString();
                EXPECT_EQ(std::get<QString>(parsed), numberProblem(option, value));
                // The message opens with the option's name, which tells the user which of several
                // options to correct.
                EXPECT_TRUE(std::get<QString>(parsed).startsWith(option.name)) << value.toStdString();
            }
            // Both limits belong to the range: each must be accepted and come back unchanged.
            for (const std::int64_t n : {option.least, option.most}) {
                const auto parsed = parseOptions(table, {option.name, QString::number(n), "q"}, 3);
                ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed)) << n;
                EXPECT_EQ(std::get<CommandRequest>(parsed).count(option.name), n);
            }
        }
    }
    // A new numeric option in any table changes this count, so it has to be updated along with the
    // table.
    EXPECT_EQ(numbers, 3) << "search --limit, read --max-chars, recent --limit";
}

TEST(CommandDefinitions, TheAgentInstructionsNameOnlyOptionsTheirCommandsTake)
{
    // Captures the command after the backtick and the program's name: "`kestrin search" gives
    // "search".
    static const QRegularExpression commandWord(QStringLiteral("`kestrin ([a-z]+)"));
    // The name passed in has to be the one the pattern above looks for. Splitting into lines ties
    // each option to the commands named beside it.
    const QStringList lines = AgentSetup::instructions(QStringLiteral("kestrin")).split(u'\n');
    int checked = 0;
    for (const QString& line : lines) {
        // Starts empty for each line, so an option on a line without a command fails. Where a line
        // names several commands, an option passes if one of them takes it.
        QSet<QString> taken;
        for (auto it = commandWord.globalMatch(line); it.hasNext();) {
            const QString word = it.next().captured(1);
            // An unknown command has no definition, so the test stops before asking for its
            // options.
            ASSERT_NE(commandDefinition(word), nullptr) << "no command " << word.toStdString();
            for (const OptionSpec& option : commandOptions(word))
                taken.insert(option.name);
        }
        for (const QString& named : optionsNamedIn(line)) {
            EXPECT_TRUE(taken.contains(named)) << named.toStdString() << " in: " << line.toStdString();
            ++checked;
        }
    }
    // Without a lower bound, instructions that named no options would pass unchecked.
    EXPECT_GE(checked, 4);
}

} // namespace
} // namespace kestrin::cli
