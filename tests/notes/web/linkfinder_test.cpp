// LinkFinder: what counts as a link, how trailing punctuation is trimmed, and
// that ranges are UTF-16 offsets into the searched text.
#include "notes/LinkFinder.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin;

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct FindCase {
    const char* text;
    // Each expected link as "shown|url"; empty list for none.
    std::vector<std::pair<const char*, const char*>> links;
};

class LinkFinderCases : public ::testing::TestWithParam<FindCase> {};

TEST_P(LinkFinderCases, FindsExactlyTheExpectedLinks)
{
    const FindCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QList<LinkFinder::Match> found = LinkFinder::find(text);
    ASSERT_EQ(found.size(), qsizetype(c.links.size())) << c.text;
    for (size_t i = 0; i < c.links.size(); ++i) {
        const LinkFinder::Match& m = found[qsizetype(i)];
        EXPECT_EQ(m.shown, QString::fromUtf8(c.links[i].first)) << c.text;
        EXPECT_EQ(m.absoluteString(), QString::fromUtf8(c.links[i].second)) << c.text;
        EXPECT_EQ(text.mid(m.range.location, m.range.length), m.shown) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinkFinderCases,
    ::testing::Values(
        FindCase{"", {}}, FindCase{"no links in here, just words.", {}},
        FindCase{"Read it at example.com.", {{"example.com", "https://example.com"}}},
        FindCase{"(see https://example.com/docs), then", {{"https://example.com/docs", "https://example.com/docs"}}},
        FindCase{"https://en.wikipedia.org/wiki/Fish_(food)",
                 {{"https://en.wikipedia.org/wiki/Fish_(food)", "https://en.wikipedia.org/wiki/Fish_(food)"}}},
        FindCase{"(https://en.wikipedia.org/wiki/Fish_(food)).",
                 {{"https://en.wikipedia.org/wiki/Fish_(food)", "https://en.wikipedia.org/wiki/Fish_(food)"}}},
        FindCase{"https://example.com/a] and", {{"https://example.com/a", "https://example.com/a"}}},
        FindCase{"[1] https://example.com/list[2]", {{"https://example.com/list[2]", "https://example.com/list[2]"}}},
        FindCase{"Really? https://example.com/?q=a!?", {{"https://example.com/?q=a", "https://example.com/?q=a"}}},
        FindCase{"trailing dots https://example.com/...", {{"https://example.com/", "https://example.com/"}}},
        // Unknown endings count only with a scheme.
        FindCase{"printer.internal or notes.zzz", {}},
        FindCase{"https://printer.internal/status",
                 {{"https://printer.internal/status", "https://printer.internal/status"}}},
        // E-mail addresses, glued words and file names are not links.
        FindCase{"write to ann@example.com", {}}, FindCase{"example.com@home", {}},
        FindCase{"example.comics example.com1 example.com-x", {}}, FindCase{"open report.pdf and notes.txt", {}},
        FindCase{"path/to/example.com and ./example.com", {}},
        // Port, path, query and fragment belong to a bare domain.
        FindCase{"dev at example.com:8080/path?q=1#top now",
                 {{"example.com:8080/path?q=1#top", "https://example.com:8080/path?q=1#top"}}},
        FindCase{"www.example.org", {{"www.example.org", "https://www.example.org"}}},
        FindCase{"shop.example.co.uk/basket", {{"shop.example.co.uk/basket", "https://shop.example.co.uk/basket"}}},
        // Capitals are found; the top-level test is on lower case; path case stays.
        FindCase{"Visit EXAMPLE.COM/Path", {{"EXAMPLE.COM/Path", "https://example.com/Path"}}},
        FindCase{"HTTP://Example.com/A", {{"HTTP://Example.com/A", "http://example.com/A"}}},
        // A bare domain that happens to begin with "http" is still a bare domain.
        FindCase{"try httpbin.org", {{"httpbin.org", "https://httpbin.org"}}},
        // No host, no link.
        FindCase{"https://:80/x and http:///path", {}},
        FindCase{"one.com, two.org; https://three.net/x",
                 {{"one.com", "https://one.com"},
                  {"two.org", "https://two.org"},
                  {"https://three.net/x", "https://three.net/x"}}},
        FindCase{"quoted \"https://example.com/q\" and 'example.org'",
                 {{"https://example.com/q", "https://example.com/q"}, {"example.org", "https://example.org"}}},
        FindCase{"caf\xc3\xa9 https://example.com/caf\xc3\xa9 ok",
                 {{"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"}}}));

TEST(LinkFinder, RangesAreUtf16Offsets)
{
    // The emoji takes two UTF-16 units and the accent one.
    const QString text = QString::fromUtf8("\xf0\x9f\x98\x80 e\xcc\x81 see example.com/x.");
    const auto found = LinkFinder::find(text);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].range.location, 10);
    EXPECT_EQ(found[0].range.length, 13);
    EXPECT_EQ(found[0].shown, QStringLiteral("example.com/x"));
}

TEST(LinkFinder, KnownTopLevelDomains)
{
    const QSet<QString>& tlds = LinkFinder::knownTLDs();
    EXPECT_EQ(tlds.size(), 161); // 162 words, "agency" twice
    for (const char* tld : {"com", "io", "uk", "tokyo", "eus", "agency"})
        EXPECT_TRUE(tlds.contains(QLatin1String(tld))) << tld;
    EXPECT_FALSE(tlds.contains(QStringLiteral("internal")));
    EXPECT_FALSE(tlds.contains(QStringLiteral("COM")));
}

TEST(LinkFinder, ManyThreadsShareThePattern)
{
    const QString text = QStringLiteral("a example.com b https://x.org/(y) c");
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (LinkFinder::find(text).size() == 2)
                    ++ok;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok.load(), 8 * 200);
}

} // namespace
