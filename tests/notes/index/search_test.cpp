// Searches of a real index with real sentence vectors: words, meaning, their
// fusion and the candidate pool.
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/Indexer.h"
#include "notes/index/MadeUpWords.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "bench/JudgedSets.h"
#include "support/TestSupport.h"

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Each fixture test gets an empty index in a folder of its own, fills it through add, then locks
// the index and compares what the searches return with the ids or scores it expects. add embeds a
// note's text in chunks and stores note and vectors together, so the word search and the vector
// search see the same notes. It takes the lock itself, so tests call it before locking for their
// searches. The tests outside the fixture open their own index, either left empty or filled with a
// judged set, and the last one checks made-up phrases without any index.
class SearchTest : public ::testing::Test {
protected:
    // Declared before the index because members are built in this order and destroyed in reverse:
    // the folder exists before the index opens in it, and the index is closed before the folder
    // object goes.
    test::TempDir tmp;
    NotesDB db{tmp.path()};

    void add(const QString& id, const QString& title, const QString& body, const QString& folder = "Notes",
             int daysAgo = 0, const QString& forceLang = {})
    {
        RawNote r{id, title, body, folder, QString("f-") + folder, {}, {}};
        QList<NotesDB::EmbeddedChunk> chunks;
        // A chunk the embedder gives no vector for is left out, so such a note can still be
        // stored, with fewer chunks or none. A forced language changes only the label kept with
        // the vector; the vector is still the one made from the real text.
        for (const QString& c : Embedder::chunks(title, body, 600, 40))
            if (auto e = Embedder::vector(c))
                chunks.append({forceLang.isEmpty() ? e->language : forceLang, c, e->vector});
        const QDateTime t = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
        // The embedding is finished by now, so the lock covers only the write.
        std::lock_guard g(db.lock);
        db.upsert(r, t, t, QString(), chunks);
    }

    QStringList ids(const QList<Hit>& hits)
    {
        QStringList out;
        for (const Hit& h : hits)
            out.append(h.id);
        return out;
    }
};

} // namespace

TEST_F(SearchTest, WordsAreStemmedPrefixPhrasesWithoutStopWords)
{
    // The note texts hold near misses on purpose. The word "to" stands in this one, so the query
    // made of stop words would find it if they were searched for.
    add("m", "Weekly sync", "The meeting with the design team moved to Thursday.");
    add("w", "Hike", "We walk the ridge trail every spring.");
    add("b", "Storage", "Moving boxes are in the garage.");
    add("r", "Jewellery", "The ring is in the drawer.");
    std::lock_guard g(db.lock);
    struct Case {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"meetings", {"m"}},        // "s" stripped: meeting*
        {"walked", {"w"}},          // "ed" stripped: walk*
        {"boxes", {"b"}},           // "es" would leave 3: boxe*
        {"ring", {"r"}},            // too short to strip
        {"MÉETING", {"m"}},         // case and accents do not matter
        {"how do I get to it", {}}, // stop words and short words only
        {"zzzq", {}},
    };
    // The whole list is compared, so a note found in excess fails a case just as a missing one
    // does.
    for (const Case& c : cases)
        EXPECT_EQ(db.ftsSearch(c.query, 10), c.expected) << c.query;
}

// A search whose read fails says so: "no hits" would tell the person their
// notes hold nothing. Here another program drops the table of words under the
// open index.
TEST_F(SearchTest, AReadThatFailsIsAnErrorNotNoHits)
{
    add("m", "Weekly sync", "The meeting with the design team moved to Thursday.");
    {
        // Finding the note first proves that the later failure comes from the dropped table and
        // not from the query. The block ends the lock before the other connection writes.
        std::lock_guard g(db.lock);
        ASSERT_EQ(db.ftsSearch("meeting", 10), QStringList{"m"});
    }
    // A second connection to the same database file, so the open index is not told that its table
    // has gone.
    SQLite other(db.path());
    other.exec("DROP TABLE notes_fts");
    std::lock_guard g(db.lock);
    EXPECT_THROW(db.ftsSearch("meeting", 10), DBError);
    // The chunks and their vectors are still there, yet the fused search must pass the error on
    // and not answer from meaning alone.
    EXPECT_THROW(db.hybridSearch("meeting", 10), DBError);
}

