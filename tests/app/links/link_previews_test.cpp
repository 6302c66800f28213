// Link previews and link pictures against a loopback page server, through the
// checked fetch (loopback reachable only through the test's reach): metadata,
// icon and picture decoded with a size cap and only ever shrunk, one fetch per
// address per run with failures remembered, redirects to private addresses
// never followed; the pictures' snapshot files; and the click policy.
#include "base/Shared.h"
#include "notes/web/SnapshotFiles.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviewFetch.h"
#include "app/links/LinkPreviews.h"
#include "app/links/Links.h"
#include "app/links/PreviewImage.h"
#include "app/links/UrlOpener.h"
#include "app/theme/Preset.h"
#include "support/Await.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;

// GoogleTest finds this printer by argument-dependent lookup on QString, so it has to stand in the
// global namespace; inside the unnamed namespace below it would not be found. The quotes keep an
// empty string visible in a failure message.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// An image of `size`, filled with `color`, encoded as `format`.
std::string picture(QSize size, QColor color, const char* format = "PNG")
{
    // One opaque colour over the whole image, so a scaled copy keeps that colour and its size is
    // all that changes.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer has to be open before save can write to it. It writes straight into `bytes`, so the
    // array is complete once save returns.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// `type` is only what the header says and is not compared with `bytes`: the favicon test sends PNG
// data as image/x-icon.
test::PageServer::Reply imageReply(const std::string& bytes, const char* type = "image/png")
{
    return test::PageServer::reply(200, type, bytes);
}

// A PNG whose header claims `width` × `height` but holds no pixel data.
std::string claimedPNG(quint32 width, quint32 height)
{
    // Starting from a real 1 × 1 PNG keeps the signature and the chunk layout valid, so that the
    // claimed size is what a reader trips over.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    // IHDR's width and height sit at bytes 16-23; the chunk's CRC is not
    // rechecked before the size is read.
    for (int i = 0; i < 4; ++i) {
        // PNG stores both sizes with the highest byte first. 60000 is 0xEA60, so the four bytes
        // become 00, 00, EA, 60 as the shift goes 24, 16, 8, 0.
        bytes[16 + i] = char((width >> (24 - 8 * i)) & 0xff);
        bytes[20 + i] = char((height >> (24 - 8 * i)) & 0xff);
    }
    // The copy goes by length, so the zero bytes in the header don't cut it short.
    return bytes.toStdString();
}

// Tests that need the loopback page server leave `strict` false; with true, the loopback test
// below expects that no request arrives at all.
CheckedFetch::Reach reachOf(const test::PageServer& web, bool strict = false) { return web.reach(strict); }

// Takes the desktop's place and reports success for whatever it is given, so a false from
// Links::open comes from the click policy and not from a failed opener.
class RecordingOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

} // namespace

// The limit bounds the longer side and the other follows in proportion: 1200 × 600 at 200 is
// divided by 6 and gives 200 × 100, 128 × 256 at 64 is divided by 4 and gives 32 × 64. 32 × 32 is
// already within 64 and keeps its size.
TEST(PreviewImage, DecodedWithinACapAndOnlyEverShrunk)
{
    const std::tuple<QSize, int, QSize> cases[] = {
        {QSize(1200, 600), 200, QSize(200, 100)},
        {QSize(128, 256), 64, QSize(32, 64)},
        {QSize(32, 32), 64, QSize(32, 32)},
    };
    for (const auto& [size, limit, expected] : cases) {
        const QByteArray png = QByteArray::fromStdString(picture(size, Qt::blue));
        const QImage image = PreviewImage::decode(png, limit);
        EXPECT_EQ(image.size(), expected) << size.width() << "x" << size.height();
        // The centre pixel catches an image that has the right size but was never filled from the
        // decoded data.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::blue));
    }
    const QByteArray jpeg = QByteArray::fromStdString(picture(QSize(1600, 800), Qt::green, "JPEG"));
    // Only the size is compared here, since JPEG is lossy and an exact colour match could fail.
    EXPECT_EQ(PreviewImage::decode(jpeg, 200).size(), QSize(200, 100));
}

