// The tour over the whole window as it is (Home or Ask, wide or at 700
// points): each step rings what it names where that is on screen, never
// covers it with its card, and says only what the window shows; the privacy
// step says what a window capture can't mask.
// KESTRIN_SCREENS_PICTURES=<folder> also writes each step there.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "home/Suggestions.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/HoldStill.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/tour/TourAnchors.h"
#include "app/tour/TourOverlayModel.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class TourPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.setBool("onboarding.agents.done", true);
        // A small library synced through the notes host, so that each step
        // speaks of a window with notes in it (the side pane's list, Home's
        // cards, the questions to try), the same in both looks.
        env.set("KESTRIN_DATA_DIR", dir.file("kestrin").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host/notes.json").toUtf8());
        env.set("KESTRIN_NOTES_FOLDER", dir.file("notes").toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        const struct {
            const char* path;
            const char* text;
        } notes[] = {
            {"Work/Pricing.md", "# Pricing\n\nWe settled on two plans in March: a free one and a paid one.\n"},
            {"Work/Launch plan.md",
             "# Launch plan\n\n- [ ] Write the notes\n- [x] Book the room\n- [ ] Send the invites\n"},
            {"Ideas/Reading app.md",
             "# Reading app\n\nAn app that keeps the passages I mark and asks me about them later.\n"},
            {"Trips/Lisbon.md", "# Lisbon\n\nTake tram 28 early, before the queues.\n"},
            {"Home/Garden.md", "# Garden\n\nPlant the tulips in November, water the lemon tree weekly.\n"},
            {"Recipes/Bread.md", "# Bread\n\n500 g flour, 350 g water, 10 g salt, a night in the fridge.\n"},
        };
        for (const auto& n : notes) {
            const QString path = dir.file(QStringLiteral("notes/") + QString::fromUtf8(n.path));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(n.text);
        }
        await(store.sync(true));
        ASSERT_EQ(store.notes().size(), qsizetype(std::size(notes))) << "the notes were not synced";
        store.setHasKey(true);
        await(suggestions.refresh(store.notes(), store.syncing(), store.db()));
    }
    // The names of the items shown among `items`, each checked to be clear of
    // the card at `card`.
    static QStringList leftUncovered(const QRectF& card, const QObjectList& items)
    {
        QStringList names;
        for (QObject* object : items) {
            auto* item = qobject_cast<QQuickItem*>(object);
            if (!item || !ViewProbe::shows(item))
                continue;
            names << item->objectName();
            EXPECT_FALSE(card.intersects(ViewProbe::sceneRect(item))) << where(item) << " is covered by the card";
        }
        return names;
    }
    // The item a step points at, when it is drawn.
    static QQuickItem* drawnAnchor(int step)
    {
        QQuickItem* item = TourAnchors::instance().anchorOf(step);
        return item && ViewProbe::shows(item) ? item : nullptr;
    }

    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    // Its own questions: none left over from another test or look.
    Suggestions suggestions;
    ScopedShared<Suggestions> useSuggestions{suggestions};
};

} // namespace

