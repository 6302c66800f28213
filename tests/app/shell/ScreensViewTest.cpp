// The main window's own screens as a person sees them, drawn off screen: the
// welcome column centred and inside the window at the window sizes and text
// scales people use, the spinners of the welcome screen and the sync item
// actually drawing, the mode picker's labels each in their own segment, and
// New Chat's shortcut only where the toolbar is.
#include "base/Settings.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/SyncStatus.h"
#include "app/shell/WelcomeModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/RGBA.h"
#include "app/theme/Theme.h"
#include "support/BusyPool.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A model service that takes the request and never answers: the key check
// runs until the server goes away.
class SilentServer {
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                sockets_.append(s);
        });
    }
    ~SilentServer() { close(); }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
    void close()
    {
        for (QTcpSocket* s : sockets_)
            s->abort();
        sockets_.clear();
        server_.close();
    }

private:
    QTcpServer server_;
    QList<QTcpSocket*> sockets_;
};

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window with a key syncs at once: from the notes host's own store.
        env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
        KeyStore::save(QString());
        settings.setBool("onboarding.agents.done", true);
        settings.setBool("tour.done", true);
    }
    void TearDown() override
    {
        waitUntil([&] { return !store.syncing(); }, 60000);
        KeyStore::save(QString());
    }

    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
};

} // namespace

TEST_F(Screens, WelcomeColumnIsCentredAndInsideTheWindowAtEverySizeAndTextScale)
{
    const QSize sizes[] = {{1000, 700}, {900, 620}, {1400, 900}};
    const double scales[] = {1.0, 1.4, 1.7};
    const char* const centred[] = {"welcomeIcon",     "welcomeTitle",    "welcomeSubtitle",  "welcomeKeyBlock",
                                   "welcomeKeyField", "welcomeContinue", "welcomeFolderRow", "welcomePrivacy"};
    WelcomeModel welcome(store);
    for (double scale : scales) {
        ScopedTextScale scaled(scale);
        for (QSize size : sizes) {
            SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(scale).toStdString());
            ViewProbe probe("Welcome.qml", modelProperty(&welcome), size);
            ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
            QQuickItem* bar = probe.item("welcomeScrollBar");
            ASSERT_TRUE(bar);
            const bool scrolls = ViewProbe::shows(bar);
            for (const char* name : centred) {
                QQuickItem* item = probe.item(name);
                ASSERT_TRUE(item) << name;
                ASSERT_TRUE(ViewProbe::shows(item)) << name;
                const QRectF r = ViewProbe::sceneRect(item);
                EXPECT_NEAR(r.center().x(), size.width() / 2.0, 1.0) << where(item);
                EXPECT_GE(r.left(), 0.0) << where(item);
                EXPECT_LE(r.right(), size.width()) << where(item);
                // Below the window's edge only when the column scrolls to it.
                if (!scrolls) {
                    EXPECT_TRUE(probe.inside(item)) << where(item);
                }
            }
            // Text that no longer fits scrolls; text that fits does not.
            QQuickItem* column = probe.item("welcomeColumn");
            const double margins = 2 * (Theme::spacePixels(24) + Theme::spacePixels(16));
            EXPECT_EQ(scrolls, column->height() + margins > size.height()) << where(column);
            // Alone, "Continue" sits in the middle of its button.
            const QRectF button = ViewProbe::sceneRect(probe.item("welcomeContinue"));
            const QRectF label = ViewProbe::sceneRect(probe.item("welcomeContinueLabel"));
            EXPECT_NEAR(label.center().x(), button.center().x(), 1.0);
        }
    }
}

