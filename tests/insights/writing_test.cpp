// The written insights: the reply read back into a headline and insights, and
// the request built from the numbers, the recent visible note titles and the
// open reminders.
#include "base/DecodeError.h"
#include "text/LocaleEnv.h"
#include "privacy/AccessPolicy.h"
#include "insights/InsightsModel.h"
#include "support/UserFolders.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Checks both directions of the exchange with the model. For the reply, parseReply either returns
// a headline and a list of insights or throws a DecodeError with the text below. For the request,
// notes and reminders go through InsightStats first, and buildPrompt then takes the numbers
// together with the same notes and reminders. The access policy reaches buildPrompt through a
// saved file and not through an argument, so a test must save it before building the prompt, and
// the fixture removes it around each test.
const QString kUnreadable = "The insights couldn't be read. Try Refresh.";

// Gives the message of a DecodeError, or nullopt when the reply could be read. Any other exception
// passes through and fails the calling test.
std::optional<QString> failureOf(const QString& reply)
{
    try {
        InsightsModel::parseReply(reply);
    } catch (const DecodeError& e) {
        return e.message();
    }
    return std::nullopt;
}

TEST(InsightsReply, ReadsTheSpanFromTheFirstOpeningToTheLastClosingBrace)
{
    using Insights = QList<AIInsight>;
    // A reply is forgiving in its parts. An unknown, missing or non-text icon becomes "lightbulb",
    // and an insight without a text title and body is skipped. The limit of five counts the
    // insights kept, so with the first of six skipped, numbers 2 to 6 remain. An array with an
    // element that isn't an object gives no insights at all, and a missing or non-text headline
    // becomes empty.
    const struct {
        const char* what;
        QString reply;
        QString headline;
        Insights insights;
    } cases[] = {
        {"text around it",
         R"(Here you go: {"headline": "Busy autumn.", "insights": [{"title": "T", "body": "B", "icon": "calendar"}]} Enjoy.)",
         "Busy autumn.", Insights{{"T", "B", "calendar"}}},
        {"fenced", "```json\n{\"headline\": \"H\", \"insights\": []}\n```", "H", {}},
        {"icons", R"({"headline": "H", "insights": [{"title": "a", "body": "1", "icon": "rocket"},
                     {"title": "b", "body": "2"}, {"title": "c", "body": "3", "icon": 7},
                     {"title": "d", "body": "4", "icon": "arrow.triangle.2.circlepath"}]})",
         "H",
         Insights{{"a", "1", "lightbulb"},
                  {"b", "2", "lightbulb"},
                  {"c", "3", "lightbulb"},
                  {"d", "4", "arrow.triangle.2.circlepath"}}},
        {"title or body not a text", R"({"headline": "H", "insights": [{"title": 3, "body": "x"}, {},
                     {"title": "kept", "body": " as is "}, {"title": "no body"}, {"title": "b", "body": null}]})",
         "H", Insights{{"kept", " as is ", "lightbulb"}}},
        {"seven give five", R"({"insights": [{"title": "1", "body": "b"}, {"title": "2", "body": "b"},
                     {"title": "3", "body": "b"}, {"title": "4", "body": "b"}, {"title": "5", "body": "b"},
                     {"title": "6", "body": "b"}, {"title": "7", "body": "b"}]})",
         "",
         Insights{{"1", "b", "lightbulb"},
                  {"2", "b", "lightbulb"},
                  {"3", "b", "lightbulb"},
                  {"4", "b", "lightbulb"},
                  {"5", "b", "lightbulb"}}},
        {"skipped ones do not count toward five",
         R"({"insights": [{"title": 1, "body": "b"}, {"title": "2", "body": "b"},
                     {"title": "3", "body": "b"}, {"title": "4", "body": "b"}, {"title": "5", "body": "b"},
                     {"title": "6", "body": "b"}]})",
         "",
         Insights{{"2", "b", "lightbulb"},
                  {"3", "b", "lightbulb"},
                  {"4", "b", "lightbulb"},
                  {"5", "b", "lightbulb"},
                  {"6", "b", "lightbulb"}}},
        {"insights not an array of objects",
         R"({"headline": "H", "insights": [{"title": "a", "body": "b"}, "x"]})",
         "H",
         {}},
        {"headline not a text", R"({"headline": 5, "insights": {"title": "a", "body": "b"}})", "", {}},
        {"empty object", "{}", "", {}},
    };
    for (const auto& c : cases) {
        // Catching inside the loop names the case that threw and lets the remaining cases run.
        try {
            const InsightsModel::Reading r = InsightsModel::parseReply(c.reply);
            EXPECT_EQ(r.headline, c.headline) << c.what;
            EXPECT_EQ(r.insights, c.insights) << c.what;
        } catch (const DecodeError& e) {
            ADD_FAILURE() << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(InsightsReply, UnreadableReplies)
{
    // The span from the first { to the last } must be one JSON object. The first reply holds two
    // objects, so its span covers both and doesn't parse; in the second the closing brace comes
    // before the opening one, so there is no span.
    for (const QString reply : {R"({"a":1}{"b":2})", "} before {", "no braces", "{ not json }", "{\"a\": [1,}"})
        EXPECT_EQ(failureOf(reply), kUnreadable) << reply.toStdString();
}

class InsightsPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders are switched first, so that the policy path asked for next lies inside them.
        // Removing the file gives each test the default policy.
        test::isolateUserFolders();
        QFile::remove(AccessPolicy::path());
    }
    // A policy saved by one test would otherwise hide folders in tests that run later.
    void TearDown() override { QFile::remove(AccessPolicy::path()); }

    // Empty parts are kept, so a blank line of the prompt has its own index, which the line
    // arithmetic below relies on.
    static QStringList lines(const QString& prompt) { return prompt.split(u'\n'); }

    // Must stay above now: members are built in the order they are declared, and now takes its
    // time zone from the environment set here.
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    const QDateTime now{QDate(2026, 12, 9), QTime(15, 0)};
};