TEST_F(SearchTest, WordsKeepTheirCombiningMarks)
{
    // Thai and Devanagari vowels and viramas, and decomposed accents, are marks:
    // a word split at them leaves pieces too short to search for.
    const QString decomposed = QString::fromUtf8("re\xCC\x81sume\xCC\x81 and cafe\xCC\x81"); // NFD
    add("th", "Greeting",
        QString::fromUtf8("\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94"
                          "\xE0\xB8\xB5 \xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8\xB1\xE0\xB8\x9A"));
    add("hi", "Language",
        QString::fromUtf8("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6"
                          "\xE0\xA5\x80 \xE0\xA4\xAD\xE0\xA4\xBE\xE0\xA4\xB7\xE0\xA4\xBE"));
    add("fr", "CV", "My resume and a cafe");
    add("nfd", "CV draft", decomposed);
    std::lock_guard g(db.lock);
    // In the third case each accent is a code unit of its own, so the decomposed word is 8 units
    // long (r, e, accent, s, u, m, e, accent) and left(8) stops right before the space. It must
    // find both the plain spelling and the decomposed one.
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {QString::fromUtf8("\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"), {"th"}},
        {QString::fromUtf8("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80"), {"hi"}},
        {decomposed.left(8), {"fr", "nfd"}}, // résumé, decomposed
        // Two user-perceived characters are too short, however many code points.
        {QString::fromUtf8("\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D"), {}},
    };
    for (const auto& c : cases) {
        QStringList found = db.ftsSearch(c.query, 10);
        // The order of the hits is not what is tested here, so they are sorted to match the
        // expected lists, which are written in alphabetical order.
        found.sort();
        EXPECT_EQ(found, c.expected) << c.query.toStdString();
    }
}

TEST(SearchTerms, PlannerTermsBecomeMatchExpressions)
{
    // A term with a space gives two expressions: the exact phrase, and the words joined as a
    // prefix, so "e mail" also finds "email" and "emails". "Q3" gives none. The expected order is
    // alphabetical, not the order of the input.
    EXPECT_EQ(NotesDB::ftsTerms({"Q3", "roadmap", "e mail"}),
              QStringList({"\"e mail\"", "\"email\"*", "\"roadmap\"*"}));
    // Punctuation alone gives no expression, and terms that differ only in case collapse into one.
    EXPECT_EQ(NotesDB::ftsTerms({"!!", "Roadmap", "roadmap"}), QStringList({"\"roadmap\"*"}));
}

TEST_F(SearchTest, MeaningFindsParaphrasesWithinOneLanguage)
{
    add("router", "Home network", "To reset the wifi router password, hold the button on the back for ten seconds.");
    add("soup", "Lentil soup", "Simmer red lentils with cumin, carrots and onion for thirty minutes.");
    // The same text as the first note under another language label. Its vector is exactly as near
    // to the question, so only the label can keep it out of the results.
    add("other", "Home network", "To reset the wifi router password, hold the button on the back for ten seconds.",
        "Notes", 0, "xx");
    std::lock_guard g(db.lock);
    const auto hits = db.vectorSearch("how can I change the wireless access code", 10);
    // Stops the test on an empty list, since first() may not be called on one.
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.first().id, "router");
    // A chunk's text starts with the note's title on a line of its own, so the title takes part in
    // the vector too.
    EXPECT_TRUE(hits.first().text.startsWith("Home network\n"));
    for (const auto& h : hits)
        EXPECT_NE(h.id, "other") << "vectors of another language are never compared";
}

TEST_F(SearchTest, HybridFusesRanksAndKeepsTheBestSnippet)
{
    add("a", "Passport renewal", "Renew the passport before the trip to Lisbon; the form needs two photos.");
    add("b", "Groceries", "Milk, eggs, spinach, bread.");
    add("c", "Trip ideas", "Lisbon in May, Porto by train.");
    std::lock_guard g(db.lock);
    const QList<Hit> hits = db.hybridSearch("passport renewal", 10);
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits[0].id, "a");
    // A first place is worth 1/60 in either list, and the two are added: 1/60 + 1/60 = 2/60, about
    // 0.033. A note that came first in just one list and was missing from the other would score
    // half of that.
    EXPECT_DOUBLE_EQ(hits[0].score, 2.0 / 60) << "first in both lists";
    EXPECT_FALSE(hits[0].snippet.isEmpty());
    EXPECT_LE(db.hybridSearch("passport renewal", 1).size(), 1);

    // Only stop words: vectors alone, so every hit has a snippet.
    for (const Hit& h : db.hybridSearch("how do I get to it", 10))
        EXPECT_FALSE(h.snippet.isEmpty());
}

