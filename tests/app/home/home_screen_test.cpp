// The Home screen on the demo library: what its model offers (cards in their
// order, rows, text lines, no name in the greeting) and the screen drawn off
// screen at three, two and one columns and in the dark look, every card
// present, in its order and inside the column. The demo part runs in a child
// copy of this program in demo mode, as demo mode is fixed per process.
#include "base/Demo.h"
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "home/DiscoveryModel.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "reminders/RemindersStore.h"
#include "app/home/HomeScreenModel.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

struct Layout {
    int width;
    int columns;
    bool dark;
};

// One synced demo library for every test of the child run.
class HomeDemoChild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Demo::isOn())
            return;
        settings = new Settings(qEnvironmentVariable("KESTRIN_TEST_SETTINGS"));
        Settings::setShared(settings);
        // Link previews and pictures from here, never from the network.
        previews = new LinkPreviews([](QUrl url) -> QCoro::Task<LinkPreview> {
            LinkPreview p;
            p.host = url.host();
            p.title = "Page on " + url.host();
            co_return p;
        });
        LinkPreviews::setShared(previews);
        pictures = new LinkPictures(
            *previews,
            [](QUrl) -> QCoro::Task<QImage> {
                QImage page(320, 180, QImage::Format_RGB32);
                page.fill(QColor(40, 120, 200));
                co_return page;
            },
            qEnvironmentVariable("KESTRIN_DATA_DIR") + "/snapshots");
        LinkPictures::setShared(pictures);
        history = new History(*settings, History::keyFor(true));
        store = new Store();
        store->setHasKey(true);
        QCoro::waitFor(store->sync(true));
        window = new MainWindowModel(*store, *history, *settings, {"Kestrin", "--demo"});
    }
    static void TearDownTestSuite()
    {
        delete window;
        delete store;
        delete history;
        LinkPictures::setShared(nullptr);
        delete pictures;
        LinkPreviews::setShared(nullptr);
        delete previews;
        Settings::setShared(nullptr);
        delete settings;
    }
    void SetUp() override
    {
        if (!Demo::isOn())
            GTEST_SKIP() << "runs in demo mode only";
        ASSERT_FALSE(store->error()) << store->errorText().toStdString();
        ASSERT_GE(store->notes().size(), 50);
    }

    // A model shown once, with Discover, the lists and the rows arrived.
    static std::unique_ptr<HomeScreenModel> shownModel()
    {
        auto model = std::make_unique<HomeScreenModel>(*store, *history, *window->state());
        model->shown();
        settle(*model);
        return model;
    }
    // Waits until Discover has finished and the rows of its result, the
    // latest notes and the lists are in.
    static void settle(HomeScreenModel& model)
    {
        auto ready = [&] {
            return !DiscoveryModel::shared().loading() && !model.latestNotes().isEmpty()
                   && HomeModel::shared().listCount() > 0
                   && model.connections().size() == DiscoveryModel::shared().current().connections.size()
                   && model.onThisDay().size() == DiscoveryModel::shared().current().onThisDay.size();
        };
        ASSERT_TRUE(waitUntil(ready, 30000));
    }

    // Draws Home in a window of this layout and checks what shows.
    void drawAndCheck(const Layout& layout);

    static inline Settings* settings = nullptr;
    static inline LinkPreviews* previews = nullptr;
    static inline LinkPictures* pictures = nullptr;
    static inline History* history = nullptr;
    static inline Store* store = nullptr;
    static inline MainWindowModel* window = nullptr;
};