// A null image is the one sign of refusal, whatever the reason: a size too large, bytes that are
// no picture, no bytes, or a limit that leaves no room.
TEST(PreviewImage, RefusesPicturesThatClaimToBeHugeAndNonsense)
{
    // 60000 × 60000 would be 14 GB of pixels: refused before decoding.
    EXPECT_TRUE(PreviewImage::decode(QByteArray::fromStdString(claimedPNG(60000, 60000)), 200).isNull());
    EXPECT_TRUE(PreviewImage::decode("not an image at all", 200).isNull());
    EXPECT_TRUE(PreviewImage::decode(QByteArray(), 200).isNull());
    // The picture itself is valid, so this pins down that a limit of 0 yields nothing and does not
    // mean "no limit".
    EXPECT_TRUE(PreviewImage::decode(QByteArray::fromStdString(picture(QSize(10, 10), Qt::red)), 0).isNull());
}

// GoogleTest builds a new fixture for each test, so pages, host mappings and request counts start
// afresh; the exact counts below depend on that.
class PreviewFetch : public ::testing::Test {
protected:
    test::PageServer web;
};

TEST_F(PreviewFetch, ReadsTitleIconAndPictureThroughTheCheckedFetch)
{
    web.page("www.news.example", "/story", test::PageServer::html(R"(<html><head><title>Plain title</title>
                 <meta property="og:title" content="The &quot;real&quot; story">
                 <link rel="icon" href="/icon.png">
                 <meta property="og:image" content="/cover.jpg">
                 </head><body>text</body></html>)"));
    web.page("www.news.example", "/icon.png", imageReply(picture(QSize(128, 256), Qt::red)));
    web.page("www.news.example", "/cover.jpg", imageReply(picture(QSize(1200, 600), Qt::blue, "JPEG"), "image/jpeg"));

    const LinkPreview p = test::await(LinkPreviewFetch::fetch(web.url("www.news.example", "/story"), reachOf(web)));
    EXPECT_EQ(p.title.value_or("(none)"), "The \"real\" story");
    EXPECT_EQ(p.host, "news.example");
    EXPECT_EQ(p.icon.size(), QSize(32, 64));
    EXPECT_EQ(p.image.size(), QSize(200, 100));
    EXPECT_EQ(web.count("www.news.example", "/story"), 1);
}

// The page names no icon, so /favicon.ico is asked for instead. The 404 for the picture leaves
// that one field null without costing the title or the icon.
TEST_F(PreviewFetch, FallsBackToFaviconAndKeepsTheTitleWhenPicturesFail)
{
    web.page(
        "blog.example", "/",
        test::PageServer::html("<head><title>Blog</title><meta property=\"og:image\" content=\"/gone.png\"></head>"));
    web.page("blog.example", "/favicon.ico", imageReply(picture(QSize(32, 32), Qt::green), "image/x-icon"));
    web.page("blog.example", "/gone.png", test::PageServer::status(404));

    const LinkPreview p = test::await(LinkPreviewFetch::fetch(web.url("blog.example", "/"), reachOf(web)));
    EXPECT_EQ(p.title.value_or("(none)"), "Blog");
    EXPECT_EQ(p.icon.size(), QSize(32, 32)); // a small icon is not enlarged
    EXPECT_TRUE(p.image.isNull());
}

TEST_F(PreviewFetch, NeverFollowsARedirectToAPrivateAddress)
{
    // Once to an address literal on the local network, once to a name that
    // resolves there; and a page whose picture lives on the local network.
    web.mapHost("intranet.example", QHostAddress("192.168.1.20"));
    web.page("jump.example", "/literal", test::PageServer::redirect(302, "http://10.0.0.5/admin"));
    web.page("jump.example", "/named", test::PageServer::redirect(301, "http://intranet.example/secret"));
    // A link-local address belongs to neither the loopback nor the 10.x and 192.168.x ranges, so
    // it checks a separate part of the address policy.
    web.page("jump.example", "/metadata", test::PageServer::redirect(302, "http://169.254.169.254/latest/meta-data/"));
    web.page(
        "pic.example", "/",
        test::PageServer::html(
            "<head><title>Pic</title><meta property=\"og:image\" content=\"http://intranet.example/cam.png\"><link "
            "rel=\"icon\" href=\"http://127.0.0.1/x.png\"></head>"));

    // The count of 1 shows that the first hop was really asked and the redirect then dropped. The
    // host is still that of the address requested, not of the redirect's target.
    for (const char* path : {"/literal", "/named", "/metadata"}) {
        const LinkPreview p = test::await(LinkPreviewFetch::fetch(web.url("jump.example", path), reachOf(web)));
        EXPECT_FALSE(p.title) << path;
        EXPECT_EQ(p.host, "jump.example") << path;
        EXPECT_EQ(web.count("jump.example", path), 1) << path;
    }
    const LinkPreview pic = test::await(LinkPreviewFetch::fetch(web.url("pic.example", "/"), reachOf(web)));
    // Pictures named by the page pass the same address check as redirects, and a refused one costs
    // only its own field: the title stays.
    EXPECT_EQ(pic.title.value_or("(none)"), "Pic");
    EXPECT_TRUE(pic.image.isNull());
    EXPECT_TRUE(pic.icon.isNull());
    // Only the pages themselves and the page's own favicon were asked for.
    for (const auto& r : web.requests())
        EXPECT_TRUE(r.host == "jump.example" || r.host == "pic.example") << r.host;
}

TEST_F(PreviewFetch, LoopbackIsOutOfReachWithoutTheTestSwitch)
{
    web.page("local.example", "/", test::PageServer::html("<title>Never</title>"));
    const LinkPreview p = test::await(LinkPreviewFetch::fetch(web.url("local.example", "/"), reachOf(web, true)));
    EXPECT_FALSE(p.title);
    // No request at all means the address was refused before anything was sent, not that an answer
    // was thrown away.
    EXPECT_EQ(web.total(), 0);
    // The program's own reach, with no test hosts: a loopback literal is refused too.
    const LinkPreview direct = test::await(LinkPreviewFetch::fetch(
        QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(web.port())), CheckedFetch::Reach::internet()));
    // The port is that of the running page server, so a missing title comes from the refusal and
    // not from a closed port.
    EXPECT_FALSE(direct.title);
    EXPECT_EQ(direct.host, "127.0.0.1");
    EXPECT_EQ(web.total(), 0);
}

