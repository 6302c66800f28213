// The sample the sanitized run takes of the sweeps over fault switches: every
// combination without it; with it fewer, the same each time, holding every
// pair of values of any two switches.
#include "support/SweepSample.h"
#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The pairs (switch i at a, switch j at b) that no case of `cases` sets.
QStringList missingPairs(const QList<int>& levels, const QList<QList<int>>& cases)
{
    QSet<QString> held;
    for (const QList<int>& c : cases)
        for (qsizetype i = 0; i < c.size(); ++i)
            for (qsizetype j = i + 1; j < c.size(); ++j)
                held.insert(QStringLiteral("%1=%2 %3=%4").arg(i).arg(c[i]).arg(j).arg(c[j]));
    QStringList out;
    for (qsizetype i = 0; i < levels.size(); ++i)
        for (qsizetype j = i + 1; j < levels.size(); ++j)
            for (int a = 0; a < levels[i]; ++a)
                for (int b = 0; b < levels[j]; ++b)
                    if (const QString p = QStringLiteral("%1=%2 %3=%4").arg(i).arg(a).arg(j).arg(b); !held.contains(p))
                        out.append(p);
    return out;
}

} // namespace

TEST(SweepSample, EveryPairOfSwitchesInFewerCases)
{
    struct Case {
        QList<int> levels;
        qsizetype all;
        qsizetype sampledAtMost; // the fewest that can hold every pair is the two largest levels' product
    };
    const Case cases[] = {
        {{4, 2, 2, 2}, 32, 8}, // the application's writes under each fault
        {{3, 2, 2, 2}, 24, 6}, // the tool's writes under a fault that isn't transient
        {{3, 3, 2, 2}, 36, 9}, // and under one that is
        {{5}, 5, 5},           // one switch: nothing to pair, every value
    };
    for (const Case& c : cases) {
        QStringList levels;
        for (const int n : c.levels)
            levels.append(QString::number(n));
        SCOPED_TRACE(levels.join(u'x').toStdString());
        test::ScopedEnv env;
        env.set("KESTRIN_TEST_SWEEP", "whole");
        const QList<QList<int>> all = test::switchCases(c.levels);
        EXPECT_EQ(all.size(), c.all);
        EXPECT_EQ(QSet<QList<int>>(all.begin(), all.end()).size(), c.all);

        env.set("KESTRIN_TEST_SWEEP", "sample");
        const QList<QList<int>> sample = test::switchCases(c.levels);
        EXPECT_LE(sample.size(), c.sampledAtMost);
        EXPECT_EQ(missingPairs(c.levels, sample), QStringList());
        for (const QList<int>& s : sample)
            EXPECT_TRUE(all.contains(s));
        EXPECT_EQ(test::switchCases(c.levels), sample) << "the same each run";
    }
}
