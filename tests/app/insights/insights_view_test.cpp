// The Insights screen on the demo library, drawn off screen: the skeleton
// while the first numbers are worked out, then the number tiles, the written
// insights card and the five chart cards with their marks drawn, laid out in
// the columns the width allows.
#include "BuildPaths.h"

#include "base/Settings.h"
#include "base/Shared.h"
#include "base/network/Network.h"
#include "text/Dates.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "models/KeyStore.h"
#include "insights/InsightsModel.h"
#include "reminders/RemindersStore.h"
#include "app/insights/InsightsScreenModel.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QColor>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

const QString kFiveInsights = R"({"headline": "Your notes lean toward trips this autumn.", "insights": [
    {"title": "Trips lead", "body": "Travel holds the most notes.", "icon": "folder"},
    {"title": "Evening writer", "body": "Most notes begin after dinner.", "icon": "moon"},
    {"title": "Steady streak", "body": "You wrote on each of the last days.", "icon": "flame"},
    {"title": "Links to revisit", "body": "Several saved pages wait.", "icon": "link"},
    {"title": "Dentist overdue", "body": "Book the dentist is past due.", "icon": "calendar"}]})";

class InsightsScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateUserFolders();
        QFile::remove(AccessPolicy::path());
        KeyStore::save("");
        NotesDB& db = *store.db();
        const QList<RawNote> raw = DemoLibrary::load(dir.file("demo-library.json"),
                                                     QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
        {
            const std::lock_guard hold(db.lock);
            for (const RawNote& r : raw)
                db.upsert(r, *text::parseISO8601(r.created), *text::parseISO8601(r.modified), QString(), {});
        }
        store.reload();
    }
    void TearDown() override { KeyStore::save(""); }

    QVariantMap properties()
    {
        QVariantMap p;
        p.insert("window", QVariant::fromValue(&window));
        return p;
    }
    // Waits until the numbers are on screen and the entrance has run.
    static void waitForEntrance(ViewProbe& probe)
    {
        ASSERT_TRUE(waitUntil([&] { return probe.view()->property("shown").toBool(); }));
        // The charts grow in, and each written insight arrives after the one above.
        ASSERT_TRUE(probe.waitFor([&] {
            bool arrived = probe.view()->property("progress").toDouble() == 1.0;
            for (QQuickItem* row : probe.items("insightRow"))
                arrived = arrived && row->property("arrival").toDouble() == 1.0;
            return arrived;
        }));
    }
    static QList<QQuickItem*> shown(const QList<QQuickItem*>& items)
    {
        QList<QQuickItem*> out;
        for (QQuickItem* i : items)
            if (ViewProbe::shows(i))
                out.append(i);
        return out;
    }
    static QColor colourAt(ViewProbe& probe, QPointF point)
    {
        const QImage image = probe.grab(QRectF(point, QSizeF(1, 1)));
        return image.isNull() ? QColor() : QColor(image.pixel(0, 0));
    }
    static double distance(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    History history{settings, "history.v1"};
    Store store{dir.path()};
    MainWindowModel window{store, history, settings, {"Kestrin"}};
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> useReminders{reminders};
    InsightsModel model;
    ScopedShared<InsightsModel> useModel{model};
};