TEST_F(TourPoints, EveryStepPointsAtWhatItNamesAndNeverCoversIt)
{
    const QString pictures = qEnvironmentVariable("KESTRIN_SCREENS_PICTURES");
    struct Where {
        const char* mode;
        int width;
        bool pane; // the side pane is in the window
    };
    const Where places[] = {{"Ask", 1300, true}, {"Ask", 700, false}, {"Home", 1300, false}, {"Home", 700, false}};
    for (const bool dark : {false, true}) {
        if (dark && pictures.isEmpty())
            break;
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        for (const Where& w : places) {
            MainWindowModel window(store, history, settings, {"Kestrin", "--tour", "1"});
            window.setAgentsPageAvailable(false);
            window.setModeName(w.mode);
            ViewProbe probe("ContentView.qml", modelProperty(&window), QSize(w.width, 800));
            ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
            probe.waitForFrame();
            for (int step = 0; step < TourOverlayModel::kStepCount; ++step) {
                SCOPED_TRACE(QStringLiteral("%1 at %2, step %3").arg(w.mode).arg(w.width).arg(step + 1).toStdString());
                window.setTourStepValue(step);
                QQuickItem* card = probe.item("tourCard");
                QQuickItem* ring = probe.item("tourRing");
                ASSERT_TRUE(card && ring);
                // The card and the ring glide to their places: where the step
                // points, wait for the ring to reach its control (it may not
                // have left the last one yet), then until both rest.
                const bool pointing = step == 1 ? w.pane : step != 4;
                if (pointing) {
                    EXPECT_TRUE(probe.waitFor([&] {
                        QQuickItem* target = drawnAnchor(step);
                        return target && ViewProbe::shows(ring)
                               && ViewProbe::sceneRect(ring).contains(
                                   ViewProbe::sceneRect(target).adjusted(2, 2, -2, -2));
                    })) << "the ring never reached step "
                        << step + 1 << "'s control";
                }
                ASSERT_TRUE(waitForStill(probe, {card, ring}));
                const QRectF c = ViewProbe::sceneRect(card);
                EXPECT_TRUE(probe.inside(card)) << where(card);
                QQuickItem* anchor = drawnAnchor(step);
                if (step == 1) {
                    EXPECT_EQ(anchor != nullptr, w.pane) << "the side pane";
                    // The pane it rings lists the notes it speaks of.
                    int rows = 0;
                    for (QQuickItem* row : probe.items("noteListRow"))
                        rows += anchor && ViewProbe::shows(row) && anchor->isAncestorOf(row);
                    EXPECT_EQ(rows > 0, w.pane) << "an empty side pane";
                } else if (step == 4)
                    EXPECT_FALSE(anchor) << "the privacy step names no control";
                else
                    EXPECT_TRUE(anchor) << "nothing to point at";
                if (anchor) {
                    const QRectF a = ViewProbe::sceneRect(anchor);
                    EXPECT_TRUE(ViewProbe::shows(ring));
                    // Round the control, never cut by the window's or the content's edge.
                    EXPECT_TRUE(ViewProbe::sceneRect(ring).contains(a.adjusted(2, 2, -2, -2))) << where(ring);
                    EXPECT_TRUE(probe.inside(ring)) << where(ring);
                    const QRectF content = ViewProbe::sceneRect(probe.item("tourOverlay"));
                    if (a.top() >= content.top()) {
                        EXPECT_GE(ViewProbe::sceneRect(ring).top(), content.top()) << where(ring);
                    }
                    EXPECT_FALSE(c.intersects(a)) << where(card) << " covers " << where(anchor);
                    // Nor what the step talks of beside it (the questions under
                    // Ask's field, the pills and hint under Home's box), nor
                    // what it speaks of elsewhere (the new-note step's).
                    QStringList clear = leftUncovered(c, TourAnchors::instance().keepClearOf(step));
                    clear << leftUncovered(c, TourAnchors::instance().clearOf(step));
                    if ((step == 0 || step == 2) && QString(w.mode) == "Home") {
                        EXPECT_TRUE(clear.contains("captureRow") && clear.contains("captureHint"))
                            << clear.join(',').toStdString();
                    }
                    // Beside the side pane, the card leaves Ask's heading readable.
                    if (step == 1) {
                        EXPECT_FALSE(c.intersects(ViewProbe::sceneRect(probe.item("askHeading"))))
                            << where(card) << " covers the heading";
                    }
                } else {
                    EXPECT_FALSE(ViewProbe::shows(ring));
                    // Pointing at nothing, the card still leaves what the step
                    // speaks of readable (Home's capture hint, for privacy).
                    const QStringList clear = leftUncovered(c, TourAnchors::instance().clearOf(step));
                    if (step == 4 && QString(w.mode) == "Home") {
                        EXPECT_EQ(clear, QStringList{"captureHint"});
                    }
                }
                const QString text = ViewProbe::text(probe.item("tourText"));
                if (step == 1) {
                    // Words for the window as it is: "this side" only beside the pane.
                    EXPECT_EQ(text.contains("This side"), w.pane) << text.toStdString();
                }
                if (step == 4) {
                    EXPECT_TRUE(text.contains("can't be masked")) << text.toStdString();
                }
                if (!pictures.isEmpty())
                    probe.grab().save(QStringLiteral("%1/tour-%2-%3-%4-%5.png")
                                          .arg(pictures)
                                          .arg(step + 1)
                                          .arg(QString(w.mode).toLower())
                                          .arg(w.width)
                                          .arg(dark ? "dark" : "light"));
            }
        }
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

// Where the card goes beside a control: below, above, right, left, the first
// place that leaves it uncovered inside the window.
TEST(TourCardPlace, TheCardLeavesTheControlUncovered)
{
    const double h = 200;
    const struct {
        const char* what;
        QRectF anchor;
        QSizeF window;
    } cases[] = {
        {"a field near the top", {100, 80, 600, 40}, {1300, 800}},
        {"a field pinned at the bottom", {100, 700, 600, 50}, {1300, 800}},
        {"a tall pane at the right", {880, 0, 420, 800}, {1300, 800}},
        {"a tall pane at the left", {0, 0, 420, 800}, {1300, 800}},
        {"a wide field in a narrow window", {20, 300, 660, 50}, {700, 800}},
        {"a button in the corner", {640, 10, 40, 30}, {700, 620}},
    };
    for (const auto& c : cases) {
        const QPointF centre = TourOverlayModel::cardPosition(c.anchor, c.window, h);
        const QRectF card(centre.x() - TourOverlayModel::kCardWidth / 2, centre.y() - h / 2,
                          TourOverlayModel::kCardWidth, h);
        EXPECT_FALSE(card.intersects(c.anchor)) << c.what;
        EXPECT_TRUE(QRectF(QPointF(0, 0), c.window).contains(card)) << c.what;
    }
}