// Only a page nothing answered for is unreachable: one that answered with an
// error, or with no picture, may still be drawn by a web view.
TEST_F(PreviewFetch, UnreachableOnlyWhenNothingAnsweredForThePage)
{
    web.page("gone.example", "/", test::PageServer::status(404));
    web.page("plain.example", "/", test::PageServer::html("<title>Plain</title>"));
    web.page("jump.example", "/", test::PageServer::redirect(302, "http://10.0.0.5/admin"));
    web.mapHost("closed.example", QHostAddress("127.0.0.2")); // nothing listens there
    // Any answer for the page itself counts, even a 404. The redirect is the odd case: its server
    // did answer, but the page it points to was refused, so there is nothing a web view could
    // draw.
    const struct {
        QUrl url;
        bool unreachable;
    } cases[] = {
        {web.url("closed.example", "/"), true}, // no address answers
        {web.url("jump.example", "/"), true},   // the address policy turns the redirect down
        {web.url("gone.example", "/"), false},
        {web.url("plain.example", "/"), false},
    };
    for (const auto& c : cases) {
        const LinkPreview p = test::await(LinkPreviewFetch::fetch(c.url, reachOf(web)));
        EXPECT_EQ(p.unreachable, c.unreachable) << c.url.toString().toStdString();
    }
}

