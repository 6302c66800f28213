// The option tables: parsing a command's words by its table, and the help
// they drive, which can't drift from what the tool takes.
#include "cli/CommandOptions.h"
#include "cli/OptionTable.h"
#include "cli/Tool.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace kestrin::cli {
namespace {

// Every option named in a command's help, in any of its lines.
QSet<QString> optionsNamedIn(const QString& help)
{
    QSet<QString> named;
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (auto it = option.globalMatch(help); it.hasNext();)
        named.insert(it.next().captured());
    return named;
}

TEST(OptionTables, EachCommandsHelpNamesExactlyTheOptionsItTakes)
{
    QStringList commands = commandsWithOptions();
    // Commands whose help names no option take none.
    commands << QStringLiteral("access") << QStringLiteral("connect") << QStringLiteral("disconnect")
             << QStringLiteral("uninstall");
    for (const QString& word : commands) {
        SCOPED_TRACE(word.toStdString());
        const QString help = commandHelp(word);
        ASSERT_NE(help, usageText()) << "no help lines of its own";
        QSet<QString> taken;
        for (const OptionSpec& option : commandOptions(word)) {
            taken.insert(option.name);
            EXPECT_FALSE(option.help.isEmpty()) << option.name.toStdString();
        }
        const QSet<QString> named = optionsNamedIn(help);
        EXPECT_EQ(named, taken) << "help: " << QStringList(named.begin(), named.end()).join(' ').toStdString()
                                << "\ntable: " << QStringList(taken.begin(), taken.end()).join(' ').toStdString();
    }
    // The short words share their command's table.
    EXPECT_EQ(&commandOptions("s"), &commandOptions("search"));
    EXPECT_EQ(&commandOptions("r"), &commandOptions("read"));
}

TEST(OptionTables, AnOptionTheLinesDontNameGetsALineOfItsOwn)
{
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
    const OptionTable table{{"--json", {}, {}, "machine-readable output"},
                            {"--limit", "N", "10", "how many"},
                            {"--folder", "NAME", "Notes", "only this folder"}};
    const struct {
        QStringList words;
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
        // A bad number counts as the default.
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
        const auto parsed = parseOptions(table, c.words, c.optionWords < 0 ? c.words.size() : c.optionWords);
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed)) << std::get<QString>(parsed).toStdString();
        const CommandRequest& r = std::get<CommandRequest>(parsed);
        EXPECT_EQ(r.flag("--json"), c.json);
        EXPECT_EQ(r.integer("--limit"), c.limit);
        EXPECT_EQ(r.text("--folder"), c.folder);
        EXPECT_EQ(r.words, c.left);
    }
}

TEST(OptionTables, HelpIsAskedOnlyOutsideAValue)
{
    const OptionTable& append = commandOptions("append");
    EXPECT_TRUE(asksForHelp(append, {"p1", "-h"}));
    EXPECT_TRUE(asksForHelp(append, {"--help"}));
    EXPECT_FALSE(asksForHelp(append, {"p1", "--text", "-h"}));
    EXPECT_FALSE(asksForHelp(append, {"p1", "--text", "--help"}));
}

} // namespace
} // namespace kestrin::cli
