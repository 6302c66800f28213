// The Home screen's model without the demo library: the questions block's
// choice between recent questions and suggestions, the cards of a fresh
// install, and the rows of a note holding a secret.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/store/Store.h"
#include "home/DiscoveryModel.h"
#include "home/HomeModel.h"
#include "home/HomeRows.h"
#include "home/Suggestions.h"
#include "reminders/RemindersStore.h"
#include "platform/account/UserAccount.h"
#include "platform/permissions/FakePermissionBackend.h"
#include "app/home/HomeScreenModel.h"
#include "app/permissions/Permissions.h"
#include "app/shell/History.h"
#include "app/shell/WindowState.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace kestrin;

namespace {

class HomeModelTest : public ::testing::Test {
protected:
    void SetUp() override { test::isolateUserFolders(); }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    // Home's shared models of this test alone.
    DiscoveryModel discovery;
    ScopedShared<DiscoveryModel> useDiscovery{discovery};
    HomeModel home;
    ScopedShared<HomeModel> useHome{home};
    Suggestions suggestions;
    ScopedShared<Suggestions> useSuggestions{suggestions};
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> useReminders{reminders};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    WindowState window;
};

TEST_F(HomeModelTest, QuestionsAreTheFiveNewestAskedElseSuggestions)
{
    HomeScreenModel model(store, history, window);
    EXPECT_EQ(model.questionsTitle(), "Try asking");
    EXPECT_EQ(model.questionsSubtitle(), "Questions your notes can answer");

    history.addSearch("s1");
    EXPECT_EQ(model.questionsTitle(), "Try asking");

    QSignalSpy changed(&model, &HomeScreenModel::questionsChanged);
    for (int i = 1; i <= 7; ++i) {
        history.addQuestion(QStringLiteral("q%1").arg(i));
        history.addSearch(QStringLiteral("s%1").arg(i + 1));
    }
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.questionsTitle(), "Asked recently");
    EXPECT_EQ(model.questionsSubtitle(), "Ask again for a fresh answer");
    EXPECT_EQ(model.questions(), (QStringList{"q7", "q6", "q5", "q4", "q3"}));
}

TEST_F(HomeModelTest, AFreshInstallWithNoNotesSuggestsNothing)
{
    settings.setBool("discovery.on", false);
    HomeScreenModel model(store, history, window);
    // No questions about notes that aren't there.
    EXPECT_EQ(model.tileIds(), QStringList{});
    EXPECT_EQ(model.countsLine(), "0 notes in 0 folders · indexed on this computer");
    EXPECT_TRUE(model.headerLine().endsWith(" · 0 notes"));

    // Turning Discover off (the hide control) is the setting itself.
    settings.setBool("discovery.on", true);
    model.hideDiscover();
    EXPECT_FALSE(settings.boolValue("discovery.on", true));
}

TEST_F(HomeModelTest, NotesArrivingWhileDiscoverRunsAreDiscoveredWhenItEnds)
{
    // Home shown over a library whose notes are not read yet: Discover runs
    // over none, and the notes arrive during that run.
    HomeScreenModel model(store, history, window);
    // Discover's run is held in flight: every worker of the shared pool it
    // runs on waits until the notes have arrived (a run over no notes can
    // otherwise end before it is looked at).
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int workers = pool.maxThreadCount();
    QSemaphore held;
    QSemaphore gate;
    bool opened = false;
    const auto open = [&] {
        if (!opened)
            gate.release(workers);
        opened = true;
    };
    // Never left with a worker still waiting on this test's semaphore.
    auto drained = qScopeGuard([&] {
        open();
        pool.waitForDone();
    });
    for (int i = 0; i < workers; ++i)
        pool.start([&] {
            held.release();
            gate.acquire();
        });
    held.acquire(workers);
    model.shown();
    ASSERT_TRUE(discovery.loading());
    const QString now = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
    Indexer::indexNote(RawNote{"a", "Tent", "Tent\nPack the tent and the stove", "Plans", "f1", now, now}, *store.db());
    store.reload();
    ASSERT_EQ(store.notes().size(), 1);
    open();

    // Discover ends up computed over the notes that arrived, not left with
    // the empty library's result.
    const auto caughtUp = [&] {
        return !discovery.loading()
               && discovery.basis() == DiscoveryModel::basisKey(store.notes(), QDateTime::currentDateTime());
    };
    EXPECT_TRUE(test::waitUntil(caughtUp, 10000)) << discovery.basis().toStdString();
}

