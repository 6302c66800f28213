// Discover's computation over a real index in a scratch folder, with the
// judge served by the mock model service.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "models/KeyStore.h"
#include "home/Discovery.h"
#include "home/HomeData.h"
#include "home/HomeReports.h"
#include "home/Suggestions.h"
#include "support/Await.h"
#include "support/BusyPool.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::Mock::json;
using test::Mock::noul;

const QDateTime now = QDateTime::currentDateTime();

class DiscoveryComputeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::isolateUserFolders();
        db = std::make_shared<NotesDB>(dir.path());
        // Filler makes the shared words of the pair rare.
        for (int i = 0; i < 120; ++i)
            put("f" + QString::number(i), "Filler " + QString::number(i),
                "Meeting agenda budget quarterly review item number " + QString::number(i), "Work",
                now.addDays(-40 - i), now.addDays(-40 - i));
        put("recent", "Sourdough starter feeding",
            "Fed the sourdough starter with rye flour, hydration around seventy percent, levain doubled "
            "overnight. https://breadtopia.example.com/starter http://192.168.1.4/oven",
            "Kitchen", now.addDays(-2), now.addDays(-1));
        put("older", "Levain and sourdough experiments",
            "Sourdough starter notes: levain build, rye flour feeding schedule, hydration tests. "
            "https://www.kingarthur.example.org/levain https://kingarthur.example.org/rye",
            "Kitchen", now.addDays(-400), now.addDays(-380));
        QDate earlier = now.date().addYears(-3);
        put("anniversary", "Three years ago today", "A walk along the river with a long enough body to count.", "Diary",
            QDateTime(earlier, QTime(12, 0)), QDateTime(earlier, QTime(12, 0)));
    }

    // The body repeats the title on its first line, as Apple Notes does,
    // unless `repeatTitle` is false.
    void put(const QString& id, const QString& title, const QString& body, const QString& folder,
             const QDateTime& created, const QDateTime& modified, bool repeatTitle = true)
    {
        std::lock_guard guard(db->lock);
        db->upsert(RawNote{id, title, repeatTitle ? title + "\n" + body : body, folder, std::nullopt, {}, {}}, created,
                   modified, {}, {});
    }

    // Twelve recent notes and twelve old ones on six subjects: more recent
    // notes than one run picks, so that the rounds overlap.
    void putRecentAndOlderPairs()
    {
        const QStringList subjects{"beehive varroa queen",    "sourdough levain rye",    "espresso grinder burr",
                                   "marathon interval tempo", "tomato seedling compost", "violin rosin bow"};
        for (int i = 0; i < 12; ++i) {
            const QString subject = subjects[i % subjects.size()];
            put("r" + QString::number(i), "Recent " + subject + " " + QString::number(i),
                "Today about " + subject + ": what went well, what to try next, and the notes for next time.",
                "Journal", now.addDays(-1 - i % 7), now.addDays(-1 - i % 7));
            put("o" + QString::number(i), "Older " + subject + " " + QString::number(i),
                "Long ago about " + subject + ", the first attempts, what failed and what finally worked.", "Archive",
                now.addDays(-300 - i), now.addDays(-300 - i));
        }
    }

    QList<Note> notes()
    {
        std::lock_guard guard(db->lock);
        return db->allNotes();
    }

    test::TempDir dir;
    test::TempDir settingsDir;
    Settings settings{settingsDir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    std::shared_ptr<NotesDB> db;
};

TEST_F(DiscoveryComputeTest, WithoutTheJudgeARareSharedSubjectConnects)
{
    const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    ASSERT_EQ(d.connections.size(), 1);
    EXPECT_EQ(d.connections[0].recent.id, "recent");
    EXPECT_EQ(d.connections[0].older.id, "older");
    ASSERT_EQ(d.onThisDay.size(), 1);
    EXPECT_EQ(d.onThisDay[0].id, "anniversary");
    // Older note first, one link per site, private addresses refused.
    QStringList hosts;
    for (const Discovery::Link& l : d.links)
        hosts.append(l.url.host());
    EXPECT_EQ(hosts, (QStringList{"www.kingarthur.example.org", "breadtopia.example.com"}));
}

TEST_F(DiscoveryComputeTest, PairsShownBeforeComeAfterNewOnes)
{
    put("bees", "Beekeeping hive inspection",
        "Opened the beehive, found the queen, counted varroa mites, added a honey super for the summer flow.", "Garden",
        now.addDays(-3), now.addDays(-3));
    put("old-bees", "Varroa treatment and beehive queen notes",
        "Beehive varroa mites treatment, queen marking, honey super timing and hive inspection checklist.", "Garden",
        now.addDays(-500), now.addDays(-490));
    const Discovery first = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    ASSERT_EQ(first.connections.size(), 2);
    // One unseen pair is not enough to leave the seen one out: it comes second.
    const Discovery again = test::await(Discovery::compute(notes(), db, 0, now, false, {first.connections[0].id()}));
    ASSERT_EQ(again.connections.size(), 2);
    EXPECT_EQ(again.connections[0], first.connections[1]);
    EXPECT_EQ(again.connections[1], first.connections[0]);
}

