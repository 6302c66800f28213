// search, read, recent and folders against the real binary over a small
// index built in each test's own data folder.
#include "SampleIndex.h"
#include "ToolRun.h"

#include "text/Dates.h"
#include "cli/NoteText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::idBase;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;

namespace {

// Each test runs command lines through the tool and compares the exit status, the printed text and
// the error text, often character for character. `SetUp` builds the index and keeps the moment its
// ages count from, so expected dates are worked out from `now`, while phrases such as "2 hours
// ago" can stand as literals. Commands go through `ok` or `failing`, which check the outcome of
// the run; `json` and `lines` then take the output apart. A test about hidden folders or masking
// writes a policy file with `hide` before the runs it should affect.
class ToolCommands : public ::testing::Test {
protected:
    // The test framework makes a new fixture for each test and calls this before its body. `now`
    // must be the value the builder returns: a clock read taken separately could differ by a
    // second and break the exact date comparisons.
    void SetUp() override { now = test::buildSampleIndex(w.dataDir()); }

    // Works out a sample's modified date the same way round as its age: `now` minus `ageSeconds`.
    // An age of 7200 gives a date two hours before `now`.
    QDateTime modifiedOf(const QString& shortId) const
    {
        for (const test::Sample& s : test::samples())
            if (s.shortId == shortId)
                return now.addSecs(-s.ageSeconds);
        // An id that no sample has gives an invalid date, not a test failure at this point.
        return {};
    }

    // Writes a policy with one excluded folder and masking on or off; writing stays disallowed
    // either way. Call it before the run that should see it.
    void hide(const QString& folder, bool redact = true)
    {
        // The folder name goes into the JSON unescaped, so it must hold no quote or backslash.
        // Both values are filled in by one `arg` call, so a "%2" inside the name would not be
        // replaced again.
        w.writePolicyFile(QString(R"({"allowWrite": false, "excludeFolders": ["%1"], "redactSecrets": %2})")
                              .arg(folder, redact ? "true" : "false")
                              .toUtf8());
    }

    // Runs a command that should succeed. The checks are EXPECT ones because an ASSERT can't be
    // used in a function that returns a value, so the test goes on with the result even after a
    // failure here.
    ToolResult ok(const QStringList& words)
    {
        ToolResult r = w.run(words);
        // Shows the tool's own error text beside the command, which usually tells why the status
        // was not 0.
        EXPECT_EQ(r.status, 0) << words.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.crashed);
        return r;
    }

    // Runs a command that should be refused: status 1, nothing on standard output, and exactly one
    // message on standard error. Pass the message without the "kestrin: " prefix and the final
    // line break, which are added here. As the whole error text is compared, a notice printed
    // before the message fails the check too.
    ToolResult failing(const QStringList& words, const QString& message)
    {
        ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.out, "") << words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: " + message + "\n") << words.join(' ').toStdString();
        return r;
    }

    // Parses the raw bytes, not the decoded text. Output that is no JSON records a failure and
    // gives an empty object, so later lookups yield empty values instead of stopping the test.
    static QJsonObject json(const ToolResult& r)
    {
        QJsonParseError error;
        const QJsonDocument d = QJsonDocument::fromJson(r.rawOut, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return d.object();
    }

    ToolWorld w;
    // The moment the samples' ages are counted back from.
    QDateTime now;
};

// Splits output into lines without the empty piece after the final line break: "a\nb\n" gives two
// lines and empty text gives none. Just one piece is dropped, so a blank line printed before the
// end still counts.
QStringList lines(const QString& out)
{
    QStringList l = out.split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

} // namespace

