// The link enricher over a real index and a loopback page server: which links
// of a note are read (once per address, for good), which notes are due, and
// the lines and section built from the link cache.
#include "base/Settings.h"
#include "notes/LinkFinder.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkSummaries.h"
#include "notes/web/LinkTestSupport.h"
#include "support/PageServer.h"

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using test::PageServer;

namespace {

const QString kEllipsis = QString::fromUtf8("…");

Note makeNote(const QString& id, const QString& body, const QDateTime& created, const QDateTime& modified)
{
    Note n;
    n.id = id;
    n.title = body.section('\n', 0, 0);
    n.body = body;
    n.folder = "Notes";
    n.created = created;
    n.modified = modified;
    return n;
}

class Enricher : public ::testing::Test {
protected:
    test::TempDir tmp;
    NotesDB db{tmp.path()};
    PageServer web;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    void TearDown() override { Settings::shared().remove("links.idleMinutes"); }

    Note note(const QString& body) { return makeNote("n1", body, now, now); }

    int fetch(const Note& n) { return test::awaitTask(LinkEnricher::fetchSummaries(n, db, web.reach())); }

    QString link(const QString& host, const QString& path) const { return web.url(host, path).toString(); }

    std::optional<WebPage::Page> cached(const QString& url)
    {
        std::lock_guard g(db.lock);
        return LinkPageCache(db).page(url);
    }
    bool known(const QString& url)
    {
        std::lock_guard g(db.lock);
        return LinkPageCache(db).knownURLs().contains(url);
    }
    void cache(const QString& url, const QString& title, const QString& description, const QString& text,
               const QString& site)
    {
        std::lock_guard g(db.lock);
        LinkPageCache(db).save(url, WebPage::Page{url, title, description, text, site});
    }
};

PageServer::Reply article(const std::string& title, const std::string& description = "")
{
    std::string html = "<title>" + title + "</title>";
    if (!description.empty())
        html += "<meta name=\"description\" content=\"" + description + "\">";
    html += "<p>A paragraph about " + title + " that is long enough to keep.</p>";
    return PageServer::html(html);
}

} // namespace

TEST_F(Enricher, ReadsEachDistinctLinkOnce)
{
    web.page("tides.example", "/today", article("Tides today", "High water at noon"));
    const QString url = link("tides.example", "/today");
    const Note n = note("Boat trip\n" + url + "\nsee " + url + "/ and " + url.toUpper().replace("HTTP://", "http://"));
    EXPECT_EQ(fetch(n), 1);
    EXPECT_EQ(web.count("tides.example", "/today"), 1);
    const auto page = cached(url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, "Tides today");
    EXPECT_EQ(page->description, "High water at noon");
    EXPECT_EQ(page->site, "tides.example");

    // Known now: a second run reads nothing.
    EXPECT_EQ(fetch(n), 0);
    EXPECT_EQ(web.total(), 1);

    const auto section = LinkSummaries::section(n, db);
    ASSERT_TRUE(section);
    EXPECT_EQ(*section, "About the links\n- Tides today (tides.example): High water at noon");
}

TEST_F(Enricher, ReadsAtMostTwentyLinksOfANote)
{
    QString body = "Reading list\n";
    for (int i = 0; i < 25; ++i) {
        const QString path = QString("/p%1").arg(i);
        web.page("list.example", path, article("Item " + std::to_string(i)));
        body += link("list.example", path) + "\n";
    }
    const Note n = note(body);
    EXPECT_EQ(fetch(n), 20);
    EXPECT_EQ(web.total(), 20);
    EXPECT_EQ(web.count("list.example", "/p19"), 1);
    EXPECT_EQ(web.count("list.example", "/p20"), 0);
    const QStringList lines = LinkSummaries::section(n, db)->split('\n');
    EXPECT_EQ(lines.size(), 21);
    EXPECT_TRUE(lines.last().startsWith("- Item 19 (list.example)"));
}

TEST_F(Enricher, NeverReadsLocalOrSecretLinks)
{
    const QString port = QString::number(web.port());
    const Note n = note("Admin\nhttp://127.0.0.1:" + port + "/admin\nhttp://localhost:" + port
                        + "/\nhttp://192.168.1.1/setup\nhttps://api.example.com/v1/items?access_token="
                        + "ghp_16C7e42F292c6912E7710c838347Ae178B4a");
    EXPECT_EQ(fetch(n), 0);
    EXPECT_EQ(web.total(), 0);
    EXPECT_TRUE(LinkEnricher::dueNotes({makeNote("n1", n.body, now, now.addSecs(-3600))}, db).isEmpty());
    EXPECT_FALSE(LinkSummaries::section(n, db));
}

TEST_F(Enricher, AFailedReadIsRememberedAndAReadPageIsShared)
{
    web.page("ok.example", "/story", article("A story", "Told well"));
    web.page("gone.example", "/missing", PageServer::status(404));
    const QString missing = link("gone.example", "/missing");
    const QString story = link("ok.example", "/story");
    EXPECT_EQ(fetch(makeNote("first", "First\n" + missing + "\n" + story, now, now)), 2);
    EXPECT_TRUE(known(missing));
    EXPECT_FALSE(cached(missing)) << "a failed read gives no summary";

    // Another note linking the same pages reads nothing and reuses the cache.
    const Note second = makeNote("second", "Second\n" + story + "\n" + missing, now, now);
    EXPECT_EQ(fetch(second), 0);
    EXPECT_EQ(web.total(), 2);
    EXPECT_EQ(*LinkSummaries::section(second, db), "About the links\n- A story (ok.example): Told well");
}

