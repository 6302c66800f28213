// The sources an answer cites and the summary line of a run.
#include "ask/CitedSources.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Note k sits at index k - 1, so the list matches citation numbers 1 to n.
QList<Note> notes(int n)
{
    QList<Note> list;
    for (int i = 1; i <= n; ++i) {
        Note note;
        note.id = QStringLiteral("n%1").arg(i);
        note.title = QStringLiteral("T%1").arg(i);
        list.append(note);
    }
    return list;
}

TEST(AskCitedSources, InSourceOrderEachOnceOrTheFirstFour)
{
    struct Case {
        const char* text;
        int sources;
        QList<int> numbers;
    };
    // A number counts only when it names a source: [0], and [9] with six sources, cite nothing, so
    // the first four come back. The twenty-digit number is too big for an int and must be skipped
    // without hiding the [2] after it.
    const Case cases[] = {
        {"see [2] and [2][5]", 3, {2}},
        {"[3] then [1]", 3, {1, 3}},
        {"no numbers", 3, {1, 2, 3}},
        {"no numbers", 6, {1, 2, 3, 4}},
        {"[0] and [9]", 6, {1, 2, 3, 4}},
        {"[99999999999999999999] [2]", 3, {2}},
        {"[1]", 0, {}},
    };
    for (const Case& c : cases) {
        const QList<Note> sources = notes(c.sources);
        const auto pairs = citedSources(QString::fromLatin1(c.text), sources);
        QList<int> numbers;
        for (const auto& [n, note] : pairs) {
            numbers.append(n);
            EXPECT_EQ(note, sources[n - 1]) << c.text;
        }
        EXPECT_EQ(numbers, c.numbers) << c.text << " with " << c.sources;
    }
}

TEST(AskCitedSources, SummaryLine)
{
    EXPECT_EQ(summaryLine(300, 12, 8.44), QStringLiteral("Scanned 300 \u2192 read 12 \u00B7 8.4s"));
    // One decimal is kept even at zero: 0.04 rounds to 0.0s. A run over a minute stays in seconds.
    EXPECT_EQ(summaryLine(0, 0, 0.04), QStringLiteral("Scanned 0 \u2192 read 0 \u00B7 0.0s"));
    EXPECT_EQ(summaryLine(5, 1, 61.0), QStringLiteral("Scanned 5 \u2192 read 1 \u00B7 61.0s"));
}

} // namespace
} // namespace kestrin