// The sample index holds eleven notes, so ten lines show that the default limit cuts the list.
TEST_F(ToolCommands, RecentTextNewestFirstAtMostTen)
{
    const auto r = ok({"recent"});
    EXPECT_EQ(r.err, "");
    const QStringList l = lines(r.out);
    // Must be an ASSERT: the checks below index up to `l[9]`, which would be out of range in a
    // shorter list.
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(l[0], "1. Call with Sam  [Work · 2 hours ago]  id: p101");
    EXPECT_EQ(l[1], "2. Bank  [Private · 4 hours ago]  id: p107");
    EXPECT_EQ(l[2], "3. Ideas  [Home · yesterday]  id: p104");
    EXPECT_EQ(l[3], "4. Pricing decision  [Work · 3 days ago]  id: p102");
    EXPECT_EQ(l[8], "9. Shopping  [Home · last month]  id: p110");
    EXPECT_EQ(l[9], "10. Shopping list  [Home · last month]  id: p111");
}

TEST_F(ToolCommands, RecentJSONHasSortedKeysAndUTCDates)
{
    // The switch before the command word and the options after it are both accepted.
    const auto r = ok({"--no-sync", "recent", "--json", "--limit", "2"});
    // Compared as text, not as parsed JSON, so the indentation, the key order and the final line
    // break are fixed as well.
    const QString expected = QString("{\n"
                                     "  \"results\": [\n"
                                     "    {\n"
                                     "      \"folder\": \"Work\",\n"
                                     "      \"id\": \"p101\",\n"
                                     "      \"modified\": \"%1\",\n"
                                     "      \"title\": \"Call with Sam\"\n"
                                     "    },\n"
                                     "    {\n"
                                     "      \"folder\": \"Private\",\n"
                                     "      \"id\": \"p107\",\n"
                                     "      \"modified\": \"%2\",\n"
                                     "      \"title\": \"Bank\"\n"
                                     "    }\n"
                                     "  ]\n"
                                     "}\n")
                                 .arg(text::isoUTCSeconds(modifiedOf("p101")), text::isoUTCSeconds(modifiedOf("p107")));
    EXPECT_EQ(r.out, expected);
    // The expected text gets its dates from `isoUTCSeconds`, so a change of format there could
    // pass the comparison above. This pattern checks the shape on its own: whole seconds and a
    // final Z.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")
                    .match(json(r)["results"].toArray()[0].toObject()["modified"].toString())
                    .hasMatch());
}

TEST_F(ToolCommands, RecentOfOneFolderAnyCase)
{
    const QString expected = "1. Call with Sam  [Work · 2 hours ago]  id: p101\n"
                             "2. Pricing decision  [Work · 3 days ago]  id: p102\n"
                             "3. Plans 2025  [Work · last week]  id: p103\n";
    // The two orders of `--folder` and `--limit`, and the two spellings of the folder, must give
    // identical text.
    EXPECT_EQ(ok({"recent", "--limit", "3", "--folder", "work"}).out, expected);
    EXPECT_EQ(ok({"recent", "--folder", "WORK", "--limit", "3"}).out, expected);
    // Without a limit the folder's single note is the whole list; notes of "Work", whose name
    // begins the same way, stay out.
    EXPECT_EQ(ok({"recent", "--folder", "Workshop"}).out, "1. Ideas  [Workshop · 2 weeks ago]  id: p105\n");
}

// A count read wrong shows the wrong list without a word: only 1 to 1000 is taken.
const QStringList refusedLimits = {
    "0", "-1", "abc", "--folder", "1001", "1e21", "9223372036854775807", "99999999999999999999", "-9223372036854775808",
    "",  " 5", "5x"};

TEST_F(ToolCommands, RecentLimits)
{
    // An explicit plus sign is accepted, unlike the blank in " 5" among the refused values.
    EXPECT_EQ(lines(ok({"recent", "--limit", "+2"}).out).size(), 2);
    // 1000 is the highest accepted value, and asking for more notes than exist gives all eleven.
    EXPECT_EQ(lines(ok({"recent", "--limit", "1000"}).out).size(), 11);
    EXPECT_EQ(lines(ok({"recent"}).out).size(), 10);
    // "--folder" is in the list because the word after `--limit` is taken as its value even when
    // it looks like an option. 9223372036854775807 is the largest signed 64-bit number, and
    // 99999999999999999999 no longer fits in 64 bits.
    for (const QString& limit : refusedLimits) {
        // Names the value in a failure, since an empty or blank one is hard to see in the joined
        // command.
        SCOPED_TRACE(limit.toStdString());
        failing({"recent", "--limit", limit}, "--limit takes a number from 1 to 1000");
        // With `--json` the refusal is still plain text on standard error, and standard output
        // stays empty.
        failing({"recent", "--limit", limit, "--json"}, "--limit takes a number from 1 to 1000");
    }
}