TEST_F(DiscoveryComputeTest, ALongRecentNoteFindsTheOlderNoteItsRareWordsShare)
{
    // Most of its words are everyday ones many notes hold; a few are rare.
    put("bees", "Beehive inspection after the quarterly budget meeting",
        "Meeting agenda budget quarterly review item number seven. Walked down to the orchard after lunch, opened "
        "the beehive, found the queen laying well, counted varroa mites on the board, added a honey super, checked "
        "the frames, smoked the entrance gently, cleaned the feeder and wrote everything down.",
        "Garden", now.addDays(-3), now.addDays(-3));
    put("old-bees", "Varroa treatment and beehive queen notes",
        "Beehive varroa mites treatment, queen marking, honey super timing and hive inspection checklist.", "Garden",
        now.addDays(-500), now.addDays(-490));
    const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    QStringList pairs;
    for (const Discovery::Connection& c : d.connections)
        pairs.append(c.recent.id + " -> " + c.older.id);
    EXPECT_TRUE(pairs.contains("bees -> old-bees")) << pairs.join(", ").toStdString();
}

TEST_F(DiscoveryComputeTest, ALibraryChangingDuringRunsGivesWholeResults)
{
    // Another program rewrites and removes notes while the runs read the
    // index; each run still returns pairs of the notes it was given.
    std::atomic<bool> done = false;
    std::thread writer([this, &done] {
        NotesDB other(dir.path());
        for (int i = 0; !done; ++i) {
            std::lock_guard guard(other.lock);
            if (i % 2 == 0)
                other.deleteNotes({"older", "f" + QString::number(i % 120)});
            else
                other.upsert(RawNote{"older",
                                     "Levain and sourdough experiments",
                                     "Levain and sourdough experiments\nSourdough starter notes: levain build, rye "
                                     "flour feeding schedule, hydration tests.",
                                     "Kitchen",
                                     std::nullopt,
                                     {},
                                     {}},
                             now.addDays(-400), now.addDays(-380), {}, {});
        }
    });
    QList<Note> given = notes();
    for (int run = 0; run < 6; ++run) {
        given.last().modified = given.last().modified.addSecs(1); // a new version: the index is asked again
        const Discovery d = test::await(Discovery::compute(given, db, run, now, false, {}));
        for (const Discovery::Connection& c : d.connections) {
            EXPECT_EQ(c.recent.id, "recent");
            EXPECT_EQ(c.older.id, "older");
        }
    }
    done = true;
    writer.join();
}

TEST_F(DiscoveryComputeTest, MaskingTheLibraryLeavesTheMainThreadFree)
{
    test::BusyPool pool;
    QCoro::Task<Discovery> computing = Discovery::compute(notes(), db, 0, now, false, {});
    EXPECT_FALSE(computing.isReady());
    pool.release();
    EXPECT_EQ(test::await(std::move(computing)).connections.size(), 1);
}

TEST_F(DiscoveryComputeTest, NotesWithSecretsOrInHiddenFoldersAreNeverUsed)
{
    put("older", "Levain and sourdough experiments",
        "Sourdough starter notes: levain build, rye flour feeding, hydration. card 4111 1111 1111 1111", "Kitchen",
        now.addDays(-400), now.addDays(-380));
    EXPECT_TRUE(test::await(Discovery::compute(notes(), db, 0, now, false, {})).connections.isEmpty());

    SetUp();
    ASSERT_EQ(test::await(Discovery::compute(notes(), db, 0, now, false, {})).connections.size(), 1);
    AccessPolicy hidden;
    hidden.excludeFolders = {"KITCHEN"};
    hidden.save();
    const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    QFile::remove(AccessPolicy::path());
    EXPECT_TRUE(d.connections.isEmpty());
    EXPECT_TRUE(d.links.isEmpty());
}

// Notes passed over for their secrets, listed before a pair's older note,
// leave the pair its own notes.
TEST_F(DiscoveryComputeTest, SecretNotesListedBeforeAPairLeaveItItsNotes)
{
    for (int i = 0; i < 3; ++i)
        put("card" + QString::number(i), "Card " + QString::number(i), "Paid with card 4111 1111 1111 1111", "Money",
            now.addDays(-20 - i), now.addDays(-20 - i));
    const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    ASSERT_EQ(d.connections.size(), 1);
    EXPECT_EQ(d.connections[0].recent.id, "recent");
    EXPECT_EQ(d.connections[0].older.id, "older");
}

