// Discover's searches kept in the index: a kept answer is the search's own
// answer, and any change to the notes or their vectors, by this program or
// another, has the next ask search anew, on real SQLite files.
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// One text and one set of words serve nearly every ask, so two asks differ only by what changed in
// the index between them.
const QString kText = QStringLiteral("Beehive inspection: the varroa count rose, the queen is laying well");
const QString kWords = QStringLiteral("beehive varroa queen");

class DiscoverSearchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The subject is picked by i % 5, so each gets five notes: n0, n5, n10, n15 and n20 are on
        // the beehive words of kWords, n1 starts on sourdough and n2 on espresso. The cases below
        // rely on these ids.
        const QStringList subjects{"beehive varroa queen", "sourdough levain rye", "espresso grinder burr",
                                   "marathon interval tempo", "tomato seedling compost"};
        for (int i = 0; i < 25; ++i)
            put(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1 on %2").arg(i).arg(subjects[i % 5]),
                QStringLiteral("Notes about %1, day %2: what went well and what to try next.")
                    .arg(subjects[i % 5])
                    .arg(i));
    }

    // Writes a note with one chunk, whose text is the very string the vector was worked out from.
    // The vector is made before the lock is taken. A failed ASSERT leaves only this helper, so the
    // test would go on without the note.
    void put(const QString& id, const QString& title, const QString& body)
    {
        const auto v = Embedder::vector(title + u'\n' + body);
        ASSERT_TRUE(v.has_value());
        std::lock_guard guard(db.lock);
        db.upsert(RawNote{id, title, body, QStringLiteral("Notes"), std::nullopt, {}, {}},
                  QDateTime::fromSecsSinceEpoch(1'700'000'000), QDateTime::fromSecsSinceEpoch(1'700'000'000), {},
                  {{v->language, title + u'\n' + body, v->vector}});
    }

    // The 400 and 60 must stay equal to those in searched(), or the two answers would come from
    // different searches.
    NotesDB::Related kept(bool* fromKept, const QString& words = kWords)
    {
        std::lock_guard guard(db.lock);
        return db.relatedKept(kText, words, 400, 60, fromKept);
    }

    // The search's own answer, as kept answers hold it: without snippets.
    NotesDB::Related searched(const QString& words = kWords)
    {
        std::lock_guard guard(db.lock);
        NotesDB::Related r = db.related(kText, words, 400, 60);
        for (Hit& h : r.hits)
            h.snippet.clear();
        return r;
    }

    static QStringList ids(const NotesDB::Related& r)
    {
        QStringList out;
        for (const Hit& h : r.hits)
            out.append(h.id);
        return out;
    }

    // Order, scores and snippets must match exactly, with no tolerance. The size is asserted first
    // because the loop indexes both lists by a's length.
    static void expectSame(const NotesDB::Related& a, const NotesDB::Related& b)
    {
        ASSERT_EQ(a.hits.size(), b.hits.size());
        for (qsizetype i = 0; i < a.hits.size(); ++i) {
            EXPECT_EQ(a.hits[i].id, b.hits[i].id);
            EXPECT_EQ(a.hits[i].score, b.hits[i].score);
            EXPECT_EQ(a.hits[i].snippet, b.hits[i].snippet);
        }
        EXPECT_EQ(a.scores, b.scores);
    }

    // Declared before db, so it is destroyed after it: the index is closed before its directory
    // goes.
    test::TempDir dir;
    NotesDB db{dir.path()};
};

} // namespace

