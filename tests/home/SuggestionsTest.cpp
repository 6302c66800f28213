// Suggested questions: reading replies, once a day under the cache key, and
// what reaches the model and the cache.
#include "base/Settings.h"
#include "base/Shared.h"
#include "models/KeyStore.h"
#include "home/Suggestions.h"
#include "support/Await.h"
#include "support/BusyPool.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::Mock::content;

// A reply has to yield at least three questions to count; anything less is no answer at all rather
// than a short list.
TEST(SuggestionsReply, ReadingTable)
{
    // The two lengths on either side of the limit: a question of 90 characters is kept, one of 91
    // is dropped.
    const QString q90(90, u'q');
    const QString q91(91, u'q');
    // Text around the array is ignored, entries are trimmed and a fifth good one is cut. A single
    // entry that is not a string voids the whole reply, even with three good ones beside it.
    // Entries that are too long, hold a placeholder or hold a card number are dropped one by one
    // before the cut to four: of five in the q90 row, the fifth still gets in. The card row is
    // left with two, so it reads as nothing.
    const struct {
        QString reply;
        std::optional<QStringList> questions;
    } cases[] = {
        {R"(Sure: ["a1", " b2 ", "c3"] done)", QStringList{"a1", "b2", "c3"}},
        {R"(["a1","b2","c3","d4","e5"])", QStringList{"a1", "b2", "c3", "d4"}},
        {R"(["a1","b2"])", std::nullopt},
        {R"(["a1","b2",3,"d4"])", std::nullopt},
        {"[\"" + q90 + "\",\"" + q91 + "\",\"x {{secret_1}}\",\"b\",\"c\"]", QStringList{q90, "b", "c"}},
        {R"(] no [)", std::nullopt},
        {"no array", std::nullopt},
        {R"(["a","b","My card 4111 1111 1111 1111?"])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Suggestions::readReply(c.reply), c.questions) << c.reply.toStdString();
}

// `count` notes "<prefix><i>" titled `title`, each a day older than the one
// before from `newest`, in `folder` or, when it is empty, a folder each.
QList<Note> dated(const QString& prefix, const QString& title, const QString& folder, const QDateTime& newest,
                  int count)
{
    // The creation time is the same for every note, so only the modified time can set their order.
    const QDateTime created(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    QList<Note> notes;
    for (int i = 0; i < count; ++i)
        notes.append(Note{prefix + QString::number(i),
                          title,
                          "",
                          folder.isEmpty() ? "F" + QString::number(i) : folder,
                          "",
                          created,
                          newest.addDays(-i),
                          {}});
    return notes;
}

TEST(SuggestionsSample, RecentFirstThenAtMostSixOlderPerFolder)
{
    // The recent notes run from 200 down to 161 days after the base and the old ones from the base
    // backwards, so the two groups never mix. All hundred old notes share the folder "Pile", which
    // may give six: 40 + 6 = 46.
    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    const QList<Note> notes =
        dated("r", "Recent", "Mixed", base.addDays(200), 40) + dated("o", "Old", "Pile", base, 100);
    const QList<Note> sample = Suggestions::sampleNotes(notes);
    ASSERT_EQ(sample.size(), 46);
    EXPECT_EQ(sample.front().id, "r0");
    EXPECT_EQ(sample[39].id, "r39");
    // Rows 0 to 39 are the recent part. The loop starts at 41 so that its first comparison is
    // between the first two older notes, which must also run newest first.
    for (qsizetype i = 41; i < sample.size(); ++i)
        EXPECT_GE(sample[i - 1].modified, sample[i].modified);
}

// The older notes are a new draw each time, any of them as likely as another.
TEST(SuggestionsSample, OlderNotesAreDrawnAfreshFromTheWholeLibrary)
{
    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // The empty folder name gives each old note a folder of its own, so the limit per folder never
    // applies and the sample fills up to 40 recent and 40 older notes.
    const QList<Note> notes = dated("r", "Recent", "Mixed", base.addDays(500), 40) + dated("o", "Old", "", base, 400);
    QHash<QString, int> times;
    constexpr int draws = 50;
    for (int d = 0; d < draws; ++d) {
        const QList<Note> sample = Suggestions::sampleNotes(notes);
        ASSERT_EQ(sample.size(), 80);
        // The first 40 are the same recent notes in each draw, so only the rest are tallied.
        for (qsizetype i = 40; i < sample.size(); ++i)
            ++times[sample[i].id];
    }
    // Each draw takes a tenth of them: about five times each in fifty draws.
    EXPECT_GE(times.size(), 350);
    // Fifty draws of 40 make 2000 picks over 400 notes. A given note is missed by all of them with
    // a chance of 0.9^50, about one in 200, so some two notes stay unseen and 350 leaves ample
    // room. A draw that kept favouring the same notes would push their counts towards 50, past the
    // limit of 25.
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        EXPECT_LE(*it, 25) << it.key().toStdString();
}

TEST(SuggestionsSample, RecentNotesOfTheSameTimeKeepTheirOrder)
{
    QList<Note> notes;
    const QDateTime when(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // These come first in the list but are a day older, so a sample that merely took the head of
    // its input would fail.
    for (int i = 0; i < 30; ++i)
        notes.append(Note{"old" + QString::number(i), "Old", "", "Pile", "", when, when.addDays(-1), {}});
    // Sixty notes share one time and only 40 places are for recent ones. Which of them get in, and
    // in what order, rests on the sort leaving equal times as they came.
    for (int i = 0; i < 60; ++i)
        notes.append(Note{"n" + QString::number(i), "Same", "", "F" + QString::number(i), "", when, when, {}});
    const QList<Note> sample = Suggestions::sampleNotes(notes);
    ASSERT_GE(sample.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sample[i].id, "n" + QString::number(i));
}

// Notes holding a secret are passed over as they are met: the newest 40
// are the newest without one, and only the notes drawn are asked about,
// each once.
TEST(SuggestionsSample, SecretsArePassedOverAndOnlyTheNotesDrawnAreAskedAbout)
{
    // By time the secret notes are the newest, then the 40 recent ones, then the old. In the list
    // the old ones come first, so the order has to come from the times.
    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    const QList<Note> notes = dated("o", "Old", "", base, 2000) + dated("s", "Secret", "Mixed", base.addDays(3000), 30)
                              + dated("r", "Recent", "Mixed", base.addDays(2900), 40);
    // All "s" notes hold a secret, and so does every old note with an even number, which leaves
    // 1000 old ones to draw from.
    const auto holdsSecret = [](const Note& note) {
        return note.id.startsWith('s') || (note.id.startsWith('o') && note.id.mid(1).toInt() % 2 == 0);
    };
    QStringList asked;
    // The sampler hands over notes in batches and expects one answer for each, in the same order.
    // Noting the ids here shows afterwards which notes were looked at.
    const auto secretsOf = [&](const QList<Note>& some) {
        QList<bool> out;
        for (const Note& note : some) {
            asked.append(note.id);
            out.append(holdsSecret(note));
        }
        return out;
    };
    const QList<Note> sample = Suggestions::sampleNotes(notes, secretsOf);
    ASSERT_EQ(sample.size(), 80);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sample[i].id, "r" + QString::number(i));
    for (const Note& note : sample)
        EXPECT_FALSE(holdsSecret(note)) << note.id.toStdString();
    // A set drops duplicates, so equal sizes mean that no note was asked about twice.
    EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()).size(), asked.size());
    // The 70 newest, then about two old notes for each one kept.
    EXPECT_LT(asked.size(), 70 + 200);

    // Three notes without a secret among a thousand: all three, newest first.
    const QList<Note> few = dated("s", "Secret", "", base, 1000);
    // True means that the note holds a secret, so the three named here are the ones that may be
    // kept.
    const auto allButThree = [](const QList<Note>& some) {
        QList<bool> out;
        for (const Note& note : some)
            out.append(note.id != "s10" && note.id != "s500" && note.id != "s999");
        return out;
    };
    // With fewer clean notes than places, the search has to go through the whole library and then
    // return what it found instead of failing or looping.
    QStringList kept;
    for (const Note& note : Suggestions::sampleNotes(few, allButThree))
        kept.append(note.id);
    EXPECT_EQ(kept, QStringList({"s10", "s500", "s999"}));
}

class SuggestionsTest : public ::testing::Test {
protected:
    // A key is stored for each test because a refresh without one sends no request and stays with
    // the default questions.
    void SetUp() override
    {
        test::isolateUserFolders();
        KeyStore::save("sk-or-v1-suggestions-test");
    }
    // Saving an empty key is how these tests remove it, so none is left for the next one.
    void TearDown() override { KeyStore::save(""); }

    // Titles and bodies hold nothing that reads as a secret, so all `count` notes can be asked
    // about. Tests that need a secret write it into a note themselves.
    static QList<Note> library(int count)
    {
        QList<Note> notes;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i)
            notes.append(Note{"n" + QString::number(i),
                              "Trip plan " + QString::number(i),
                              "plain words",
                              "Travel",
                              "",
                              now.addDays(-i),
                              now.addDays(-i),
                              {}});
        return notes;
    }

    // The order of these members matters. The settings file lies in the directory, and the shared
    // pointer to the settings is set last; they go in reverse, so the sharing ends before the
    // settings do, and the settings before their directory.
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
};