// Several requests waiting on one fetch are all answered when it lands (one
// arrival resuming many waiters used to crash).
TEST(LinkPreviewsWaiters, ManyRequestsForAnAddressBeingFetchedAllGetItsPreview)
{
    int fetches = 0;
    // `url` is taken by value because it is read after the sleep, when the caller's argument may
    // be gone; as a parameter it lives in the coroutine's frame.
    LinkPreviews previews([&fetches](QUrl url) -> QCoro::Task<LinkPreview> {
        ++fetches;
        // The pause keeps the first fetch under way while the loop below makes the other five
        // requests, so they have to wait on it and can't find a finished preview.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return LinkPreview{QStringLiteral("Page"), url.host(), {}, {}};
    });
    const QUrl url("https://example.com/page");
    // All six tasks are started and kept before the first is awaited; awaiting each inside the
    // first loop would leave no waiters to test.
    std::vector<QCoro::Task<LinkPreview>> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(previews.preview(url));
    for (QCoro::Task<LinkPreview>& request : requests)
        EXPECT_EQ(test::await(std::move(request)).title.value_or(""), "Page");
    EXPECT_EQ(fetches, 1);
}

TEST_F(PreviewFetch, OneFetchPerAddressPerRunFailuresRemembered)
{
    web.page("shared.example", "/", test::PageServer::html("<title>Shared</title>"));
    web.page("broken.example", "/", test::PageServer::status(500));
    LinkPreviews previews([this](QUrl url) { return LinkPreviewFetch::fetch(std::move(url), reachOf(web)); });

    const QUrl shared = web.url("shared.example", "/");
    // Both requests are made before either is awaited, so the second joins the fetch under way.
    // The third, further down, is answered from what was kept.
    QCoro::Task<LinkPreview> first = previews.preview(shared);
    QCoro::Task<LinkPreview> second = previews.preview(shared);
    const LinkPreview a = test::await(std::move(first));
    const LinkPreview b = test::await(std::move(second));
    EXPECT_EQ(a.title.value_or(""), "Shared");
    EXPECT_EQ(b.title.value_or(""), "Shared");
    EXPECT_EQ(web.count("shared.example", "/"), 1);
    EXPECT_EQ(test::await(previews.preview(shared)).title.value_or(""), "Shared");
    EXPECT_EQ(web.count("shared.example", "/"), 1);
    ASSERT_TRUE(previews.cached(shared));

    const QUrl broken = web.url("broken.example", "/");
    EXPECT_FALSE(test::await(previews.preview(broken)).title);
    EXPECT_FALSE(test::await(previews.preview(broken)).title);
    // Asked twice, fetched once: a page that failed is remembered like one that succeeded and is
    // not tried again in this run.
    EXPECT_EQ(web.count("broken.example", "/"), 1);
    // Another form of the same page is another address.
    test::await(previews.preview(web.url("shared.example", "")));
    // An empty path is still requested as "/", so the server counts a second visit to the same
    // page although the previews keep the two addresses apart.
    EXPECT_EQ(web.count("shared.example", "/"), 2);
}

namespace {

// A preview of `url` once `release` fires.
QCoro::Task<LinkPreview> previewWhenReleased(QTimer* release, QUrl url)
{
    auto released = qCoro(release, &QTimer::timeout);
    // Coroutines waiting on the same timer are resumed by one timeout signal, which is how the
    // test below makes two fetches land together. The timer has to outlive them.
    co_await released;
    LinkPreview p;
    p.title = url.host();
    p.host = url.host();
    co_return p;
}

} // namespace

