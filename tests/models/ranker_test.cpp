// The ranker: title overlap, the score's signals and weights, the stable order.
#include "models/Ranker.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Pins down the ranking formula by building small candidate lists in which most signals are zero
// and comparing the remaining score with hand-worked sums. The signals are relevance (0.62), local
// score (0.1), title overlap (0.08), folder strength (0.05), a planned folder (0.1) and recency,
// whose weight runs from 0.05 to 0.3 with the interest in recent notes. Ages are counted back from
// the fixed moment below, which is also passed to the ranker, so results do not depend on the day
// of the run.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The defaults switch signals off: no title, no folder and age zero. A negative age gives a date
// after the fixed moment.
Note note(const QString& id, const QString& title = {}, const QString& folder = {}, double ageDays = 0)
{
    Note n;
    n.id = id;
    n.title = title;
    n.folder = folder;
    n.modified = now.addMSecs(qint64(-ageDays * 86400.0 * 1000.0));
    return n;
}

// Looks up by id, so a test on scores does not also depend on the order. A missing id returns NAN,
// which equals nothing and so fails the caller's comparison as well.
double scoreOf(const QList<Ranked>& ranked, const QString& id)
{
    for (const Ranked& r : ranked) {
        if (r.note.id == id)
            return r.score;
    }
    ADD_FAILURE() << "no entry for " << id.toStdString();
    return NAN;
}

} // namespace

TEST(RankerTitleOverlap, Cases)
{
    struct Case {
        const char* question;
        const char* title;
        double expected;
    };
    const Case cases[] = {
        {"What did I decide about pricing?", "Pricing decisions", 0.5},
        {"What did I decide about pricing?", "", 0.0},
        {"how do I get to it", "How do I get to it", 0.0}, // no word of 4 or more characters
        {"", "anything", 0.0},
        {"subscription", "Subscriptions", 1.0}, // stem "subscript"
        {"subscription", "Subscribe", 0.0},
        {"task", "Tasks for Monday", 1.0},              // 4 characters: its own stem
        {"tasks", "Task list", 1.0},                    // 5 characters keep 4
        {"pricing pricing plan", "Pricing", 2.0 / 3.0}, // repeated words count each time
        {"Smörgåsbord ideas", "smörgåsbord idea", 1.0}, // 11 characters keep 8: "smörgåsb"
        {"Smörgåsbord ideas", "SMÖRGÅS list", 0.0},
        {"ÉTÉ2024 plans", "été2024 trip", 0.5},          // letters and digits make one word
        {"e\u0301te\u0301s long", "Étés", 0.0},          // no normalisation beyond lower-casing
        {"deadline_for q3-report", "Report on Q3", 0.5}, // "_" and "-" split: deadl, repo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_DOUBLE_EQ(Ranker::titleOverlap(QString::fromUtf8(c.question), QString::fromUtf8(c.title)), c.expected);
    }
}

TEST(RankerTitleOverlap, CountsClustersNotCodeUnits)
{
    // "e" + combining acute is one character: "cafe\u0301s" has 5 characters and keeps 4,
    // so its stem is "cafe\u0301" and the plain "cafe" title does not hold it.
    EXPECT_DOUBLE_EQ(Ranker::titleOverlap(QStringLiteral("cafe\u0301s"), QStringLiteral("cafe\u0301 list")), 1.0);
    // Counted in code units the word would have six, and its four-unit stem "cafe" would wrongly
    // match "cafeteria".
    EXPECT_DOUBLE_EQ(Ranker::titleOverlap(QStringLiteral("cafe\u0301s"), QStringLiteral("cafeteria")), 0.0);
    // A flag between letters is not a letter: it splits the word.
    EXPECT_DOUBLE_EQ(Ranker::titleOverlap(QStringLiteral("abcd\U0001F1F8\U0001F1EAwxyz"), QStringLiteral("abcd")), 0.5);
}

TEST(Ranker, EmptyCandidates)
{
    // The second call has a judgement for a note that is not a candidate; a judgement alone must
    // not create an entry.
    EXPECT_TRUE(Ranker::rank({}, std::nullopt, QStringLiteral("q"), {}, 0.5, now).isEmpty());
    EXPECT_TRUE(Ranker::rank({}, QHash<QString, double>{{"a", 1}}, QStringLiteral("q"), {}, 0.5, now).isEmpty());
}

