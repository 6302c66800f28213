// The permission ask step and its window, against the scripted permission
// services: granted at once, asked and granted, refused and remembered,
// closing the window as no, one window at a time, and a late answer from a
// closed window that must not end a later ask.
#include "base/Settings.h"
#include "platform/permissions/FakePermissionBackend.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/PermissionAskModel.h"
#include "app/permissions/Permissions.h"
#include "app/shell/QmlSetup.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace kestrin;
using Access = PermissionBackend::Access;

namespace {

QCoro::Task<> askInto(PermissionAsk* ask, PermissionKind kind, std::shared_ptr<std::optional<bool>> answer)
{
    *answer = co_await ask->ensure(kind);
}

class PermissionAskTest : public ::testing::Test {
protected:
    PermissionAskTest() : fake(new FakePermissionBackend), perms(settings, std::unique_ptr<PermissionBackend>(fake))
    {
        QmlSetup::prepareEngine(engine);
        ask.setEngine(&engine);
    }

    // Starts an ask and runs the event loop until it has answered or opened its window.
    struct Running {
        std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
    };
    Running start(PermissionKind kind)
    {
        Running r;
        pending.push_back(askInto(&ask, kind, r.answer));
        return r;
    }
    bool waitOpen()
    {
        return test::waitUntil([this] { return ask.window() && ask.window()->isVisible(); }, 5000);
    }
    static bool waitAnswer(const Running& r)
    {
        return test::waitUntil([&] { return r.answer->has_value(); }, 5000);
    }
    std::optional<bool> declined(const QString& kind) const
    {
        const QString key = "permissions.declined." + kind;
        if (!settings.contains(key))
            return std::nullopt;
        return settings.boolValue(key, false);
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    FakePermissionBackend* fake;
    Permissions perms;
    QQmlEngine engine;
    PermissionAsk ask{perms, settings};
    std::vector<QCoro::Task<>> pending;
};

} // namespace

TEST_F(PermissionAskTest, GrantedAtOnceShowsNoWindowAndWritesNothing)
{
    fake->microphone = Access::granted;
    const Running r = start(PermissionKind::microphone);
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, true);
    EXPECT_EQ(ask.window(), nullptr);
    EXPECT_FALSE(declined("microphone"));
}

TEST_F(PermissionAskTest, AskedAndGrantedClosesTheWindowWithYes)
{
    const Running r = start(PermissionKind::microphone);
    ASSERT_TRUE(waitOpen());
    PermissionAskModel* model = ask.model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->question(), "Use the microphone for dictation?");
    EXPECT_EQ(model->firstButton(), "Not now");
    EXPECT_EQ(model->secondButton(), "Continue");
    fake->answerDelayMs = 30;
    model->pressSecond();
    EXPECT_TRUE(model->asking());
    EXPECT_FALSE(model->secondEnabled()); // Return does nothing while the request runs
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, true);
    EXPECT_TRUE(fake->calls.contains("ask microphone"));
    EXPECT_EQ(declined("microphone"), false);
    EXPECT_FALSE(ask.isOpen());
    EXPECT_TRUE(test::waitUntil([this] { return ask.window() == nullptr; }, 2000));
}

TEST_F(PermissionAskTest, RefusedInThePromptKeepsTheWindowThenNoIsRemembered)
{
    fake->microphoneAnswer = Access::denied;
    const Running r = start(PermissionKind::microphone);
    ASSERT_TRUE(waitOpen());
    PermissionAskModel* model = ask.model();
    model->pressSecond();
    ASSERT_TRUE(test::waitUntil([&] { return !model->asking(); }, 5000));
    EXPECT_FALSE(r.answer->has_value());
    EXPECT_EQ(model->firstButton(), "Not now");
    EXPECT_EQ(model->secondButton(), "Where to Turn It On");
    EXPECT_FALSE(model->secondIsDefault());
    model->pressSecond(); // opens the setting's place; the window stays
    EXPECT_TRUE(fake->calls.last().startsWith("open "));
    EXPECT_TRUE(ask.isOpen());
    model->pressFirst();
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, false);
    EXPECT_EQ(declined("microphone"), true);

    // A later yes clears the flag again.
    fake->microphone = Access::notDetermined;
    fake->microphoneAnswer = Access::granted;
    const Running again = start(PermissionKind::microphone);
    ASSERT_TRUE(waitOpen());
    ask.model()->pressSecond();
    ASSERT_TRUE(waitAnswer(again));
    EXPECT_EQ(declined("microphone"), false);
}

TEST_F(PermissionAskTest, ClosingTheWindowCountsAsNo)
{
    const Running r = start(PermissionKind::notifications);
    ASSERT_TRUE(waitOpen());
    ask.window()->close();
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, false);
    EXPECT_EQ(declined("notifications"), true);
}

TEST_F(PermissionAskTest, ASecondAskWhileOneIsOpenGetsNoAndTheFirstKeepsItsOwnAnswer)
{
    const Running first = start(PermissionKind::reminders);
    ASSERT_TRUE(waitOpen());
    QQuickWindow* window = ask.window();
    const Running second = start(PermissionKind::microphone);
    ASSERT_TRUE(waitAnswer(second));
    EXPECT_EQ(*second.answer, false);
    EXPECT_EQ(ask.window(), window);
    EXPECT_FALSE(first.answer->has_value());
    EXPECT_FALSE(declined("microphone")); // no window of its own, nothing written
    ask.model()->pressSecond();
    ASSERT_TRUE(waitAnswer(first));
    EXPECT_EQ(*first.answer, true);
}