TEST_F(DiscoveryComputeTest, ANoteEditedBetweenRunsIsLookedAtAgain)
{
    // What each note holds is kept between runs; an edit makes it count anew.
    ASSERT_EQ(test::await(Discovery::compute(notes(), db, 0, now, false, {})).connections.size(), 1);
    put("older", "Levain and sourdough experiments",
        "Sourdough starter notes: levain build, rye flour feeding, hydration. card 4111 1111 1111 1111", "Kitchen",
        now.addDays(-400), now.addDays(-379));
    EXPECT_TRUE(test::await(Discovery::compute(notes(), db, 1, now, false, {})).connections.isEmpty());
    put("older", "Levain and sourdough experiments",
        "Sourdough starter notes: levain build, rye flour feeding schedule, hydration tests.", "Kitchen",
        now.addDays(-400), now.addDays(-378));
    const Discovery d = test::await(Discovery::compute(notes(), db, 2, now, false, {}));
    ASSERT_EQ(d.connections.size(), 1);
    EXPECT_EQ(d.connections[0].older.id, "older");
    // A note gone since the last run is gone from the rarity table too.
    {
        std::lock_guard guard(db->lock);
        db->deleteNotes({"older"});
    }
    EXPECT_TRUE(test::await(Discovery::compute(notes(), db, 3, now, false, {})).connections.isEmpty());
}

TEST_F(DiscoveryComputeTest, RunsOverKeptFactsAndAnswersGiveWhatAFreshRunGives)
{
    putRecentAndOlderPairs();
    QList<Discovery> kept;
    for (int round = 0; round < 4; ++round)
        kept.append(test::await(Discovery::compute(notes(), db, round, now, false, {})));
    // The same round again, nothing changed: every answer is a kept one.
    EXPECT_EQ(test::await(Discovery::compute(notes(), db, 3, now, false, {})), kept[3]);

    // The same library in another folder, its runs each after one over the
    // first: nothing is kept for them.
    test::TempDir otherDir;
    auto other = std::make_shared<NotesDB>(otherDir.path());
    {
        std::lock_guard guard(other->lock);
        for (const Note& n : notes())
            other->upsert(RawNote{n.id, n.title, n.body, n.folder, std::nullopt, {}, {}}, n.created, n.modified, {},
                          {});
    }
    QList<Note> fresh;
    {
        std::lock_guard guard(other->lock);
        fresh = other->allNotes();
    }
    ASSERT_EQ(fresh, notes());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        test::await(Discovery::compute(notes(), db, round, now, false, {}));
        const Discovery d = test::await(Discovery::compute(fresh, other, round, now, false, {}));
        EXPECT_EQ(d, kept[round]);
    }
    EXPECT_FALSE(kept[0].connections.isEmpty());
}

// A run over another library sets this one's facts aside, as a new launch
// starts without them: the next run over this one reads them from the index.
void runElsewhere()
{
    test::TempDir elsewhere;
    test::await(Discovery::compute({}, std::make_shared<NotesDB>(elsewhere.path()), 0, now, false, {}));
}

TEST_F(DiscoveryComputeTest, ALaunchStartsFromTheFactsTheIndexKeptAndWorksOutChangedNotesAgain)
{
    ASSERT_EQ(test::await(Discovery::compute(notes(), db, 0, now, false, {})).connections.size(), 1);
    // What the index kept is what the next launch goes by: kept as holding
    // a secret, the older note is left out without its text being looked at.
    {
        SQLite sql(db->path());
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM discover_facts").value(0).value(0)), notes().size());
        sql.exec("UPDATE discover_facts SET secret=1 WHERE note=(SELECT rowid FROM notes WHERE id='older')");
    }
    runElsewhere();
    // The first run of a launch may come before the notes are loaded.
    EXPECT_TRUE(test::await(Discovery::compute({}, db, 0, now, false, {})).isEmpty());
    EXPECT_TRUE(test::await(Discovery::compute(notes(), db, 0, now, false, {})).connections.isEmpty());

    // Edited since (here by another program, between launches): worked out again.
    put("older", "Levain and sourdough experiments",
        "Sourdough starter notes: levain build, rye flour feeding schedule, hydration tests. "
        "https://www.kingarthur.example.org/levain https://kingarthur.example.org/rye",
        "Kitchen", now.addDays(-400), now.addDays(-379));
    runElsewhere();
    const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    ASSERT_EQ(d.connections.size(), 1);
    EXPECT_EQ(d.connections[0].older.id, "older");
    SQLite sql(db->path());
    EXPECT_EQ(sql::toInt(sql.query("SELECT secret FROM discover_facts WHERE note=(SELECT rowid FROM notes WHERE "
                                   "id='older')")
                             .value(0)
                             .value(0)),
              0);
}

