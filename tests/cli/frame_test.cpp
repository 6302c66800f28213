// The tool's frame against the real binary: usage, version, unknown
// commands, where, and the launch switches removed from the words.
#include "ToolRun.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::ToolWorld;

namespace {

// Runs the tool without building a sample index and compares status, output and error text
// exactly. Each test has its own `ToolWorld`, so nothing carries over from one test to another. A
// command that gets as far as needing notes fails with "no index yet", which lets the tests tell
// which check came first: a usage error in its place means the arguments were looked at earlier.
// The expected usage text is read from a data file, while the other messages are written out in
// the tests.
QString expectedUsage()
{
    QFile f(test::testDataDir() + "/cli/usage.txt");
    // If the file can't be opened, this records a failure and the function returns empty text; the
    // line count in the caller then stops that test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(ToolFrame, UsageForNoWordsAndEveryHelpWord)
{
    ToolWorld w;
    const QString usage = expectedUsage();
    // Catches an empty or shortened data file before it is compared with anything. The number has
    // to change whenever the usage text gains or loses a line.
    ASSERT_EQ(usage.count('\n'), 31);
    // The launch switches don't count as words: the fifth case is left with none and the sixth
    // with just "help", so both print the usage.
    for (const QStringList& words : {QStringList{}, QStringList{"help"}, QStringList{"--help"}, QStringList{"-h"},
                                     QStringList{"--demo", "--no-sync"}, QStringList{"--no-sync", "help", "--demo"}}) {
        const auto r = w.run(words);
        EXPECT_EQ(r.status, 0) << words.join(' ').toStdString();
        EXPECT_EQ(r.out, usage) << words.join(' ').toStdString();
        EXPECT_EQ(r.err, "");
    }
}

TEST(ToolFrame, VersionLine)
{
    ToolWorld w;
    for (const char* word : {"-v", "--version", "version"}) {
        const auto r = w.run({word});
        EXPECT_EQ(r.status, 0);
        // The version is a literal here and must be changed together with the one the tool prints.
        EXPECT_EQ(r.out, "kestrin 1.2.3\n") << word;
        EXPECT_EQ(r.err, "");
    }
}

TEST(ToolFrame, UnknownCommandsFailWithTheWordAsTyped)
{
    ToolWorld w;
    // `words` is the command line and `word` the part the message should quote. Command names are
    // case-sensitive, so "Search" is unknown, and "données" checks that letters outside ASCII come
    // back unchanged.
    const struct {
        QStringList words;
        QString word;
    } cases[] = {
        {{"Search", "x"}, "Search"}, {{"--json", "recent"}, "--json"}, // options only count after a command word
        {{"SEARCH"}, "SEARCH"},      {{"--demox"}, "--demox"},         // only the exact switch words are removed
        {{"Sync"}, "Sync"},          {{"données"}, "données"},
    };
    for (const auto& c : cases) {
        const auto r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, QString("kestrin: unknown command “%1”. Run: kestrin help\n").arg(c.word));
    }
}

TEST(ToolFrame, WherePrintsTheHomeFolder)
{
    ToolWorld w;
    const auto r = w.run({"where"});
    EXPECT_EQ(r.status, 0);
    // The path and a line break are the whole output, with no label around them.
    EXPECT_EQ(r.out, w.homeDir() + "\n");
}

TEST(ToolFrame, CorruptAccessFileStopsNothing)
{
    ToolWorld w;
    // This text is not valid JSON, so no policy can be read from it.
    w.writePolicyFile("{ not json");
    EXPECT_EQ(w.run({"help"}).status, 0);
    const auto r = w.run({"recent"});
    EXPECT_EQ(r.status, 1);
    // The complaint is about the index and not the access file, so the command got past the broken
    // policy.
    EXPECT_EQ(r.err, "kestrin: no index yet. Open Kestrin once (it indexes your notes on first launch), or run: "
                     "kestrin sync\n");
}

TEST(ToolFrame, IndexCommandsWithoutAnIndexSayHowToGetOne)
{
    // All the runs share one world, so the check after the loop sees what any of them left in its
    // data folder.
    ToolWorld w;
    for (const QStringList& words : {QStringList{"recent"}, QStringList{"folders"}, QStringList{"read", "x"},
                                     QStringList{"search", "--local", "x"}, QStringList{"--demo", "recent"}}) {
        const auto r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrin: no index yet. Open Kestrin once (it indexes your notes on first launch), or "
                         "run: kestrin sync\n");
    }
    // Reading the index never creates one.
    EXPECT_FALSE(QFile::exists(w.dataDir() + "/notes.sqlite"));
}

TEST(ToolFrame, UsageErrorsComeBeforeTheIndexIsNeeded)
{
    // No index is built here. A command that looked for one first would fail with "no index yet"
    // instead of the expected usage error.
    ToolWorld w;
    // A question made only of blanks counts as missing, and `r --json` has no note left once the
    // option is taken out. For `--max-chars`, -1 and "ten" get different messages, because -1 is a
    // whole number but out of range; `--limit` has one message for both.
    const struct {
        QStringList words;
        QString err;
    } cases[] = {
        {{"recent", "--limit"}, "kestrin: --limit needs a value\n"},
        {{"--demo", "recent", "--limit"}, "kestrin: --limit needs a value\n"},
        {{"recent", "--folder"}, "kestrin: --folder needs a value\n"},
        {{"read", "--max-chars"}, "kestrin: --max-chars needs a value\n"},
        {{"read"}, "kestrin: which note? e.g. kestrin read p13494 (ids come from search)\n"},
        {{"r", "--json"}, "kestrin: which note? e.g. kestrin read p13494 (ids come from search)\n"},
        {{"search"},
         "kestrin: what should I search for? e.g. kestrin search \"what did I decide about pricing, "
         "and when?\"\n"},
        {{"s", " \t ", "--local"},
         "kestrin: what should I search for? e.g. kestrin search \"what did I decide "
         "about pricing, and when?\"\n"},
        {{"search", "x", "--limit"}, "kestrin: --limit needs a value\n"},
        {{"search", "x", "--folder"}, "kestrin: --folder needs a value\n"},
        {{"recent", "--limit", "-1"}, "kestrin: --limit takes a number from 1 to 1000\n"},
        {{"search", "x", "--limit", "-5"}, "kestrin: --limit takes a number from 1 to 1000\n"},
        {{"read", "x", "--max-chars", "-1"}, "kestrin: --max-chars can't be negative\n"},
        // A value that is no number never counts as the default.
        {{"read", "x", "--max-chars", "ten"}, "kestrin: --max-chars takes a whole number\n"},
        {{"read", "x", "--max-chars", "99999999999999999999"}, "kestrin: --max-chars takes a whole number\n"},
        {{"recent", "--limit", "ten"}, "kestrin: --limit takes a number from 1 to 1000\n"},
    };
    for (const auto& c : cases) {
        const auto r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.out, "");
        // `err` is the complete error text, including the prefix and the final line break.
        EXPECT_EQ(r.err, c.err) << c.words.join(' ').toStdString();
    }
}
