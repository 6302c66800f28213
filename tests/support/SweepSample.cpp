#include "support/SweepSample.h"

#include <QSet>

namespace kestrin::test {

namespace {

// Every combination of the switches' values, the last switch turning fastest.
QList<QList<int>> allCases(const QList<int>& levels)
{
    QList<QList<int>> out{{}};
    for (const int n : levels) {
        QList<QList<int>> grown;
        for (const QList<int>& c : out)
            for (int v = 0; v < n; ++v)
                grown.append(c + QList<int>{v});
        out = grown;
    }
    return out;
}

// The pairs of values a case sets: switch i at a and switch j at b, as one number.
QList<qint64> pairsOf(const QList<int>& c)
{
    QList<qint64> out;
    for (qsizetype i = 0; i < c.size(); ++i)
        for (qsizetype j = i + 1; j < c.size(); ++j)
            out.append(((qint64(i) * 64 + j) * 64 + c[i]) * 64 + c[j]);
    return out;
}

} // namespace

QList<QList<int>> switchCases(const QList<int>& levels)
{
    const QList<QList<int>> all = allCases(levels);
    if (!sweepSampled() || levels.size() < 2)
        return all;
    QSet<qint64> open;
    for (const QList<int>& c : all)
        for (const qint64 p : pairsOf(c))
            open.insert(p);
    QList<QList<int>> out;
    while (!open.isEmpty()) {
        const QList<int>* best = nullptr;
        qsizetype most = 0;
        for (const QList<int>& c : all) {
            qsizetype n = 0;
            for (const qint64 p : pairsOf(c))
                n += open.contains(p) ? 1 : 0;
            if (n > most) {
                most = n;
                best = &c;
            }
        }
        for (const qint64 p : pairsOf(*best))
            open.remove(p);
        out.append(*best);
    }
    return out;
}

} // namespace kestrin::test