TEST_F(InsightsPrompt, NoNotesAndNoReminders)
{
    // addReminders is not called, so there are no weekly rows and the "completed per week" line
    // ends after its colon.
    const InsightStats stats = InsightStats::compute({}, now);
    const QString prompt = InsightsModel::buildPrompt(stats, {}, {}, {}, now);
    // The whole prompt is compared, so any change of wording or of a line break shows up here.
    // Neighbouring literals without a comma between them form one line of the prompt. The two
    // empty strings after the titles heading are the empty list of titles and the blank line that
    // follows it.
    const QStringList expected{
        "You write the Insights page of a calm desktop app about the user's own notes and reminders. Today is "
        "Wednesday, December 9, 2026.",
        "From the numbers and titles below, write a one-sentence headline and 4 to 5 insights. Each insight: a short "
        "title (max 6 words) and one or two",
        "plain, warm, specific sentences (max 220 characters) that point at a real pattern, theme, or a gentle nudge "
        "(for example overdue reminders, a",
        "topic they keep returning to, a quiet month). Use concrete names and numbers from the data. No flattery, no "
        "exclamation marks, no generic",
        "advice, no invented facts. Placeholders like {{secret_1}} are masked values: don't mention them.",
        "Pick an icon for each from: chart.line.uptrend.xyaxis, calendar, clock, folder, lightbulb, checklist, flame, "
        "link, sparkle.magnifyingglass, leaf, moon, sun.max, bookmark, arrow.triangle.2.circlepath.",
        R"(Reply with only JSON: {"headline": "...", "insights": [{"title": "...", "body": "...", "icon": "..."}]})",
        "",
        "Numbers:",
        "notes: 0, words: 0, folders: 0, links saved: 0",
        "notes written this year: 0, last year: 0; writing streak: 0 days",
        "notes per month (oldest first): Jan 2026 0, Feb 2026 0, Mar 2026 0, Apr 2026 0, May 2026 0, Jun 2026 0, "
        "Jul 2026 0, Aug 2026 0, Sep 2026 0, Oct 2026 0, Nov 2026 0, Dec 2026 0",
        "busiest time to write: Monday around 9:00",
        "biggest folders: ",
        "reminders open: 0, overdue: 0, completed per week (last 8): ",
        "",
        "Recent note titles (folder, last edited):",
        "",
        "",
        "Open reminders (due; list):",
        "(none shared)",
    };
    EXPECT_EQ(lines(prompt), expected);
    EXPECT_FALSE(prompt.endsWith(u'\n'));
}

