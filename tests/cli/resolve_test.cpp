// Note and folder resolution, the recent-notes selection and the local
// search's ranking, on small lists of notes.
#include "ToolRun.h"

#include "cli/LocalSearch.h"
#include "cli/RecentNotes.h"
#include "cli/Resolve.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::cli;

namespace {

// All ages are counted from this fixed moment, so the results don't depend on the clock.
const QDateTime t0 = QDateTime::fromString("2026-01-02T03:04:05Z", Qt::ISODate);

Note note(const QString& shortId, const QString& title, const QString& folder = "Notes", int ageDays = 0)
{
    Note n;
    n.id = "x-coredata://ABC/ICNote/" + shortId;
    n.title = title;
    n.body = title;
    n.folder = folder;
    n.folderId = folder.isEmpty() ? QString() : "f-" + folder;
    // A negative age puts the note in the future, which the ranking test relies on.
    n.modified = t0.addDays(-ageDays);
    n.created = n.modified;
    return n;
}

// Turns either outcome into one string, so a single comparison covers both. The prefix keeps an
// error from passing for a title.
QString found(const Lookup<Note>& r) { return r.found ? r.found->title : "error: " + r.error; }

} // namespace

TEST(ResolveNote, IdsBeforeTitles)
{
    // The second note's title equals the first note's short id, so the two ways of matching
    // compete.
    const QList<Note> notes{note("p1234", "Alpha"), note("p12", "p1234"), note("p9", "Beta", "Work")};
    EXPECT_EQ(found(findNote("p1234", notes)), "Alpha");                         // short id beats the title p1234
    EXPECT_EQ(found(findNote("x-coredata://ABC/ICNote/p1234", notes)), "Alpha"); // full id
    EXPECT_EQ(found(findNote("ICNote/p9", notes)), "Beta");                      // a trailing run of pieces
    // "p123" is only part of an id, but the title "p1234" contains it, so the note with the id p12
    // is found.
    EXPECT_EQ(found(findNote("p123", notes)), "p1234");                          // not an id: goes on to the titles
    // Ids are compared with case, so "P9" misses p9, and none of the three titles contains it in
    // any case.
    EXPECT_EQ(found(findNote("P9", notes)), "error: no note matches “P9”. Use an id from `search` or `recent`.");
    EXPECT_EQ(found(findNote("1234", notes)), "p1234");
    EXPECT_EQ(found(findNote("q1", notes)), "error: no note matches “q1”. Use an id from `search` or `recent`.");
}

TEST(ResolveNote, ExactTitleBeatsContaining)
{
    const QList<Note> notes{note("p1", "Shopping"), note("p2", "Shopping list"), note("p3", "Straße")};
    // Both "Shopping" and "Shopping list" contain the word, but a single title equal to it apart
    // from case settles the choice.
    EXPECT_EQ(found(findNote("shopping", notes)), "Shopping");
    EXPECT_EQ(found(findNote("LIST", notes)), "Shopping list");
    EXPECT_EQ(found(findNote("STRASSE", notes)), "Straße"); // full case folding
}

TEST(ResolveNote, SeveralMatchesListCandidatesWithIds)
{
    const QList<Note> notes{note("p1", "Ideas", "Work"), note("p2", "Ideas", "Home"), note("p3", "Big ideas")};
    // Two titles equal the text, so equality doesn't settle it, and the list also takes in the
    // third, which merely contains it.
    EXPECT_EQ(found(findNote("ideas", notes)), "error: “ideas” matches several notes; use an id:\n"
                                               "  p1  Ideas  [Work]\n"
                                               "  p2  Ideas  [Home]\n"
                                               "  p3  Big ideas  [Notes]");
    EXPECT_EQ(found(findNote("idea", notes)), "error: “idea” matches several notes; use an id:\n"
                                              "  p1  Ideas  [Work]\n"
                                              "  p2  Ideas  [Home]\n"
                                              "  p3  Big ideas  [Notes]");

    QList<Note> many;
    for (int i = 1; i <= 9; ++i)
        many.append(note(QString("p%1").arg(i), QString("Trip %1").arg(i), "Travel"));
    // Six line breaks, one before each candidate, mean that only the first six of the nine matches
    // are listed.
    const QString error = findNote("trip", many).error;
    EXPECT_EQ(error.count('\n'), 6);
    EXPECT_TRUE(error.endsWith("\n  p6  Trip 6  [Travel]"));
}

TEST(ResolveNote, EmptyTextMatchesNoTitleByContaining)
{
    // Every title contains the empty string, so a plain containing test would report both notes as
    // matches.
    const QList<Note> notes{note("p1", "A"), note("p2", "B")};
    EXPECT_FALSE(findNote("", notes).found);
    EXPECT_EQ(findNote("", notes).error, "no note matches “”. Use an id from `search` or `recent`.");
}

