// Every command of the tool, defined once: its words, its lines in the help,
// its options (value, range, default) and which program runs it. Parsing,
// `kestrin help`, `kestrin COMMAND --help` and the launcher's hand-off to
// kestrin-full all read this table. Plain constants, no Qt: the launcher
// links nothing but C's library and reads it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace kestrin::cli {

enum class OptionValue : unsigned char {
    none,   // a switch: present or not
    text,   // any word
    number, // a whole decimal number within [least, most]
};

struct OptionDefinition {
    std::string_view name;         // "--limit"
    std::string_view valueName;    // "N"; empty for a switch
    std::string_view defaultValue; // what an absent option counts as; empty when nothing
    std::string_view help;         // one line
    OptionValue value = OptionValue::none;
    std::int64_t least = 0;
    std::int64_t most = std::numeric_limits<std::int64_t>::max();
};

enum class Program : unsigned char {
    full,     // kestrin-full, which `kestrin` becomes for it
    launcher, // `kestrin` itself, through kestrin-tool.so
};

struct CommandDefinition {
    std::array<std::string_view, 3> words; // the name first, then its other words
    // Its lines in `kestrin help` as shown there, each ending in a line break;
    // empty for a command the help names in its own words (help, version).
    std::string_view help = {};
    std::span<const OptionDefinition> options = {};
    Program program = Program::full;
    // For a command `kestrin` runs itself: the heap it reserves first, about
    // what the command uses (page faults were most of a short run's time).
    std::size_t heap = 0;

    std::string_view name() const { return words[0]; }
    constexpr bool answersTo(std::string_view word) const
    {
        for (std::string_view w : words)
            if (!w.empty() && w == word)
                return true;
        return false;
    }
};

// Words that may stand anywhere and belong to no command.
inline constexpr std::array<std::string_view, 2> kGlobalSwitches = {"--demo", "--no-sync"};

namespace definitions {

constexpr std::size_t kMiB = std::size_t(1) << 20;

inline constexpr OptionDefinition kJson{"--json", {}, {}, "machine-readable output"};

inline constexpr OptionDefinition kSearch[] = {
    kJson,
    {"--local", {}, {}, "offline keyword + semantic search"},
    {"--limit", "N", "10", "how many results", OptionValue::number, 1, 1000},
    {"--folder", "NAME", {}, "only this folder", OptionValue::text},
};
inline constexpr OptionDefinition kRead[] = {
    kJson,
    {"--max-chars", "N", "60000", "at most this many characters of the text", OptionValue::number, 0},
};
inline constexpr OptionDefinition kRecent[] = {
    kJson,
    {"--limit", "N", "10", "how many notes", OptionValue::number, 1, 1000},
    {"--folder", "NAME", {}, "only this folder", OptionValue::text},
};
inline constexpr OptionDefinition kFolders[] = {kJson};
inline constexpr OptionDefinition kSync[] = {
    {"--rebuild", {}, {}, "set the index aside (kept) and build a new one"},
};
inline constexpr OptionDefinition kCreate[] = {
    {"--title", "T", {}, "the new note's title", OptionValue::text},
    {"--folder", "F", "Notes", "its folder", OptionValue::text},
    {"--body", "TEXT", {}, "its text (else standard input)", OptionValue::text},
};
inline constexpr OptionDefinition kAppend[] = {
    {"--text", "TEXT", {}, "the text to add (else standard input)", OptionValue::text},
};
inline constexpr OptionDefinition kConfig[] = {
    {"--clear", {}, {}, "clear the notes folder setting"},
};
inline constexpr OptionDefinition kDoctor[] = {
    {"--notes", {}, {}, "also test access to your notes"},
};

} // namespace definitions

// In the order `kestrin help` lists them. An option's value is the word after
// it, whatever it looks like, so the order of a command's options decides
// what "--limit --json" means.
inline constexpr CommandDefinition kCommands[] = {
    {{"search", "s"},
     "  search <question>        smart search: understands your folders, filters with AI, ranks by relevance and "
     "recency\n"
     "      --limit N            how many results (default 10)      --folder NAME   only this folder\n"
     "      --local              offline keyword + semantic search: free, no network, best with a few keywords\n"
     "                           (full questions work best in the default smart mode)\n",
     definitions::kSearch,
     Program::launcher,
     // A search's scan and ranking use about three mebibytes, from 2,500
     // notes to 40,000; a larger reserve saved no more faults.
     3 * definitions::kMiB},
    {{"read", "r"},
     "  read <id|title>          the full text of a note (ids come from search/recent)\n",
     definitions::kRead,
     Program::launcher,
     definitions::kMiB},
    {{"recent"},
     "  recent                   most recently edited notes   (--limit N, --folder NAME)\n",
     definitions::kRecent},
    {{"folders"}, "  folders                  your folders with note counts\n", definitions::kFolders},
    {{"sync"},
     "  sync [--rebuild]         refresh the index from your notes (the app also does this at launch; --rebuild "
     "builds a new one)\n",
     definitions::kSync,
     // A sync that finds nothing changed is mostly its start: it needs
     // neither the network nor the libraries kestrin-full loads for it.
     Program::launcher},
    {{"create"},
     "  create --title T [--folder F] [--body TEXT]   new note (text from stdin if no --body)   [needs write "
     "access]\n",
     definitions::kCreate},
    {{"append"},
     "  append <id> [--text TEXT]                     add text to the end of a note              [needs write "
     "access]\n",
     definitions::kAppend},
    {{"connect"},
     "  connect [claude|codex|gemini|all]   teach your AI agent about this tool (no name = every agent found on "
     "this computer)\n"
     "  connect print            just print the instructions, to paste into any other agent\n"},
    {{"disconnect"}, "  disconnect [agent|all]   undo connect\n"},
    {{"doctor"},
     "  doctor [--notes]         a health check to paste into a bug report (--notes also tests access to your "
     "notes)\n",
     definitions::kDoctor},
    {{"uninstall"}, "  uninstall                remove the agent instructions and the command (then delete the app)\n"},
    {{"access"},
     "  access                   show what this tool may see and do\n"
     "  access exclude|include <folder>…       hide / unhide folders (excluded folders are never searched or "
     "returned)\n"
     "  access write on|off      allow or forbid create/append (off by default)\n"
     "  access redact on|off     mask passwords, API keys and card numbers in output (on by default)\n"},
    {{"config"},
     "  config notes-folder [PATH | --clear]   show, set or clear the folder of Markdown files that holds your "
     "notes\n",
     definitions::kConfig},
    {{"where"}, "  where                    your home folder as agents see it, and the notes folder if one is set\n"},
    {{"version", "--version", "-v"}, {}, {}, Program::launcher},
    {{"help", "--help", "-h"}, {}},
};

// The command a word names; null for none.
constexpr const CommandDefinition* findCommand(std::string_view word)
{
    for (const CommandDefinition& command : kCommands)
        if (command.answersTo(word))
            return &command;
    return nullptr;
}

constexpr bool isGlobalSwitch(std::string_view word)
{
    for (std::string_view s : kGlobalSwitches)
        if (s == word)
            return true;
    return false;
}

} // namespace kestrin::cli
