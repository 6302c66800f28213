// The changed lines of a proposed rewrite: a shortest edit script, removals
// first, blank lines dropped after diffing.
#include "ask/LineDiff.h"

#include <QRandomGenerator>

#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

QString numbered(const char* prefix, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
    return lines.join(u'\n');
}

using Line = LineDiff::Line;

TEST(AskLineDiff, ChangedLinesTable)
{
    struct Case {
        QString oldText;
        QString newText;
        QList<Line> lines;
    };
    const Case cases[] = {
        {"A\nB\nC", "A\nB\nC", {}},
        {"A\n\nB", "A\n  \nB", {}},      // only a blank line became white space
        {"A\nB", "A\n\t \u00A0\nB", {}}, // inserted white space of every kind
        {"", "", {}},
        {"", "New", {{"New", true}}}, // an empty text is one empty line
        {"A\nB\nC", "A\nX\nC", {{"B", false}, {"X", true}}},
        {"A\nB\nC\nD", "X\nB\nY\nD", {{"A", false}, {"C", false}, {"X", true}, {"Y", true}}},
        {"A\nB", "A\nB\nC\nD", {{"C", true}, {"D", true}}},
        {"A\nB\nC", "C", {{"A", false}, {"B", false}}},
        {"A\nA\nB", "A\nB\nB", {{"A", false}, {"B", true}}}, // one removal and one insertion, not two each
        {"a\nb\n\nc", "a\nc\n\n", {{"b", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineDiff::changedLines(c.oldText, c.newText), c.lines)
            << c.oldText.toStdString() << " -> " << c.newText.toStdString();
}

TEST(AskLineDiff, ATotalRewriteListsEveryRemovalBeforeAnyInsertion)
{
    const QList<Line> lines = LineDiff::changedLines(numbered("a", 20), numbered("b", 20));
    ASSERT_EQ(lines.size(), 40);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(lines[i], (Line{QStringLiteral("a%1").arg(i + 1), false}));
        EXPECT_EQ(lines[20 + i], (Line{QStringLiteral("b%1").arg(i + 1), true}));
    }
}

// The length of a longest common subsequence, the slow sure way.
qsizetype lcs(const QStringList& a, const QStringList& b)
{
    std::vector<std::vector<qsizetype>> t(size_t(a.size() + 1), std::vector<qsizetype>(size_t(b.size() + 1), 0));
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            t[size_t(i)][size_t(j)] = a[i] == b[j] ? t[size_t(i + 1)][size_t(j + 1)] + 1
                                                   : std::max(t[size_t(i + 1)][size_t(j)], t[size_t(i)][size_t(j + 1)]);
    return t[0][0];
}

TEST(AskLineDiff, TheScriptIsShortestAndTurnsTheOldLinesIntoTheNew)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 400; ++round) {
        QStringList a, b;
        const int na = int(random.bounded(25));
        const int nb = int(random.bounded(25));
        for (int i = 0; i < na; ++i)
            a.append(QString(QChar(u'a' + random.bounded(4))));
        for (int i = 0; i < nb; ++i)
            b.append(QString(QChar(u'a' + random.bounded(4))));

        const LineDiff::Script s = LineDiff::shortestEdit(a, b);
        EXPECT_EQ(s.removed.size() + s.inserted.size(), a.size() + b.size() - 2 * lcs(a, b))
            << a.join(' ').toStdString() << " / " << b.join(' ').toStdString();

        // Keeping the lines not removed gives the lines of `b` not inserted.
        QStringList keptA, keptB;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!s.removed.contains(i))
                keptA.append(a[i]);
        for (qsizetype j = 0; j < b.size(); ++j)
            if (!s.inserted.contains(j))
                keptB.append(b[j]);
        EXPECT_EQ(keptA, keptB);
        EXPECT_TRUE(std::is_sorted(s.removed.begin(), s.removed.end()));
        EXPECT_TRUE(std::is_sorted(s.inserted.begin(), s.inserted.end()));
    }
}

TEST(AskLineDiff, LongTextsDiffInLinearMemory)
{
    // Two unrelated texts of 5000 lines: a table of every edit distance
    // would take gigabytes.
    const LineDiff::Script s =
        LineDiff::shortestEdit(numbered("a", 5000).split(u'\n'), numbered("b", 5000).split(u'\n'));
    EXPECT_EQ(s.removed.size(), 5000);
    EXPECT_EQ(s.inserted.size(), 5000);
}

} // namespace
} // namespace kestrin