TEST_F(Enricher, DueNotes)
{
    const QDateTime firstImport = now.addDays(-10);
    {
        std::lock_guard g(db.lock);
        db.setMeta("first_import", QString::number(firstImport.toMSecsSinceEpoch() / 1000.0, 'f', 3));
    }
    const QString url = "https://example.com/article";
    const QDateTime hourAgo = now.addSecs(-3600);
    const QList<Note> notes = {
        makeNote("due", "Due\n" + url, now.addDays(-1), hourAgo),
        makeNote("old", "Old\n" + url, firstImport.addSecs(-1), hourAgo),
        makeNote("atImport", "At import\n" + url, firstImport, hourAgo),
        makeNote("fresh", "Fresh\n" + url, now.addDays(-1), now.addSecs(-60)),
        makeNote("expanded", "Expanded\n" + url + "\n\nAbout the links\n- x", now.addDays(-1), hourAgo),
        makeNote("done", "Done\n" + url, now.addDays(-1), hourAgo),
        makeNote("noLinks", "No links here", now.addDays(-1), hourAgo),
        makeNote("local", "Local\nhttp://printer.local/status", now.addDays(-1), hourAgo),
        makeNote("due2", "Also due\nexample.org", now.addDays(-2), hourAgo),
    };
    {
        std::lock_guard g(db.lock);
        db.setMeta("links.done:done", "1");
    }
    auto ids = [&] {
        QStringList out;
        for (const Note& n : LinkEnricher::dueNotes(notes, db))
            out.append(n.id);
        return out;
    };
    EXPECT_EQ(ids(), QStringList({"due", "due2"}));

    EXPECT_EQ(LinkEnricher::idleMinutes(), 10);
    Settings::shared().setDouble("links.idleMinutes", 0);
    EXPECT_EQ(ids(), QStringList({"due", "fresh", "due2"})) << "with no idle time, any past change is old enough";
    Settings::shared().setInt("links.idleMinutes", 120);
    EXPECT_EQ(ids(), QStringList()) << "changed an hour ago is too recent now";
}

TEST_F(Enricher, SectionLines)
{
    const QString a = "https://a.example/1", b = "https://b.example/2", c = "https://c.example/3",
                  d = "https://d.example/4", e = "https://e.example/5", f = "https://f.example/6",
                  g = "https://g.example/7", h = "https://h.example/8";
    const QString longDescription = QString(216, u'a') + " " + QString(83, u'b');
    cache(a, "Long", longDescription, "", "a.example");
    cache(b, "Sentence", "", "Short sentence. Then more text follows.", "b.example");
    cache(c, "No marks", "", QString(250, u'x'), "c.example");
    cache(d, "Line end", "", "Ends at the line end.\nNext line.", "d.example");
    cache(e, "", "About e", "", "e.example");
    cache(f, "Quoted title", "", "", "f.example");
    cache(g, "Exact", QString(220, u'g'), "", "g.example");
    {
        std::lock_guard guard(db.lock);
        LinkPageCache(db).save(h, std::nullopt);
    }
    const Note n = note("Links\nQuoted title is here\n" + a + "\n" + b + "\n" + c + "\n" + d + "\n" + e + "\n" + f
                        + "\n" + g + "\n" + h + "\nhttps://unknown.example/");
    EXPECT_EQ(LinkSummaries::line(QUrl(a), db, n), "- Long (a.example): " + QString(216, u'a') + kEllipsis);
    EXPECT_EQ(LinkSummaries::line(QUrl(b), db, n), "- Sentence (b.example): Short sentence.");
    EXPECT_EQ(LinkSummaries::line(QUrl(c), db, n), "- No marks (c.example): " + QString(200, u'x'));
    EXPECT_EQ(LinkSummaries::line(QUrl(d), db, n), "- Line end (d.example): Ends at the line end.\n");
    EXPECT_EQ(LinkSummaries::line(QUrl(e), db, n), "- e.example (e.example): About e");
    EXPECT_EQ(LinkSummaries::line(QUrl(f), db, n), std::nullopt) << "the note already says it";
    EXPECT_EQ(LinkSummaries::line(QUrl(f), db, note("Other")), "- Quoted title (f.example)");
    EXPECT_EQ(LinkSummaries::line(QUrl(g), db, n), "- Exact (g.example): " + QString(220, u'g'));
    EXPECT_EQ(LinkSummaries::line(QUrl(h), db, n), std::nullopt);

    const auto section = LinkSummaries::section(n, db);
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->startsWith("About the links\n- Long (a.example): "));
    EXPECT_TRUE(section->contains("- Line end (d.example): Ends at the line end.\n\n- e.example (e.example): About e"))
        << "the kept line feed shows as an empty line";
    EXPECT_TRUE(section->endsWith("- Exact (g.example): " + QString(220, u'g')));
    EXPECT_EQ(section->count("\n- "), 6);

    EXPECT_FALSE(LinkSummaries::section(note(n.body + "\nAbout the links"), db));
    EXPECT_FALSE(LinkSummaries::section(note("Nothing cached\n" + h), db));
}

TEST(LinkSummariesText, FirstSentence)
{
    struct Case {
        QString text, sentence;
    };
    const std::vector<Case> cases = {
        {"Short sentence. Then more.", "Short sentence."},
        {"  Leading blanks! and more", "Leading blanks!"},
        {"Is it? Yes.", "Is it?"},
        {"Ends at the very end.", "Ends at the very end."},
        {"Line one.\nLine two.", "Line one.\n"},
        {"Version 3.14 is out", "Version 3.14 is out"},
        {QString(250, u'x'), QString(200, u'x')},
        {QString(398, u'y') + ". after", QString(398, u'y') + "."},
        {QString(400, u'z') + ". too late", QString(200, u'z')},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkSummaries::firstSentence(c.text), c.sentence) << c.text.left(40).toStdString();
}
