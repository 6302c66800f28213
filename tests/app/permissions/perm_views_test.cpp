// The Permissions screen and the permission ask as a person sees them, drawn
// off screen at the snapshot sizes and at larger text: every control inside
// the window (the rows scroll, Done and the answer buttons stay in view), a
// scroll indicator exactly when something scrolls, one button look that shows
// on a highlighted row, and the sentence that says where a setting lives once
// a button asked for it.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "platform/permissions/FakePermissionBackend.h"
#include "app/permissions/PermissionAskModel.h"
#include "app/permissions/Permissions.h"
#include "app/permissions/PermissionsViewModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/LayoutCheck.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/RGBA.h"
#include "app/theme/Theme.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;
using Access = PermissionBackend::Access;

namespace {

// A colour drawn over another: what the eye sees.
QColor over(const QColor& top, const QColor& below)
{
    // Each channel is top times a plus below times 1 - a, and the result is opaque. Black at alpha
    // 0.25 over white gives 0 * 0.25 + 1 * 0.75 = 0.75, a light grey. The lower colour's own alpha
    // is ignored, so stacks must be worked from the bottom up.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

double contrast(const QColor& a, const QColor& b)
{
    // Only red, green and blue are passed on, so a translucent colour has to go through over()
    // first or the ratio is for a colour nobody sees.
    return Theme::contrastRatio(RGBA{a.redF(), a.greenF(), a.blueF()}, RGBA{b.redF(), b.greenF(), b.blueF()});
}

// The fixture gives the views a mix of states to draw: notes granted, reminders denied and a
// browser that is installed but not running. The constructor refreshes once, so a test that
// changes the fake's access or explanations must refresh again before the views can show it.
class PermissionViews : public ::testing::Test {
protected:
    PermissionViews() : fake(new FakePermissionBackend), perms(settings, std::unique_ptr<PermissionBackend>(fake))
    {
        fake->installed = {"google-chrome"};
        fake->running = {Permissions::kNotesBundle};
        fake->automation.insert(Permissions::kNotesBundle, PermissionBackend::kAutomationGranted);
        // A denied kind gets a button that leads to the setting's place, which the notice tests
        // below press.
        fake->reminders = Access::denied;
        fake->explanations.insert("screen", "Window pictures work on an X11 desktop.");
        QCoro::waitFor(perms.refresh());
    }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
    FakePermissionBackend* fake;
    Permissions perms;
};

} // namespace

TEST_F(PermissionViews, PermissionsScreenShowsEveryControlAtItsSnapshotSize)
{
    // The same words as the kinds' raw values; each completes an object name such as
    // "permissionControl_screen".
    const char* const kinds[] = {"notes", "reminders", "microphone", "screen", "browser", "notifications"};
    for (double scale : {1.0, 1.4, 1.7}) {
        SCOPED_TRACE(scale);
        // This lives to the end of the pass, so the scale holds while the view is built and while
        // it is measured.
        ScopedTextScale scaled(scale);
        PermissionsViewModel screen(perms, PermissionKind::screen);
        // The probe's view reads the model through a pointer. Declared after the model, the probe
        // is destroyed before it.
        ViewProbe probe("PermissionsView.qml", modelProperty(&screen), QSize(600, 760));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        QQuickItem* done = probe.item("doneButton");
        ASSERT_TRUE(done);
        EXPECT_TRUE(ViewProbe::shows(done));
        EXPECT_TRUE(probe.inside(done)) << where(done);
        const bool scrolls = ViewProbe::shows(probe.item("permissionsScrollBar"));
        QQuickItem* scroller = probe.item("permissionsScroller");
        // Half a pixel is allowed for rounding: content of 600.3 in a height of 600 doesn't count
        // as scrolling, 601 does. The bar must agree in both directions, neither missing nor shown
        // for nothing.
        EXPECT_EQ(scrolls, scroller->property("contentHeight").toReal() > scroller->height() + 0.5);
        // The visible area is widened by half a pixel on each side, so a control that ends exactly
        // on the edge still counts as inside.
        const QRectF visibleRows = ViewProbe::sceneRect(scroller).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const char* kind : kinds) {
            QQuickItem* control = probe.item(QStringLiteral("permissionControl_") + kind);
            ASSERT_TRUE(control) << kind;
            EXPECT_TRUE(ViewProbe::shows(control)) << kind;
            const QRectF r = ViewProbe::sceneRect(control);
            // The sides are checked at every scale, scrolling or not: scrolling up and down can't
            // bring back a control that lies past the 600 pixel edge.
            EXPECT_GE(r.left(), 0.0) << where(control);
            EXPECT_LE(r.right(), 600.0) << where(control);
            // At the usual text size the snapshot shows every row's control;
            // larger text scrolls to them.
            if (scale == 1.0 || !scrolls) {
                // At scale 1.0 this must hold even if the list has started to scroll, so a row
                // that grows too tall fails here. At 1.4 and 1.7 it is asked only when nothing
                // scrolls.
                EXPECT_TRUE(visibleRows.contains(r)) << where(control);
            }
        }
    }
}

