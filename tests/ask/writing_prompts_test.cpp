// The writing prompts: the texts as sent, the readers of their replies, and
// the requests over the mock model service (one user message, no system
// message, no temperature, secrets swapped out and restored).
#include "base/DecodeError.h"
#include "models/KeyStore.h"
#include "ask/WritingPrompts.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/OneShotRequest.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using namespace WritingPrompts;
using test::Mock::stream;
using test::Mock::text;

// Tests prompt text, reply readers and whole requests in that order, the last running the first
// two together against a mock server. Readers report an unreadable reply by throwing DecodeError;
// failure() turns that into its message so that a test can compare it as a string. It returns "(no
// error)" when nothing was thrown and lets other exception types through to the test framework.
// The request tests share a fixture that saves an API key before each test and overwrites it
// afterwards.
template <typename F> QString failure(F&& f)
{
    try {
        f();
    } catch (const DecodeError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

TEST(WritingPromptTexts, AreTheirExactLengths)
{
    // strlen counts UTF-8 bytes, not characters, so a curly quote would count as three. An edit
    // that changes a prompt's size fails here until its number is changed too.
    EXPECT_EQ(std::strlen(kTagsFirst), 98u);
    EXPECT_EQ(std::strlen(kTagsSecond), 51u);
    EXPECT_EQ(std::strlen(kTidyPrompt), 442u);
    EXPECT_EQ(std::strlen(kVoicePrompt), 482u);
    EXPECT_EQ(std::strlen(kNameFixPrompt), 487u);
    EXPECT_EQ(std::strlen(kRewritePrompt), 256u);
    // The endings matter where text is joined straight on: rewritePrompt puts the instruction
    // right after "Instruction: ", and namesPrompt starts its first reference on the line after
    // the colon.
    EXPECT_TRUE(QByteArray(kTidyPrompt).endsWith("\n\nCapture:\n"));
    EXPECT_TRUE(QByteArray(kVoicePrompt).endsWith("\"<verbatim transcript>\"}"));
    EXPECT_TRUE(QByteArray(kNameFixPrompt).endsWith("(spelling reference):\n"));
    EXPECT_TRUE(QByteArray(kRewritePrompt).endsWith("\n\nInstruction: "));
}

TEST(WritingPromptTexts, TagsPromptNamesAtMostSixtyTagsAndCutsTheBody)
{
    // The body is 100 characters over the 3000 that are kept, and the 75 tags below are 15 over
    // the 60 that are named, so one prompt shows both cuts.
    const Note note{"id", "Trip", QString(3100, QLatin1Char('x')), "Travel", "", {}, {}, {}};
    QStringList tags;
    for (int i = 0; i < 75; ++i)
        tags.append(QStringLiteral("t%1").arg(i));
    const QString prompt = tagsPrompt(note, tags);
    // Tags count from t0, so t59 is the sixtieth. The full stop straight after it shows that the
    // list ends there.
    EXPECT_TRUE(prompt.contains("t59.\nReply"));
    EXPECT_FALSE(prompt.contains("t60"));
    EXPECT_TRUE(prompt.contains("\nTitle: Trip\nFolder: Travel\nBody:\n"));
    // The "\nBody:\n" in front makes the length exact: an uncut body of 3100 would also end with
    // 3000 x's.
    EXPECT_TRUE(prompt.endsWith("\nBody:\n" + QString(3000, QLatin1Char('x'))));

    // No known tags: the two pieces meet.
    EXPECT_TRUE(tagsPrompt(note, {}).startsWith(QString::fromUtf8(kTagsFirst) + QString::fromUtf8(kTagsSecond)));
}

TEST(WritingPromptTexts, NamesAndRewritePrompts)
{
    const VoiceDraft draft{"Call Jon", "Ring Jon at 5", "ring jon at five"};
    // Without references there is no prompt at all, not one with an empty list. The last fixNames
    // test shows that nothing is sent then.
    EXPECT_EQ(namesPrompt(draft, {}), QString());
    const QString names = namesPrompt(draft, {"- John Smith", "- Acme"});
    EXPECT_TRUE(names.startsWith(QString::fromUtf8(kNameFixPrompt) + "- John Smith\n- Acme\n\nNote to fix:\n{"));
    // 13 is the length of "Note to fix:\n", so mid() starts at the opening brace. Parsing the rest
    // keeps the test independent of key order and spacing.
    const QJsonObject sent = QJsonDocument::fromJson(names.mid(names.indexOf("Note to fix:\n") + 13).toUtf8()).object();
    EXPECT_EQ(sent.value("title").toString(), "Call Jon");
    EXPECT_EQ(sent.value("body").toString(), "Ring Jon at 5");

    EXPECT_EQ(rewritePrompt("Trip\nPack", "shorter"),
              QString::fromUtf8(kRewritePrompt) + "shorter\n\nNote:\nTrip\nPack");
}

TEST(WritingPromptReplies, ExtractJSONObject)
{
    // Text around the object is ignored, but what lies between the braces must parse. In the
    // nested case, stopping at the first closing brace would leave {"a": {"b": 1}, which is not
    // valid JSON.
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {R"(Sure! {"title": "A", "body": "B"} Hope that helps.)", true},
        {R"([1, 2, 3])", false},
        {R"(} then {)", false},
        {R"({"a": })", false},
        {"no json", false},
        {R"({"a": {"b": 1}})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractJSONObject(QString::fromUtf8(c.text)).has_value(), c.found) << c.text;
}

TEST(WritingPromptReplies, Tags)
{
    EXPECT_EQ(readTags(R"(Here you go: ["work", "travel"])"), QStringList({"work", "travel"}));
    // Six tags come back in the order and letter case given: the reader neither caps the list nor
    // folds case.
    EXPECT_EQ(readTags(R"(["A","B","C","D","E","F"])"), QStringList({"A", "B", "C", "D", "E", "F"}));
    // An empty array is a valid answer meaning no suggestions, unlike the empty reply below, which
    // is an error.
    EXPECT_EQ(readTags("[]"), QStringList());
    // One element that is not a string spoils the whole reply: ["a", 2] throws and does not yield
    // just "a".
    for (const char* unreadable : {R"({"n": 5})", "] before [", R"(["a", 2])", "[not json]", ""})
        EXPECT_EQ(failure([&] { readTags(QString::fromUtf8(unreadable)); }), "Couldn't parse tag suggestions")
            << unreadable;
}

TEST(WritingPromptReplies, DraftsAndVoice)
{
    // The caller supplies the error text, and readDraft throws exactly that, so the same reader
    // can serve requests with different messages.
    const QString tidyFailure = "The AI reply couldn't be read. Try again, or write the note yourself.";
    EXPECT_EQ(readDraft(R"({"title": "  Trip \n", "body": "\n Pack \n"})", tidyFailure), (Draft{"Trip", "Pack"}));
    EXPECT_EQ(failure([&] { readDraft(R"({"title": 5, "body": "x"})", tidyFailure); }), tidyFailure);

    // Only title and body are required. A transcript that is missing or not a string becomes
    // empty, and one that is present keeps its outer spaces, whereas readDraft above trims its
    // fields.
    EXPECT_EQ(readVoiceDraft(R"({"title": "T", "body": "B"})"), (VoiceDraft{"T", "B", ""}));
    EXPECT_EQ(readVoiceDraft(R"({"title": "T", "body": "B", "transcript": 3})"), (VoiceDraft{"T", "B", ""}));
    EXPECT_EQ(readVoiceDraft(R"({"title": "T", "body": "B", "transcript": " um, t "})"),
              (VoiceDraft{"T", "B", " um, t "}));
    EXPECT_EQ(failure([&] { readVoiceDraft(R"({"title": "T"})"); }),
              "The voice reply couldn't be read. Try again, or type the note.");
}

TEST(WritingPromptReplies, NameFixesKeepEveryNumber)
{
    // The body's digit runs are 5 and 12, and a reply is accepted only if its body has the same
    // ones. "at 6 on 12" changes one, "at 5 May" loses one and "12 May 2026" adds one. A refused
    // or unreadable reply gives back the whole given draft, title included. The transcript comes
    // from the given draft in each case.
    const VoiceDraft given{"Call Jon 2", "Ring Jon at 5 on 12 May", "raw"};
    const struct {
        const char* reply;
        VoiceDraft expected;
    } cases[] = {
        {R"({"title": "Call John 2", "body": "Ring John at 5 on 12 May"})",
         {"Call John 2", "Ring John at 5 on 12 May", "raw"}},
        {R"({"title": "Call John 7", "body": "Ring John at 5 on 12 May"})",
         {"Call John 7", "Ring John at 5 on 12 May", "raw"}}, // the title's digits are not compared
        {R"({"title": "Call John", "body": "Ring John at 6 on 12 May"})", given},
        {R"({"title": "Call John", "body": "Ring John at 5 May"})", given},
        {R"({"title": "Call John", "body": "Ring John at 5 on 12 May 2026"})", given},
        {"nothing readable", given},
        {R"({"title": "Call John"})", given},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFixedNames(QString::fromUtf8(c.reply), given), c.expected) << c.reply;
    // Runs break at anything that is not a digit, so a12b3 gives 12 and 3. Digits of other scripts
    // count too and stay as written.
    EXPECT_EQ(digitRuns(QStringLiteral("a12b3 ٤٥ x")), QStringList({"12", "3", "٤٥"}));
}

class WritingPromptRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user folders are switched before the key is saved, so a store that keeps its data
        // there writes to the test's folders.
        test::isolateUserFolders();
        KeyStore::save("sk-or-v1-writing-test");
    }
    // Runs after a failed assertion too, so the test key does not stay behind for the next test.
    void TearDown() override { KeyStore::save(""); }
};

TEST_F(WritingPromptRequests, RewriteSendsNoSecretAndRestoresIt)
{
    const QString secret = "password: hunter2-Very-Secret";
    // The model answers with the placeholder it was sent, split over two chunks and padded with
    // spaces, so one reply tests joining, restoring and trimming.
    test::MockModelServer server({{"chat", stream({text("  Trip\nThe "), text("{{secret_1}} \n")})}});
    const QString rewritten = test::await(rewriteNote("Trip\nThe " + secret, "tidy"));
    const QJsonObject message = test::oneShotMessage(server);
    const QString sent = message.value("content").toString();
    EXPECT_FALSE(sent.contains("hunter2"));
    // The expected start stops just before the secret, which leaves open how much of "password:
    // ..." is replaced.
    EXPECT_TRUE(sent.startsWith(QString::fromUtf8(kRewritePrompt) + "tidy\n\nNote:\nTrip\nThe "));
    EXPECT_TRUE(rewritten.startsWith("Trip\nThe "));
    EXPECT_FALSE(rewritten.contains("{{secret_"));
    EXPECT_FALSE(rewritten.endsWith(" "));
}

TEST_F(WritingPromptRequests, TagSuggestionsAndAnUnreadableReply)
{
    const Note note{"id", "Trip", "Lisbon in May", "Travel", "", {}, {}, {}};
    {
        // The array is cut between chunks, so neither piece parses alone; the reply has to be
        // joined before it is read.
        test::MockModelServer server({{"chat", stream({text("Tags: [\"travel\", "), text("\"Lisbon\"]")})}});
        EXPECT_EQ(test::await(suggestTags(note, {"work"})), QStringList({"travel", "Lisbon"}));
        EXPECT_TRUE(test::oneShotMessage(server).value("content").toString().startsWith(QString::fromUtf8(kTagsFirst)
                                                                                        + "work."));
    }
    {
        test::MockModelServer server({{"chat", stream({text("no idea")})}});
        // The reader's error travels through the awaited result and is thrown again by await,
        // where failure() catches it.
        EXPECT_EQ(failure([&] { test::await(suggestTags(note, {})); }), "Couldn't parse tag suggestions");
    }
}

TEST_F(WritingPromptRequests, TagSuggestionsKeepEveryTagTheModelGives)
{
    const Note note{"id", "Trip", "Lisbon in May", "Travel", "", {}, {}, {}};
    QStringList known;
    for (int i = 0; i < 75; ++i)
        known.append(QStringLiteral("k%1").arg(i));
    test::MockModelServer server({{"chat", stream({text(R"(Here ["a","B","c","d","e","F"])")})}});
    // None of the returned tags is among the known ones: that list only informs the model and does
    // not filter its answer.
    EXPECT_EQ(test::await(suggestTags(note, known)), QStringList({"a", "B", "c", "d", "e", "F"}));
    const QString sent = test::oneShotMessage(server).value("content").toString();
    EXPECT_TRUE(sent.contains("k59.\nReply"));
    EXPECT_FALSE(sent.contains("k60"));
}

TEST_F(WritingPromptRequests, FixNamesWithoutReferencesSendsNothing)
{
    // The server has a reply ready, so an empty request list means that fixNames never asked.
    test::MockModelServer server({{"chat", stream({text("{}")})}});
    const VoiceDraft given{"T", "B", "t"};
    EXPECT_EQ(test::await(fixNames(given, {})), given);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WritingPromptRequests, VoiceNoteSendsTheRecordingAsAudio)
{
    test::MockModelServer server(
        {{"chat", test::Mock::content(R"({"title": " Call ", "body": "Ring at 5", "transcript": "ring at five"})")}});
    // The length is given because the data starts with a zero byte; without it QByteArray would
    // stop there and be empty. Two escaped bytes and five letters make 7.
    const VoiceDraft note = test::await(voiceNote(QByteArray("\x00\x01voice", 7), "m4a"));
    EXPECT_EQ(note, (VoiceDraft{"Call", "Ring at 5", "ring at five"}));
    const QJsonArray parts = test::oneShotMessage(server).value("content").toArray();
    // Stops the test here if a part is missing, since both are indexed below: the prompt first,
    // then the audio.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("text").toString(), QString::fromUtf8(kVoicePrompt));
    const QJsonObject audio = parts[1].toObject().value("input_audio").toObject();
    EXPECT_EQ(audio.value("data").toString(), QString::fromLatin1(QByteArray("\x00\x01voice", 7).toBase64()));
    EXPECT_EQ(audio.value("format").toString(), "m4a");
}

} // namespace
} // namespace kestrin