// Part of a folder's name is not accepted as the folder. It only brings suggestions, as "wor" does
// for Work and Workshop; with nothing similar, the message points to the `folders` command
// instead.
TEST_F(ToolCommands, FolderMessages)
{
    failing({"--no-sync", "recent", "--folder", "zzz"}, "no folder called “zzz”. See: kestrin folders");
    failing({"recent", "--folder", "recipe"}, "no folder called “recipe”. Did you mean: Recipes, Recipes old?");
    failing({"recent", "--folder", "wor"}, "no folder called “wor”. Did you mean: Work, Workshop?");
    // `search` refuses the name in the same words as `recent`.
    failing({"search", "--local", "eggs", "--folder", "recipe"},
            "no folder called “recipe”. Did you mean: Recipes, Recipes old?");
}

TEST_F(ToolCommands, FoldersTextAndJSON)
{
    // The counts add up to the eleven notes that `recent` lists with a high limit, so a note added
    // to the samples changes both tests.
    EXPECT_EQ(ok({"folders"}).out,
              "Home  (4)\nPrivate  (1)\nRecipes  (1)\nRecipes old  (1)\nWork  (3)\nWorkshop  (1)\n");
    const QJsonObject o = json(ok({"folders", "--json"}));
    const QJsonArray folders = o["folders"].toArray();
    ASSERT_EQ(folders.size(), 6);
    // Comparing objects ignores the order of keys; the text check after it fixes the order and the
    // indentation.
    EXPECT_EQ(folders[0].toObject(), (QJsonObject{{"name", "Home"}, {"notes", 4}}));
    EXPECT_TRUE(ok({"folders", "--json"}).out.contains("\"name\": \"Home\",\n      \"notes\": 4\n"));
}

TEST_F(ToolCommands, HiddenFoldersNeverAppear)
{
    // Written in lower case on purpose: the folder is called "Private", so the exclusion has to
    // ignore case.
    hide("private");
    // 50 is more than the index holds, so a missing "Bank" means the note was hidden and not cut
    // off by the limit.
    const QString recent = ok({"recent", "--limit", "50"}).out;
    EXPECT_FALSE(recent.contains("Bank"));
    EXPECT_FALSE(ok({"folders"}).out.contains("Private"));
    // The same message as for a folder that doesn't exist, so the answer doesn't tell that the
    // folder is there.
    failing({"recent", "--folder", "Private"}, "no folder called “Private”. See: kestrin folders");
    // The short id, and the full id after it, get the answer an unknown id gets.
    failing({"read", "p107"}, "no note matches “p107”. Use an id from `search` or `recent`.");
    failing({"read", idBase + "p107"}, "no note matches “" + idBase + "p107”. Use an id from `search` or `recent`.");
    // Its words match, and by meaning every note is some match: still not shown.
    const auto s = ok({"search", "--local", "savings", "--json", "--limit", "50"});
    EXPECT_FALSE(s.out.contains("p107")) << s.out.toStdString();
    EXPECT_FALSE(ok({"search", "--local", "pricing", "--limit", "50"}).out.contains("p107"));
}