TEST_F(SearchTest, CandidatePoolKeepsEachNotesBestOffer)
{
    add("title", "Pricing decisions", "We agreed on three tiers.", "Work");
    add("body", "Call notes", "Pricing came up twice in the call.", "Work");
    // Neither title nor text holds the searched word, so this note can enter the second pool by
    // its folder name alone.
    add("folder", "Quarterly plan", "Hire two engineers.", "Plans");
    add("folder2", "Old plan", "Nothing here.", "plans");
    std::lock_guard g(db.lock);

    // With no terms and no folders, every candidate comes from the fused search. The best one is
    // set to 0.85 and the others must stay above 0.15.
    const auto hybridOnly = db.candidates("pricing", {}, {}, 300);
    ASSERT_FALSE(hybridOnly.isEmpty());
    EXPECT_DOUBLE_EQ(hybridOnly.first().second, 0.85);
    for (const auto& c : hybridOnly)
        EXPECT_GT(c.second, 0.15);

    // The empty question takes the fused search out, which leaves the term and the folder as the
    // only sources of scores.
    const auto pool = db.candidates("", {"pricing"}, {"Plans"}, 300);
    QHash<QString, double> score;
    for (const auto& c : pool)
        score.insert(c.first, c.second);
    // The values rank the kinds of evidence: a term in the title gives 0.95, one in the body
    // something from 0.603 to 0.9, and an exact folder name 0.7. A body match can therefore land
    // on either side of a folder match, but never above a title match.
    EXPECT_DOUBLE_EQ(score.value("title"), 0.95);
    EXPECT_GE(score.value("body"), 0.603);
    EXPECT_LE(score.value("body"), 0.9);
    EXPECT_DOUBLE_EQ(score.value("folder"), 0.7);
    EXPECT_FALSE(score.contains("folder2")) << "folder names match exactly, case included";
    // Three notes qualify for this pool, so a size of 1 shows that the limit cuts it.
    EXPECT_EQ(db.candidates("", {"pricing"}, {"Plans"}, 1).size(), 1);
}

TEST(SearchEmptyIndex, EverySearchIsEmpty)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    // With no rows to rank or compare, each search must return an empty list and not throw,
    // whichever sources it draws on.
    std::lock_guard g(db.lock);
    EXPECT_TRUE(db.ftsSearch("anything at all", 10).isEmpty());
    EXPECT_TRUE(db.vectorSearch("anything at all", 10).isEmpty());
    EXPECT_TRUE(db.hybridSearch("anything at all", 10).isEmpty());
    EXPECT_TRUE(db.candidates("anything", {"thing"}, {"Notes"}, 300).isEmpty());
}

TEST(SearchMeaningFloor, AQuestionSharingNoWordWithTheLibraryFindsNothingUnlessANoteIsNearInMeaning)
{
    // People's notes in English, indexed with their sentence vectors.
    test::TempDir tmp;
    NotesDB db(tmp.path());
    const bench::JudgedSet set = bench::loadJudgedSet(test::testDataDir() + QStringLiteral("/judged"), "en");
    ASSERT_GE(set.notes.size(), 20);
    bench::indexJudgedSet(set, db);
    // The text speaks of sleeping badly without using the word "insomnia", which is what the last
    // search relies on. It is indexed before the lock is taken below.
    Indexer::indexNote({"sleep", "Sleep experiment",
                        "Two weeks of trying to sleep better. What I changed:\n\n- Phone charges in the kitchen, not "
                        "by the bed\n- Same wake-up time every day, weekends too (7:15)\n- No coffee after noon\n- "
                        "Bedroom cooler, window open a crack\n\nResults: falling asleep faster, almost never awake at "
                        "3am now.",
                        "Health", std::nullopt, "2024-05-01T09:00:00.000Z", "2024-05-01T09:00:00.000Z"},
                       db);
    std::lock_guard g(db.lock);
    for (const char* nonsense : {"xqzvbt plorkin fnarg", "zzyzx quorble", "blorptastic snuffwinkle",
                                 "flibbertigibbet wobblegong", "kraxnol pim pom", "hjkl asdf"}) {
        SCOPED_TRACE(nonsense);
        // These two checks set the stage: no word matches, while the vector search does return
        // notes. An empty fused result can then only mean that those notes were turned away as too
        // far in meaning.
        ASSERT_TRUE(db.ftsSearch(nonsense, 10).isEmpty()) << "no word of it is in the library";
        ASSERT_FALSE(db.vectorSearch(nonsense, 10).isEmpty()) << "every note has a nearest note by meaning";
        EXPECT_TRUE(db.hybridSearch(nonsense, 10).isEmpty());
    }
    // A word no note holds, whose meaning one note is about.
    const QList<Hit> insomnia = db.hybridSearch("insomnia", 10);
    ASSERT_FALSE(insomnia.isEmpty());
    EXPECT_EQ(insomnia.first().id, "sleep");
}