TEST_F(PermissionViews, OneButtonLookThatShowsOnTheHighlightedRow)
{
    PermissionsViewModel screen(perms, PermissionKind::screen);
    ViewProbe probe("PermissionsView.qml", modelProperty(&screen), QSize(600, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // The view model was given the screen kind, which makes this the highlighted row.
    QQuickItem* row = probe.item("permissionRow_screen");
    ASSERT_TRUE(row);
    // The rows' buttons share one object name, so they come as a list, and the one wanted is found
    // by its row further down.
    const QList<QQuickItem*> buttons = probe.items("permissionButton");
    QQuickItem* done = probe.item("doneButton");
    ASSERT_FALSE(buttons.isEmpty());
    QQuickItem* turnOn = nullptr;
    for (QQuickItem* b : buttons) {
        // The same capsule as Done: one height, one shape.
        EXPECT_NEAR(b->height(), done->height(), 1.0) << ViewProbe::text(b).toStdString();
        // A control's background is an item of its own, reached through the property system, as
        // its QML type is unknown to C++.
        EXPECT_NEAR(b->property("background").value<QQuickItem*>()->property("radius").toReal(),
                    done->property("background").value<QQuickItem*>()->property("radius").toReal(), 0.5);
        // The row is the button's ancestor at some depth, not always its direct parent, so the
        // whole chain is searched.
        if (row->isAncestorOf(b))
            turnOn = b;
    }
    ASSERT_TRUE(turnOn) << "the screen row offers Turn on";
    EXPECT_EQ(ViewProbe::text(turnOn), "Turn on");

    // Focused by the keyboard, on the highlighted row: its outline and its
    // words stand out from what lies behind them.
    turnOn->forceActiveFocus(Qt::TabFocusReason);
    // The look with focus has to be drawn before the colours are read.
    probe.waitForFrame();
    const QColor rowFill = row->property("color").value<QColor>();
    QQuickItem* background = turnOn->property("background").value<QQuickItem*>();
    QQuickItem* label = turnOn->property("contentItem").value<QQuickItem*>();
    // Three layers from the bottom up: the window's background, the row's highlight, the button's
    // fill. Any of them left out would give a contrast that isn't on the screen.
    const QColor fill =
        over(background->property("color").value<QColor>(), over(rowFill, QColor(Theme::background(false))));
    // The outline is blended over the button's own fill, not over the row.
    const QColor edge = over(background->property("border").value<QObject*>()->property("color").value<QColor>(), fill);
    const double edgeWidth = background->property("border").value<QObject*>()->property("width").toReal();
    EXPECT_GE(edgeWidth, 1.0);
    // The outline is compared with the row behind the button, not with the fill. A fill close to
    // the highlight is allowed as long as the edge sets the button apart.
    EXPECT_GE(contrast(edge, over(rowFill, QColor(Theme::background(false)))), 1.5) << "the button's edge is invisible";
    // The words lie on the fill, so that is what they are measured against.
    EXPECT_GE(contrast(label->property("color").value<QColor>(), fill), 4.5) << "the label is unreadable";
}

TEST_F(PermissionViews, ButtonsThatOpenASettingShowWhereItLives)
{
    PermissionsViewModel screen(perms, std::nullopt);
    ViewProbe probe("PermissionsView.qml", modelProperty(&screen), QSize(600, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* notice = probe.item("settingsNotice");
    ASSERT_TRUE(notice);
    // The notice item exists from the start and is only hidden, so finding it proves nothing;
    // whether it shows does.
    EXPECT_FALSE(ViewProbe::shows(notice));

    fake->settingsSentence = "Reminders are kept as task files in a folder of yours.";
    screen.request("reminders"); // "Turn on…" of a denied kind
    // request() returns before its work is done, and the sentence is there only once working() is
    // false again.
    ASSERT_TRUE(waitUntil([&] { return !screen.working(); }, 5000));
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(notice));
    EXPECT_TRUE(probe.inside(notice)) << where(notice);
    EXPECT_EQ(ViewProbe::text(notice), fake->settingsSentence);

    // A second, different sentence: a notice that kept the first one would fail below.
    fake->settingsSentence = "Your notes need no switch here.";
    // There is no wait for working() here. Opening the place is done when turnOff returns, and
    // only the drawing needs a frame.
    screen.turnOff("notes"); // "Turn off…"
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(notice), fake->settingsSentence);
}

TEST_F(PermissionViews, AskShowsItsButtonsAtItsSnapshotSizeForEveryKind)
{
    for (double scale : {1.0, 1.4, 1.7}) {
        ScopedTextScale scaled(scale);
        for (PermissionKind kind : kAllPermissionKinds) {
            // Names the pass in a failure message, for example "screen at 1.4"; the scale 1.0
            // prints as 1.
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(permissionRawValue(kind)).arg(scale).toStdString());
            // The callback does nothing, because this test only looks and presses neither button.
            PermissionAskModel ask(kind, perms, [](bool) {});
            ViewProbe probe("PermissionAskView.qml", modelProperty(&ask), QSize(440, 420));
            ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
            for (const char* name : {"askFirstButton", "askSecondButton"}) {
                QQuickItem* button = probe.item(name);
                ASSERT_TRUE(button) << name;
                EXPECT_TRUE(ViewProbe::shows(button)) << name;
                // This holds at every scale without exception, unlike the row controls of the
                // Permissions screen: the text may scroll, the answers may not.
                EXPECT_TRUE(probe.inside(button)) << where(button);
            }
            EXPECT_NEAR(probe.item("askFirstButton")->height(), probe.item("askSecondButton")->height(), 1.0);
            // The tag sits a small step under the question however many
            // lines the question takes, and the points start a large step
            // under the tag.
            QQuickItem* question = probe.item("askQuestion");
            QQuickItem* tag = probe.item("askTag");
            const QList<QQuickItem*> points = probe.items("askPoint");
            ASSERT_TRUE(question && tag && !points.isEmpty());
            // Notes is the one kind that is needed; the other five carry "Optional".
            EXPECT_EQ(ViewProbe::text(tag), kind == PermissionKind::notes ? "Needed" : "Optional");
            const QRectF q = ViewProbe::sceneRect(question);
            const QRectF t = ViewProbe::sceneRect(tag);
            // The item must be as tall as its wrapped text. If it were shorter, its last line
            // would run into the tag, although the gap measured below would still look right.
            EXPECT_GE(q.height(), question->property("contentHeight").toReal() - 0.5) << where(question);
            // The gap is asked of the theme while the pass's scale is set, so the expected
            // distance grows with the text.
            EXPECT_NEAR(t.top(), q.bottom() + QmlTheme::shared().spaceXS(), 1.0)
                << where(question) << " / " << where(tag);
            EXPECT_NEAR(ViewProbe::sceneRect(points.front()).top(), t.bottom() + QmlTheme::shared().spaceL(), 1.0)
                << where(points.front());
            QQuickItem* scroller = probe.item("askScroller");
            // Whether the text scrolls is worked out from the sizes, not fixed for each scale or
            // kind; only the bar's agreement with it is checked.
            const bool scrolls = scroller->property("contentHeight").toReal() > scroller->height() + 0.5;
            // Text that does not fit scrolls, and says so.
            EXPECT_EQ(ViewProbe::shows(probe.item("askScrollBar")), scrolls);
        }
    }
}

TEST_F(PermissionViews, AskForADeniedKindShowsWhereToTurnItOn)
{
    PermissionAskModel ask(PermissionKind::reminders, perms, [](bool) {});
    ViewProbe probe("PermissionAskView.qml", modelProperty(&ask), QSize(440, 420));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* notice = probe.item("settingsNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(ViewProbe::shows(notice));
    fake->settingsSentence = "Reminders are kept as task files in a folder of yours.";
    // The fixture has reminders denied, so this button opens the setting's place and the sentence
    // set above becomes the notice.
    ask.pressSecond();
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(notice));
    EXPECT_TRUE(probe.inside(notice)) << where(notice);
    EXPECT_EQ(ViewProbe::text(notice), fake->settingsSentence);
    // The notice takes up room that was free before, so the button is checked once more: it must
    // not be pushed out of the window.
    EXPECT_TRUE(probe.inside(probe.item("askSecondButton")));
}

TEST_F(PermissionViews, SheetInTheMainWindowKeepsDoneInViewAndScrollsItsRows)
{
    // MainWindowModel takes no Permissions in its constructor, so perms is made the shared one for
    // the length of this test. Declared first, it outlasts the model and the store.
    ScopedShared<Permissions> shared(perms);
    ScopedEnv env; // the window's first sync reads the notes host's own store
    // Both variables are set before the store and the model exist, so even the first sync talks to
    // this host and to a store in the temporary directory.
    env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    Store store(dir.file("index"));
    History history(settings, "history.v1");
    // These are saved before the model is built, so it finds the first-run steps done from the
    // start.
    settings.setBool("onboarding.agents.done", true);
    settings.setBool("tour.done", true);
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    // One model serves both passes, so the second depends on Escape having closed the sheet at the
    // end of the first.
    for (double scale : {1.0, 1.7}) {
        SCOPED_TRACE(scale);
        ScopedTextScale scaled(scale);
        ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        model.openPermissions(QStringLiteral("notifications"));
        // The sheet has opened once Done shows at its place.
        ASSERT_TRUE(probe.waitFor([&] {
            // The button doesn't exist until the sheet has been created, so it is looked up anew
            // on each try and checked for null first.
            QQuickItem* done = probe.item("doneButton");
            return done && ViewProbe::shows(done) && probe.inside(done);
        }));
        QQuickItem* done = probe.item("doneButton");
        EXPECT_TRUE(ViewProbe::shows(done));
        EXPECT_TRUE(probe.inside(done)) << where(done);
        QQuickItem* scroller = probe.item("permissionsScroller");
        const bool scrolls = scroller->property("contentHeight").toReal() > scroller->height() + 0.5;
        EXPECT_EQ(ViewProbe::shows(probe.item("permissionsScrollBar")), scrolls) << "a hidden overflow";
        QQuickItem* notifications = probe.item("permissionControl_notifications");
        if (!scrolls) {
            // Notifications is the last row. If it is inside the window while nothing scrolls, the
            // rows haven't run out below unnoticed.
            EXPECT_TRUE(probe.inside(notifications)) << where(notifications);
        }
        // Below the menu bar and the toolbar: over the content only.
        QQuickItem* sheet = probe.item("permissionsSheet");
        QQuickItem* layout = probe.item("mainLayout");
        ASSERT_TRUE(sheet && layout);
        // Scene coordinates grow downwards, so a top no smaller than the layout's means the sheet
        // covers nothing above it.
        EXPECT_GE(ViewProbe::sceneRect(sheet).top(), ViewProbe::sceneRect(layout).top()) << where(sheet);
        // Escape closes it.
        QTest::keyClick(&probe.window(), Qt::Key_Escape);
        // Both sides must agree: the model no longer shows the sheet, and its Done button is
        // either gone or hidden. The flag alone could change while the sheet stays drawn.
        EXPECT_TRUE(probe.waitFor([&] {
            return !model.showPermissions()
                   && !(probe.item("doneButton") && ViewProbe::shows(probe.item("doneButton")));
        }));
    }
    // The sync runs on in the background. It has to end before the store, the variables and the
    // temporary directory it uses are torn down.
    ASSERT_TRUE(waitUntil([&] { return !store.syncing(); }, 60000));
}

// The words true to what Kestrin does: the notes it needs are never offered
// off, and a microphone the system doesn't have is said so, not shown "On".
TEST_F(PermissionViews, TheNotesAreNeverOfferedOffAndAMissingMicrophoneIsSaidSo)
{
    // Access is granted and yet no input exists, the one mix in which "On" would be misleading.
    fake->microphone = Access::granted;
    fake->reminders = Access::granted;
    fake->explanations.insert("microphone", "No microphone was found: no sound server offers an input.");
    QCoro::waitFor(perms.refresh());
    PermissionsViewModel screen(perms, std::nullopt);
    ViewProbe probe("PermissionsView.qml", modelProperty(&screen), QSize(600, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    auto controlOf = [&](const char* kind) { return probe.item(QStringLiteral("permissionControl_") + kind); };
    // Returns the named item inside a row's control, or null. The control holds its content in its
    // "item" property, and findChild searches only below an object, never the object itself, so
    // the content's own name is compared first.
    auto inside = [&](QQuickItem* control, const QString& name) -> QQuickItem* {
        QQuickItem* item = control ? control->property("item").value<QQuickItem*>() : nullptr;
        if (item && item->objectName() == name)
            return item;
        return item ? item->findChild<QQuickItem*>(name) : nullptr;
    };
    // The notes: on, with nothing to turn off; the reminders folder may be.
    QQuickItem* offNotes = inside(controlOf("notes"), "permissionTurnOff");
    // The button must be found before it is checked as hidden, otherwise a changed object name
    // would pass for a button not shown.
    ASSERT_TRUE(offNotes);
    EXPECT_FALSE(ViewProbe::shows(offNotes));
    QQuickItem* offReminders = inside(controlOf("reminders"), "permissionTurnOff");
    ASSERT_TRUE(offReminders);
    // Granted like the notes, yet here the button shows: the kind decides, not the state.
    EXPECT_TRUE(ViewProbe::shows(offReminders));
    // The microphone: what the audio system reports.
    QQuickItem* noInput = inside(controlOf("microphone"), "permissionNoInput");
    ASSERT_TRUE(noInput);
    EXPECT_TRUE(ViewProbe::shows(noInput));
    EXPECT_EQ(ViewProbe::text(noInput), "No input");
    const QVariantMap microphone = screen.rows().at(2).toMap();
    // The system's explanation is added at the end of the row's usual description and doesn't
    // replace it.
    EXPECT_TRUE(microphone.value("description")
                    .toString()
                    .endsWith("No microphone was found: no sound server offers an input."));
    // With an input, "On" again.
    fake->explanations.remove("microphone");
    // The same view model follows this refresh, so the row changes back without the screen being
    // built again.
    QCoro::waitFor(perms.refresh());
    EXPECT_EQ(screen.rows().at(2).toMap().value("control").toString(), "on");
}

// At the default and at a large text size, the screen's and the ask's insets
// and gaps are the theme's (they grow with the type), and no text is cut or
// drawn over a symbol or another text.
TEST_F(PermissionViews, LargeTextGrowsTheGapsAndNothingOverlapsOrIsCut)
{
    for (double scale : {Theme::kDefaultTextScale, 1.7}) {
        SCOPED_TRACE(scale);
        ScopedTextScale scaled(scale);
        // A row starts 2 units to the left of the 24 unit margin. Unscaled that is 24 - 2 = 22,
        // and both parts go through the theme, so the inset grows with the type.
        const double inset = Theme::spacePixels(24) - Theme::spacePixels(2);
        {
            PermissionsViewModel screen(perms, PermissionKind::screen);
            // The width is read after the scale is set, so the window widens with the text. The
            // height of 1400 is meant to hold every row without scrolling.
            const QSize size(int(QmlTheme::shared().sheetWidth()), 1400);
            ViewProbe probe("PermissionsView.qml", modelProperty(&screen), size);
            ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
            // This comes before the search for faults: a row half scrolled away would be reported
            // as cut although the layout is right.
            EXPECT_FALSE(ViewProbe::shows(probe.item("permissionsScrollBar"))) << "every row in view";
            QQuickItem* first = probe.item("permissionRow_notes");
            ASSERT_TRUE(first);
            EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(first).left(), inset);
            QQuickItem* done = probe.item("doneButton");
            ASSERT_TRUE(done);
            // Done ends at the full margin of 24 units, without the 2 units the rows reach beyond
            // it.
            EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(done).right(), size.width() - Theme::spacePixels(24));
            const QStringList faults = overlapsAndCuts(probe.view());
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
        // Two asks with different content: the screen kind has an explanation from the fixture,
        // and reminders is denied.
        for (PermissionKind kind : {PermissionKind::screen, PermissionKind::reminders}) {
            PermissionAskModel ask(kind, perms, [](bool) {});
            ViewProbe probe("PermissionAskView.qml", modelProperty(&ask),
                            QSize(int(QmlTheme::shared().dialogWidth()), 1400));
            ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
            QQuickItem* symbol = probe.item("askSymbol");
            ASSERT_TRUE(symbol);
            EXPECT_DOUBLE_EQ(ViewProbe::sceneRect(symbol).topLeft().x(), Theme::spacePixels(24));
            // The view asks for the height its parts take, so none scrolls.
            EXPECT_FALSE(ViewProbe::shows(probe.item("askScrollBar")));
            // Shows that the probe's window is tall enough. If the parts needed more than 1400,
            // the check for a hidden bar would say nothing about the view's own height.
            EXPECT_LE(probe.view()->implicitHeight(), 1400);
            const QStringList faults = overlapsAndCuts(probe.view());
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
}