// Continue without a key looks unavailable in both looks: its label, as
// drawn, barely stands out from its faded fill; with a key it reads.
TEST_F(Screens, WelcomeContinueLooksDisabledUntilThereIsAKeyInBothLooks)
{
    // The contrast of the label's strongest pixel against the fill beside it.
    auto labelContrast = [](ViewProbe& probe) {
        const QRectF label = ViewProbe::sceneRect(probe.item("welcomeContinueLabel"));
        const QRectF button = ViewProbe::sceneRect(probe.item("welcomeContinue"));
        const QImage image = probe.grab();
        const qreal dpr = image.devicePixelRatio();
        const QColor fill = image.pixelColor(int((button.left() + 24) * dpr), int(button.center().y() * dpr));
        const RGBA f{fill.redF(), fill.greenF(), fill.blueF()};
        double best = 1;
        for (int y = int(label.top() * dpr); y < int(label.bottom() * dpr); ++y)
            for (int x = int(label.left() * dpr); x < int(label.right() * dpr); ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best, Theme::contrastRatio(RGBA{c.redF(), c.greenF(), c.blueF()}, f));
            }
        return best;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        WelcomeModel welcome(store);
        ViewProbe probe("Welcome.qml", modelProperty(&welcome), QSize(1000, 700));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        ASSERT_FALSE(probe.item("welcomeContinue")->isEnabled());
        EXPECT_LT(labelContrast(probe), 3.0) << "a disabled Continue reads as available";
        welcome.setKey("sk-or-v1-abc");
        probe.waitForFrame();
        ASSERT_TRUE(probe.item("welcomeContinue")->isEnabled());
        EXPECT_GE(labelContrast(probe), 4.5);
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

TEST_F(Screens, WelcomeSpinnerDrawsWhileTheKeyIsChecked)
{
    SilentServer service;
    env.set("KESTRIN_OPENROUTER_URL", service.url());
    WelcomeModel welcome(store);
    ViewProbe probe("Welcome.qml", modelProperty(&welcome), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* spinner = probe.item("welcomeSpinner");
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(ViewProbe::shows(spinner));

    QSignalSpy finished(&welcome, &WelcomeModel::checkFinished);
    welcome.setKey("sk-or-v1-abc");
    welcome.submit();
    ASSERT_TRUE(welcome.checking());
    probe.waitForFrame();
    ASSERT_TRUE(ViewProbe::shows(spinner));
    EXPECT_GE(spinner->width(), 12.0);
    EXPECT_FALSE(uniform(probe.grab(spinner))) << "the spinner paints nothing";
    // The spinner and the label share the middle of the button.
    const QRectF button = ViewProbe::sceneRect(probe.item("welcomeContinue"));
    const QRectF both = ViewProbe::sceneRect(spinner).united(ViewProbe::sceneRect(probe.item("welcomeContinueLabel")));
    EXPECT_NEAR(both.center().x(), button.center().x(), 1.0);

    service.close();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
}

TEST_F(Screens, SyncSpinnerDrawsInTheToolbarWhileSyncing)
{
    env.set("KESTRIN_NOTES_HOST_DELAY_MS", "3000");
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // The window's key task starts the first sync.
    ASSERT_TRUE(waitUntil([&] { return store.syncing(); }, 10000));
    probe.waitForFrame();
    QQuickItem* spinner = probe.item("syncSpinner");
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(ViewProbe::shows(spinner));
    EXPECT_TRUE(probe.inside(spinner)) << where(spinner);
    EXPECT_FALSE(uniform(probe.grab(spinner))) << "the spinner paints nothing";
    ASSERT_TRUE(waitUntil([&] { return !store.syncing(); }, 60000));
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(spinner); }));
}