TEST_F(SuggestionsTest, OneRequestPerDayUnderTheCacheKey)
{
    // Three questions are the fewest that count as a reply.
    test::MockModelServer server(
        {{"chat", content(R"(["Where did I go in 2023?","What did I plan for Rome?","What are my open to-dos?"])")}});
    Suggestions s;
    EXPECT_FALSE(s.personal());
    test::await(s.refresh(library(6), false));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(s.questions().size(), 3);
    EXPECT_TRUE(s.personal());
    EXPECT_FALSE(s.working());
    // Read from the settings rather than from the object, since this entry is what a later start
    // has to go on.
    const auto cache = Suggestions::Cache::fromJson(settings.bytesValue("suggestions.v2"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->day, QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    EXPECT_EQ(cache->noteCount, 6);
    EXPECT_EQ(cache->questions, s.questions());
    EXPECT_FALSE(settings.contains("suggestions.demo.v2"));

    test::await(s.refresh(library(31), false)); // below 2 × 6 + 20
    EXPECT_EQ(server.requests().size(), 1);
    // With 32 notes the library reaches 2 × 6 + 20, so it has grown enough for a second request on
    // the same day.
    test::await(s.refresh(library(32), false));
    EXPECT_EQ(server.requests().size(), 2);

    // A new object starts from the stored questions.
    Suggestions restarted;
    EXPECT_TRUE(restarted.personal());
    EXPECT_EQ(restarted.questions(), s.questions());
}

TEST_F(SuggestionsTest, DefaultsWithoutKeyOrWithFewNotesAndNoRequest)
{
    // The server has a good reply ready, so a request sent by mistake would show both in the count
    // and as personal questions.
    test::MockModelServer server({{"chat", content(R"(["a1","b2","c3"])")}});
    Suggestions s;
    test::await(s.refresh(library(4), false));
    EXPECT_EQ(s.questions(), Suggestions::defaultQuestions());
    // Six notes, two of them holding a secret: four to ask about.
    QList<Note> notes = library(6);
    // The total of six would be enough, as another test shows. The count that matters is taken
    // after notes with a secret are left out.
    notes[1].body = "card 4111 1111 1111 1111";
    notes[4].body = "card 4111 1111 1111 1111";
    test::await(s.refresh(notes, false));
    EXPECT_EQ(s.questions(), Suggestions::defaultQuestions());
    // An empty library: no examples about notes that aren't there.
    test::await(s.refresh({}, false));
    EXPECT_TRUE(s.questions().isEmpty());
    test::await(s.refresh(library(20), true)); // during a sync
    KeyStore::save("");
    test::await(s.refresh(library(20), false));
    // One count at the end covers all the refreshes above: too few notes, too few without a
    // secret, none at all, a running sync and no key.
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_FALSE(s.personal());
    EXPECT_FALSE(settings.contains("suggestions.v2"));
}

TEST_F(SuggestionsTest, SecretsNeitherSentNorCached)
{
    const QString card = "4111 1111 1111 1111";
    // The reply brings the placeholder back; the vault turns it into the card.
    test::MockModelServer server({{"chat", content(R"(["What is in my Rome plan?","Which trips did I take?",)"
                                                   R"("What did I pack?","Card {{secret_1}} where?"])")}});
    QList<Note> notes = library(8);
    // The card sits in the newest note's title, while the other seven notes are enough for a
    // request to go out.
    notes[0].title = "Card " + card;
    Suggestions s;
    test::await(s.refresh(notes, false));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests()[0].body.contains("4111"));
    // Four questions came back. The one with the placeholder is dropped and the other three still
    // make a full answer.
    EXPECT_EQ(s.questions().size(), 3);
    EXPECT_FALSE(settings.bytesValue("suggestions.v2").contains("4111"));
}

TEST_F(SuggestionsTest, MaskingTheLibraryLeavesTheMainThreadFree)
{
    // There is no array in this reply, so the refresh ends with the default questions.
    test::MockModelServer server({{"chat", content("no questions today")}});
    Suggestions s;
    // Filtering on the calling thread would finish the whole refresh here.
    test::BusyPool pool;
    // The refresh runs up to its first wait and comes back here unfinished, because the workers it
    // needs are held by the pool above. They must be released before the await, or it would never
    // end.
    QCoro::Task<void> refreshing = s.refresh(library(300), false);
    EXPECT_FALSE(refreshing.isReady());
    EXPECT_TRUE(s.working());
    pool.release();
    test::await(std::move(refreshing));
    EXPECT_FALSE(s.working());
    EXPECT_EQ(s.questions(), Suggestions::defaultQuestions());
}

TEST_F(SuggestionsTest, WithoutAKeyNoNoteIsLookedAt)
{
    KeyStore::save("");
    Suggestions s;
    // Nothing waits for a worker: the pool is busy and the refresh is done.
    test::BusyPool pool;
    // The same library as in the test above, with the pool just as busy. This time the refresh
    // runs to its end within the call, so the key must be checked before any work is handed to a
    // worker.
    QCoro::Task<void> refreshing = s.refresh(library(300), false);
    EXPECT_TRUE(refreshing.isReady());
    EXPECT_FALSE(s.working());
    EXPECT_EQ(s.questions(), Suggestions::defaultQuestions());
    pool.release();
}

TEST_F(SuggestionsTest, FailedRequestFallsBackQuietly)
{
    test::MockModelServer server({{"chat", content("no questions today")}});
    Suggestions s;
    test::await(s.refresh(library(8), false));
    // The request did go out, which sets this case apart from those where none is sent. Its
    // unreadable reply leaves no cache entry behind.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(s.questions(), Suggestions::defaultQuestions());
    EXPECT_FALSE(s.personal());
    EXPECT_FALSE(s.working());
    EXPECT_FALSE(settings.contains("suggestions.v2"));
}

} // namespace
} // namespace kestrin
