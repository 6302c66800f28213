// Search ranks the note a person means. A judged set of natural questions
// over the demo library, each with the one note it is after, through the
// real tool and through the search window's store; and a generated library
// of notes that share their words but differ in age, where recency may order
// near-equals but never lifts a note above a clearly better one. In a
// language without a sentence model, the search is never worse than its
// words alone.
#include "base/IsoDate.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "cli/LocalSearch.h"
#include "cli/ToolRun.h"
#include "bench/JudgedSets.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

struct Judged {
    QString question;
    QString intended;
};

QList<Judged> judgedQuestions()
{
    QFile f(QDir(testDataDir()).filePath("judged-questions.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QList<Judged> out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u'\t');
        if (parts.size() == 2)
            out.append({parts[0], parts[1]});
    }
    return out;
}

// Where each intended note came, 1-based (0: not in the titles shown).
struct Tally {
    int first = 0;
    int topThree = 0;
    QStringList misses;

    void add(const Judged& j, const QStringList& titles)
    {
        const qsizetype place = titles.indexOf(j.intended) + 1;
        first += place == 1;
        topThree += place >= 1 && place <= 3;
        if (place != 1)
            misses.append(QStringLiteral("“%1” → %2 at %3 (first: %4)")
                              .arg(j.question, j.intended, QString::number(place), titles.value(0)));
    }
    // Nearly all first; all but two in the first three.
    void check(qsizetype total) const
    {
        EXPECT_GE(first, total - total / 10) << misses.join(u'\n').toStdString();
        EXPECT_GE(topThree, total - 2) << misses.join(u'\n').toStdString();
    }
};

class JudgedSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        world = new ToolWorld;
        const ToolResult r = world->run({"--demo", "sync"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    // The demo mode's data folder beside the one the world names.
    static QString demoIndexFolder() { return world->dataDir() + "-Demo"; }

    static ToolWorld* world;
};

ToolWorld* JudgedSearch::world = nullptr;

TEST_F(JudgedSearch, TheToolsLocalSearchShowsTheIntendedNoteFirst)
{
    const QList<Judged> judged = judgedQuestions();
    ASSERT_GE(judged.size(), 30);
    QList<QStringList> commands;
    for (const Judged& j : judged)
        commands.append({"--demo", "search", "--local", "--json", "--limit", "3", j.question});
    const QList<ToolResult> results = world->runAll(commands);
    Tally tally;
    for (qsizetype i = 0; i < judged.size(); ++i) {
        ASSERT_EQ(results[i].status, 0) << results[i].err.toStdString();
        QStringList titles;
        for (const QJsonValue& row : QJsonDocument::fromJson(results[i].rawOut).object().value("results").toArray())
            titles.append(row.toObject().value("title").toString());
        tally.add(judged[i], titles);
    }
    tally.check(judged.size());
}

TEST_F(JudgedSearch, TheSearchWindowShowsTheIntendedNoteFirst)
{
    ASSERT_TRUE(QFileInfo::exists(demoIndexFolder() + "/notes.sqlite"));
    Store store(demoIndexFolder());
    ASSERT_GT(store.notes().size(), 80);
    const QList<Judged> judged = judgedQuestions();
    Tally tally;
    for (const Judged& j : judged) {
        await(store.search(j.question));
        ASSERT_TRUE(store.hits().has_value());
        QStringList titles;
        for (const Hit& h : *store.hits())
            if (const std::optional<Note> n = store.note(h.id))
                titles.append(n->title);
        tally.add(j, titles);
    }
    tally.check(judged.size());
}

// The search that reads only its hits' notes gives what a search over the
// whole library gives (the same notes, texts and tags included, in the same
// order, with the same scores), with a folder hidden and with one asked for.
TEST_F(JudgedSearch, ReadingOnlyTheHitsGivesWhatTheWholeLibraryGives)
{
    NotesDB db(demoIndexFolder());
    QList<Note> all;
    {
        std::lock_guard guard(db.lock);
        all = db.allNotes();
    }
    QStringList folders;
    for (const Note& n : all)
        if (!folders.contains(n.folder))
            folders.append(n.folder);
    ASSERT_GE(folders.size(), 2);
    AccessPolicy hiding;
    hiding.excludeFolders = {folders[0].toUpper()};
    const struct {
        AccessPolicy policy;
        std::optional<QString> folder;
        std::int64_t limit;
    } cases[] = {
        {AccessPolicy{}, std::nullopt, 10},         {AccessPolicy{}, std::nullopt, 1}, {hiding, std::nullopt, 10},
        {AccessPolicy{}, folders[1].toLower(), 10}, {hiding, folders[1], 3},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto& c : cases) {
        QList<Note> shown = c.policy.visibleNotes(all);
        if (c.folder)
            shown.removeIf([&](const Note& n) { return n.folder.compare(*c.folder, Qt::CaseInsensitive) != 0; });
        for (const Judged& j : judgedQuestions()) {
            const QList<cli::ScoredNote> whole = cli::localSearch(j.question, shown, db, c.limit, now);
            const QList<cli::ScoredNote> hitsOnly = cli::localSearch(j.question, db, c.policy, c.folder, c.limit, now);
            ASSERT_EQ(hitsOnly.size(), whole.size()) << j.question.toStdString();
            for (qsizetype i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(hitsOnly[i].note, whole[i].note) << j.question.toStdString();
                EXPECT_EQ(hitsOnly[i].score, whole[i].score) << j.question.toStdString();
            }
        }
    }
}

// Notes written in a language the sentence model doesn't know, and questions
// written before any search (tests/data/judged). Every such note gets the
// English model's vector, so the meaning list ranks them by little more than
// shared letters; fused as an equal, it pushed the note the words found
// first down the list ("Mikrofon" alone found the podcast note, a whole
// German question with it did not reach the top ten).
// A language and its questions: whole questions, or searches of one or two words.
class OtherLanguage : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(OtherLanguage, TheSearchIsNeverWorseThanItsWordsAlone)
{
    const auto [language, questions] = GetParam();
    const bench::JudgedSet set =
        bench::loadJudgedSet(testDataDir() + "/judged", QString::fromLatin1(language), QString::fromLatin1(questions));
    ASSERT_GE(set.questions.size(), 15);
    TempDir tmp;
    NotesDB db(tmp.path());
    const QHash<QString, QString> ids = bench::indexJudgedSet(set, db);
    QList<Note> notes;
    {
        std::lock_guard guard(db.lock);
        notes = db.allNotes();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bench::JudgedScore search, words;
    QStringList worse;
    for (const bench::JudgedQuestion& q : set.questions) {
        const QString id = ids.value(q.intended);
        ASSERT_FALSE(id.isEmpty()) << q.intended.toStdString();
        QStringList found;
        for (const cli::ScoredNote& s : cli::localSearch(q.question, notes, db, 10, now))
            found.append(s.note.id);
        QStringList byWords;
        {
            std::lock_guard guard(db.lock);
            byWords = db.ftsSearch(q.question, 10);
        }
        const qsizetype place = found.indexOf(id) + 1;
        const qsizetype wordsPlace = byWords.indexOf(id) + 1;
        search.add(place);
        words.add(wordsPlace);
        if (wordsPlace > 0 && (place == 0 || place > wordsPlace))
            worse.append(QStringLiteral("“%1”: %2 instead of %3").arg(q.question).arg(place).arg(wordsPlace));
    }
    EXPECT_TRUE(worse.isEmpty()) << worse.join(u'\n').toStdString();
    EXPECT_GE(search.first, words.first);
    EXPECT_GE(search.topThree, words.topThree);
    EXPECT_GE(search.mrr(), words.mrr());
}

INSTANTIATE_TEST_SUITE_P(JudgedSets, OtherLanguage,
                         ::testing::Combine(::testing::Values("de", "fr", "es"),
                                            ::testing::Values("questions", "short")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + '_' + std::get<1>(info.param);
                         });

// Notes that share their words, made at known ages, indexed with real vectors.
class SharedWords : public ::testing::Test {
protected:
    TempDir tmp;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    void add(NotesDB& db, const QString& id, const QString& title, const QString& body, int daysOld)
    {
        const QString when = isoUTCMillis(now.addDays(-daysOld));
        Indexer::indexNote(RawNote{id, title, body, "Notes", std::nullopt, when, when}, db);
    }
    QStringList ranked(NotesDB& db, const QString& question)
    {
        QList<Note> notes;
        {
            std::lock_guard guard(db.lock);
            notes = db.allNotes();
        }
        QStringList ids;
        for (const cli::ScoredNote& s : cli::localSearch(question, notes, db, 10, now))
            ids.append(s.note.id);
        return ids;
    }
};

TEST_F(SharedWords, ANewNoteNeverOutranksAClearlyBetterOldOne)
{
    NotesDB db(tmp.path());
    add(db, "wye", "Kayak trip down the Wye",
        "Three days kayaking the River Wye from Glasbury to Symonds Yat with Sam. Hired two kayaks, "
        "camped by the river at Hay and Ross. The rapids at Symonds Yat were the best part of the kayak trip.",
        1500);
    const QStringList passing{
        "Weekend plans: maybe hire a kayak if the weather holds, otherwise the river walk.",
        "Shopping: a dry bag for the kayak, sun cream, a new river map.",
        "Ideas for summer: a trip somewhere with a river, kayak or canoe, not too far from home.",
        "Sam asked whether the kayak trip could be a yearly thing. Maybe the river Severn next.",
        "Packing for the weekend: walking boots, a towel, the kayak paddle that needs fixing.",
    };
    for (int i = 0; i < passing.size(); ++i)
        add(db, QStringLiteral("new%1").arg(i), QStringLiteral("Note %1").arg(i), passing[i], i + 1);

    EXPECT_EQ(ranked(db, "kayak trip down the river Wye").value(0), "wye");
    EXPECT_EQ(ranked(db, "kayaking the Wye").value(0), "wye");
}

TEST_F(SharedWords, OfEquallyRelevantNotesTheNewerComesFirst)
{
    // The same words in two notes: by the words and by their meaning the two
    // are equal, and the one changed more recently is the one meant.
    NotesDB db(tmp.path());
    const QString body = QStringLiteral("Standup: shipped the export fix, reviewing the sync patch, "
                                        "blocked on the signing certificate.");
    add(db, "old", "Team standup", body, 400);
    add(db, "new", "Team standup", body, 2);
    add(db, "other", "Groceries", "Milk, eggs, bread, coffee.", 1);
    const QStringList ids = ranked(db, "team standup");
    ASSERT_GE(ids.size(), 2);
    EXPECT_EQ(ids.mid(0, 2), (QStringList{"new", "old"}));

    // And for the search window's weighting of equal scores, whatever the
    // order the index gave them in.
    Store store(tmp.path());
    const QList<Hit> hits = store.rankSearchHits({Hit{"old", {}, 0.03}, Hit{"new", {}, 0.03}}, now);
    EXPECT_EQ(hits.value(0).id, "new");
}

} // namespace
} // namespace kestrin::test