TEST(Ranker, WithoutJudgementRelevanceIsHalfTheLocalScore)
{
    const QList<Candidate> candidates{{note("a", {}, "Work"), 0.6}, {note("b", {}, "Work"), 0.2}};
    // A missing judgement and an empty one must rank alike.
    for (const auto& judge :
         {std::optional<QHash<QString, double>>{}, std::optional<QHash<QString, double>>{QHash<QString, double>{}}}) {
        const QList<Ranked> ranked = Ranker::rank(candidates, judge, QStringLiteral("x"), {}, 0.0, now);
        ASSERT_EQ(ranked.size(), 2);
        EXPECT_EQ(ranked[0].note.id, "a");
        EXPECT_DOUBLE_EQ(ranked[0].relevance, 0.3);
        EXPECT_DOUBLE_EQ(ranked[1].relevance, 0.1);
        // No folder strength: 0.62 r + 0.1 local + 0.05 x recency (age 0).
        EXPECT_DOUBLE_EQ(ranked[0].score, 0.62 * 0.3 + 0.1 * 0.6 + 0.0 + 0.05 * 1.0);
    }
}

TEST(Ranker, RecencyHalvesEvery180Days)
{
    // Local scores, question and folders are empty, so the score is the recency part alone. The
    // note dated 30 days ahead must count as new; an uncapped half-life would lift it above 1.
    const QList<Candidate> candidates{{note("now"), 0},
                                      {note("future", {}, {}, -30), 0},
                                      {note("half", {}, {}, 180), 0},
                                      {note("quarter", {}, {}, 360), 0}};
    // Recent intent 1: weight 0.3; nothing else contributes.
    const QList<Ranked> ranked = Ranker::rank(candidates, std::nullopt, QString(), {}, 1.0, now);
    EXPECT_DOUBLE_EQ(scoreOf(ranked, "now"), 0.3);
    EXPECT_DOUBLE_EQ(scoreOf(ranked, "future"), 0.3);
    EXPECT_NEAR(scoreOf(ranked, "half"), 0.15, 1e-12);
    EXPECT_NEAR(scoreOf(ranked, "quarter"), 0.075, 1e-12);
    // Without interest in age the weight is 0.05.
    EXPECT_NEAR(scoreOf(Ranker::rank(candidates, std::nullopt, QString(), {}, 0.0, now), "half"), 0.025, 1e-12);
}

TEST(Ranker, FolderStrengthTakesTheThreeBestJudgedNotesOverThree)
{
    const QList<Candidate> candidates{
        {note("w1", {}, "Work", 1e6), 0}, {note("w2", {}, "Work", 1e6), 0}, {note("w3", {}, "Work", 1e6), 0},
        {note("w4", {}, "Work", 1e6), 0}, {note("h1", {}, "Home", 1e6), 0}, {note("h2", {}, "Home", 1e6), 0},
        {note("x1", {}, "Misc", 1e6), 0},
    };
    // Work has (0.9 + 0.8 + 0.7) / 3 = 0.8, and w4 gets that strength although its own 0.6 is not
    // among the best three. Home has one judged note and is still divided by three: 0.6 / 3 = 0.2.
    const QHash<QString, double> judge{{"w1", 0.9}, {"w2", 0.8}, {"w3", 0.7}, {"w4", 0.6}, {"h1", 0.6}};
    const QList<Ranked> ranked = Ranker::rank(candidates, judge, QString(), {}, 0.0, now);
    // Ages of a million days make recency vanish.
    EXPECT_NEAR(scoreOf(ranked, "w4"), 0.62 * 0.6 + 0.05 * 0.8, 1e-12);
    EXPECT_NEAR(scoreOf(ranked, "h1"), 0.62 * 0.6 + 0.05 * 0.2, 1e-12);
    // An unjudged note of Home still gets Home's strength; its relevance is half its local score.
    EXPECT_NEAR(scoreOf(ranked, "h2"), 0.05 * 0.2, 1e-12);
    EXPECT_NEAR(scoreOf(ranked, "x1"), 0.0, 1e-12);
}