TEST_F(HomeDemoChild, ModelOffersTheCardsAndRowsOfTheLibrary)
{
    const auto model = shownModel();
    const QStringList ids = model->tileIds();
    // The demo library has notes, lists, links and sample reminders.
    EXPECT_TRUE(ids.contains("pickup"));
    EXPECT_TRUE(ids.contains("lists"));
    EXPECT_TRUE(ids.contains("saved"));
    EXPECT_TRUE(ids.contains("reminders")) << ids.join(",").toStdString();
    EXPECT_NE(ids.contains("discover"), ids.contains("asked"));

    // The order is the fixed one, whatever is left out.
    const QStringList order = {"discover", "side",  "pictures", "onthisday", "reminders",
                               "pickup",   "lists", "saved",    "asked"};
    qsizetype last = -1;
    for (const QString& id : ids) {
        EXPECT_GT(order.indexOf(id), last) << id.toStdString();
        last = order.indexOf(id);
    }

    // The four newest notes, newest first.
    const QVariantList latest = model->latestNotes();
    ASSERT_EQ(latest.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(latest[i].toMap().value("id").toString(), store->notes()[i].id);
    EXPECT_LE(model->lists().size(), 2);
    EXPECT_LE(model->savedLinks().size(), 4);

    // Demo mode never greets by name.
    EXPECT_TRUE(model->greeting().startsWith("Good "));
    EXPECT_FALSE(model->greeting().contains(','));
    EXPECT_EQ(model->countsLine(), HomeView::countsLine(store->notes().size(), HomeView::folderCount(store->notes())));
    EXPECT_TRUE(model->headerLine().endsWith(HomeView::grouped(store->notes().size()) + " notes"));
    EXPECT_FALSE(model->showIndexing());
}

TEST_F(HomeDemoChild, AskBoxAndCaptureGoThroughTheMainWindow)
{
    const auto model = shownModel();
    QSignalSpy asked(window, &MainWindowModel::questionAsked);
    model->setInput("  \n");
    model->submit();
    EXPECT_EQ(model->input(), "  \n");
    model->setInput("  What did I plan for the trip?\n");
    model->submit();
    EXPECT_EQ(model->input(), "");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toString(), "What did I plan for the trip?");

    model->newNote(true);
    ASSERT_TRUE(window->noteRequest());
    EXPECT_TRUE(window->noteRequest()->dictate);
    window->closeNewNote();

    model->handleReel({{"do", "homeType"}, {"arg", "Where"}});
    EXPECT_EQ(model->input(), "Where");
    model->handleReel({{"do", "homeType"}});
    EXPECT_EQ(model->input(), "");

    model->open(store->notes().front().id);
    EXPECT_EQ(window->selectedId(), store->notes().front().id);
    window->goHome();
}

// The cards of the grid as drawn, in the order the model gives them, each
// inside the column and none overlapping the one before it.
void checkGrid(ViewProbe& probe, int columns)
{
    auto* model = probe.view()->property("model").value<HomeScreenModel*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->columns(), columns);
    QQuickItem* grid = probe.item("homeGrid");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(ViewProbe::shows(grid));
    const QRectF area = ViewProbe::sceneRect(grid);
    EXPECT_GE(area.left(), 23.5);
    EXPECT_LE(area.right(), probe.window().width() - 23.5);

    QRectF previous;
    for (const QString& id : model->tileIds()) {
        SCOPED_TRACE(id.toStdString());
        QQuickItem* tile = probe.item("tile_" + id);
        ASSERT_TRUE(tile);
        ASSERT_TRUE(ViewProbe::shows(tile));
        const QRectF r = ViewProbe::sceneRect(tile);
        // Inside the grid's width, and tall enough for what it holds.
        EXPECT_GE(r.left(), area.left() - 0.5) << where(tile);
        EXPECT_LE(r.right(), area.right() + 0.5) << where(tile);
        EXPECT_GE(tile->height() + 0.5, tile->implicitHeight()) << where(tile);
        EXPECT_GT(tile->height(), 60) << where(tile);
        // Reading order: below the previous card, or beside it on its row.
        if (!previous.isNull()) {
            const bool sameRow = qAbs(r.top() - previous.top()) < 0.5;
            EXPECT_TRUE(sameRow ? r.left() >= previous.right() + 15.5 : r.top() >= previous.bottom() + 15.5)
                << where(tile);
        }
        previous = r;
        // One column: every card takes the full width.
        if (columns == 1) {
            EXPECT_NEAR(r.width(), area.width(), 0.5);
        }
    }
    // Every row of a card is inside its card.
    for (const char* name : {"noteRow", "listCard", "savedLinkRow", "reminderRow", "questionRow", "connectionRow"})
        for (QQuickItem* row : probe.items(name)) {
            if (!ViewProbe::shows(row))
                continue;
            QQuickItem* card = row;
            while (card && !card->objectName().startsWith("tile_"))
                card = card->parentItem();
            ASSERT_TRUE(card) << where(row);
            const QRectF outer = ViewProbe::sceneRect(card).adjusted(-0.5, -0.5, 0.5, 0.5);
            EXPECT_TRUE(outer.contains(ViewProbe::sceneRect(row))) << where(row) << " in " << where(card);
        }
    EXPECT_EQ(probe.item("countsLine")->property("text").toString(), model->countsLine());
}