// The rarity table the index keeps counts, for each word, the notes it
// says it counted, and those are the notes a run may use: whatever changed
// between launches, and after another program left rows it doesn't count.
TEST_F(DiscoveryComputeTest, TheKeptRarityTableCountsTheNotesARunUses)
{
    putRecentAndOlderPairs();
    put("secret", "Older sourdough levain rye", "Long ago about sourdough levain rye. card 4111 1111 1111 1111",
        "Archive", now.addDays(-320), now.addDays(-320));
    const auto expectCountsHold = [this](const char* when) {
        SCOPED_TRACE(when);
        NotesDB::KeptDiscoverFacts k;
        {
            std::lock_guard guard(db->lock);
            k = db->keptDiscoverFacts();
        }
        ASSERT_FALSE(k.counts.empty());
        QList<Note> eligible = notes();
        eligible.removeIf([](const Note& n) { return n.id == "secret"; });
        QSet<QString> want, counted;
        for (const Note& n : eligible)
            want.insert(n.id);
        std::vector<int> fromRows(std::size_t(k.words.size()), 0);
        for (const NotesDB::DiscoverFacts& f : k.notes) {
            if (!f.counted)
                continue;
            counted.insert(f.id);
            std::vector<quint32> stems;
            ASSERT_TRUE(NotesDB::unpackDiscoverStems(f.packed, std::size_t(k.words.size()), stems));
            for (const quint32 stem : stems)
                ++fromRows[stem];
        }
        EXPECT_EQ(counted, want);
        EXPECT_EQ(k.counts, fromRows);
        // And each count is the word's as counted afresh from the notes.
        const Discovery::Frequencies fresh = Discovery::documentFrequency(eligible);
        for (qsizetype w = 0; w < k.words.size(); ++w) {
            if (k.counts[std::size_t(w)] != 0 || fresh.df.contains(k.words[w])) {
                EXPECT_EQ(k.counts[std::size_t(w)], fresh.df.value(k.words[w])) << k.words[w].toStdString();
            }
        }
    };
    test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    expectCountsHold("first launch");

    // Between launches: a note gone, one edited with new words, one added.
    {
        std::lock_guard guard(db->lock);
        db->deleteNotes({"o3"});
    }
    put("r1", "Recent beekeeping swarm", "Today the swarm left the hive: a smoker, a veil and a new box.", "Journal",
        now.addDays(-2), now.addDays(-1));
    put("new", "Sourdough crumb", "An open crumb from a wet levain and a long cold retard.", "Kitchen", now.addDays(-1),
        now.addDays(-1));
    runElsewhere();
    // The first run of a launch may come before the notes are loaded: it changes nothing kept.
    const auto countedRows = [this] {
        SQLite sql(db->path());
        return sql::toInt(
            sql.query("SELECT count(*) FROM discover_facts f JOIN notes n ON n.rowid = f.note WHERE f.counted=1")
                .value(0)
                .value(0));
    };
    const std::int64_t before = countedRows();
    test::await(Discovery::compute({}, db, 0, now, false, {}));
    EXPECT_EQ(countedRows(), before);
    test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    expectCountsHold("notes gone, edited and added");

    // Another program kept a note's facts without counting them: the next
    // launch counts every note again.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET counted=NULL WHERE note=(SELECT rowid FROM notes WHERE id='o4')");
        sql.exec("UPDATE discover_words SET notes=notes+7");
    }
    runElsewhere();
    test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    expectCountsHold("counted anew");

    // A counted note's kept stems damaged, and the note edited: what it
    // counted can't be taken off, so every count is made again.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET stems=x'80' WHERE note=(SELECT rowid FROM notes WHERE id='o5')");
    }
    put("o5", "Older violin rosin bow 5", "Long ago about violin rosin: a new bow, rehaired, and a softer rosin.",
        "Archive", now.addDays(-305), now.addDays(-290));
    runElsewhere();
    test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    expectCountsHold("damaged stems");
}

TEST_F(DiscoveryComputeTest, RunsFromKeptFactsGiveWhatRunsWorkingEveryNoteOutGive)
{
    putRecentAndOlderPairs();
    put("secret", "Older sourdough levain rye", "Long ago about sourdough levain rye. card 4111 1111 1111 1111",
        "Archive", now.addDays(-320), now.addDays(-320));
    test::await(Discovery::compute(notes(), db, 0, now, false, {}));
    // A note gone while the program was closed.
    {
        std::lock_guard guard(db->lock);
        db->deleteNotes({"o3"});
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Every note worked out anew in a fresh index, then this one's kept facts read back.
        test::TempDir freshDir;
        auto fresh = std::make_shared<NotesDB>(freshDir.path());
        {
            std::lock_guard guard(fresh->lock);
            for (const Note& n : notes())
                fresh->upsert(RawNote{n.id, n.title, n.body, n.folder, std::nullopt, {}, {}}, n.created, n.modified, {},
                              {});
        }
        QList<Note> freshNotes;
        {
            std::lock_guard guard(fresh->lock);
            freshNotes = fresh->allNotes();
        }
        const Discovery workedOut = test::await(Discovery::compute(freshNotes, fresh, round, now, false, {}));
        const Discovery fromKept = test::await(Discovery::compute(notes(), db, round, now, false, {}));
        EXPECT_EQ(fromKept, workedOut);
        EXPECT_FALSE(fromKept.connections.isEmpty());
    }
}