TEST_F(ToolCommands, ReadText)
{
    const QDateTime m = modifiedOf("p101");
    const auto r = ok({"read", "p101"});
    EXPECT_EQ(r.out, "# Call with Sam\n"
                     "Folder: Work · edited "
                         + cli::dayDate(m)
                         + " (2 hours ago) · id: p101\n"
                           "\n"
                           "We agreed to keep the starter plan at the old price until June.\n")
        << "the body's first line is the title, printed once";
    // The full id, a title in any case and the short alias read the same note.
    EXPECT_EQ(ok({"r", idBase + "p101"}).out, r.out);
    // The whole title in another case finds the note, and so does a part of it in the next check.
    EXPECT_EQ(ok({"read", "call with sam"}).out, r.out);
    EXPECT_EQ(ok({"read", "with Sam"}).out, r.out);
    // Only the first word names the note.
    EXPECT_EQ(ok({"read", "Call", "with", "Sam"}).out, r.out);
    // Two arguments: "list" is ignored and "shopping" alone names the note. As one argument, in
    // the next check, the same words name "Shopping list".
    EXPECT_TRUE(ok({"read", "shopping", "list"}).out.startsWith("# Shopping\n"));
    EXPECT_TRUE(ok({"read", "shopping list"}).out.startsWith("# Shopping list\n"));
}

TEST_F(ToolCommands, ReadJSON)
{
    // The object is compared whole, so an extra key fails too. Unlike the text form, `text` keeps
    // the title as its first line.
    const QJsonObject o = json(ok({"read", "p101", "--json"}));
    EXPECT_EQ(o,
              (QJsonObject{{"id", "p101"},
                           {"title", "Call with Sam"},
                           {"folder", "Work"},
                           {"created", text::isoUTCSeconds(modifiedOf("p101").addDays(-1))},
                           {"modified", text::isoUTCSeconds(modifiedOf("p101"))},
                           {"tags", QJsonArray{"calls", "pricing"}},
                           {"text", "Call with Sam\nWe agreed to keep the starter plan at the old price until June."},
                           {"truncated", false}}));
    // `created` comes first because the keys are sorted; the object comparison above can't see
    // that.
    EXPECT_TRUE(ok({"read", "p101", "--json"}).out.startsWith("{\n  \"created\": \""));
}

TEST_F(ToolCommands, ReadCutsByCharacters)
{
    // The text form cuts the body it prints, after the title.
    const QString body = "We agreed to keep the starter plan at the old price until June.";
    // The space counts as a character: "We ag" is five.
    auto r = ok({"read", "p101", "--max-chars", "5"});
    EXPECT_TRUE(r.out.endsWith("\n\nWe ag\n\n[…truncated at 5 characters; pass --max-chars to see more]\n"))
        << r.out.toStdString();
    // Zero is a valid limit, not a missing one. The body is then empty, which leaves the two line
    // breaks before it and the two after it side by side.
    r = ok({"read", "p101", "--max-chars", "0"});
    EXPECT_TRUE(r.out.endsWith("id: p101\n\n\n\n[…truncated at 0 characters; pass --max-chars to see more]\n"))
        << r.out.toStdString();
    r = ok({"read", "p101", "--max-chars", QString::number(body.size())}); // exactly the length: nothing cut
    EXPECT_TRUE(r.out.endsWith("\n\n" + body + "\n"));
    // The largest signed 64-bit value must work as a limit that cuts nothing.
    r = ok({"read", "p101", "--max-chars", "9223372036854775807"});
    EXPECT_TRUE(r.out.endsWith("\n\n" + body + "\n"));
    // In JSON the count starts at the title, since `text` includes it: three characters of "Plans
    // 2025" are "Pla".
    const QJsonObject o = json(ok({"read", "p103", "--max-chars", "3", "--json"}));
    EXPECT_EQ(o["text"].toString(), "Pla");
    EXPECT_EQ(o["truncated"].toBool(), true);
    failing({"read", "p103", "--max-chars", "-1"}, "--max-chars can't be negative");
}

