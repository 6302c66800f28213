// The main window's screens over a small library, drawn off screen in the
// look asked for, for tests that walk every screen: the window on a mode (a
// search typed, an answer with its proposal cards), the tour's card, the
// Settings window on a tab and the agents page.
#pragma once

#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "home/Suggestions.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace kestrin::test {

class ScreenWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A notes host that stays busy: the sync at start keeps the planted index.
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
        env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
        env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
        settings.setBool("tour.done", true);
        settings.setBool("onboarding.agents.done", true);
        store.setHasKey(true);
        const QStringList titles{"Tram routes", "Tram passes", "Tram budget"};
        for (int i = 0; i < titles.size(); ++i) {
            const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
            // Words only, so a search finds the same notes on every machine.
            NotesDB::NoteVersion v = Indexer::prepareNote(
                RawNote{QString("n%1").arg(i), titles[i], titles[i] + "\nTake the tram early, see https://example.com",
                        "Travel", "f1", when, when},
                *store.db(), false);
            v.chunks.clear();
            std::lock_guard guard(store.db()->lock);
            store.db()->upsertAll({v});
        }
        store.reload();
        // The built-in questions of a small library, in this world's own
        // suggestions (the process's would follow into later tests).
        suggestions.refresh(QList<Note>(3), false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !suggestions.questions().isEmpty(); }, 5000));
    }
    void TearDown() override { look(false, true); }

    // Draws every view made from now on in the light or the dark look.
    static void look(bool dark, bool reset = false)
    {
        Theme::setCurrent(std::nullopt);
        Theme::setForcedDark(reset ? std::optional<bool>() : std::optional<bool>(dark));
        QmlTheme::shared().appearanceChanged();
    }

    // The whole window on `mode` ("Home", "Ask", "Search"…).
    std::unique_ptr<ViewProbe> openWindow(MainWindowModel& window, const QString& mode, QSize size = {1300, 820})
    {
        window.setAgentsPageAvailable(false);
        window.setModeName(mode);
        auto probe = std::make_unique<ViewProbe>("ContentView.qml", modelProperty(&window), size);
        probe->waitForFrame();
        return probe;
    }
    // A model of the window made with these launch arguments.
    std::unique_ptr<MainWindowModel> makeWindow(const QStringList& arguments = {"Kestrin"})
    {
        return std::make_unique<MainWindowModel>(store, history, settings, arguments);
    }
    // Search with "tram" typed and its results shown.
    static bool searchTram(ViewProbe& probe)
    {
        for (const QChar c : QStringLiteral("tram"))
            QTest::keyClick(&probe.window(), c.toLatin1());
        return probe.waitFor([&] { return probe.items("searchRow").size() >= 2; }, 10000);
    }
    // The window's conversation seeded with a question, an answer that cites
    // the notes, and proposal cards waiting, failed and made.
    std::unique_ptr<MainWindowModel> makeAnsweredWindow()
    {
        ChatTurn answer = ChatTurn::answer();
        answer.text = QStringLiteral("Take the **early tram** [1]. The passes are cheaper by the month [2].");
        answer.sources = store.notes().mid(0, 2);
        answer.status.clear();
        answer.working = false;
        answer.log = {QStringLiteral("Scanned 3 \u2192 read 2 \u00B7 1.2s")};
        Proposal linkify;
        linkify.kind = Proposal::Kind::linkify;
        linkify.note = store.notes().value(0);
        Proposal failed;
        failed.kind = Proposal::Kind::append;
        failed.state = Proposal::State::failed(QStringLiteral("The note is locked."));
        failed.note = store.notes().value(1);
        failed.text = QStringLiteral("One more line");
        Proposal made;
        made.kind = Proposal::Kind::reminder;
        made.state = Proposal::State::applied(QStringLiteral("Added to Reminders."));
        made.title = QStringLiteral("Buy a pass");
        made.folder = QStringLiteral("Home");
        answer.proposals = {linkify, failed, made};
        ChatModel::seedTurns() = {ChatTurn::question(QStringLiteral("Which tram do I take?")), answer};
        auto window = makeWindow();
        ChatModel::seedTurns().clear();
        return window;
    }
    // The Settings window's content on tab `index`.
    std::unique_ptr<ViewProbe> openSettings(int index)
    {
        QVariantMap props;
        props.insert("store", QVariant::fromValue(&store));
        props.insert("theme", QVariant::fromValue(&ThemeEngine::shared()));
        auto probe = std::make_unique<ViewProbe>("SettingsView.qml", props, QSize(560, 700));
        probe->view()->setProperty("currentIndex", index);
        probe->waitForFrame();
        return probe;
    }
    std::unique_ptr<ViewProbe> openAgentsPage()
    {
        QVariantMap props;
        props.insert("store", QVariant::fromValue(&store));
        return std::make_unique<ViewProbe>("AgentsOnboarding.qml", props, QSize(900, 700));
    }

    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    Suggestions suggestions;
    ScopedShared<Suggestions> suggestionsGuard{suggestions};
};

} // namespace kestrin::test