TEST_F(DiscoveryComputeTest, ALaunchWithNothingChangedTakesTheKeptSearchesAndAChangedNoteHasThemDoneAgain)
{
    putRecentAndOlderPairs();
    QList<Discovery> first;
    for (int round = 0; round < 3; ++round)
        first.append(test::await(Discovery::compute(notes(), db, round, now, false, {})));
    ASSERT_FALSE(first[0].connections.isEmpty());
    const auto launch = [this](int round) {
        runElsewhere();
        return test::await(Discovery::compute(notes(), db, round, now, false, {}));
    };
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(launch(round), first[round]) << round;

    // The next launch goes by what the index kept: answers made empty there
    // connect nothing.
    {
        SQLite sql(db->path());
        ASSERT_GT(sql::toInt(sql.query("SELECT count(*) FROM discover_searches").value(0).value(0)), 0);
        sql.exec("UPDATE discover_searches SET answer = X'0000000000000000'");
    }
    EXPECT_TRUE(launch(0).connections.isEmpty());

    // A note edited between launches, far from every subject: searched anew.
    put("f7", "Filler 7", "Meeting agenda budget quarterly review item number 7", "Work", now.addDays(-47),
        now.addDays(-46));
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(launch(round), first[round]) << round;
}

TEST_F(DiscoveryComputeTest, NotesWithoutSecretsAreThoseAModelMaySeeAndComeFromWhatIsKnown)
{
    put("secret", "Wifi", "The router password: hunter2-Xk9#Lm-tyu77", "Home", now.addDays(-3), now.addDays(-3));
    put("hidden", "Private plans", "Nothing secret, only hidden.", "Private", now.addDays(-5), now.addDays(-5));
    AccessPolicy policy;
    policy.excludeFolders = {"PRIVATE"};
    policy.save();
    const QList<Note> all = notes();
    const QList<Note> expected = HomeData::aiVisibleNotes(all);
    ASSERT_EQ(expected.size(), all.size() - 2);
    // Before any run, after one, from the index's facts at the next launch, and with no index.
    EXPECT_EQ(Discovery::withoutSecrets(all, db), expected);
    test::await(Discovery::compute(all, db, 0, now, false, {}));
    EXPECT_EQ(Discovery::withoutSecrets(all, db), expected);
    runElsewhere();
    EXPECT_EQ(Discovery::withoutSecrets(all, db), expected);
    EXPECT_EQ(Discovery::withoutSecrets(all, nullptr), expected);
    QFile::remove(AccessPolicy::path());

    // What is known of a note's version is what counts: kept as holding a
    // secret, the older note is left out unread; edited since, looked at again.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET secret=1 WHERE note=(SELECT rowid FROM notes WHERE id='older')");
    }
    runElsewhere();
    QList<Note> withoutOlder = HomeData::aiVisibleNotes(all);
    withoutOlder.removeIf([](const Note& n) { return n.id == "older"; });
    EXPECT_EQ(Discovery::withoutSecrets(all, db), withoutOlder);
    put("older", "Levain and sourdough experiments", "Sourdough starter notes, edited.", "Kitchen", now.addDays(-400),
        now.addDays(-370));
    EXPECT_EQ(Discovery::withoutSecrets(notes(), db), HomeData::aiVisibleNotes(notes()));
}