// Two fetches that land together: a waiter for one of them hears of both
// arrivals, finishes at the first that brings its address, and must never be
// reached again after it has gone.
TEST(LinkPreviewWaiters, AWaiterThatHasFinishedIsNotReachedByLaterArrivals)
{
    QTimer release;
    // Without this, a timer of 0 ms would fire again on every pass of the event loop.
    release.setSingleShot(true);
    // The lambda keeps a reference to `release`, which is declared first and so destroyed after
    // `previews`.
    LinkPreviews previews([&release](QUrl url) { return previewWhenReleased(&release, std::move(url)); });
    const QUrl a("https://a.example/");
    const QUrl b("https://b.example/");
    QCoro::Task<LinkPreview> fetchingA = previews.preview(a);
    QCoro::Task<LinkPreview> fetchingB = previews.preview(b);
    // The second request for `a` starts no fetch of its own; it is the waiter this test is about,
    // while the two tasks above own the fetches.
    QCoro::Task<LinkPreview> waitingForA = previews.preview(a);
    // The timeout can fire only once an event loop runs, which happens in the await below, when
    // all three tasks are already suspended.
    release.start(0);
    EXPECT_EQ(test::await(std::move(waitingForA)).title.value_or(""), "a.example");
    EXPECT_EQ(test::await(std::move(fetchingA)).title.value_or(""), "a.example");
    EXPECT_EQ(test::await(std::move(fetchingB)).title.value_or(""), "b.example");
    // Whatever was queued for the waiter is delivered before a call queued now.
    bool drained = false;
    // Queued calls in one thread are delivered in the order they were posted, so once this one has
    // run, a late call to the finished waiter would have run too and shown itself. It also writes
    // to a local variable, so the test may not return before it has run.
    QMetaObject::invokeMethod(
        qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return drained; }));
}

namespace {

// Link pictures over a scripted preview source and snapshotter.
class Pictures : public ::testing::Test {
protected:
    // The path of an address scripts its preview: /with-image brings a 200 × 100 picture,
    // /nothing-answered marks the page unreachable, and other paths answer without a picture,
    // which sends `pictures` on to a snapshot. The clock lambda reads `now`, so file ages are
    // measured against a time that stands still.
    Pictures()
        : previews([this](QUrl url) -> QCoro::Task<LinkPreview> {
              ++previewFetches;
              LinkPreview p;
              p.host = url.host();
              if (url.path() == "/with-image") {
                  p.image = QImage(200, 100, QImage::Format_RGB32);
                  p.image.fill(Qt::blue);
              }
              p.unreachable = url.path() == "/nothing-answered";
              co_return p;
          }),
          pictures(
              previews, [this](QUrl url) { return snap(std::move(url)); }, dir.file("snapshots"),
              [this] { return now; })
    {
    }

    QCoro::Task<QImage> snap(QUrl url)
    {
        // Counted before the failure switch is looked at, so failed attempts count as well.
        ++snapshots;
        snapped.append(url);
        if (failSnapshots)
            co_return QImage();
        QImage page(1280, 800, QImage::Format_RGB32);
        page.fill(Qt::darkGreen);
        co_return page;
    }