TEST_F(HomeModelTest, DiscoverWaitsForTheNotesToBeRead)
{
    // The application's store: its notes are read once the window has drawn.
    const QString now = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
    Indexer::indexNote(RawNote{"a", "Tent", "Tent\nPack the tent and the stove", "Plans", "f1", now, now}, *store.db());
    Store later(dir.file("index"), Store::Loading::whenAsked);
    ASSERT_FALSE(later.loaded());
    HomeScreenModel model(later, history, window);
    QSignalSpy card(&discovery, &DiscoveryModel::loadingChanged);
    model.shown();
    // No run over a library not read yet: its card would come and go.
    EXPECT_FALSE(discovery.loading());
    EXPECT_TRUE(card.isEmpty());
    EXPECT_FALSE(model.tileIds().contains("discover"));

    later.load();
    const auto caughtUp = [&] {
        return later.loaded() && !discovery.loading()
               && discovery.basis() == DiscoveryModel::basisKey(later.notes(), QDateTime::currentDateTime());
    };
    EXPECT_TRUE(test::waitUntil(caughtUp, 10000)) << discovery.basis().toStdString();
    EXPECT_EQ(later.notes().size(), 1);
}

TEST_F(HomeModelTest, TheDiscoverCardReadsTheNotificationsStateAlone)
{
    // The offer is judged on notifications: the card's coming checks no
    // other permission (the notes' check runs the notes host over the folder).
    auto* fake = new FakePermissionBackend;
    fake->installed = {QString::fromLatin1(Permissions::kNotesBundle)};
    fake->running = fake->installed;
    fake->notifications = PermissionBackend::Access::notDetermined;
    Permissions perms(settings, std::unique_ptr<PermissionBackend>(fake));
    ScopedShared<Permissions> usePerms(perms);
    HomeScreenModel model(store, history, window);
    QSignalSpy offer(&model, &HomeScreenModel::offerChanged);
    model.discoverShown();
    ASSERT_TRUE(test::waitUntil([&] { return !offer.isEmpty(); }, 2000));
    EXPECT_EQ(perms.statesMap(), (QVariantMap{{"notifications", "notAsked"}}));
    EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join(", ").toStdString();
}

TEST_F(HomeModelTest, TheLatestNotesAreRepublishedOnlyWhenTheirRowsChange)
{
    // The view makes the rows anew at each change: the start's runs over
    // the same notes (the read, the sync's start and end, Discover's) leave them.
    // Dated years back: their rows say the same a second later.
    const QString now = QStringLiteral("2021-03-04T10:00:00.000Z");
    Indexer::indexNote(RawNote{"a", "Trip", "Trip\nPack the tent", "Plans", "f1", now, now}, *store.db());
    store.reload();
    settings.setBool("discovery.on", false);
    HomeScreenModel model(store, history, window);
    QSignalSpy ready(&model, &HomeScreenModel::rowsReady);
    QSignalSpy changed(&model, &HomeScreenModel::rowsChanged);
    // A run whose work ends before it is awaited publishes at once: counted, not waited for.
    const auto published = [&](int runs) { return test::waitUntil([&] { return ready.count() >= runs; }, 5000); };
    model.shown();
    ASSERT_TRUE(published(1));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.latestNotes().size(), 1);

    model.shown();
    ASSERT_TRUE(published(2));
    EXPECT_EQ(changed.count(), 1);

    Indexer::indexNote(RawNote{"b", "Stove", "Stove\nBuy gas", "Plans", "f1", now, now}, *store.db());
    store.reload();
    ASSERT_TRUE(published(3));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.latestNotes().size(), 2);
}