// Home's rows go by what Discover judged of the version of each note shown
// when it has those facts at hand, and judge the body otherwise: facts not
// read yet are not waited for (unless asked to be), and an edit since is
// judged anew.
TEST_F(DiscoveryComputeTest, SecretsOfShownNotesComeFromTheFactsOfTheirVersionOrTheBody)
{
    put("secret", "Wifi", "The router password: hunter2-Xk9#Lm-tyu77", "Home", now.addDays(-3), now.addDays(-3));
    const auto secretIds = [this](const QList<Note>& shown, const std::shared_ptr<NotesDB>& index,
                                  bool waited = false) {
        const QList<bool> secret = waited ? Discovery::secretsKnown(shown, index) : Discovery::secretsOf(shown, index);
        EXPECT_EQ(secret.size(), shown.size());
        QStringList ids;
        for (qsizetype i = 0; i < shown.size() && i < secret.size(); ++i)
            if (secret[i])
                ids.append(shown[i].id);
        return ids;
    };
    const QList<Note> all = notes();
    EXPECT_EQ(secretIds(all, nullptr), QStringList{"secret"});
    EXPECT_EQ(secretIds(all, db), QStringList{"secret"});
    test::await(Discovery::compute(all, db, 0, now, false, {}));
    EXPECT_EQ(secretIds(all, db), QStringList{"secret"});

    // Kept as holding a secret: once read, the older note is locked unread.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET secret=1 WHERE note=(SELECT rowid FROM notes WHERE id='older')");
    }
    runElsewhere();
    EXPECT_EQ(secretIds(all, db), QStringList{"secret"}); // another library's facts at hand: judged
    QStringList both{"secret", "older"};
    both.sort();
    QStringList found = secretIds(all, db, true); // waited for: this library's read
    found.sort();
    EXPECT_EQ(found, both);
    runElsewhere();
    Discovery::withoutSecrets(all, db);
    found = secretIds(all, db);
    found.sort();
    EXPECT_EQ(found, both);

    // Edited since: the older note without one, a filler with one.
    put("older", "Levain and sourdough experiments", "Sourdough starter notes, edited.", "Kitchen", now.addDays(-400),
        now.addDays(-370));
    put("f7", "Filler 7", "Server login\npassword: Zq8#mW2!rT5@xY", "Work", now.addDays(-47), now.addDays(-2));
    found = secretIds(notes(), db);
    found.sort();
    EXPECT_EQ(found, (QStringList{"f7", "secret"}));
}

// Facts another version of the program kept (after an upgrade, say) are
// not taken on trust: its rules may have missed a secret this version's
// find, so a note it judged free of secrets is masked again.
TEST_F(DiscoveryComputeTest, SecretsKeptByAnotherVersionAreJudgedAgain)
{
    put("secret", "Wifi", "The router password: hunter2-Xk9#Lm-tyu77", "Home", now.addDays(-3), now.addDays(-3));
    const QList<Note> all = notes();
    const QList<Note> expected = HomeData::aiVisibleNotes(all);
    ASSERT_EQ(expected.size(), all.size() - 1);
    test::await(Discovery::compute(all, db, 0, now, false, {}));
    const auto keptSecret = [this] {
        SQLite sql(db->path());
        const QList<SQLRow> rows =
            sql.query("SELECT secret FROM discover_facts WHERE note=(SELECT rowid FROM notes WHERE id='secret')");
        return rows.isEmpty() ? -1 : int(sql::toInt(rows.value(0).value(0)));
    };
    ASSERT_EQ(keptSecret(), 1);
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET secret=0");
        sql.exec("UPDATE meta SET v='0.9' WHERE k='discover_mask_rules'");
    }
    runElsewhere();
    EXPECT_EQ(Discovery::withoutSecrets(all, db), expected);
    test::await(Discovery::compute(all, db, 0, now, false, {}));
    EXPECT_EQ(keptSecret(), 1);
    SQLite sql(db->path());
    EXPECT_EQ(sql::toText(sql.query("SELECT v FROM meta WHERE k='discover_mask_rules'").value(0).value(0)),
              QStringLiteral(KESTRIN_VERSION));
}

TEST_F(DiscoveryComputeTest, NotesTheSecretFilterMeetsFirstHaveTheirFactsKeptForDiscoverAndEditsRedone)
{
    putRecentAndOlderPairs();
    put("secret", "Older sourdough levain rye", "Long ago about sourdough levain rye. card 4111 1111 1111 1111",
        "Archive", now.addDays(-320), now.addDays(-320));
    const QList<Note> all = notes();
    // What a run gives with every note worked out by the run itself.
    test::TempDir freshDir;
    auto fresh = std::make_shared<NotesDB>(freshDir.path());
    {
        std::lock_guard guard(fresh->lock);
        for (const Note& n : all)
            fresh->upsert(RawNote{n.id, n.title, n.body, n.folder, std::nullopt, {}, {}}, n.created, n.modified, {},
                          {});
    }
    QList<Note> freshNotes;
    {
        std::lock_guard guard(fresh->lock);
        freshNotes = fresh->allNotes();
    }
    const Discovery workedOut = test::await(Discovery::compute(freshNotes, fresh, 0, now, false, {}));
    ASSERT_FALSE(workedOut.connections.isEmpty());

    // The filter first, as a launch's suggestions may run before Discover:
    // what it worked out is in the index, and Discover goes by it.
    runElsewhere();
    EXPECT_EQ(Discovery::withoutSecrets(all, db), HomeData::aiVisibleNotes(all));
    const auto keptSecret = [this](const char* id) {
        SQLite sql(db->path());
        const QList<SQLRow> rows = sql.query(
            "SELECT secret FROM discover_facts WHERE note=(SELECT rowid FROM notes WHERE id=?)", {QString(id)});
        return rows.isEmpty() ? -1 : int(sql::toInt(rows.value(0).value(0)));
    };
    {
        SQLite sql(db->path());
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM discover_facts").value(0).value(0)), all.size());
    }
    EXPECT_EQ(keptSecret("secret"), 1);
    EXPECT_EQ(keptSecret("o1"), 0);
    EXPECT_EQ(test::await(Discovery::compute(all, db, 0, now, false, {})), workedOut);
    runElsewhere();
    EXPECT_EQ(test::await(Discovery::compute(all, db, 0, now, false, {})), workedOut);

    // The card taken out since: the filter and the next run look again.
    put("secret", "Older sourdough levain rye", "Long ago about sourdough levain rye, no card any more.", "Archive",
        now.addDays(-320), now.addDays(-300));
    runElsewhere();
    const QList<Note> edited = notes();
    const QList<Note> visible = Discovery::withoutSecrets(edited, db);
    EXPECT_EQ(visible, HomeData::aiVisibleNotes(edited));
    EXPECT_TRUE(std::any_of(visible.cbegin(), visible.cend(), [](const Note& n) { return n.id == "secret"; }));
    test::await(Discovery::compute(edited, db, 0, now, false, {}));
    EXPECT_EQ(keptSecret("secret"), 0);
}