TEST_F(DiscoverSearchesTest, AKeptAnswerIsTheSearchsAnswerAndIsReadBackWhileNothingChanges)
{
    // Starts as the opposite of what is expected, so the check fails if the call leaves the flag
    // alone.
    bool fromKept = true;
    const NotesDB::Related first = kept(&fromKept);
    EXPECT_FALSE(fromKept);
    expectSame(first, searched());
    EXPECT_FALSE(first.scores.isEmpty());
    EXPECT_TRUE(ids(first).contains("n0"));

    const NotesDB::Related again = kept(&fromKept);
    EXPECT_TRUE(fromKept);
    expectSame(again, first);

    // A kept answer read as Discover reads it (not asking which) is not
    // written again.
    const auto rows = [this] {
        // Read through a connection of its own, in key order, so that two readings compare row by
        // row.
        return SQLite(db.path()).query("SELECT key, used FROM discover_searches ORDER BY key");
    };
    const QList<SQLRow> before = rows();
    expectSame(kept(nullptr), first);
    EXPECT_EQ(rows(), before);

    // Other words are another search.
    const NotesDB::Related other = kept(&fromKept, QStringLiteral("sourdough levain"));
    EXPECT_FALSE(fromKept);
    expectSame(other, searched(QStringLiteral("sourdough levain")));

    // What the file holds is what is read: another launch takes it as kept.
    {
        SQLite sql(db.path());
        // Every kept row is overwritten with an answer the search doesn't give for these notes.
        // Empty hits below then prove the answer came from the file, not from memory or a new
        // search.
        sql.exec("UPDATE discover_searches SET answer = X'0000000000000000'");
    }
    const NotesDB::Related tampered = kept(&fromKept);
    EXPECT_TRUE(fromKept);
    EXPECT_TRUE(tampered.hits.isEmpty());
}

TEST_F(DiscoverSearchesTest, AnyChangeToTheNotesOrTheirVectorsHasTheNextAskSearchAnew)
{
    struct Case {
        const char* change;
        std::function<void()> make;
        const char* nowFound; // a note the new answer must hold, if any
    };
    // The cases run in order on one index and their changes add up: n0 stays gone after its
    // removal. Each answer is therefore compared with a search of the index as it stands then.
    const Case cases[] = {
        {"a note on the subject written",
         [this] {
             put("new", "Beehive varroa treatment",
                 "Varroa mites on the queen's brood: the beehive needs oxalic acid.");
         },
         "new"},
        {"a note edited onto the subject",
         [this] { put("n1", "Beehive queen swarm", "The queen left with a swarm; varroa boards in the beehive."); },
         "n1"},
        {"a note removed",
         [this] {
             std::lock_guard guard(db.lock);
             db.deleteNotes({"n0"});
         },
         nullptr},
        {"a note moved to another folder by another program",
         [this] {
             SQLite sql(db.path());
             sql.exec("UPDATE notes SET folder='Beehive varroa queen' WHERE id='n2'");
         },
         nullptr},
        {"a note's date changed by another program",
         [this] {
             SQLite sql(db.path());
             sql.exec("UPDATE notes SET modified = modified + 1 WHERE id='n5'");
         },
         nullptr},
        {"a chunk changed by another program",
         [this] {
             SQLite sql(db.path());
             // Sets the column to its own value: the row is written but holds the same data, and
             // that alone must be enough for a new search.
             sql.exec("UPDATE chunks SET idx = idx WHERE note_id='n10'");
         },
         nullptr},
        {"the counting dropped by another program",
         [this] {
             SQLite sql(db.path());
             // No note changes here. Without the trigger a later change could pass unnoticed, so
             // the kept answer must not be used.
             sql.exec("DROP TRIGGER discover_notes_changed");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        bool fromKept = false;
        // The first ask may search and keep its answer; the second must find it kept. Otherwise
        // the search after the change could be due to nothing having been kept.
        kept(&fromKept);
        kept(&fromKept);
        ASSERT_TRUE(fromKept);
        c.make();
        const NotesDB::Related after = kept(&fromKept);
        EXPECT_FALSE(fromKept);
        expectSame(after, searched());
        if (c.nowFound) {
            EXPECT_TRUE(ids(after).contains(c.nowFound));
        }
        // Compared as a string_view because == on two char pointers would compare addresses, not
        // text.
        if (c.change == std::string_view("a note removed")) {
            EXPECT_FALSE(ids(after).contains("n0"));
        }
        // The new answer must itself have been kept, even after the trigger was dropped.
        kept(&fromKept);
        EXPECT_TRUE(fromKept);
    }
}