TEST_F(HomeModelTest, LatestNotesKeepSecretsOffTheScreen)
{
    const QString now = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
    Indexer::indexNote(RawNote{"a", "Wifi", "Wifi\npassword: hunter2hunter2", "Home", "f1", now, now}, *store.db());
    Indexer::indexNote(RawNote{"b", "Trip", "Trip\nPack the tent and the stove", "Plans", "f2", now, now}, *store.db());
    store.reload();

    // Discover computes nothing here: its run would outlive the test's model.
    settings.setBool("discovery.on", false);
    HomeScreenModel model(store, history, window);
    QSignalSpy rows(&model, &HomeScreenModel::rowsReady);
    model.shown();
    // Work that ends before it is awaited publishes within shown(): counted, not waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !rows.isEmpty(); }, 5000));
    const QVariantList latest = model.latestNotes();
    ASSERT_EQ(latest.size(), 2);
    for (const QVariant& v : latest) {
        const QVariantMap row = v.toMap();
        if (row.value("id") == "a") {
            EXPECT_TRUE(row.value("locked").toBool());
            EXPECT_FALSE(row.value("preview").toString().contains("hunter2"));
        } else {
            EXPECT_FALSE(row.value("locked").toBool());
            EXPECT_TRUE(row.value("preview").toString().contains("tent"));
            EXPECT_TRUE(row.value("folderLine").toString().startsWith("Plans · "));
        }
    }
    EXPECT_EQ(model.countsLine(), "2 notes in 2 folders · indexed on this computer");

    // The on-this-day hint follows the same rule.
    Note secret;
    secret.title = "Wifi";
    secret.body = "Wifi\npassword: hunter2hunter2";
    secret.created = QDateTime::currentDateTime().addYears(-2);
    EXPECT_EQ(HomeRows::onThisDayRow(secret, Discovery::secretsOf({secret}, nullptr).value(0)).hint,
              "Has passwords or keys");
}

} // namespace

// Home greets by the account's real name, never its login name: an account
// whose GECOS field is empty or repeats the login ("root") is greeted alone.
TEST_F(HomeModelTest, TheGreetingNamesOnlyARealName)
{
    struct Case {
        const char *gecos, *login, *want;
    };
    const Case cases[] = {
        {"Ada Lovelace,Room 4,,", "ada", "Ada Lovelace"},
        {"root", "root", ""},
        {"Root,,,", "root", ""},
        {"", "ada", ""},
        {",,,", "ada", ""},
        {"Ada", "ada", ""},
        {"Ada L", "ada", "Ada L"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserAccount::realName(QString::fromUtf8(c.gecos), QString::fromUtf8(c.login)),
                  QString::fromUtf8(c.want))
            << c.gecos;

    // The greeting of the account running this test.
    HomeScreenModel model(store, history, window);
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const QString login = QString::fromLocal8Bit(pw->pw_name);
    EXPECT_FALSE(model.greeting().contains(QStringLiteral(", ") + login, Qt::CaseInsensitive))
        << model.greeting().toStdString();
    const QString real = UserAccount::realName(QString::fromLocal8Bit(pw->pw_gecos), login);
    EXPECT_EQ(model.greeting().contains(','), !real.isEmpty()) << model.greeting().toStdString();
}

// A relaunch the same day: Home is shown before the library is read (no
// notes, which clears the questions), then the notes arrive; the day's kept
// questions come back, where the tile waited for ever.
TEST_F(HomeModelTest, TryAskingFillsFromTheDaysKeptQuestionsAfterARelaunch)
{
    const QStringList kept{"What did I plan for the trip?", "Which tents did I compare?", "What is on my list?"};
    const Suggestions::Cache cache{QDateTime::currentDateTime().toUTC().date().toString(Qt::ISODate), kept, 1};
    settings.setBytes(Suggestions::cacheKey(), cache.toJson());
    Suggestions relaunched;
    ScopedShared<Suggestions> useRelaunched{relaunched};
    HomeScreenModel model(store, history, window);
    model.shown();
    ASSERT_TRUE(store.notes().isEmpty());
    const QString now = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
    Indexer::indexNote(RawNote{"a", "Tent", "Tent\nPack the tent and the stove", "Plans", "f1", now, now}, *store.db());
    store.reload();
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return model.questions() == kept; }, 5000))
        << model.questions().join(" | ").toStdString();
    EXPECT_EQ(model.questionsTitle(), "Try asking");
    EXPECT_EQ(model.questionsSubtitle(), "From your notes");
}