TEST_F(ToolCommands, ReadRemovesAttachmentsAndMasksSecrets)
{
    // The second run, after `<<`, happens only when the check fails.
    EXPECT_TRUE(ok({"read", "Pancakes"}).out.endsWith("id: p108\n\n\nFlour, eggs, milk.\n"))
        << ok({"read", "Pancakes"}).out.toStdString();
    const QString masked = ok({"read", "wi-fi"}).out;
    EXPECT_FALSE(masked.contains("Tr0ub4dor-Horse-9x!")) << masked.toStdString();
    // Only the start of the mark is compared, so what follows "[redacted" may change freely.
    EXPECT_TRUE(masked.contains("[redacted")) << masked.toStdString();
    EXPECT_TRUE(masked.contains("Guest network is open."));
    // No sample folder is called "nothing", so this policy hides no note and just turns masking
    // off. The next run then shows the same line unmasked.
    hide("nothing", false);
    EXPECT_TRUE(ok({"read", "wi-fi"}).out.contains("Router password: Tr0ub4dor-Horse-9x!"));
}

TEST_F(ToolCommands, ReadResolutionMessages)
{
    failing({"--no-sync", "read", "zzqq"}, "no note matches “zzqq”. Use an id from `search` or `recent`.");
    // Two notes have exactly this title, so the tool lists both with their ids and folders instead
    // of picking one.
    failing({"read", "ideas"}, "“ideas” matches several notes; use an id:\n"
                               "  p104  Ideas  [Home]\n"
                               "  p105  Ideas  [Workshop]");
    // "Shopping list" also contains the word, but a title that matches in full wins over one that
    // matches in part.
    EXPECT_TRUE(ok({"read", "shopping"}).out.startsWith("# Shopping\n"));
    EXPECT_TRUE(ok({"read", "list"}).out.startsWith("# Shopping list\n"));
}

TEST_F(ToolCommands, LocalSearchText)
{
    const auto r = ok({"search", "--local", "pricing"});
    EXPECT_EQ(r.err, ""); // --local: no notice
    const QStringList l = lines(r.out);
    // Guards the fixed positions read below, from the headline to the line before the last.
    ASSERT_GE(l.size(), 5) << r.out.toStdString();
    // Only the end of the headline is compared, which leaves the number of hits open.
    EXPECT_TRUE(l[0].endsWith(" notes for “pricing” (local search)")) << l[0].toStdString();
    EXPECT_EQ(l[1], "");
    // The leading "1." makes this a check of rank as well. Search prints the calendar date here,
    // where `recent` prints an age.
    EXPECT_TRUE(r.out.contains("1. Pricing decision  [Work · " + cli::dayDate(modifiedOf("p102"))
                               + "]  id: p102\n"
                                 "   Raise the pro plan price in March, after the survey.\n"))
        << r.out.toStdString();
    EXPECT_EQ(l[l.size() - 2], "");
    EXPECT_EQ(l.last(), "Index synced 2 hours ago. Read one with: kestrin read <id>");
}

TEST_F(ToolCommands, SearchWithoutKeyUsesLocalWithANotice)
{
    // The short alias without `--local`: the tool falls back by itself. The notice goes to
    // standard error, so standard output holds just the results.
    const auto r = ok({"s", "pricing", "--limit", "1"});
    EXPECT_EQ(r.err, "(no OpenRouter key found, so this used the offline search)\n");
    // One hit is counted as "1 note", not "1 notes".
    EXPECT_TRUE(r.out.startsWith("1 note for “pricing” (local search)\n\n1. ")) << r.out.toStdString();
}

TEST_F(ToolCommands, SearchJSON)
{
    // The two separate words come back as one query, joined by a space.
    const auto r = ok({"search", "--local", "--json", "price", "plan"});
    const QJsonObject o = json(r);
    // `keys()` returns sorted names whatever the printed order, so this checks which keys exist
    // and not how they are laid out.
    EXPECT_EQ(o.keys(), (QStringList{"index", "mode", "query", "results"}));
    EXPECT_EQ(o["query"].toString(), "price plan");
    EXPECT_EQ(o["mode"].toString(), "local");
    EXPECT_EQ(o["index"].toString(), "Index synced 2 hours ago.");
    const QJsonArray results = o["results"].toArray();
    ASSERT_FALSE(results.isEmpty());
    const QJsonObject first = results[0].toObject();
    EXPECT_EQ(first.keys(), (QStringList{"folder", "id", "modified", "relevance", "snippet", "title"}));
    for (const QJsonValue& v : results) {
        const double rel = v.toObject()["relevance"].toDouble();
        EXPECT_GT(rel, 0);
        EXPECT_LE(rel, 0.05);
        // Holds only for values with at most two decimals: 0.03 comes back as 0.03, but 0.034
        // would become 0.03 and differ.
        EXPECT_EQ(std::round(rel * 100) / 100, rel);
    }
    // The values allowed above run from 0.01 to 0.05. In plain decimal notation they begin with
    // 0.0; a form such as 1e-2 would fail.
    EXPECT_TRUE(r.out.contains("\"relevance\": 0.0")) << r.out.toStdString();
}