// What Home finds in a body (its list shape, whether it may hold a link) is
// kept with each note's facts: a launch reads it back instead of the
// bodies, and a note edited since, or findings kept under other rules, are
// worked out from the body again.
TEST_F(DiscoveryComputeTest, WhatHomeFindsIsKeptWithTheFactsAndReadBackAtTheNextLaunch)
{
    put("groceries", "Groceries", "- milk\n- eggs\n- bread\n- butter", "Home", now.addDays(-3), now.addDays(-1), false);
    const QList<Note> all = notes();
    const QList<Note> visible = Discovery::withoutSecrets(all, db);
    const QList<HomeData::ListShape> fromBodies = HomeData::shapesFromBodies(visible);
    EXPECT_EQ(Discovery::listShapes(visible, db), fromBodies);
    EXPECT_EQ(Discovery::listShapes(visible, nullptr), fromBodies);
    const QList<bool> linksFromBodies = HomeData::mayHoldLinksFromBodies(visible);
    ASSERT_TRUE(linksFromBodies.contains(true));
    ASSERT_TRUE(linksFromBodies.contains(false));
    EXPECT_EQ(Discovery::mayHoldLinks(visible, db), linksFromBodies);
    EXPECT_EQ(Discovery::mayHoldLinks(visible, nullptr), linksFromBodies);
    const auto shapeOf = [](const QList<Note>& notes, const QList<HomeData::ListShape>& shapes, const QString& id) {
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (notes[i].id == id)
                return shapes.value(i);
        return HomeData::ListShape{-1, -1, -1};
    };
    EXPECT_EQ(shapeOf(visible, fromBodies, "groceries"), (HomeData::ListShape{4, 4, 19}));
    {
        SQLite sql(db->path());
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM discover_facts WHERE list_items IS NOT NULL AND "
                                       "may_link IS NOT NULL")
                                 .value(0)
                                 .value(0)),
                  visible.size());
        // What the next launch reads is what it goes by: findings no body gives.
        sql.exec("UPDATE discover_facts SET list_items=7, list_short=7, list_length=21 "
                 "WHERE note=(SELECT rowid FROM notes WHERE id='groceries')");
        sql.exec("UPDATE discover_facts SET may_link=1 - may_link");
    }
    runElsewhere();
    EXPECT_EQ(shapeOf(visible, Discovery::listShapes(visible, db), "groceries"), (HomeData::ListShape{7, 7, 21}));
    QList<bool> flipped;
    for (const bool may : linksFromBodies)
        flipped.append(!may);
    EXPECT_EQ(Discovery::mayHoldLinks(visible, db), flipped);

    // Kept under other rules: worked out again.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE meta SET v='0' WHERE k='discover_home_rules'");
    }
    runElsewhere();
    EXPECT_EQ(Discovery::listShapes(visible, db), fromBodies);
    EXPECT_EQ(Discovery::mayHoldLinks(visible, db), linksFromBodies);

    // Edited since it was kept: worked out from the body, at every launch
    // until Discover's next run keeps the new version's facts.
    {
        SQLite sql(db->path());
        sql.exec("UPDATE discover_facts SET list_items=7, list_short=7, list_length=21 "
                 "WHERE note=(SELECT rowid FROM notes WHERE id='groceries')");
    }
    put("groceries", "Groceries", "- milk\n- eggs", "Home", now.addDays(-3), now, false);
    runElsewhere();
    const QList<Note> edited = Discovery::withoutSecrets(notes(), db);
    EXPECT_EQ(shapeOf(edited, Discovery::listShapes(edited, db), "groceries"), (HomeData::ListShape{2, 0, 0}));
    runElsewhere();
    EXPECT_EQ(shapeOf(edited, Discovery::listShapes(edited, db), "groceries"), (HomeData::ListShape{2, 0, 0}));
}