TEST(SearchMeaningOnly, EveryQuestionSharingNoWordIsAnsweredAndNonsenseFindsNothing)
{
    // The judged questions that share no word with their library, and the
    // nonsense set, on two libraries of people's notes (21 and 8 notes).
    const QString judged = test::testDataDir() + QStringLiteral("/judged");
    QStringList nonsense;
    // Blank lines and lines starting with "#" in the file are not test phrases.
    for (const QString& line : bench::readUtf8(judged + QStringLiteral("/nonsense.txt")).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'#'))
            nonsense.append(line);
    // Without a minimum, a missing or emptied file would let the loop over the phrases pass having
    // checked nothing.
    ASSERT_GE(nonsense.size(), 12);
    for (const char* library : {"en", "en-eight"}) {
        SCOPED_TRACE(library);
        const bench::JudgedSet set = bench::loadJudgedSet(judged, library, QStringLiteral("meaning"));
        ASSERT_GE(set.questions.size(), 6);
        // Made inside the loop, so each library is searched alone and notes of the first cannot
        // answer questions about the second.
        test::TempDir tmp;
        NotesDB db(tmp.path());
        // Maps the names the judged set uses for its notes to the ids they have in the index; the
        // intended answer of a question is looked up through it.
        const QHash<QString, QString> ids = bench::indexJudgedSet(set, db);
        std::lock_guard g(db.lock);
        for (const bench::JudgedQuestion& q : set.questions) {
            SCOPED_TRACE(q.question.toStdString());
            ASSERT_TRUE(db.ftsSearch(q.question, 10).isEmpty()) << "no word of it is in the library";
            QStringList listed;
            // The intended note has to be among the first three hits, not necessarily the first.
            for (const Hit& h : db.hybridSearch(q.question, 3))
                listed.append(h.id);
            EXPECT_TRUE(listed.contains(ids.value(q.intended))) << listed.join(u',').toStdString();
        }
        for (const QString& s : nonsense) {
            SCOPED_TRACE(s.toStdString());
            ASSERT_TRUE(db.ftsSearch(s, 10).isEmpty());
            ASSERT_FALSE(db.vectorSearch(s, 10).isEmpty()) << "every note has a nearest note by meaning";
            EXPECT_TRUE(db.hybridSearch(s, 10).isEmpty());
            // A model choosing from a pool still gets the nearest notes.
            EXPECT_FALSE(db.hybridSearch(s, 10, true).isEmpty());
        }
    }
}

TEST(MadeUpWords, PhrasesAreTheSameEveryRunAndNonsenseIsNearerToThemThanSense)
{
    const QStringList phrases = MadeUpWords::phrases();
    ASSERT_EQ(phrases.size(), 48);
    EXPECT_EQ(phrases, MadeUpWords::phrases());
    // A set drops duplicates, so equal sizes mean that no phrase occurs twice.
    EXPECT_EQ(QSet<QString>(phrases.cbegin(), phrases.cend()).size(), phrases.size());
    const auto nearness = [](const char* text) {
        const std::optional<Embedder::Embedding> e = Embedder::vector(QString::fromUtf8(text));
        EXPECT_TRUE(e.has_value());
        // -2 stands for "no vector" or "nothing to compare with". If both texts fell back to it,
        // the check below would ask whether -2 is greater than -1.85 and fail, so two missing
        // values can't pass as a result.
        return e ? MadeUpWords::nearness(e->vector, e->language).value_or(-2) : -2.0f;
    };
    EXPECT_GT(nearness("blorptastic snuffwinkle"), nearness("money owed to the government") + 0.15f);
    EXPECT_FALSE(MadeUpWords::nearness(QVector<float>(3, 0.5f), QStringLiteral("en")).has_value())
        << "a vector of another size is not compared";
}
