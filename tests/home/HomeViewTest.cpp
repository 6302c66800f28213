// The Home screen's window-free rules: width and columns, the card list,
// the greeting, the text lines, the reminders due and the ask box.
#include "home/HomeView.h"

#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// The layout rules take the content width, which stops growing at 1200, rather than the window's,
// so contentWidth() comes first. The thresholds fit a width 48 less than what is available: 748 -
// 48 = 700 for two columns and 1088 - 48 = 1040 for three.
TEST(HomeWidth, ColumnsAndSpaceFollowTheContentWidth)
{
    struct Case {
        double available;
        int columns;
        bool wide;
    };
    // The widths come in pairs half a unit apart, one just below a threshold and one on it, so a
    // comparison that turned from >= to > would show. `wide` changes at 908, between the two
    // column steps, so it can't be derived from the column count.
    const Case cases[] = {
        {0, 1, false},  {747.5, 1, false}, {748, 2, false}, {907.5, 2, false},
        {908, 2, true}, {1087.5, 2, true}, {1088, 3, true}, {3000, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const double w = HomeView::contentWidth(c.available);
        EXPECT_EQ(HomeView::columns(w), c.columns);
        EXPECT_EQ(HomeView::wide(w), c.wide);
        EXPECT_EQ(HomeView::topSpace(w), c.wide ? 72 : 52);
    }
    EXPECT_EQ(HomeView::contentWidth(3000), 1200);
    EXPECT_EQ(HomeView::columns(1040), 3);
    EXPECT_EQ(HomeView::columns(1039.5), 2);
    EXPECT_EQ(HomeView::columns(700), 2);
    EXPECT_EQ(HomeView::columns(699.5), 1);
}

// Joining id and span into one string lets a single comparison check which cards appear, their
// order and their widths.
std::vector<std::string> ids(const HomeView::TileInputs& in)
{
    std::vector<std::string> out;
    for (const Bento::Tile& t : HomeView::tiles(in))
        out.push_back(t.id.toStdString() + ":" + std::to_string(t.span));
    return out;
}

TEST(HomeTiles, WhichCardsInWhichOrder)
{
    using V = std::vector<std::string>;
    // The fields not set here keep their defaults, and the result shows that Discover and link
    // previews are on unless switched off. The cases below copy these inputs and change one or two
    // fields, so a difference in the cards comes from those fields.
    HomeView::TileInputs all;
    all.connections = 3;
    all.onThisDay = 2;
    all.discoverLinks = 4;
    all.remindersGranted = true;
    all.reminders = 5;
    all.notes = 40;
    all.lists = 2;
    all.savedLinks = 3;
    EXPECT_EQ(ids(all), (V{"discover:2", "side:1", "pictures:3", "reminders:1", "pickup:1", "lists:1", "saved:1"}));

    HomeView::TileInputs noPictures = all;
    noPictures.linkPreviews = false;
    EXPECT_EQ(ids(noPictures), (V{"discover:2", "side:1", "reminders:1", "pickup:1", "lists:1", "saved:1"}));

    // The first computation runs: the Discover block waits in place.
    HomeView::TileInputs loading = all;
    // With no connections the block would give way, as in the next case; the running computation
    // alone holds its place, so the cards below don't jump when it ends.
    loading.connections = 0;
    loading.discoverLoading = true;
    EXPECT_EQ(ids(loading).front(), "discover:2");

    HomeView::TileInputs onThisDay = all;
    // Without connections the pictures go as well, although discoverLinks is still 4, and the
    // "asked" card comes in at the end.
    onThisDay.connections = 0;
    EXPECT_EQ(ids(onThisDay), (V{"onthisday:1", "reminders:1", "pickup:1", "lists:1", "saved:1", "asked:1"}));

    HomeView::TileInputs off = all;
    // The switch takes the "onthisday" card too, though onThisDay is still 2.
    off.discoverOn = false;
    EXPECT_EQ(ids(off), (V{"reminders:1", "pickup:1", "lists:1", "saved:1", "asked:1"}));

    // This copies `off`, not `all`, so permission is the only thing that changes. Reminders need
    // both the permission and at least one entry: five without permission show no card, nor does
    // permission with none loaded.
    HomeView::TileInputs denied = off;
    denied.remindersGranted = false;
    EXPECT_EQ(ids(denied), (V{"pickup:1", "lists:1", "saved:1", "asked:1"}));
    HomeView::TileInputs noneLoaded = off;
    noneLoaded.reminders = 0;
    EXPECT_EQ(ids(noneLoaded), (V{"pickup:1", "lists:1", "saved:1", "asked:1"}));

    // A fresh install with notes: the questions alone; an empty library has
    // nothing to ask about unless questions were asked before.
    HomeView::TileInputs fresh;
    fresh.notes = 3;
    EXPECT_EQ(ids(fresh), (V{"pickup:1", "asked:1"}));
    EXPECT_EQ(ids(HomeView::TileInputs{}), V{});
    HomeView::TileInputs askedBefore;
    askedBefore.asked = 2;
    EXPECT_EQ(ids(askedBefore), (V{"asked:1"}));
}

TEST(HomeTiles, IndexingStateOnlyForASmallLibraryWhileSyncing)
{
    // An empty library counts as small, and 50 notes is the first size that doesn't.
    EXPECT_TRUE(HomeView::showsIndexing(true, 0));
    EXPECT_TRUE(HomeView::showsIndexing(true, 49));
    EXPECT_FALSE(HomeView::showsIndexing(true, 50));
    EXPECT_FALSE(HomeView::showsIndexing(false, 30));
}

TEST(HomeGreeting, SalutationByHourAndTheFirstName)
{
    // Each part of the day is tried at its first and last minute. The evening runs past midnight,
    // from 18:00 to 4:59, so it can't be a single range of hours.
    const struct {
        int h, m;
        const char* want;
    } hours[] = {{0, 0, "Good evening"},   {4, 59, "Good evening"},   {5, 0, "Good morning"},
                 {11, 59, "Good morning"}, {12, 0, "Good afternoon"}, {17, 59, "Good afternoon"},
                 {18, 0, "Good evening"},  {23, 59, "Good evening"}};
    for (const auto& c : hours) {
        const QDateTime at(QDate(2026, 12, 11), QTime(c.h, c.m));
        EXPECT_EQ(HomeView::greeting(at, false, QString()), c.want) << c.h << ":" << c.m;
    }
    const QDateTime morning(QDate(2026, 12, 11), QTime(9, 0));
    // The name ends at the first space after leading ones are skipped, and a name of spaces alone
    // must not leave a comma with nothing behind it.
    const struct {
        const char* full;
        const char* want;
    } names[] = {{"Ada", "Good morning, Ada"},
                 {"Ada Lovelace", "Good morning, Ada"},
                 {"Ada  Lovelace", "Good morning, Ada"},
                 {" Ada Lovelace", "Good morning, Ada"},
                 {"", "Good morning"},
                 {"   ", "Good morning"}};
    for (const auto& c : names)
        EXPECT_EQ(HomeView::greeting(morning, false, QString::fromUtf8(c.full)), c.want) << c.full;
    // The second argument drops the name even when one is given.
    EXPECT_EQ(HomeView::greeting(morning, true, QStringLiteral("Ada Lovelace")), "Good morning");
}

Note noteIn(const QString& folder)
{
    Note n;
    n.id = folder;
    n.folder = folder;
    return n;
}

TEST(HomeLines, HeaderAndCountsLine)
{
    const QDateTime friday(QDate(2026, 12, 11), QTime(10, 0));
    EXPECT_EQ(HomeView::headerLine(friday, 1234), "Friday, December 11 · 1,234 notes");
    EXPECT_EQ(HomeView::headerLine(friday, 1), "Friday, December 11 · 1 notes");

    EXPECT_EQ(HomeView::folderCount({}), 0);
    // Folder names are told apart by case here, unlike in the policy's folder rule, so "Work" and
    // "work" make two.
    EXPECT_EQ(HomeView::folderCount({noteIn("Work"), noteIn("work")}), 2);
    EXPECT_EQ(HomeView::folderCount({noteIn("Notes"), noteIn("Notes")}), 1);
    EXPECT_EQ(HomeView::countsLine(0, 0), "0 notes in 0 folders · indexed on this computer");
    EXPECT_EQ(HomeView::countsLine(12345, 1200), "12,345 notes in 1200 folders · indexed on this computer");
}

TEST(HomeLines, RefreshKeys)
{
    Note a;
    a.modified = QDateTime::fromMSecsSinceEpoch(1700000000500);
    // The key must change when the newest time, the number of notes or the second argument does,
    // and the comparisons below alter just one of these at a time. An empty library has a time of
    // zero, so it still gets a valid key.
    const QString key = HomeView::listsKey({a}, 2);
    Note later = a;
    later.modified = later.modified.addSecs(1);
    EXPECT_NE(HomeView::listsKey({later}, 2), key);
    EXPECT_NE(HomeView::listsKey({a}, 3), key);
    EXPECT_NE(HomeView::listsKey({a, a}, 2), key);
    EXPECT_EQ(HomeView::listsKey({}, 0), "0|0.000|0");
    EXPECT_EQ(HomeView::suggestionsKey(12, true), "12-true");
    EXPECT_EQ(HomeView::suggestionsKey(12, false), "12-false");
}

RItem due(const QString& id, const std::optional<QDateTime>& when)
{
    RItem r;
    r.id = id;
    r.title = id;
    r.due = when;
    return r;
}

TEST(HomeReminders, DueAndOverdueSeenAt3pm)
{
    const QDate today(2026, 12, 11);
    const QDateTime now(today, QTime(15, 0));
    // The items are out of order on purpose, since the result must be sorted by due time.
    // "tomorrow" falls at 0:00, the first moment outside today, and "tonight" at 23:59 is still
    // in.
    const QList<RItem> items = {
        due("morning", QDateTime(today, QTime(8, 0))),
        due("yesterday", QDateTime(today.addDays(-1), QTime(23, 0))),
        due("tomorrow", QDateTime(today.addDays(1), QTime(0, 0))),
        due("undated", std::nullopt),
        due("old", QDateTime(today.addDays(-3), QTime(9, 0))),
        due("tonight", QDateTime(today, QTime(23, 59))),
    };
    const HomeView::Due d = HomeView::dueReminders(items, now);
    QStringList order;
    for (const RItem& r : d.due)
        order << r.id;
    EXPECT_EQ(order, (QStringList{"old", "yesterday", "morning", "tonight"}));
    // Overdue goes by the day, not the hour: at 15:00 "morning" is seven hours past but still
    // counts as today. That leaves "old" and "yesterday" overdue, and 4 - 2 = 2 for today.
    EXPECT_EQ(d.overdue, 2);
    EXPECT_EQ(HomeView::remindersSubtitle(d), "2 overdue · 2 today");

    // Any overdue item brings the two-part wording, even with nothing left for today; without one
    // the line shortens to the count due today.
    EXPECT_EQ(HomeView::remindersSubtitle(HomeView::dueReminders({items[1], items[4]}, now)), "2 overdue · 0 today");
    EXPECT_EQ(HomeView::remindersSubtitle(HomeView::dueReminders({items[2], items[3]}, now)), "0 due today");
    EXPECT_EQ(HomeView::remindersSubtitle(HomeView::dueReminders({items[0]}, now)), "1 due today");
}

TEST(HomeAskBox, SendRules)
{
    EXPECT_FALSE(HomeView::canSend(QString()));
    EXPECT_FALSE(HomeView::canSend(QStringLiteral(" \t ")));
    // Newlines enable the button, yet nothing is sent.
    EXPECT_TRUE(HomeView::canSend(QStringLiteral("\n\n")));
    EXPECT_TRUE(HomeView::question(QStringLiteral("\n\n")).isEmpty());
    // Only the ends are trimmed, of newlines as well as spaces and tabs; the spaces between the
    // words stay.
    EXPECT_EQ(HomeView::question(QStringLiteral(" \n What did I plan? \t\n")), "What did I plan?");
}

} // namespace
} // namespace kestrin