TEST_F(ToolCommands, SearchLimitsAndEmptyResults)
{
    // No note holds the word, and none is near it in meaning: nothing, not
    // the nearest notes however far.
    EXPECT_EQ(json(ok({"search", "--local", "zebrafish", "--json", "--limit", "50"}))["results"].toArray().size(), 0);
    // Shows that the word has several hits, so the single hit in the next check comes from the
    // limit.
    EXPECT_GT(json(ok({"search", "--local", "pricing", "--json", "--limit", "50"}))["results"].toArray().size(), 1);
    EXPECT_EQ(json(ok({"search", "--local", "pricing", "--json", "--limit", "1"}))["results"].toArray().size(), 1);
    EXPECT_TRUE(ok({"search", "--local", "pricing", "--limit", "1000"}).out.contains("id: p102"));
    for (const QString& limit : refusedLimits) {
        SCOPED_TRACE(limit.toStdString());
        failing({"search", "--local", "pricing", "--limit", limit}, "--limit takes a number from 1 to 1000");
        // Without `--local` too, the limit message must be the whole error text, so the notice
        // about the offline search may not come before it.
        failing({"search", "pricing", "--json", "--limit", limit}, "--limit takes a number from 1 to 1000");
    }
}

TEST_F(ToolCommands, SearchWithinOneFolder)
{
    // The folder is asked for as "WORK", but the results carry its stored spelling.
    const auto r = ok({"search", "--local", "pricing", "--folder", "WORK", "--json"});
    for (const QJsonValue& v : json(r)["results"].toArray())
        EXPECT_EQ(v.toObject()["folder"].toString(), "Work");
    // "Recipes old" begins with the same name, and its notes must not appear.
    const auto recipes = ok({"search", "--local", "pricing", "--folder", "Recipes", "--json"});
    for (const QJsonValue& v : json(recipes)["results"].toArray())
        EXPECT_EQ(v.toObject()["folder"].toString(), "Recipes");
}

TEST_F(ToolCommands, SearchFindsNotesByMeaningWithoutSharedWords)
{
    // No word of these questions is in the note it should find first.
    const struct {
        const char* question;
        const char* first;
    } cases[] = {
        {"breakfast batter", "p108"},
        {"wireless internet at home", "p106"},
    };
    for (const auto& c : cases) {
        const QJsonArray results = json(ok({"search", "--local", c.question, "--json"}))["results"].toArray();
        // Must stop the test here, because the next line reads the first result.
        ASSERT_FALSE(results.isEmpty()) << c.question;
        EXPECT_EQ(results[0].toObject()["id"].toString(), c.first) << c.question;
    }
}

TEST_F(ToolCommands, SearchQuestionWords)
{
    // Options are taken out wherever they stand; a switch given twice is the
    // same switch, never a word of the question.
    const auto r = ok({"search", "--json", "pricing", "--local", "--json", "--no-sync"});
    // The repeated `--json` and the trailing `--no-sync` must leave just this word.
    EXPECT_EQ(json(r)["query"].toString(), "pricing");
    // Blanks are trimmed, line breaks kept.
    EXPECT_EQ(json(ok({"search", "--local", "--json", " \tprice\nplan\t "}))["query"].toString(), "price\nplan");
}
