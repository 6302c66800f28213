// The words of a proposal card: titles by kind, the link count, the excerpts
// of a new note and a reminder, the due text and the diff's closing line.
#include "ask/ProposalCardText.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using K = Proposal::Kind;
namespace T = ProposalCardText;

// Compares the words on a proposal card with fixed texts. Titles depend on the kind of proposal
// and on the names that kind uses; the other texts are built from a count, a note's body or a due
// date. Due texts are relative to a `now` passed in by the test, so "Tomorrow" doesn't depend on
// the day the test runs.
TEST(AskProposalCardText, TitlesByKind)
{
    struct Case {
        K kind;
        const char* noteTitle;
        const char* ownTitle;
        const char* folder;
        const char* title;
    };
    // Update ignores the proposal's own title "x", create adds the folder only when there is one,
    // and a reminder's title leaves its list "Home" out.
    const Case cases[] = {
        {K::linkify, "Links", "", "", "Make links clickable in \u201CLinks\u201D"},
        {K::update, "Plan", "x", "", "Update \u201CPlan\u201D"},
        {K::append, "Log", "", "", "Add to \u201CLog\u201D"},
        {K::append, "", "", "", "Add to \u201C\u201D"},
        {K::create, "", "Trip", "", "Create note \u201CTrip\u201D"},
        {K::create, "", "Trip", "Travel", "Create note \u201CTrip\u201D in Travel"},
        {K::reminder, "", "Call Anna", "Home", "Add reminder \u201CCall Anna\u201D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::title(c.kind, c.noteTitle, c.ownTitle, c.folder), QString::fromUtf8(c.title));
    EXPECT_EQ(T::symbol(K::append), "text.append");
    EXPECT_EQ(T::applyTitle(K::reminder), "Add to Reminders");
    EXPECT_EQ(T::applyTitle(K::create), "Apply to your notes");
}

TEST(AskProposalCardText, LinkCountsExcerptsAndTheClosingLine)
{
    // Only a count of 1 takes the singular; 0 is plural.
    EXPECT_TRUE(T::linkifyDetail(1).endsWith("Found 1 link in the text."));
    EXPECT_TRUE(T::linkifyDetail(0).endsWith("Found 0 links in the text."));
    EXPECT_TRUE(
        T::linkifyDetail(3).startsWith("Web links and bare domains in this note become real, clickable links."));

    // Blank lines are dropped before the cut to six lines, so they don't use up the excerpt.
    EXPECT_EQ(T::createExcerpt("1\n\n2\n3\n\n\n4\n5\n6\n7\n8\n9\n10"), "1\n2\n3\n4\n5\n6");
    EXPECT_EQ(T::createExcerpt(""), "");

    // The arguments are the total and the number shown: 40 - 14 = 26. Nothing is said when all are
    // shown.
    EXPECT_EQ(T::moreChangedLines(14, 14), "");
    EXPECT_EQ(T::moreChangedLines(15, 14), "\u2026 and 1 more changed lines");
    EXPECT_EQ(T::moreChangedLines(40, 14), "\u2026 and 26 more changed lines");
}

TEST(AskProposalCardText, ReminderExcerptAndDueText)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // A due time of exactly midnight counts as a date without a time. One minute later the time is
    // shown, as 12:01.
    const QDateTime midnight(QDate(2026, 3, 11), QTime(0, 0));
    const QDateTime oneMinute(QDate(2026, 3, 11), QTime(0, 1));
    // Empty parts are skipped along with their separator, but a missing date is still named.
    EXPECT_EQ(T::reminderExcerpt(std::nullopt, "", "", now), "No date");
    EXPECT_EQ(T::reminderExcerpt(std::nullopt, "Home", "bring the list", now),
              "No date \u00B7 List: Home \u00B7 bring the list");
    EXPECT_EQ(T::dueText(midnight, now), "Tomorrow");
    const QString withTime = T::dueText(oneMinute, now);
    EXPECT_TRUE(withTime.startsWith("Tomorrow, ")) << withTime.toStdString();
    EXPECT_TRUE(withTime.contains("12:01")) << withTime.toStdString();
    EXPECT_EQ(T::reminderExcerpt(midnight, "", "", now), "Tomorrow");
}

} // namespace
} // namespace kestrin