TEST(ResolveFolder, WholeNameInAnyCaseElseSuggestions)
{
    // The folders come from the notes themselves. The last note has none and must not add a
    // nameless folder to the suggestions.
    const QList<Note> notes{note("p1", "a", "Work"), note("p2", "b", "Workshop"), note("p3", "c", "Recipes"),
                            note("p4", "d", "Recipes old"), note("p5", "e", "")};
    EXPECT_EQ(findFolder("WORK", notes).found->name, "Work");
    // Part of a name never selects a folder, it only brings suggestions.
    EXPECT_EQ(findFolder("wor", notes).error, "no folder called “wor”. Did you mean: Work, Workshop?");
    EXPECT_EQ(findFolder("recipe", notes).error, "no folder called “recipe”. Did you mean: Recipes, Recipes old?");
    // With nothing to suggest, the message points to the command that lists the folders.
    EXPECT_EQ(findFolder("zzz", notes).error, "no folder called “zzz”. See: kestrin folders");

    QList<Note> seven;
    // All seven names contain the text, but the suggestions stop after five.
    for (int i = 1; i <= 7; ++i)
        seven.append(note(QString("p%1").arg(i), "x", QString("Project %1").arg(i)));
    EXPECT_EQ(findFolder("project", seven).error,
              "no folder called “project”. Did you mean: Project 1, Project 2, Project 3, Project 4, Project 5?");
}

TEST(RecentNotes, NewestFirstOfOneFolderCut)
{
    // The two notes aged 2 days tie, and their folder is spelled in two ways.
    const QList<Note> notes{note("p1", "old", "Work", 5), note("p2", "new", "Home", 0), note("p3", "mid", "WORK", 2),
                            note("p4", "mid2", "Work", 2)};
    auto titles = [](const QList<Note>& ns) {
        QStringList t;
        for (const Note& n : ns)
            t.append(n.title);
        return t;
    };
    // No folder means all of them. "mid" stays ahead of "mid2" because equal dates keep the list's
    // order.
    EXPECT_EQ(titles(recentNotes(notes, std::nullopt, 10)), (QStringList{"new", "mid", "mid2", "old"}));
    // "work" takes in both "WORK" and "Work". The cut comes after sorting, so the oldest is the
    // one dropped.
    EXPECT_EQ(titles(recentNotes(notes, QString("work"), 2)), (QStringList{"mid", "mid2"}));
    EXPECT_EQ(titles(recentNotes(notes, std::nullopt, 0)), QStringList{});
    // The largest limit must give all the notes, without overflowing on the way.
    EXPECT_EQ(recentNotes(notes, std::nullopt, INT64_MAX).size(), 4);
}

TEST(LocalSearchRanking, RecencyBoostFilterAndStableOrder)
{
    const QList<Note> notes{note("a", "A", "Notes", 0), note("b", "B", "Notes", 180), note("c", "C", "Notes", 0),
                            note("d", "D", "Notes", -30)};
    const QString base = "x-coredata://ABC/ICNote/";
    // The strongest hit belongs to no note in the list, so it must drop out rather than take a
    // place.
    const QList<Hit> hits{{base + "hidden", {}, 0.05},
                          {base + "b", {}, 0.03},
                          {base + "a", {}, 0.02},
                          {base + "c", {}, 0.02},
                          {base + "d", {}, 0.01}};
    const auto ranked = rankLocalHits(hits, notes, 10, t0);
    ASSERT_EQ(ranked.size(), 4);
    EXPECT_EQ(ranked[0].note.title, "B");
    EXPECT_NEAR(ranked[0].score, 0.03 * (1 + 0.5 / 60), 1e-12); // half the boost after 180 days
    EXPECT_EQ(ranked[1].note.title, "A");                       // equal scores keep the index's order
    EXPECT_EQ(ranked[2].note.title, "C");
    // An age of zero gets the whole boost of one sixtieth: 0.02 becomes about 0.02033.
    EXPECT_NEAR(ranked[1].score, 0.02 * 61 / 60, 1e-12);
    EXPECT_NEAR(ranked[3].score, 0.01 * 61 / 60, 1e-12); // edited in the future counts as now

    EXPECT_TRUE(rankLocalHits(hits, notes, 0, t0).isEmpty());
    // The limit counts what is left after filtering. Cutting the hits first would keep "hidden"
    // and "b", and so only one note.
    EXPECT_EQ(rankLocalHits(hits, notes, 2, t0).size(), 2);
    EXPECT_TRUE(rankLocalHits(hits, {}, 10, t0).isEmpty());
    // Four times the limit, but at least 60: 15 gives exactly 60 and 20 gives 80.
    EXPECT_EQ(localHitCount(0), 60);
    EXPECT_EQ(localHitCount(15), 60);
    EXPECT_EQ(localHitCount(20), 80);
}