TEST_F(InsightsScreen, SkeletonUntilTheFirstNumbers)
{
    ASSERT_GT(store.noteCount(), 50);
    // The numbers cannot be worked out while the statistics' one thread is held.
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    auto gate = std::make_shared<QSemaphore>();
    workers.start([gate] { gate->acquire(); });
    const auto releaseAtEnd = qScopeGuard([gate] { gate->release(); }); // before the pool waits for its thread
    model.setPool(&workers);
    ViewProbe probe("InsightsView.qml", properties(), QSize(1000, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    QQuickItem* skeleton = probe.item("insightsSkeleton");
    ASSERT_TRUE(skeleton);
    EXPECT_TRUE(ViewProbe::shows(skeleton));
    EXPECT_EQ(ViewProbe::text(probe.item("skeletonText")),
              QString("Looking through your %1 notes and reminders…").arg(store.noteCount()));
    EXPECT_TRUE(ViewProbe::shows(probe.item("skeletonSpinner")));
    // Four tile blocks in two columns, the card's block, two chart blocks (W 952: two columns).
    const QList<QQuickItem*> blocks = shown(probe.items("skeletonBlock"));
    ASSERT_EQ(blocks.size(), 7);
    EXPECT_DOUBLE_EQ(blocks[0]->height(), 108);
    EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(blocks[0]).y(), ViewProbe::sceneRect(blocks[1]).y());
    EXPECT_GT(ViewProbe::sceneRect(blocks[2]).y(), ViewProbe::sceneRect(blocks[1]).y());
    EXPECT_DOUBLE_EQ(blocks[4]->height(), 190);
    EXPECT_DOUBLE_EQ(blocks[6]->width(), 380);
    EXPECT_FALSE(probe.item("insightsTiles"));
    EXPECT_FALSE(uniform(probe.grab(blocks[4]))) << "the placeholder blocks are drawn";

    gate->release();
    ASSERT_TRUE(waitUntil([&] { return probe.item("insightsTiles") != nullptr; }));
    probe.waitForFrame();
    EXPECT_FALSE(probe.item("insightsSkeleton"));
}

TEST_F(InsightsScreen, TilesChartsAndTheCardOnTheDemoLibrary)
{
    ViewProbe probe("InsightsView.qml", properties(), QSize(1200, 1800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    waitForEntrance(probe);
    ASSERT_TRUE(model.stats());
    const InsightStats& stats = *model.stats();

    // The tiles, four in a row (W 1152: three chart columns).
    const QList<QQuickItem*> values = probe.items("tileValue");
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(ViewProbe::text(values[0]), QString::number(stats.notes));
    EXPECT_EQ(ViewProbe::text(values[3]), QString::number(stats.openReminders));
    EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(values[0]).y(), ViewProbe::sceneRect(values[3]).y());
    const QList<QQuickItem*> subtitles = probe.items("tileSubtitle");
    EXPECT_EQ(ViewProbe::text(subtitles[0]), QString("%1 written this year").arg(stats.thisYear));
    EXPECT_EQ(ViewProbe::text(subtitles[1]), QString("about %1 pages").arg(stats.words / 250));
    ASSERT_GT(stats.overdue, 0) << "the sample reminders hold overdue ones";
    EXPECT_EQ(ViewProbe::text(subtitles[3]), QString("%1 overdue").arg(stats.overdue));

    // Without a key the card says how to get written insights.
    EXPECT_EQ(ViewProbe::text(probe.item("insightsMessage")),
              "Add your OpenRouter key in Settings to get written insights. The charts work without it.");
    EXPECT_FALSE(ViewProbe::shows(probe.item("insightsSpinner")));
    EXPECT_FALSE(ViewProbe::shows(probe.item("insightsGrid")));

    // Five cards in three columns: [months 2, folders 1], [heat 2, due 1], [done 3].
    QRectF card[5];
    const char* names[] = {"monthsCard", "foldersCard", "heatCard", "dueCard", "doneCard"};
    for (int i = 0; i < 5; ++i) {
        QQuickItem* item = probe.item(names[i]);
        ASSERT_TRUE(item && ViewProbe::shows(item)) << names[i];
        card[i] = ViewProbe::sceneRect(item);
        EXPECT_TRUE(probe.inside(item)) << where(item);
    }
    EXPECT_DOUBLE_EQ(card[0].y(), card[1].y());
    EXPECT_DOUBLE_EQ(card[2].y(), card[3].y());
    EXPECT_GT(card[2].y(), card[0].bottom());
    EXPECT_NEAR(card[4].width(), 1152, 0.5);
    EXPECT_NEAR(card[0].width(), 2 * card[1].width() + 16, 0.5);

    // Heat: 168 cells, the busiest at full strength, empty ones faint.
    const QList<QQuickItem*> cells = probe.items("heatCell");
    ASSERT_EQ(cells.size(), 168);
    const int busiest = int((stats.busiestWeekday - 1) * 24 + stats.busiestHour);
    EXPECT_NEAR(cells[busiest]->opacity(), 1.0, 1e-6);
    for (int i = 0; i < 168; ++i) {
        if (stats.heat[i].count == 0) {
            EXPECT_NEAR(cells[i]->opacity(), 0.05, 1e-6);
        }
    }
    const QRectF hot = ViewProbe::sceneRect(cells[busiest]);
    // An empty cell: which hours of the demo library are empty moves with the day.
    qsizetype empty = 0;
    while (empty < 168 && stats.heat[empty].count != 0)
        ++empty;
    ASSERT_LT(empty, 168);
    const QRectF cold = ViewProbe::sceneRect(cells[empty]);
    const QColor hotColour = colourAt(probe, hot.center());
    const QColor coldColour = colourAt(probe, cold.center());
    // The card's fill, in its left margin.
    const QColor background = colourAt(probe, QPointF(card[2].left() + 9, card[2].center().y()));
    EXPECT_GT(distance(hotColour, background), 150) << "the busiest cell is drawn strongly";
    EXPECT_LT(distance(coldColour, background), 60) << "an empty cell is faint";

    // Bars rise to their counts; the tallest month's bar is drawn in colour.
    const QList<QQuickItem*> bars = probe.items("monthBar");
    ASSERT_EQ(bars.size(), 12);
    qsizetype tallest = 0;
    for (qsizetype i = 0; i < 12; ++i)
        if (stats.months[i].count > stats.months[tallest].count)
            tallest = i;
    ASSERT_GT(stats.months[tallest].count, 0);
    EXPECT_TRUE(ViewProbe::shows(bars[tallest]));
    EXPECT_GT(distance(colourAt(probe, ViewProbe::sceneRect(bars[tallest]).center()), background), 150);
    EXPECT_TRUE(ViewProbe::shows(probe.item("averageRule")));

    // The donut: the first folder's colour on the ring, the card's fill in the hole.
    QQuickItem* donut = probe.item("donut");
    ASSERT_TRUE(donut);
    const QRectF ring = ViewProbe::sceneRect(donut);
    const double radius = std::min(ring.width(), ring.height()) / 2 * 0.81; // between inner and outer
    const double firstMiddle =
        (model.stats()->topFolders[0].count / 2.0) / double(stats.notes) * 2 * M_PI; // clockwise from the top
    const QPointF onRing(ring.center().x() + radius * std::sin(firstMiddle),
                         ring.center().y() - radius * std::cos(firstMiddle));
    const QColor legendDot = colourAt(probe, ViewProbe::sceneRect(probe.items("legendDot")[0]).center());
    EXPECT_LT(distance(colourAt(probe, onRing), legendDot), 40) << "the first sector is drawn in the first colour";
    EXPECT_LT(distance(colourAt(probe, ring.center()), background), 20) << "the donut has a hole";
    EXPECT_EQ(shown(probe.items("legendRow")).size(), stats.topFolders.size());

    // The reminder charts: fourteen due days, eight weeks.
    EXPECT_EQ(probe.items("donePoint").size(), 8);
    EXPECT_FALSE(uniform(probe.grab(probe.item("doneChart"))));
    EXPECT_TRUE(ViewProbe::shows(probe.item("insightsFootnote")));
}

TEST_F(InsightsScreen, WrittenInsightsFillTheCardInColumnsOf280)
{
    KeyStore::save("sk-or-v1-insights-view");
    MockModelServer server({{"chat", Mock::delayed(Mock::content(kFiveInsights), 600)}});
    ViewProbe probe("InsightsView.qml", properties(), QSize(1200, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    // While the reading is made: the spinner, the working text, Refresh off.
    ASSERT_TRUE(waitUntil([&] { return model.thinking(); }));
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(probe.item("insightsSpinner")));
    EXPECT_EQ(ViewProbe::text(probe.item("insightsMessage")), "Looking at your notes and reminders…");
    EXPECT_FALSE(probe.item("insightsRefresh")->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return !model.thinking(); }));
    ASSERT_TRUE(probe.waitFor([&] {
        const QList<QQuickItem*> rows = probe.items("insightRow");
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](QQuickItem* r) {
            return r->property("arrival").toDouble() == 1.0;
        });
    }));
    EXPECT_FALSE(model.error());
    QQuickItem* headline = probe.item("insightsMessage");
    EXPECT_EQ(ViewProbe::text(headline), "Your notes lean toward trips this autumn.");
    EXPECT_TRUE(probe.item("insightsRefresh")->isEnabled());
    EXPECT_FALSE(ViewProbe::shows(probe.item("insightsSpinner")));

    // 1104 pt inside the card: three columns, rows of 3 and 2.
    const QList<QQuickItem*> rows = probe.items("insightRow");
    ASSERT_EQ(rows.size(), 5);
    for (QQuickItem* row : rows) {
        EXPECT_TRUE(ViewProbe::shows(row)) << where(row);
        EXPECT_NEAR(row->opacity(), 1.0, 1e-6);
    }
    const auto top = [&](int i) { return ViewProbe::sceneRect(rows[i]).y(); };
    EXPECT_DOUBLE_EQ(top(0), top(2));
    EXPECT_GT(top(3), top(0));
    EXPECT_DOUBLE_EQ(top(3), top(4));
    EXPECT_LT(ViewProbe::sceneRect(rows[0]).x(), ViewProbe::sceneRect(rows[1]).x());
    EXPECT_EQ(ViewProbe::text(probe.items("insightTitle")[4]), "Dentist overdue");
    EXPECT_FALSE(uniform(probe.grab(probe.items("insightIcon")[0]))) << "the insight's symbol is drawn";
}