TEST_F(InsightsPrompt, RecentVisibleNotesAndRemindersInOrder)
{
    // Saved before buildPrompt runs, since the policy is not passed to it.
    AccessPolicy{{"Private"}, false, true}.save();
    QList<Note> notes;
    // The title doubles as the id, and created and modified are the same moment, so daysAgo alone
    // decides a note's place in the list.
    const auto add = [&](const QString& title, const QString& folder, int daysAgo, const QString& body = "text") {
        const QDateTime when = now.addDays(-daysAgo);
        notes.append(Note{title, title, body, folder, "", when, when, {}});
    };
    add("Older", "Work", 30);
    add("Newest", "Work", 1);
    add("Diary", "Private", 0);
    // Older than every other note here, so it also falls behind the 80 newest.
    add("Too old", "Work", 121);
    // The folder is visible and the note is recent; the card number in its body is what sets it
    // apart from the listed ones.
    add("Card", "Work", 2, "my card 4111 1111 1111 1111");
    // Ages run from 40 to 89 days, behind "Newest" and "Older". With these two there are 92 notes
    // to list, more than the 80 lines allowed.
    for (int i = 0; i < 90; ++i)
        add(QString("Bulk %1").arg(i), "Bulk", 40 + i % 50);

    InsightStats stats = InsightStats::compute(notes, now);
    const QList<RList> lists{{"l1", "Errands", "#ff0000"}};
    RItem dentist{"r1", "Book the dentist", "", QDateTime(QDate(2026, 12, 10), QTime(0, 30)), true, false, "l1", 0};
    // No list has the id "gone", so the list name after the semicolon stays empty, and the missing
    // due time is written as "no date".
    RItem undated{"r2", "Call Sam", "", std::nullopt, false, false, "gone", 0};
    RItem early{"r3", "Passport", "", QDateTime(QDate(2026, 12, 1), QTime(9, 0)), true, false, "l1", 0};
    stats.addReminders({dentist, undated, early}, {}, now);

    const QStringList got = lines(InsightsModel::buildPrompt(stats, notes, {dentist, undated, early}, lists, now));
    const qsizetype heading = got.indexOf("Recent note titles (folder, last edited):");
    ASSERT_GE(heading, 0);
    EXPECT_EQ(got[heading + 1], "- Newest [Work] 2026-12-08");
    EXPECT_EQ(got[heading + 2], "- Older [Work] 2026-11-09");
    const qsizetype reminders = got.indexOf("Open reminders (due; list):");
    // The difference counts the second heading and the blank line before it; taking these 2 away
    // leaves the title lines.
    EXPECT_EQ(reminders - heading - 2, 80) << "the 80 newest visible notes and an empty line";
    EXPECT_FALSE(got.join('\n').contains("Diary"));
    EXPECT_FALSE(got.join('\n').contains("- Card"));
    EXPECT_FALSE(got.join('\n').contains("Too old"));
    // The reminders went in as dentist, undated, early. They come out by due time, with the
    // undated one last.
    EXPECT_EQ(got.mid(reminders + 1),
              (QStringList{"- Passport (2026-12-01; Errands)", "- Book the dentist (2026-12-10; Errands)",
                           "- Call Sam (no date; )"}));
    // Passport, due on 1 December, is the overdue one. After addReminders the eight weeks are
    // written out even when all are zero.
    EXPECT_TRUE(got.contains("reminders open: 3, overdue: 1, completed per week (last 8): 0, 0, 0, 0, 0, 0, 0, 0"));
}

// The folder counts include hidden folders, but the line the model reads
// names none of them.
TEST_F(InsightsPrompt, BiggestFoldersLeaveOutHiddenFolders)
{
    // The policy says "private" and the folder is called "Private": hiding ignores case.
    AccessPolicy{{"private"}, false, true}.save();
    QList<Note> notes;
    const auto add = [&](const QString& folder, int count) {
        for (int i = 0; i < count; ++i)
            notes.append(Note{folder + QString::number(i), "t", "", folder, "", now, now, {}});
    };
    add("Private", 9);
    add("Work", 5);
    add("Home", 4);
    add("Trips", 3);
    add("Books", 2);
    add("Misc", 1);
    const InsightStats stats = InsightStats::compute(notes, now);
    // The statistics themselves still rank the hidden folder first, so the prompt has to leave it
    // out.
    ASSERT_EQ(stats.topFolders.front().name, "Private");
    const QStringList got = lines(InsightsModel::buildPrompt(stats, notes, {}, {}, now));
    // The row of the hidden folder is dropped and not refilled: Misc was already added to "Other"
    // when the five biggest were chosen, and stays there.
    EXPECT_TRUE(got.contains("biggest folders: Work 5, Home 4, Trips 3, Books 2, Other 1"))
        << got.join('\n').toStdString();
    // The totals include the hidden folder: 9 + 5 + 4 + 3 + 2 + 1 = 24 notes in 6 folders.
    EXPECT_TRUE(got.contains("notes: 24, words: 0, folders: 6, links saved: 0"));
}

// Dates are written as UTC days: ahead of UTC, early today is yesterday.
TEST(InsightsPromptDates, RemindersAndNotesAsUTCDays)
{
    test::isolateUserFolders();
    test::LocaleEnv env("en_US.UTF-8", "Asia/Tokyo");
    const QDateTime now(QDate(2026, 12, 9), QTime(15, 0));
    // Tokyo is nine hours ahead, so 00:30 on 9 December is 15:30 on 8 December in UTC.
    const RItem early{"r", "Early", "", QDateTime(QDate(2026, 12, 9), QTime(0, 30)), true, false, "", 0};
    const RItem allDay{"a", "All day", "", QDate(2026, 12, 9).startOfDay(), false, false, "", 0};
    const QStringList got =
        InsightsModel::buildPrompt(InsightStats::compute({}, now), {}, {early, allDay}, {}, now).split(u'\n');
    // The reminders end the prompt, so its last two lines are theirs. The all-day one comes first
    // because its midnight is half an hour before 00:30, although it was passed second.
    EXPECT_EQ(got.mid(got.size() - 2), (QStringList{"- All day (2026-12-08; )", "- Early (2026-12-08; )"}));
}

} // namespace
} // namespace kestrin
