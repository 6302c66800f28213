// Expressions compiled on first use: threads that meet one for the first time
// together compile it once and all find what a compiled expression finds.
#include "QStringPrinter.h"

#include "privacy/LazyRegex.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QStringList texts(const QList<text::Regex::Match>& matches)
{
    QStringList out;
    for (const text::Regex::Match& m : matches)
        out.append(m.text());
    return out;
}

} // namespace

TEST(LazyRegex, ThreadsMeetingItFirstTogetherAllFindWhatTheCompiledExpressionFinds)
{
    const QString pattern = QStringLiteral("(?i)\\b(pass(?:word)?|pin)[:=]\\s*(\\S+)");
    const QString subject = QStringLiteral("Wi-Fi\nPassword: hunter2\npin=1234\nnothing here\nPASS: x");
    const QStringList expected = texts(text::Regex(pattern).findAll(subject));
    ASSERT_EQ(expected.size(), 3);

    for (int attempt = 0; attempt < 20; ++attempt) {
        const LazyRegex lazy(pattern);
        std::vector<QStringList> found(8);
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < found.size(); ++t)
                threads.emplace_back([&, t] { found[t] = texts(lazy.findAll(subject)); });
        }
        for (const QStringList& f : found)
            EXPECT_EQ(f, expected);
        EXPECT_EQ(&lazy.get(), &lazy.get());
    }
}

TEST(LazyRegex, OptionsAndSearchesInPartsAreThoseOfTheExpression)
{
    const LazyRegex lines(QStringLiteral("^\\w+$"), text::Regex::MultiLine);
    const QString subject = QStringLiteral("one\ntwo three\nfour");
    EXPECT_EQ(texts(lines.findAll(subject)), (QStringList{"one", "four"}));
    // Only "two three" searched, as a copy of it would be.
    EXPECT_FALSE(lines.findIn(subject, 4, 13, 4).has_value());
    EXPECT_TRUE(lines.matchesWhole(QStringLiteral("five")));
    EXPECT_FALSE(lines.contains(QStringLiteral("six seven")));
}