// One suite with the model tests: the synced library lives as long as it.
TEST_F(HomeDemoChild, ViewsShowEveryCardInItsPlace)
{
    for (const Layout layout :
         {Layout{1240, 3, false}, Layout{960, 2, false}, Layout{720, 1, false}, Layout{1240, 3, true}})
        drawAndCheck(layout);
}

void HomeDemoChild::drawAndCheck(const Layout& layout)
{
    SCOPED_TRACE(testing::Message() << layout.width << " wide" << (layout.dark ? ", dark" : ""));
    Theme::setForcedDark(layout.dark);
    QmlTheme::shared().appearanceChanged();
    {
        QVariantMap properties;
        properties.insert("window", QVariant::fromValue(window));
        ViewProbe probe("HomeView.qml", properties, QSize(layout.width, 1800));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        auto* model = probe.view()->property("model").value<HomeScreenModel*>();
        ASSERT_TRUE(model);
        settle(*model);
        probe.waitForFrame();
        checkGrid(probe, layout.columns);

        QQuickItem* greeting = probe.item("greeting");
        ASSERT_TRUE(greeting);
        EXPECT_TRUE(probe.inside(greeting));
        EXPECT_EQ(ViewProbe::text(greeting), model->greeting());
        for (const char* pill : {"dictatePill", "writePill", "clipboardPill", "askBox"}) {
            QQuickItem* item = probe.item(pill);
            ASSERT_TRUE(item) << pill;
            EXPECT_TRUE(ViewProbe::shows(item) && probe.inside(item)) << where(item);
        }
        // Saved links show their pages' titles once the previews are in.
        QList<QQuickItem*> titles = probe.items("savedLinkTitle");
        ASSERT_EQ(titles.size(), model->savedLinks().size());
        ASSERT_TRUE(waitUntil([&] {
            for (QQuickItem* t : titles)
                if (!ViewProbe::text(t).startsWith("Page on "))
                    return false;
            return true;
        }));
        // The look reaches the cards: the page and the card differ, and the
        // dark look draws a dark page.
        const QImage page = probe.grab(QRectF(2, 2, 8, 8));
        EXPECT_EQ(qGray(page.pixel(0, 0)) < 128, layout.dark);

        const QString keep = qEnvironmentVariable("KESTRIN_TEST_KEEP_SNAPSHOT");
        if (!keep.isEmpty())
            probe.grab().save(
                QStringLiteral("%1-%2%3.png").arg(keep).arg(layout.columns).arg(layout.dark ? "-dark" : ""));
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

TEST(HomeDemo, ChildRun)
{
    TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_DEMO", "1");
    env.insert("KESTRIN_DATA_DIR", dir.file("data"));
    env.insert("XDG_CONFIG_HOME", dir.file("config"));
    env.insert("KESTRIN_TEST_SETTINGS", dir.file("settings.json"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No model service: whatever would reach it fails at once on loopback.
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:9");
    const ProcessResult r = runProgram(QCoreApplication::applicationFilePath(),
                                       {"--gtest_filter=HomeDemoChild.*", "--gtest_brief=0"}, env, {}, 280000);
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    // The child ran its tests rather than skipping them all.
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 3 tests")) << r.out.constData();
}

} // namespace