TEST(Ranker, PlannedFolderAddsAFlatTenthByExactName)
{
    // The two notes differ only in the capital of their folder. The matching one stands second in
    // the input, so coming first must be due to the bonus.
    const QList<Candidate> candidates{{note("a", {}, "work", 1e6), 0.5}, {note("b", {}, "Work", 1e6), 0.5}};
    const QList<Ranked> ranked = Ranker::rank(candidates, std::nullopt, QString(), {QStringLiteral("Work")}, 0, now);
    EXPECT_EQ(ranked[0].note.id, "b");
    EXPECT_NEAR(ranked[0].score - ranked[1].score, 0.1, 1e-12);
}

TEST(Ranker, HighestPossibleScore)
{
    const QList<Candidate> candidates{{note("a", "Pricing", "Work"), 1.0}};
    const QList<Ranked> ranked = Ranker::rank(candidates, QHash<QString, double>{{"a", 1.0}}, QStringLiteral("pricing"),
                                              {QStringLiteral("Work")}, 1.0, now);
    // Folder strength of one note at 1 is 1/3; the maximum needs three such notes.
    const QList<Candidate> three{
        {note("a", "Pricing", "Work"), 1.0}, {note("b", "Pricing", "Work"), 1.0}, {note("c", "Pricing", "Work"), 1.0}};
    const QList<Ranked> full = Ranker::rank(three, QHash<QString, double>{{"a", 1.0}, {"b", 1.0}, {"c", 1.0}},
                                            QStringLiteral("pricing"), {QStringLiteral("Work")}, 1.0, now);
    // The weights add up as 0.62 + 0.1 + 0.08 + 0.05 + 0.1 + 0.3 = 1.25.
    EXPECT_NEAR(full[0].score, 1.25, 1e-12);
    EXPECT_NEAR(ranked[0].score, 1.25 - 0.05 * 2.0 / 3.0, 1e-12);
}

TEST(Ranker, EqualScoresKeepTheCandidatesOrder)
{
    QList<Candidate> candidates;
    // Note 7 has to move to the front past seven equals without disturbing them. A very short list
    // could keep its order by luck even under an unstable sort.
    for (int i = 0; i < 20; ++i)
        candidates.append({note(QString::number(i), {}, {}, 10), i == 7 ? 0.9 : 0.4});
    const QList<Ranked> ranked = Ranker::rank(candidates, std::nullopt, QString(), {}, 0.3, now);
    ASSERT_EQ(ranked.size(), 20);
    EXPECT_EQ(ranked[0].note.id, "7");
    QStringList rest;
    for (qsizetype i = 1; i < ranked.size(); ++i)
        rest.append(ranked[i].note.id);
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 7)
            expected.append(QString::number(i));
    }
    EXPECT_EQ(rest, expected);
}

TEST(Ranker, JudgedRelevanceAndTitleOverlapWeighed)
{
    const QList<Candidate> candidates{{note("a", "Pricing decisions", "X", 1e6), 0.2},
                                      {note("b", "Groceries", "Y", 1e6), 0.9}};
    // Only "a" is judged. The other note falls back to half its local score, 0.45, and its folder
    // gets no strength, since an unjudged relevance does not count towards it. The judged note
    // wins, about 0.569 to 0.369, despite its much lower local score.
    const QHash<QString, double> judge{{"a", 0.8}};
    const QList<Ranked> ranked =
        Ranker::rank(candidates, judge, QStringLiteral("What did I decide about pricing?"), {}, 0, now);
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].note.id, "a");
    EXPECT_DOUBLE_EQ(ranked[0].relevance, 0.8);
    // X's strength is 0.8 / 3.
    EXPECT_NEAR(ranked[0].score, 0.62 * 0.8 + 0.1 * 0.2 + 0.08 * 0.5 + 0.05 * (0.8 / 3), 1e-12);
    EXPECT_DOUBLE_EQ(ranked[1].relevance, 0.45);
    EXPECT_NEAR(ranked[1].score, 0.62 * 0.45 + 0.1 * 0.9, 1e-12);
}