TEST_F(Screens, TheWindowShowsBeforeTheNotesAreReadAndTheirCountsArriveAfter)
{
    // Three notes in two folders; every sync fails, so the counts come from
    // the store's own read of the index.
    env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
    env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    const QString library = dir.file("library");
    {
        NotesDB db(library);
        std::lock_guard guard(db.lock);
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < 3; ++i) {
            const QString title = "Trip plan " + QString::number(i);
            db.upsert(RawNote{"n" + QString::number(i),
                              title,
                              title + "\nTrains, a hotel and a museum.",
                              i == 0 ? "Travel" : "Notes",
                              std::nullopt,
                              {},
                              {}},
                      when.addDays(i), when.addDays(i), {}, {});
        }
    }
    // The worker's read of the notes waits for the index, which the test
    // holds while the window is made and drawn.
    BusyPool pool;
    Store loading(library, Store::Loading::inBackground);
    std::unique_lock held(loading.db()->lock);
    pool.release(); // drawing uses the shared pool too
    loading.setHasKey(true);
    MainWindowModel model(loading, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    probe.waitForFrame();
    QQuickItem* header = probe.item("headerLine");
    QQuickItem* counts = probe.item("countsLine");
    ASSERT_TRUE(header);
    ASSERT_TRUE(counts);
    EXPECT_TRUE(ViewProbe::shows(header));
    EXPECT_FALSE(loading.loaded());
    // The date alone: no count rather than a wrong one.
    EXPECT_FALSE(ViewProbe::text(header).contains("notes")) << ViewProbe::text(header).toStdString();
    EXPECT_FALSE(ViewProbe::text(header).isEmpty());
    EXPECT_TRUE(ViewProbe::text(counts).isEmpty()) << ViewProbe::text(counts).toStdString();
    // Nor does the sync item count notes yet: the sync starts from the
    // library as read, so its status never names the empty list.
    QQuickItem* sync = probe.item("syncStatus");
    ASSERT_TRUE(sync);
    EXPECT_TRUE(ViewProbe::shows(sync));
    EXPECT_FALSE(loading.syncing());
    EXPECT_EQ(model.syncStatus()->help(), "Sync with your notes");

    held.unlock();
    ASSERT_TRUE(waitUntil([&] { return loading.loaded(); }, 20000));
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::text(header).endsWith(" · 3 notes")) << ViewProbe::text(header).toStdString();
    EXPECT_EQ(ViewProbe::text(counts), "3 notes in 2 folders · indexed on this computer");
    ASSERT_TRUE(waitUntil([&] { return !loading.syncing(); }, 60000));
}

TEST_F(Screens, TheFirstFrameIsTheWindowAndItsToolbarAndTheScreenFollowsOnceItIsDrawn)
{
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    // As at the application's start: the first frame is yet to be drawn.
    FirstFrame::hold();
    auto released = qScopeGuard([] { FirstFrame::release(); });
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1100, 720));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* picker = probe.item("modePicker");
    QQuickItem* sync = probe.item("syncStatus");
    ASSERT_TRUE(picker);
    ASSERT_TRUE(sync);
    EXPECT_TRUE(ViewProbe::shows(picker));
    EXPECT_TRUE(ViewProbe::shows(sync));
    QQuickItem* loader = probe.item("screenLoader");
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->property("item").value<QQuickItem*>());
    EXPECT_FALSE(probe.item("headerLine"));
    EXPECT_FALSE(probe.item("tourOverlay"));
    // Under the toolbar, the window's own background and nothing half made.
    const QRectF bar = ViewProbe::sceneRect(probe.item("toolbar"));
    const QImage below = probe.grab(QRectF(0, bar.bottom() + 1, 1100, 720 - bar.bottom() - 1));
    EXPECT_TRUE(uniform(below)) << "something is drawn under the toolbar before the screen";

    released.dismiss();
    FirstFrame::release();
    probe.waitForFrame();
    QQuickItem* header = probe.item("headerLine");
    ASSERT_TRUE(header);
    EXPECT_TRUE(ViewProbe::shows(header));
    EXPECT_FALSE(ViewProbe::text(header).isEmpty());
    // The tour is made with the screen, and shows nothing once done.
    QQuickItem* tour = probe.item("tourOverlay");
    ASSERT_TRUE(tour);
    EXPECT_FALSE(ViewProbe::shows(tour));
}

TEST_F(Screens, TheTourCardsShadowIsDrawnWhenTheTourShowsAfterStart)
{
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1100, 720));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* shadow = probe.item("tourCardShadow");
    ASSERT_TRUE(shadow);
    EXPECT_FALSE(ViewProbe::shows(shadow));
    // Hidden at start, shown later: the blur is drawn then.
    model.setTourStepValue(0);
    QQuickItem* card = probe.item("tourCard");
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return ViewProbe::shows(card) && probe.item("tourOverlay")->opacity() >= 1.0; }, 5000));
    probe.waitForFrame();
    const QRectF c = ViewProbe::sceneRect(card);
    // The band just under the card, where the shadow falls.
    const QRectF band(c.left() + c.width() * 0.25, c.bottom() + 2, c.width() * 0.5, 6);
    auto darkness = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += 255 - qGray(image.pixel(x, y));
        return sum / std::max(1, image.width() * image.height());
    };
    const double withShadow = darkness(probe.grab(band));
    shadow->setVisible(false);
    probe.waitForFrame();
    const double without = darkness(probe.grab(band));
    EXPECT_GT(withShadow, without + 4) << "with " << withShadow << ", without " << without;
}