TEST_F(PermissionAskTest, ALateAnswerFromAClosedWindowNeverEndsALaterAsk)
{
    const Running first = start(PermissionKind::microphone);
    ASSERT_TRUE(waitOpen());
    fake->answerDelayMs = 400; // the system prompt stays up a while
    ask.model()->pressSecond();
    ask.window()->close(); // the user closes the window meanwhile: no
    ASSERT_TRUE(waitAnswer(first));
    EXPECT_EQ(*first.answer, false);

    fake->answerDelayMs = 1;
    const Running second = start(PermissionKind::reminders);
    ASSERT_TRUE(waitOpen());
    // The first window's request now ends granted and hands over its yes.
    ASSERT_TRUE(test::waitUntil([&] { return fake->microphone == Access::granted; }, 5000));
    test::waitUntil([] { return false; }, 600);
    EXPECT_FALSE(second.answer->has_value());
    EXPECT_TRUE(ask.isOpen());
    EXPECT_EQ(ask.model()->kind(), PermissionKind::reminders);
    ask.model()->pressFirst();
    ASSERT_TRUE(waitAnswer(second));
    EXPECT_EQ(*second.answer, false);
    EXPECT_EQ(declined("reminders"), true);
}

TEST_F(PermissionAskTest, ScreenRecordingOffersAReopenAfterContinue)
{
    const Running r = start(PermissionKind::screen);
    ASSERT_TRUE(waitOpen());
    PermissionAskModel* model = ask.model();
    model->pressSecond();
    ASSERT_TRUE(test::waitUntil([&] { return model->state() == PermissionState::needsRestart; }, 5000));
    EXPECT_TRUE(fake->calls.join('\n').contains("Privacy_ScreenCapture"));
    EXPECT_EQ(model->firstButton(), "Later");
    EXPECT_EQ(model->secondButton(), "Reopen Kestrin");
    EXPECT_FALSE(model->firstIsCancel());
    EXPECT_TRUE(model->secondIsDefault());
    model->pressFirst();
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, false);

    // Asked in an earlier run and still not reported: straight to the reopen offer.
    const Running again = start(PermissionKind::screen);
    ASSERT_TRUE(waitOpen());
    EXPECT_EQ(ask.model()->secondButton(), "Reopen Kestrin");
    ask.window()->close();
    ASSERT_TRUE(waitAnswer(again));
}

// A Wayland desktop without its screenshot portal: reopening can't bring the
// portal, so none is offered; the window says once what is missing, and
// Continue checks again (the portal installed meanwhile answers yes).
TEST_F(PermissionAskTest, AMissingScreenshotPortalIsNamedOnceAndNoReopenOffered)
{
    const QString missing = "This Wayland session has no screenshot portal (org.freedesktop.portal.Screenshot).";
    fake->screenMissing = missing;
    fake->explanations.insert("screen", missing);
    const Running r = start(PermissionKind::screen);
    ASSERT_TRUE(waitOpen());
    PermissionAskModel* model = ask.model();
    EXPECT_EQ(model->systemNote(), missing);
    model->pressSecond();
    ASSERT_TRUE(test::waitUntil([&] { return fake->calls.join('\n').contains("Privacy_ScreenCapture"); }, 5000));
    test::waitUntil([&] { return model->state() == PermissionState::needsRestart; }, 500);
    EXPECT_EQ(model->state(), PermissionState::notAsked);
    EXPECT_EQ(model->secondButton(), "Continue");

    // The portal installed: Continue finds the picture can be taken.
    fake->screenMissing.clear();
    fake->screenAllowed = true;
    ASSERT_TRUE(test::waitUntil([&] { return model->secondEnabled(); }, 5000));
    model->pressSecond();
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, true);
}

TEST_F(PermissionAskTest, ASwitchTurnedOnInSettingsAnswersYesOnReturn)
{
    fake->reminders = Access::denied;
    const Running r = start(PermissionKind::reminders);
    ASSERT_TRUE(waitOpen());
    EXPECT_EQ(ask.model()->secondButton(), "Where to Turn It On");
    fake->reminders = Access::granted;
    ask.model()->applicationActivated();
    ASSERT_TRUE(waitAnswer(r));
    EXPECT_EQ(*r.answer, true);
}

TEST_F(PermissionAskTest, OnlyScreenAndBrowserCarryASystemNote)
{
    for (PermissionKind k : kAllPermissionKinds) {
        PermissionAskModel model(k, perms, {});
        const bool hasNote = k == PermissionKind::screen || k == PermissionKind::browser;
        EXPECT_EQ(!model.systemNote().isEmpty(), hasNote) << permissionRawValue(k).toStdString();
        EXPECT_TRUE(model.consequence().startsWith("If you say no, "));
    }
    // This system's own words take the note's place where it has some.
    fake->explanations["browser"] = "Linux asks no permission for this.";
    fake->explanations["notes"] = "Not shown: notes have no note.";
    EXPECT_EQ(PermissionAskModel(PermissionKind::browser, perms, {}).systemNote(),
              "Linux asks no permission for this.");
    EXPECT_TRUE(PermissionAskModel(PermissionKind::notes, perms, {}).systemNote().isEmpty());
}