TEST_F(DiscoveryComputeTest, TheJudgeDecidesAndSeesNoSecretInTitles)
{
    KeyStore::save("sk-or-v1-discovery-test");
    put("recent", "Sourdough starter feeding 4111 1111 1111 1111",
        "Fed the sourdough starter with rye flour, hydration around seventy percent, levain doubled overnight.",
        "Kitchen", now.addDays(-2), now.addDays(-1), false);
    {
        test::MockModelServer server({{"zid", json(200, QJsonObject{{"answers", QJsonObject{{"p0", noul(0.7)}}}})}});
        const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, true, {}));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_FALSE(server.requests()[0].body.contains("4111"));
        EXPECT_EQ(d.connections.size(), 1);
    }
    {
        test::MockModelServer server({{"zid", json(200, QJsonObject{{"answers", QJsonObject{{"p0", noul(0.69)}}}})}});
        const Discovery d = test::await(Discovery::compute(notes(), db, 0, now, true, {}));
        EXPECT_TRUE(d.connections.isEmpty());
    }
    KeyStore::save("");
}

TEST_F(DiscoveryComputeTest, ReportsPrintTheirLines)
{
    Store store(dir.path());
    QStringList lines;
    const auto print = [&lines](const QString& line) { lines.append(line); };
    EXPECT_EQ(test::await(HomeReports::discovery(store, false, print)), 0);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("=== round 0 (")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("  [Sourdough starter feeding] (")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(")  \u2192  Levain and sourdough experiments (")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(", Kitchen)"));
    EXPECT_EQ(lines[2], "  on this day: Three years ago today (" + QString::number(now.date().year() - 3) + ")");
    EXPECT_EQ(lines[3], "  links: www.kingarthur.example.org, breadtopia.example.com");
    EXPECT_EQ(lines.filter("=== round").size(), 5);

    lines.clear();
    EXPECT_EQ(test::await(HomeReports::home(store, print)), 0);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("home data: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("s for 123 notes"));
    EXPECT_TRUE(lines[1].startsWith("pick up: Sourdough starter feeding | ")) << lines[1].toStdString();
    EXPECT_EQ(lines[1].count(" | "), 3);

    lines.clear();
    EXPECT_EQ(test::await(HomeReports::dailyFind(store, print)), 0);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("connections: 1  usual hour: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], " - Levain and sourdough experiments (" + QString::number(now.addDays(-380).date().year())
                            + ")  <-> Sourdough starter feeding");
    EXPECT_TRUE(lines[2].startsWith("TITLE: From your notes, "));
    EXPECT_EQ(lines[3], "BODY:  “Levain and sourdough experiments” connects to “Sourdough starter feeding”, which "
                        "you just wrote.");

    settings.setStringList("dailyFind.olderSent", {"older"});
    lines.clear();
    test::await(HomeReports::dailyFind(store, print));
    EXPECT_EQ(lines.back(), "nothing new to send");

    settings.setBytes("suggestions.v2", "stale");
    Suggestions suggestions;
    ScopedShared<Suggestions> useSuggestions(suggestions);
    lines.clear();
    EXPECT_EQ(test::await(HomeReports::suggestions(store, print)), 0);
    QStringList expected{"personal: false"};
    for (const QString& q : Suggestions::defaultQuestions())
        expected.append(" - " + q);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(settings.contains("suggestions.v2"));
}

TEST_F(DiscoveryComputeTest, ReportsWithoutAnIndex)
{
    // A file where the index folder should be makes opening fail.
    test::TempDir broken;
    QFile blocker(broken.file("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Store store(broken.file("blocked"));
    ASSERT_FALSE(store.hasIndex());
    QStringList lines;
    const auto print = [&lines](const QString& line) { lines.append(line); };
    EXPECT_EQ(test::await(HomeReports::discovery(store, false, print)), 1);
    EXPECT_EQ(test::await(HomeReports::dailyFind(store, print)), 1);
    EXPECT_EQ(lines, (QStringList{"no index", "no index"}));
    lines.clear();
    EXPECT_EQ(test::await(HomeReports::home(store, print)), 0);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("s for 0 notes"));
    EXPECT_EQ(lines[1], "pick up: ");
    EXPECT_EQ(lines[2], "  links: ");
}

} // namespace
} // namespace kestrin