// New numbers land while the screen is being resized (a window edge dragged,
// the side pane sliding): the tiles and the legend are brought up to date and
// laid out for the new width, before and after the next frame.
TEST_F(InsightsScreen, NewNumbersWhileTheScreenIsResized)
{
    ViewProbe probe("InsightsView.qml", properties(), QSize(1200, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    waitForEntrance(probe);

    // Half the notes: other counts, other folders.
    const QList<Note> notes = store.notes();
    const QList<Note> half = notes.mid(0, notes.size() / 2);
    int resized = 0;
    QObject::connect(&model, &InsightsModel::statsChanged, probe.view(),
                     [&] { probe.resizeBeforeAFrame(1000 - 100 * resized++); });
    test::await(model.load(half, false));
    ASSERT_EQ(resized, 1);
    ASSERT_TRUE(model.stats());
    EXPECT_EQ(model.stats()->notes, half.size());
    ASSERT_TRUE(probe.waitFor([&] {
        const QList<QQuickItem*> values = probe.items("tileValue");
        return values.size() == 4 && ViewProbe::text(values[0]) == QString::number(half.size());
    }));
    EXPECT_EQ(shown(probe.items("legendRow")).size(), model.stats()->topFolders.size());
    for (QQuickItem* tile : probe.items("tileValue"))
        EXPECT_TRUE(probe.inside(tile)) << where(tile);
    QQuickItem* legend = probe.item("folderLegend");
    ASSERT_TRUE(legend);
    EXPECT_TRUE(probe.inside(legend)) << where(legend);
}

TEST_F(InsightsScreen, NarrowScreenStacksTheCards)
{
    ViewProbe probe("InsightsView.qml", properties(), QSize(700, 1000));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    waitForEntrance(probe);
    // W 652: one chart column, two tile columns.
    const QRectF months = ViewProbe::sceneRect(probe.item("monthsCard"));
    const QRectF folders = ViewProbe::sceneRect(probe.item("foldersCard"));
    EXPECT_DOUBLE_EQ(months.x(), folders.x());
    EXPECT_NEAR(months.width(), 652, 0.5);
    EXPECT_GT(folders.y(), months.bottom());
    const QList<QQuickItem*> values = probe.items("tileValue");
    ASSERT_EQ(values.size(), 4);
    EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(values[0]).y(), ViewProbe::sceneRect(values[1]).y());
    EXPECT_GT(ViewProbe::sceneRect(values[2]).y(), ViewProbe::sceneRect(values[1]).y());
}

TEST_F(InsightsScreen, TheDemoReelScrollsTheChartsToTheTop)
{
    ViewProbe probe("InsightsView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    waitForEntrance(probe);
    QQuickItem* scroller = probe.item("insightsScroller");
    ASSERT_TRUE(scroller);
    Q_EMIT AppNotifications::shared().demoReel({{"do", "somethingElse"}});
    probe.waitForFrame();
    EXPECT_EQ(scroller->property("contentY").toDouble(), 0);
    Q_EMIT AppNotifications::shared().demoReel({{"do", "insightsScroll"}, {"arg", "ignored"}});
    ASSERT_TRUE(waitUntil([&] { return std::abs(ViewProbe::sceneRect(probe.item("monthsCard")).y()) < 1; }, 5000))
        << where(probe.item("monthsCard"));
}

// Leaving the screen calls off the load it started: a reading under way is
// dropped with no error and no cache, while the numbers stay.
TEST_F(InsightsScreen, LeavingCancelsTheScreensReading)
{
    KeyStore::save("sk-or-v1-insights-view");
    MockModelServer server({{"chat", Mock::delayed(Mock::content(kFiveInsights), 800)}});
    // The reading's reply landing is the last thing that could change anything.
    QObject listening;
    bool answered = false;
    QObject::connect(&Network::shared(), &QNetworkAccessManager::finished, &listening, [&answered](QNetworkReply* r) {
        answered = answered || r->url().path().endsWith(QStringLiteral("/chat/completions"));
    });
    {
        InsightsScreenModel screen(model);
        screen.setStore(&store);
        screen.shown();
        ASSERT_TRUE(waitUntil([&] { return model.thinking(); }));
    }
    EXPECT_FALSE(model.thinking());
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(model.headline().isEmpty());
    EXPECT_FALSE(settings.contains("insights.cache.v1"));
    EXPECT_TRUE(model.stats());
}

} // namespace

// A reading that found nothing to say leaves no empty "What stands out" card.
TEST_F(InsightsScreen, NoCardWithNothingToSay)
{
    KeyStore::save("sk-or-v1-insights-view");
    // Held long enough for the reading to be seen under way.
    MockModelServer server({{"chat", Mock::delayed(Mock::content(R"({"headline": "", "insights": []})"), 800)}});
    ViewProbe probe("InsightsView.qml", properties(), QSize(1200, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return model.thinking(); }));
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(probe.item("insightsCard"))) << "the card says a reading is under way";
    ASSERT_TRUE(waitUntil([&] { return !model.thinking(); }));
    ASSERT_FALSE(model.error());
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("insightsCard")); }));
    QQuickItem* charts = probe.item("insightsCharts");
    ASSERT_TRUE(charts);
    EXPECT_TRUE(ViewProbe::shows(charts)) << "the charts stay";
}