    // The ASSERT macros return from this function only, which is why it returns void; the calling
    // test goes on after a failure here.
    void writeFile(const QUrl& url, const QByteArray& bytes, qint64 ageSeconds)
    {
        QDir().mkpath(dir.file("snapshots"));
        QFile f(pictures.snapshotPath(url));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The time is set after the data has been written out and the file closed, since a later
        // write would move it to the present. ReadWrite keeps the contents, where WriteOnly would
        // empty the file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    test::TempDir dir;
    // Read once per test. writeFile subtracts from this same value, so an age of exactly seven
    // days is exact and not a few milliseconds more.
    QDateTime now = QDateTime::currentDateTimeUtc();
    int previewFetches = 0;
    int snapshots = 0;
    bool failSnapshots = false;
    QList<QUrl> snapped;
    // Members are built in the order they are declared: `pictures` is given `previews` and a path
    // inside `dir`, so it has to come after both.
    LinkPreviews previews;
    LinkPictures pictures;
};

} // namespace

TEST_F(Pictures, ThePreviewPictureComesFirst)
{
    const QImage image = test::await(pictures.image(QUrl("https://site.example.com/with-image")));
    EXPECT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(snapshots, 0);
}

TEST_F(Pictures, ConcurrentRequestsShareOneSnapshotSavedAsAJpeg)
{
    const QUrl url("https://site.example.com/page");
    QCoro::Task<QImage> a = pictures.image(url);
    QCoro::Task<QImage> b = pictures.image(url);
    const QImage first = test::await(std::move(a));
    const QImage second = test::await(std::move(b));
    // Callers get the snapshot at its full size; only the saved file is shrunk.
    EXPECT_EQ(first.size(), QSize(1280, 800));
    EXPECT_EQ(second.size(), QSize(1280, 800));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(previewFetches, 1);

    QImage saved(pictures.snapshotPath(url));
    // 1280 is brought down to 900, and 800 × 900 / 1280 = 562.5 is rounded up to 563.
    EXPECT_EQ(saved.size(), QSize(900, 563)); // longer side at most 900
    EXPECT_EQ(QFileInfo(pictures.snapshotPath(url)).fileName(), SnapshotFiles::fileName(url));
    // From memory afterwards.
    test::await(pictures.image(url));
    EXPECT_EQ(snapshots, 1);
}

TEST_F(Pictures, SnapshotFilesAreReusedForAWeek)
{
    // The sizes tell where a picture came from: 90 × 50 is the file written here, 1280 × 800 a new
    // snapshot.
    const QByteArray jpeg = QByteArray::fromStdString(picture(QSize(90, 50), Qt::yellow, "JPEG"));

    const QUrl fresh("https://fresh.example.com/");
    // One hour short of the week, 601200 of 604800 seconds: still used.
    writeFile(fresh, jpeg, 6 * 86400 + 23 * 3600);
    EXPECT_EQ(test::await(pictures.image(fresh)).size(), QSize(90, 50));
    EXPECT_EQ(snapshots, 0);

    const QUrl stale("https://stale.example.com/");
    // Exactly a week old already counts as too old, so the limit itself is excluded.
    writeFile(stale, jpeg, 7 * 86400);
    EXPECT_EQ(test::await(pictures.image(stale)).size(), QSize(1280, 800));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(QImage(pictures.snapshotPath(stale)).size(), QSize(900, 563)); // replaced

    const QUrl unreadable("https://garbled.example.com/");
    // Only a minute old, so it is the failed decoding and not the age that leads to a new
    // snapshot.
    writeFile(unreadable, "not a jpeg", 60);
    EXPECT_EQ(test::await(pictures.image(unreadable)).size(), QSize(1280, 800));
    EXPECT_EQ(snapshots, 2);
}

TEST_F(Pictures, LocalAddressesGetNoSnapshotAndFailuresAreTriedAgain)
{
    // Local by name as well as by number: localhost, a private IPv4 address, the IPv6 loopback and
    // a .local name.
    for (const char* address :
         {"http://localhost/x", "http://192.168.0.1/", "http://[::1]/", "http://printer.local/"}) {
        EXPECT_TRUE(test::await(pictures.image(QUrl(address))).isNull()) << address;
    }
    EXPECT_EQ(snapshots, 0);

    failSnapshots = true;
    const QUrl url("https://flaky.example.com/");
    EXPECT_TRUE(test::await(pictures.image(url)).isNull());
    // Unlike a failed preview, a failed snapshot is not kept, so the next request tries again and
    // the count reaches 2.
    EXPECT_FALSE(pictures.cached(url));
    failSnapshots = false;
    EXPECT_FALSE(test::await(pictures.image(url)).isNull());
    EXPECT_EQ(snapshots, 2);
}

// Offline, every link's preview finds nothing: the web view's engine is not
// loaded to find the same, and a snapshot kept from before still shows.
TEST_F(Pictures, APageNothingAnsweredForGetsNoNewSnapshotButAKeptOneShows)
{
    const QUrl offline("https://offline.example.com/nothing-answered");
    EXPECT_TRUE(test::await(pictures.image(offline)).isNull());
    EXPECT_EQ(snapshots, 0);

    const QByteArray jpeg = QByteArray::fromStdString(picture(QSize(90, 50), Qt::yellow, "JPEG"));
    const QUrl seenBefore("https://kept.example.com/nothing-answered");
    writeFile(seenBefore, jpeg, 3600);
    // The address is as unreachable as the first one; being unreachable rules out only a new
    // snapshot, not the use of a file that is still within its week.
    EXPECT_EQ(test::await(pictures.image(seenBefore)).size(), QSize(90, 50));
    EXPECT_EQ(snapshots, 0);

    // A page that answered without a picture still gets one.
    EXPECT_FALSE(test::await(pictures.image(QUrl("https://online.example.com/plain"))).isNull());
    EXPECT_EQ(snapshots, 1);
}

TEST(LinkClicks, OnlyWebAndMailAddressesAreHandedToTheDesktop)
{
    RecordingOpener opener;
    // Declared after `opener`, so the guard is destroyed first and the shared opener never
    // outlives the object it points to.
    ScopedShared<UrlOpener> guard(opener);
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a", true},     {"http://example.com", true},
        {"mailto:ann@example.com", true},    {"file:///home/user/.ssh/id_rsa", false},
        {"javascript:alert(1)", false},      {"note://3", false},
        {"vscode://file/etc/passwd", false}, {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(Links::instance().open(QString::fromUtf8(url)), allowed) << url;
    // Checks that the refused addresses did not reach the opener, which the return value alone
    // would not show. ASSERT stops the test here if there are fewer than three, before index 2 is
    // read.
    ASSERT_EQ(opener.opened.size(), 3);
    EXPECT_EQ(opener.opened[2], QUrl("mailto:ann@example.com"));
}

TEST(LinkText, RichTextLinksInTheLookLinkColour)
{
    const QString text = "Mail ann@x.example.com <b> or see https://a.example.com\nnext";
    // The spans are found in the raw text, before escaping makes it longer, so richText has to
    // apply them to that same text and escape the pieces around them.
    const QString html = Links::richText(text, LinkedText::spans(text), QColor("#112233"));
    EXPECT_TRUE(html.contains("<a href=\"mailto:ann@x.example.com\" style=\"color: #112233; text-decoration: "
                              "underline;\">ann@x.example.com</a>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<a href=\"https://a.example.com\""));
    EXPECT_TRUE(html.contains("&lt;b&gt;"));
    EXPECT_TRUE(html.contains("<br/>next"));
    // The span is made by hand and covers the whole of "[1]". Links to notes are drawn without the
    // underline that web and mail links get.
    const QString note = Links::richText("[1]", {{{0, 3}, QUrl("note://1")}}, QColor("#112233"));
    EXPECT_TRUE(note.contains("text-decoration: none;")) << note.toStdString();
}

TEST(LinkText, CardAndTileLabelsBeforeAndAfterThePreview)
{
    const QUrl url("https://www.example.com/a");
    EXPECT_EQ(Links::cardTitle(url, std::nullopt), "www.example.com");
    EXPECT_EQ(Links::cardSite(url, std::nullopt), "www.example.com");
    LinkPreview p;
    p.host = "example.com";
    EXPECT_EQ(Links::cardTitle(url, p), "example.com");
    p.title = "A page";
    EXPECT_EQ(Links::cardTitle(url, p), "A page");
    EXPECT_EQ(Links::cardSite(url, p), "example.com");
    EXPECT_EQ(Links::cardTitle(QUrl("mailto:a@b.example.com"), std::nullopt), "mailto:a@b.example.com");

    EXPECT_EQ(Links::tileTitle(url, p), "A page");
    EXPECT_EQ(Links::tileCaption(QUrl("https://www.shop.www.example.com/x"), "Groceries"),
              "shop.example.com · from Groceries");
    // With no site to name, the caption is the note alone and starts with a capital.
    EXPECT_EQ(Links::tileCaption(QUrl("mailto:a@b.c"), "N"), "From N");
    // No fetched title: the tile names the page by its address and the
    // caption only the note, so the site is not said twice.
    const struct {
        const char* url;
        const char* title;
    } untitled[] = {
        {"https://www.example.com/a", "example.com/a"},
        {"https://www.example.com/", "example.com"},
        {"https://blog.example.com/2026/notes/?utm=x#top", "blog.example.com/2026/notes"},
        {"https://example.com/caf%C3%A9", "example.com/café"},
    };
    for (const auto& u : untitled) {
        EXPECT_EQ(Links::tileTitle(QUrl(u.url), std::nullopt), u.title) << u.url;
        const QString caption = Links::tileCaption(QUrl(u.url), "Groceries", false);
        EXPECT_EQ(caption, "From Groceries") << u.url;
    }
}
