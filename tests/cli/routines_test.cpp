// The tool's shared routines taken alone: option words, integers, on/off
// words, standard input decoding, JSON layout, short ids, snippets, the index
// age sentence, progress lines and relevance rounding.
#include "ToolRun.h"

#include "notes/Note.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/NoteText.h"
#include "cli/Options.h"
#include "cli/WriteGate.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::cli;

TEST(ToolOptions, FlagsTakeTheFirstOccurrenceOnly)
{
    // takeFlag edits this list in place, so each call below starts from what the one before left
    // behind.
    QStringList words{"--json", "x", "--json"};
    EXPECT_TRUE(takeFlag(words, "--json"));
    EXPECT_EQ(words, (QStringList{"x", "--json"}));
    EXPECT_TRUE(takeFlag(words, "--json"));
    // Both occurrences are gone by now, one per call, and only "x" remains.
    EXPECT_FALSE(takeFlag(words, "--json"));
    EXPECT_FALSE(takeFlag(words, "x ")); // exact words only
    EXPECT_FALSE(takeFlag(words, "X"));
}

TEST(ToolOptions, ValuesAreTheNextWordWhateverItLooksLike)
{
    // Set when the option is there but has no word after it. An option that is absent leaves it
    // false, and that is how a caller tells the two apart, since both return nullopt.
    bool missing = false;
    QStringList words{"a", "--limit", "--folder", "Work", "b"};
    // Both the option and its value leave the list, which here takes "--folder" away with
    // "--limit".
    EXPECT_EQ(takeValue(words, "--limit", missing), QString("--folder"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(words, (QStringList{"a", "Work", "b"}));
    // "--folder" was used up as a value above, so it now counts as absent, not as lacking its own
    // value.
    EXPECT_EQ(takeValue(words, "--folder", missing), std::nullopt);
    EXPECT_FALSE(missing);

    // With nothing after the option the list stays as it was, so the option word is still there.
    words = {"x", "--folder"};
    EXPECT_EQ(takeValue(words, "--folder", missing), std::nullopt);
    EXPECT_TRUE(missing);
    EXPECT_EQ(words, (QStringList{"x", "--folder"}));

    words = {"--title", " spaced "};
    EXPECT_EQ(takeValue(words, "--title", missing), QString(" spaced ")); // no trimming
}

TEST(ToolOptions, IntegersAreStrict)
{
    // One optional sign, then ASCII digits to the very end, within 64 bits; nullopt marks a
    // refusal. Leading zeros are fine and don't mean octal, so "007" is 7.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"5", 5},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"5 ", std::nullopt},
        {" 5", std::nullopt},
        {"5a", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"--5", std::nullopt},
        {"\u0665", std::nullopt}, // an Arabic-Indic digit is not ASCII
        {"\uFF15", std::nullopt}, // nor is a fullwidth one
    };
    // Decoding from UTF-8 lets the two non-ASCII digits reach the parser as real characters.
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(ToolOptions, OnOffWords)
{
    // Case doesn't matter, not even mixed within a word.
    for (const char* yes : {"on", "ON", "true", "Yes", "yEs"})
        EXPECT_EQ(readOnOff(QString(yes)), true) << yes;
    for (const char* no : {"off", "FALSE", "no", "No"})
        EXPECT_EQ(readOnOff(QString(no)), false) << no;
    // Digits aren't accepted and spaces aren't trimmed. Such words give nullopt, not false, so a
    // typing mistake can't silently switch something off.
    for (const char* neither : {"1", "0", "enabled", "", " on", "o n"})
        EXPECT_EQ(readOnOff(QString(neither)), std::nullopt) << neither;
    // An absent word gives the same answer as an unreadable one, so a caller who cares must check
    // for absence first.
    EXPECT_EQ(readOnOff(std::nullopt), std::nullopt);
}

TEST(ToolInput, InvalidUTF8ReadsAsEmpty)
{
    EXPECT_EQ(decodeUTF8OrEmpty("caf\xC3\xA9\n"), QString::fromUtf8("café\n"));
    EXPECT_EQ(decodeUTF8OrEmpty(""), QString());
    // One bad byte empties the whole text; the valid "abc" before it isn't kept.
    EXPECT_EQ(decodeUTF8OrEmpty("abc\xFF"), QString());
    EXPECT_EQ(decodeUTF8OrEmpty("\xC3"), QString());         // cut in the middle of a character
    EXPECT_EQ(decodeUTF8OrEmpty("\xED\xA0\x80"), QString()); // an encoded surrogate
    EXPECT_EQ(decodeUTF8OrEmpty("\xC0\xAF"), QString());     // an overlong "/"
    // The length is given because a plain C string would end at the zero byte. That byte is valid
    // UTF-8 and must not cut the text.
    EXPECT_EQ(decodeUTF8OrEmpty(QByteArray("a\0b", 3)), QString::fromUtf8("a\0b", 3));
}

TEST(ToolJSON, SortedKeysIndentedSlashesKept)
{
    // The keys are out of order on purpose, and the title mixes characters that need escaping with
    // a slash, an accented letter and an emoji that must stay as they are.
    const QJsonObject o{
        {"title", "a/b \"q\" \\ \n\t\x01 é 😀"},
        {"modified", "2026-01-02T03:04:05Z"},
        {"relevance", 0.04},
        {"count", 42},
        {"empty", QJsonArray()},
        {"flag", true},
        {"nested", QJsonObject{{"z", 1}, {"a", QJsonArray{1.5, "x"}}}},
    };
    // Keys are sorted at each level, an empty array stays on one line, and no newline follows the
    // last brace.
    EXPECT_EQ(QString::fromUtf8(jsonText(o)), "{\n"
                                              "  \"count\": 42,\n"
                                              "  \"empty\": [],\n"
                                              "  \"flag\": true,\n"
                                              "  \"modified\": \"2026-01-02T03:04:05Z\",\n"
                                              "  \"nested\": {\n"
                                              "    \"a\": [\n"
                                              "      1.5,\n"
                                              "      \"x\"\n"
                                              "    ],\n"
                                              "    \"z\": 1\n"
                                              "  },\n"
                                              "  \"relevance\": 0.04,\n"
                                              "  \"title\": \"a/b \\\"q\\\" \\\\ \\n\\t\\u0001 é 😀\"\n"
                                              "}");
    // An empty object has no line break inside, unlike a filled one.
    EXPECT_EQ(jsonText({}), "{}");
}

TEST(ToolText, ShortIDs)
{
    EXPECT_EQ(shortID("x-coredata://1A2B-3C/ICNote/p1234"), "p1234");
    EXPECT_EQ(shortID("p1234"), "p1234");
    // A slash at the end leaves an empty last piece, which is passed over.
    EXPECT_EQ(shortID("a/b/"), "b");
    EXPECT_EQ(shortID(""), "");
    // With no piece to take, the text comes back whole rather than empty.
    EXPECT_EQ(shortID("///"), "///");
}

TEST(ToolText, RelevanceRoundsToTwoDecimals)
{
    EXPECT_EQ(roundedRelevance(0.04101), 0.04);
    // 0.875 and 0.125 are exact in binary, so these are true ties: 87.5 goes to 88 and 12.5 to 13,
    // where rounding to even would give 12.
    EXPECT_EQ(roundedRelevance(0.875), 0.88);
    EXPECT_EQ(roundedRelevance(0.125), 0.13); // halves away from zero
    EXPECT_EQ(roundedRelevance(0), 0);
    EXPECT_EQ(roundedRelevance(1), 1);
    // The sum is slightly more than 0.3 in binary. Rounding brings it back to the double that
    // prints as plain 0.3.
    EXPECT_EQ(QString::fromUtf8(jsonText({{"r", roundedRelevance(0.1 + 0.2)}})), "{\n  \"r\": 0.3\n}");
}

TEST(ToolText, SnippetsDropTheTitleCollapseAndCut)
{
    Note n;
    n.title = "Trip";
    // Tabs, double spaces, the line separator and the no-break space each end up as one space, the
    // attachment character disappears, and both ends are trimmed.
    n.body = "Trip\n\n  Pack\tthe  tent\u2028and\u00A0boots\uFFFC.  ";
    EXPECT_EQ(snippet(n, false), "Pack the tent and boots.");

    // A body that only repeats the title leaves nothing to show.
    n.body = "Trip";
    EXPECT_EQ(snippet(n, false), "");
    // Removing the attachments leaves only whitespace, which must not survive as a blank snippet.
    n.body = "\uFFFC \n\uFFFC\t";
    EXPECT_EQ(snippet(n, false), "");
    n.body = "trip plans"; // the title comparison is exact
    EXPECT_EQ(snippet(n, false), "trip plans");
    // The body starts with an "e" joined to a combining accent. Dropping the title "e" there would
    // leave the accent without its letter.
    n.title = "e";
    n.body = "e\u0301t\u00E9"; // the title is not a whole character of the body
    EXPECT_EQ(snippet(n, false), "e\u0301t\u00E9");

    // An empty title removes nothing. The length is 220 unless a third argument gives another.
    n.title = "";
    n.body = QString(1000, 'a');
    EXPECT_EQ(snippet(n, false).size(), 220);
    EXPECT_EQ(snippet(n, false, 5), "aaaaa");
    // Whitespace at the front does not shorten the snippet.
    n.body = QString(600, ' ') + QString(300, 'b');
    // The 600 spaces are more than the limit, so cutting before collapsing would leave an empty
    // snippet.
    EXPECT_EQ(snippet(n, false), QString(220, 'b'));
    // Characters, not code units: 220 flags are 440 code units.
    n.body = QString("🇫🇷").repeated(300);
    // One flag is made of two code points, so a cut counted in code points would stop after 110
    // flags.
    EXPECT_EQ(snippet(n, false), QString("🇫🇷").repeated(220));
}

TEST(ToolText, ShownTextRemovesAttachmentsEitherWay)
{
    // The last argument switches masking. Attachments go in both cases, so their removal can't
    // depend on it.
    EXPECT_EQ(shownText("a\uFFFCb\uFFFC", "T", false), "ab");
    EXPECT_EQ(shownText("a\uFFFCb", "T", true), "ab");
}

TEST(ToolText, MaskingUsesTheTitleAsContext)
{
    const QString body = "The build uses sk-or-v1-abcdefghijklmnop1234 for now.\nsee you";
    const QString masked = shownText(body, "Deploy", true);
    // Only the key is replaced; the words around it and the line break stay.
    EXPECT_EQ(masked, "The build uses [redacted key] for now.\nsee you");
    EXPECT_EQ(shownText(body, "Deploy", false), body);
    // A lone word under a Wi-Fi title is the password; under another title it is a word.
    EXPECT_EQ(shownText("Tr0ub4dor-Horse-9x", "Home Wi-Fi", true), "[redacted]");
    // With masking off the title has no influence on the text.
    EXPECT_EQ(shownText("Tr0ub4dor-Horse-9x", "Home Wi-Fi", false), "Tr0ub4dor-Horse-9x");
    // The title never comes back with the text.
    EXPECT_EQ(shownText("nothing secret", "Title", true), "nothing secret");
}

TEST(ToolText, ProgressLinesEveryHundredNotes)
{
    // A line comes at each multiple of 100, zero included, so something shows as soon as the work
    // starts.
    EXPECT_EQ(progressLine(0, 250), "Indexing 0/250\u2026");
    EXPECT_EQ(progressLine(100, 250), "Indexing 100/250\u2026");
    EXPECT_EQ(progressLine(200, 250), "Indexing 200/250\u2026");
    // An empty string means there is nothing to print at this step.
    EXPECT_EQ(progressLine(150, 250), "");
    // Zero is a multiple of 100, but without notes there is no progress to report.
    EXPECT_EQ(progressLine(0, 0), "");
    EXPECT_EQ(progressLine(100000, 123456), "Indexing 100000/123456\u2026");
}

TEST(ToolIndex, AgeSentence)
{
    // The current time is passed in, so the sentences below don't change with the day the test
    // runs.
    const QDateTime now = QDateTime::fromString("2026-01-10T12:00:00Z", Qt::ISODate);
    EXPECT_EQ(indexAgeLine(std::nullopt, now), "Index age unknown. Run `kestrin sync` to refresh.");
    // A date that can't be read is treated like a missing one.
    EXPECT_EQ(indexAgeLine(QString("yesterday"), now), "Index age unknown. Run `kestrin sync` to refresh.");
    EXPECT_EQ(indexAgeLine(QString("2026-01-10T10:00:00Z"), now), "Index synced 2 hours ago.");
    // Exactly one day is still fresh; one second more asks for a sync.
    EXPECT_EQ(indexAgeLine(QString("2026-01-09T12:00:00Z"), now), "Index synced yesterday.");
    // The day is still called yesterday; only the advice to sync is new.
    EXPECT_EQ(indexAgeLine(QString("2026-01-09T11:59:59Z"), now),
              "Index synced yesterday; run `kestrin sync` to refresh.");
    EXPECT_EQ(indexAgeLine(QString("2026-01-07T12:00:00Z"), now),
              "Index synced 3 days ago; run `kestrin sync` to refresh.");
}

TEST(ToolWriteGate, ThePolicyAloneUnlessATestBuildHonoursExactlyOne)
{
    AccessPolicy policy;
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that run later.
    const QByteArray saved = qgetenv("KESTRIN_ALLOW_WRITE");
    qunsetenv("KESTRIN_ALLOW_WRITE");
    EXPECT_FALSE(allowsWrite(policy));
    // Near misses of "1", among them one with a space after it, since the value is not trimmed.
    for (const char* value : {"true", "yes", "on", "01", "1 ", ""}) {
        qputenv("KESTRIN_ALLOW_WRITE", value);
        EXPECT_FALSE(allowsWrite(policy)) << value;
    }
    qputenv("KESTRIN_ALLOW_WRITE", "1");
    // Compared with what the build says of itself, so the same test holds whether or not the build
    // heeds the variable.
    EXPECT_EQ(allowsWrite(policy), honoursWriteVariable());
    // Cleared first, so that the permission below can come only from the policy.
    qunsetenv("KESTRIN_ALLOW_WRITE");
    policy.allowWrite = true;
    EXPECT_TRUE(allowsWrite(policy));
    // qgetenv returns a null array for a variable that was not set. In that case the line above
    // has already restored the earlier state.
    if (!saved.isNull())
        qputenv("KESTRIN_ALLOW_WRITE", saved);
}