TEST_F(Screens, ModePickerLabelsKeepTheirOwnSegmentsAtLargeText)
{
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    for (double scale : {1.0, 1.4, 1.7}) {
        SCOPED_TRACE(scale);
        ScopedTextScale scaled(scale);
        ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(900, 620));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        const QList<QQuickItem*> segments = probe.items("modeSegment");
        const QList<QQuickItem*> labels = probe.items("modeSegmentLabel");
        ASSERT_EQ(segments.size(), 4);
        ASSERT_EQ(labels.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QRectF segment = ViewProbe::sceneRect(segments[i]);
            // The whole word fits its segment: nothing elided, nothing spilling over.
            EXPECT_LE(labels[i]->property("implicitWidth").toReal(), labels[i]->width() + 0.5)
                << ViewProbe::text(labels[i]).toStdString();
            EXPECT_TRUE(segment.adjusted(-0.5, -0.5, 0.5, 0.5).contains(ViewProbe::sceneRect(labels[i])))
                << where(labels[i]);
            if (i > 0) {
                EXPECT_LE(ViewProbe::sceneRect(segments[i - 1]).right(), segment.left() + 0.5);
            }
        }
        QQuickItem* picker = probe.item("modePicker");
        EXPECT_NEAR(ViewProbe::sceneRect(picker).center().x(), 450.0, 1.0);
        EXPECT_TRUE(probe.inside(picker)) << where(picker);
    }
}

// The toolbar keeps its metrics in both looks: a 28-point picker of one line
// of labels in a 52-point bar (not one as tall as all four labels), and a selected segment that stands out from
// the track around it (its fill against the track's, as drawn).
TEST_F(Screens, ToolbarKeepsItsHeightAndTheSelectedSegmentShowsInBothLooks)
{
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    model.setModeName("Search");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        QQuickItem* toolbar = probe.item("toolbar");
        QQuickItem* picker = probe.item("modePicker");
        ASSERT_TRUE(toolbar && picker);
        EXPECT_DOUBLE_EQ(toolbar->height(), 52);
        EXPECT_DOUBLE_EQ(picker->height(), 28);

        const QList<QQuickItem*> segments = probe.items("modeSegment");
        ASSERT_EQ(segments.size(), 4);
        const QRectF selected = ViewProbe::sceneRect(segments[1]); // Search
        const QRectF track = ViewProbe::sceneRect(picker);
        const QImage image = probe.grab();
        const qreal dpr = image.devicePixelRatio();
        // Left of the label inside the segment, and the track's 2-point rim.
        const QColor fill = image.pixelColor(int((selected.left() + 6) * dpr), int(selected.center().y() * dpr));
        const QColor rim = image.pixelColor(int((track.left() + 1) * dpr), int(track.center().y() * dpr));
        const double ratio = Theme::contrastRatio(RGBA{fill.redF(), fill.greenF(), fill.blueF()},
                                                  RGBA{rim.redF(), rim.greenF(), rim.blueF()});
        EXPECT_GE(ratio, 1.2) << fill.name().toStdString() << " on " << rim.name().toStdString();
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

TEST_F(Screens, NewChatShortcutOnlyWithTheToolbar)
{
    store.setHasKey(false);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    if (QGuiApplication::focusWindow() != &probe.window())
        GTEST_SKIP() << "the platform gives the window no keyboard focus";
    ASSERT_EQ(model.screenName(), "welcome");
    QTest::keyClick(&probe.window(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(model.mode(), Mode::home) << "Ctrl+N acted on the welcome screen";

    store.setHasKey(true);
    probe.waitForFrame();
    ASSERT_EQ(model.screenName(), "main");
    QTest::keyClick(&probe.window(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(model.mode(), Mode::ask);
}
