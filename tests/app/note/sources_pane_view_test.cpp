// Ask's side pane after a search, drawn off screen: the note opened on Search
// stays there, and beside the answer the pane lists the answer's sources.
// KESTRIN_SCREENS_PICTURES=<folder> also writes Ask in both looks there.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Plants five notes and one finished answer citing two of them, opens a third note on Search, then
// switches to Ask and back, checking what the side pane shows each time. Order matters in the
// setup: the notes host is made to fail before the store exists, and the chat's seed turns are in
// place when the window model is built. Both helpers read visible items only, so a page that is
// loaded but hidden doesn't count.
QQuickItem* shown(const ViewProbe& probe, const QString& name)
{
    for (QQuickItem* item : probe.items(name))
        if (ViewProbe::shows(item))
            return item;
    return nullptr;
}

// Gathers the noteTitle of each visible row in the order the probe lists them, which the test
// compares as an ordered list.
QStringList shownTexts(const ViewProbe& probe, const QString& name)
{
    QStringList out;
    for (QQuickItem* item : probe.items(name))
        if (ViewProbe::shows(item))
            out.append(item->property("noteTitle").toString());
    return out;
}

} // namespace

TEST(SourcesPaneView, AskShowsTheAnswersSourcesNotTheNoteLeftOpenOnSearch)
{
    TempDir dir;
    // A notes host that stays busy: the sync at start keeps the planted index.
    ScopedEnv env;
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
    env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    Settings settings{dir.file("settings.json")};
    settings.setBool("tour.done", true);
    settings.setBool("onboarding.agents.done", true);
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    const QStringList titles{"Lisbon trip", "Tram routes", "Budget", "Packing list", "Reading list"};
    for (int i = 0; i < titles.size(); ++i) {
        // Each note is a day older than the one before: n0 is dated now, n4 four days ago.
        const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
        // Written straight into the index database, with no notes host involved. The ids follow
        // the titles' positions, so n3 is "Packing list".
        Indexer::indexNote(RawNote{QString("n%1").arg(i), titles[i], titles[i] + "\nSome words about " + titles[i],
                                   "Travel", "f1", when, when},
                           *store.db());
    }
    // The rows went in behind the store's back, so it must read them again before note() is asked
    // for them below.
    store.reload();
    store.setHasKey(true);
    ChatTurn cited = ChatTurn::answer();
    cited.working = false;
    cited.text = "Take tram 28 early [1], and keep to the budget [2].";
    // n1 and n2 are "Tram routes" and "Budget", the sources [1] and [2] of the text. Both must be
    // in the store, as the results are dereferenced unchecked.
    cited.sources = {*store.note("n1"), *store.note("n2")};
    ChatModel::seedTurns() = {ChatTurn::question("How do I get around Lisbon?"), cited};
    MainWindowModel window(store, history, settings, {"Kestrin"});
    // The seed list is shared and outlives this window, so it is emptied once the model is built,
    // lest a later chat start with these turns.
    ChatModel::seedTurns().clear();
    window.setAgentsPageAvailable(false);

    const QString pictures = qEnvironmentVariable("KESTRIN_SCREENS_PICTURES");
    for (const bool dark : {false, true}) {
        // The dark pass serves only the pictures; without a folder for them the loop runs once, in
        // the light look.
        if (dark && pictures.isEmpty())
            break;
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        ViewProbe probe("ContentView.qml", modelProperty(&window), QSize(1300, 800));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        window.setModeName("Search");
        // A note the answer doesn't cite, so its title can't be mistaken for a source.
        window.selectNote("n3");
        // Search's page and its note fade in.
        EXPECT_TRUE(probe.waitFor([&] { return shown(probe, "noteTitle") != nullptr; }));
        QQuickItem* title = shown(probe, "noteTitle");
        ASSERT_TRUE(title) << "the search's note is not open";
        EXPECT_EQ(ViewProbe::text(title), "Packing list");

        window.setModeName("Ask");
        // The conversation fades in: the answer is read once it is whole.
        EXPECT_TRUE(probe.waitFor([&] {
            QQuickItem* page = shown(probe, "askConversation");
            // An item can count as shown while still fading in, so full opacity is awaited too.
            return page && page->opacity() >= 1.0;
        })) << "the conversation never showed whole";
        EXPECT_FALSE(shown(probe, "noteDetail")) << "a note from Search stands in for the sources";
        QQuickItem* heading = shown(probe, "contextPaneTitle");
        ASSERT_TRUE(heading);
        EXPECT_EQ(ViewProbe::text(heading), "Sources");
        QQuickItem* pane = shown(probe, "sidePane");
        ASSERT_TRUE(pane);
        EXPECT_TRUE(ViewProbe::sceneRect(pane).contains(ViewProbe::sceneRect(heading)));
        // Exactly the two cited notes, in citation order: neither the open note nor other recent
        // ones.
        EXPECT_EQ(shownTexts(probe, "noteListRow"), (QStringList{"Tram routes", "Budget"}));
        if (!pictures.isEmpty())
            probe.grab().save(pictures + (dark ? "/ask-sources-dark.png" : "/ask-sources-light.png"));

        // Back on Search, the note opened there.
        window.setModeName("Search");
        EXPECT_TRUE(probe.waitFor([&] { return shown(probe, "noteTitle") != nullptr; }));
        title = shown(probe, "noteTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(ViewProbe::text(title), "Packing list");
        // The window model outlives the loop's pass, so the selection is cleared for the next one.
        window.setSelectedId(QString());
    }
    // The forced look is global to the process; clearing it keeps it from later tests.
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}
