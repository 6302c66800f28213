// The system prompt, the reminders block and the messages of a question.
#include "ask/Prompts.h"
#include "reminders/SampleStore.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Pins the exact text sent with a question: the system prompt, the user message and the order of
// the chat messages. The reminders part is checked in steps: the keyword test that decides whether
// reminders are wanted, the line for one reminder, then the whole block, which is left out when
// the question holds no keyword. The reminder tests read from a sample store, so list names and
// counts are taken from it and not written out here.
TEST(AskPrompts, SystemPromptIsTheTwoTextsAroundTheLongDate)
{
    // The long date is worded by the locale, so "March 5, 2026" needs en_US.
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QString prompt = buildSystemPrompt(QDate(2026, 3, 5));
    const QString date = QStringLiteral("March 5, 2026");
    const qsizetype at = prompt.indexOf(QStringLiteral("Today is ") + date + QStringLiteral(". You are given"));
    ASSERT_GT(at, 0);
    // "Today is " has 9 characters, so `head` ends just before the date and `tail` starts just
    // after it. The sizes below count UTF-8 bytes, so rewording either text means updating them.
    const QByteArray head = prompt.left(at + 9).toUtf8();
    const QByteArray tail = prompt.mid(at + 9 + date.size()).toUtf8();
    EXPECT_EQ(head.size(), 976);
    EXPECT_EQ(tail.size(), 1257);
    EXPECT_TRUE(head.startsWith("You can propose changes to the user's notes with the provided tools"));
    EXPECT_TRUE(tail.endsWith("Never invent details that aren't in the notes."));
    EXPECT_TRUE(tail.contains("When \"Open reminders\" are given"));
    // A note sent as its file's Markdown is rewritten as Markdown.
    EXPECT_TRUE(head.contains("for a note marked \"Markdown source\" its whole new Markdown"));
}

TEST(AskPrompts, RemindersWantedWhenALowerCasedKeywordIsASubstring)
{
    // A keyword inside a longer word counts too, as in the rows with "residue" and "planet". The
    // last row, with its typographic apostrophe, matches nothing.
    const std::pair<const char*, bool> cases[] = {
        {"Whats on my agenda?", true}, {"How tall is Everest?", false},  {"What's ON for FRIDAY", true},
        {"Any residue left?", true},   {"Notes about the planet", true}, {"My TODO list", true},
        {"what should I cook", true},  {"Recipes for pasta", false},     {"what\u2019s on", false},
    };
    EXPECT_EQ(remindersKeywords().size(), 20);
    for (const auto& [question, wanted] : cases)
        EXPECT_EQ(wantsReminders(QString::fromUtf8(question)), wanted) << question;
}

TEST(AskPrompts, UserMessageAndMessageOrder)
{
    // With no notes the heading stays, and the blank line after it meets the one before the
    // question: four line breaks in a row.
    EXPECT_EQ(userMessage(std::nullopt, {}, QStringLiteral("Q?")), QStringLiteral("Notes:\n\n\n\nQuestion: Q?"));
    EXPECT_EQ(userMessage(QStringLiteral("Open reminders (…):\n- a"),
                          {QStringLiteral("[1] a"), QStringLiteral("[2] b")}, QStringLiteral("Q?")),
              QStringLiteral("Open reminders (…):\n- a\n\nNotes:\n\n[1] a\n\n---\n\n[2] b\n\nQuestion: Q?"));

    // Of eight earlier messages the last six are kept: "1" and "2" go, "3" to "8" stay. With the
    // system prompt and the new question that makes 8.
    QList<ChatMessage> earlier;
    for (int i = 1; i <= 8; ++i)
        earlier.append({i % 2 ? QStringLiteral("user") : QStringLiteral("assistant"), QString::number(i)});
    const QList<ChatMessage> messages = chatMessages(QStringLiteral("S"), earlier, QStringLiteral("U"));
    ASSERT_EQ(messages.size(), 8);
    EXPECT_EQ(messages.first(), (ChatMessage{QStringLiteral("system"), QStringLiteral("S")}));
    EXPECT_EQ(messages.mid(1, 6), earlier.mid(2));
    EXPECT_EQ(messages.last(), (ChatMessage{QStringLiteral("user"), QStringLiteral("U")}));
    EXPECT_EQ(chatMessages(QStringLiteral("S"), {}, QStringLiteral("U")).size(), 2);
}

TEST(AskPrompts, ReminderLines)
{
    test::SampleStore sample(test::kDays[0]);
    ASSERT_FALSE(sample.store.lists().isEmpty());
    const RList list = sample.store.lists().first();
    struct Case {
        RItem item;
        QString line;
    };
    // A list id the store doesn't know shows as "?". The last value of 1 adds "important", 5 and 9
    // don't. The time shows only where the flag after the due date is true, and 300 characters of
    // notes are cut to 120.
    const Case cases[] = {
        {RItem{QStringLiteral("x"), QStringLiteral("Pay rent"), QStringLiteral("call first"), std::nullopt, false,
               false, QStringLiteral("gone"), 1},
         QStringLiteral("- Pay rent (due no date; list: ?; important) \u2014 call first")},
        {RItem{QStringLiteral("y"), QStringLiteral("Dentist"), QString(), QDateTime(QDate(2026, 3, 5), QTime(15, 30)),
               true, false, list.id, 5},
         QStringLiteral("- Dentist (due Mar 5, 2026 3:30\u202FPM; list: ") + list.name + QStringLiteral(")")},
        {RItem{QStringLiteral("z"), QStringLiteral("Taxes"), QString(300, u'n'), QDate(2026, 4, 1).startOfDay(), false,
               false, list.id, 9},
         QStringLiteral("- Taxes (due Apr 1, 2026; list: ") + list.name + QStringLiteral(") \u2014 ")
             + QString(120, u'n')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reminderLine(c.item, sample.store), c.line) << c.item.title.toStdString();
}

TEST(AskPrompts, RemindersBlockListsEveryOpenReminderDatedFirst)
{
    test::SampleStore sample(test::kDays[0]);
    const qsizetype count = sample.store.items().size();
    ASSERT_GT(count, 2);
    auto wanting = openRemindersBlock(QStringLiteral("What is due this week?"), sample.store);
    const std::optional<QString> block = test::await(std::move(wanting));
    ASSERT_TRUE(block);
    const QString header =
        QStringLiteral("Open reminders (reminders folder, %1 open, today is Wednesday, December 9, 2026):\n")
            .arg(count);
    ASSERT_TRUE(block->startsWith(header)) << block->toStdString();
    const QStringList lines = block->mid(header.size()).split(QLatin1Char('\n'));
    // The header gives the full count, while the lines stop at remindersInBlock.
    EXPECT_EQ(lines.size(), std::min<qsizetype>(count, remindersInBlock));
    // Stays true once an undated line is seen, so a dated line after it fails.
    bool undated = false;
    for (const QString& line : lines) {
        const bool none = line.contains(QStringLiteral("(due no date;"));
        EXPECT_FALSE(undated && !none) << "a dated reminder after an undated one: " << line.toStdString();
        undated = undated || none;
    }

    // An unwanted block is nullopt, not an empty text.
    auto unwanted = openRemindersBlock(QStringLiteral("How tall is Everest?"), sample.store);
    EXPECT_FALSE(test::await(std::move(unwanted)));
}

} // namespace
} // namespace kestrin
