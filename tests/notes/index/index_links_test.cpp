// The link list of a text, the page record, and the index's link cache with
// the summaries and link text built from it.
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/WebPage.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <future>

#include <gtest/gtest.h>

using namespace kestrin;

// Feeds short texts to the link finder, sends a page record through JSON and back, and saves pages
// in a real index in a temporary folder to read back what is made of them. The LinkPageCache
// objects are temporaries over one NotesDB, so what one call saves the next finds in that
// database. Saving, listing and summarising run with db.lock held by the test, while linkText
// takes the lock itself and is called without it. PrintTo lets gtest show a QString as quoted text
// when a check fails.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QStringList addresses(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& u : urls)
        out << u.toString(QUrl::FullyEncoded);
    return out;
}

TEST(LinkURLs, DistinctLinksInOrder)
{
    // The three spellings differ in letter case and a closing slash alone, so they count as one
    // link, and the spelling met first is the one returned.
    EXPECT_EQ(addresses(LinkEnricher::linkURLs(
                  "a https://example.com/Page then https://example.com/Page/ and HTTPS://EXAMPLE.COM/PAGE", 20)),
              QStringList({"https://example.com/Page"}));
    // A bare host gets https put in front, and the full stop that ends the sentence stays out of
    // the address.
    EXPECT_EQ(addresses(LinkEnricher::linkURLs("see example.org and www.example.org.", 20)),
              QStringList({"https://example.org", "https://www.example.org"}));
    EXPECT_TRUE(LinkEnricher::linkURLs("", 20).isEmpty());
    EXPECT_TRUE(LinkEnricher::linkURLs("nothing here", 20).isEmpty());

    QString many;
    for (int i = 1; i <= 25; ++i)
        many += QStringLiteral("site%1.com ").arg(i);
    const QStringList first20 = addresses(LinkEnricher::linkURLs(many, 20));
    ASSERT_EQ(first20.size(), 20);
    EXPECT_EQ(first20.front(), "https://site1.com");
    EXPECT_EQ(first20.back(), "https://site20.com");
    EXPECT_EQ(LinkEnricher::linkURLs(many, 4).size(), 4);
}

TEST(WebPageRecord, JsonRoundTrip)
{
    const WebPage::Page page{"https://example.com/a", "Title", "About", "Line one\nLine two", "example.com"};
    const QJsonObject o = page.toJson();
    EXPECT_EQ(o.keys(), QStringList({"description", "site", "text", "title", "url"}));
    EXPECT_EQ(WebPage::Page::fromJson(QJsonDocument::fromJson(QJsonDocument(o).toJson()).object()), page);
    // A value of the wrong type reads as empty text, just as a missing key does: the number 3
    // gives an empty title.
    EXPECT_EQ(WebPage::Page::fromJson(QJsonObject{{"url", "u"}, {"title", 3}}), (WebPage::Page{"u", "", "", "", ""}));
}

class LinkCache : public ::testing::Test {
protected:
    // Declared before db, which opens its file in this folder: members go in reverse order, so the
    // index is closed before the folder is removed.
    test::TempDir tmp;
    NotesDB db{tmp.path()};
};

TEST_F(LinkCache, FailedReadsAreKnownButGiveNothing)
{
    std::lock_guard guard(db.lock);
    LinkPageCache(db).save("https://down.example.com", std::nullopt);
    EXPECT_EQ(LinkPageCache(db).knownURLs(), QSet<QString>({"https://down.example.com"}));
    EXPECT_EQ(LinkPageCache(db).summary("https://down.example.com", 500), std::nullopt);
    EXPECT_EQ(LinkPageCache(db).page("https://down.example.com"), std::nullopt);
    EXPECT_EQ(LinkPageCache(db).page("https://never.example.com"), std::nullopt);

    // A later read replaces the row.
    LinkPageCache(db).save("https://down.example.com", WebPage::Page{"ignored", "Up", "", "", "down.example.com"});
    // The address the row was saved under wins over the one inside the page, so "ignored" does not
    // come back.
    EXPECT_EQ(LinkPageCache(db).page("https://down.example.com"),
              (WebPage::Page{"https://down.example.com", "Up", "", "", "down.example.com"}));
}

TEST_F(LinkCache, SummaryLines)
{
    std::lock_guard guard(db.lock);
    LinkPageCache(db).save("https://a.com", WebPage::Page{"https://a.com", "Title A", "", "", "a.com"});
    EXPECT_EQ(LinkPageCache(db).summary("https://a.com", 500), QString("Linked page (a.com): Title A"));

    // The text is cut in user-perceived characters: the flag is one of them.
    LinkPageCache(db).save("https://b.com",
                           WebPage::Page{"https://b.com", "B", "About B",
                                         QString::fromUtf8("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7xyz"), "b.com"});
    // A limit of 2 takes the flag, which is two code points, and the x; yz is cut.
    EXPECT_EQ(LinkPageCache(db).summary("https://b.com", 2),
              QString::fromUtf8("Linked page (b.com): B\nAbout B\n\xf0\x9f\x87\xab\xf0\x9f\x87\xb7x"));
    LinkPageCache(db).save("https://c.com", WebPage::Page{"https://c.com", "", "", "Body", ""});
    // The heading line is written even without a site or title, while the empty description adds
    // no line.
    EXPECT_EQ(LinkPageCache(db).summary("https://c.com", 500), QString("Linked page (): \nBody"));
}

TEST_F(LinkCache, LinkTextJoinsTheSummariesOfTheFirstTwentyLinks)
{
    QString note = QStringLiteral("Reading list:\n");
    {
        // The block ends before linkText is called, since that takes the same lock.
        std::lock_guard guard(db.lock);
        for (int i = 1; i <= 25; ++i) {
            const QString url = QStringLiteral("https://site%1.com").arg(i);
            note += QStringLiteral("- site%1.com\n").arg(i);
            if (i != 2)
                LinkPageCache(db).save(url, WebPage::Page{url, QStringLiteral("T%1").arg(i), "", "text", "s"});
        }
    }
    const QString text = LinkPageCache(db).linkText(note, 2);
    const QStringList blocks = text.split("\n\n");
    ASSERT_EQ(blocks.size(), 19) << "20 links looked at, one of them without a summary";
    EXPECT_EQ(blocks.front(), "Linked page (s): T1\nte");
    EXPECT_EQ(blocks.back(), "Linked page (s): T20\nte");
    // site2 was skipped in the loop above, so its link is found but has no summary to give.
    EXPECT_EQ(LinkPageCache(db).linkText("site2.com only", 500), "");
}

TEST_F(LinkCache, LinkTextWithoutLinksNeverTakesTheLock)
{
    // Held by this thread throughout: if linkText asked for the lock here, the other thread would
    // still be waiting when the ten seconds ran out.
    std::unique_lock held(db.lock);
    auto result = std::async(std::launch::async, [&] { return LinkPageCache(db).linkText("no links at all", 500); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), "");
}

} // namespace
