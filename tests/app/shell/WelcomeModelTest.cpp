// The welcome screen's key check against the mock model service.
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "app/shell/WelcomeModel.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Drives the welcome screen's model through submit and reads the outcome from three places: the
// model's error, the KeyStore and the store's hasKey flag. Blank, rejected and unreachable checks
// must leave the store's flag false, and an accepted key must set it and be saved. A mock server,
// or a closed port named in an environment variable, stands in for the service and has to be set
// up before submit. KeyStore is shared by the whole process, so the fixture empties it around each
// test.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

class WelcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeyStore::save(QString());
        store.setHasKey(false);
    }
    void TearDown() override { KeyStore::save(QString()); }

    // Submits and waits for the check to end.
    void submit(WelcomeModel& welcome)
    {
        // The spy is connected before submit, so a check that ends at once, as with a blank key,
        // is still counted. A timeout here leaves only this helper, and the calling test goes on.
        QSignalSpy finished(&welcome, &WelcomeModel::checkFinished);
        welcome.submit();
        ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 20000));
    }

    TempDir dir;
    Store store{dir.file("index")};
};

} // namespace

TEST_F(WelcomeTest, BlankKeysFailWithoutAsking)
{
    // The mock would answer a key request with 200, so a blank key that did get sent would show up
    // as a request.
    MockModelServer server(QJsonObject{{"key", Mock::json(200, QJsonObject{})}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    WelcomeModel welcome(store);
    EXPECT_FALSE(welcome.canContinue()); // an empty field disables Continue, Return still checks
    submit(welcome);
    EXPECT_EQ(welcome.error(), QString("Paste your OpenRouter key first."));
    welcome.setKey("   ");
    EXPECT_TRUE(welcome.canContinue()); // blanks are not trimmed for the button
    submit(welcome);
    EXPECT_EQ(welcome.error(), QString("Paste your OpenRouter key first."));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(KeyStore::load().isEmpty());
    EXPECT_FALSE(store.hasKey());
}

TEST_F(WelcomeTest, RejectedAndFailedChecksShowTheirMessageAndSaveNothing)
{
    // 401 and 403 share one message, while 500 gives the general one with its status code in it.
    const std::pair<int, const char*> cases[] = {
        {401, "OpenRouter rejected that key. Check that you copied all of it."},
        {403, "OpenRouter rejected that key. Check that you copied all of it."},
        {500, "Couldn't reach OpenRouter (HTTP 500)."},
    };
    for (const auto& [status, message] : cases) {
        MockModelServer server(QJsonObject{{"key", Mock::status(status)}});
        ASSERT_TRUE(server.isRunning());
        WelcomeModel welcome(store);
        welcome.setKey("sk-or-typo");
        submit(welcome);
        EXPECT_EQ(welcome.error(), QString(message)) << status;
        EXPECT_FALSE(welcome.checking());
        EXPECT_EQ(welcome.key(), "sk-or-typo"); // kept for correcting
        // Editing leaves the message until the next check.
        welcome.setKey("sk-or-typ");
        EXPECT_EQ(welcome.error(), QString(message));
        EXPECT_TRUE(KeyStore::load().isEmpty());
        EXPECT_FALSE(store.hasKey());
    }
}

TEST_F(WelcomeTest, UnreachableServiceShowsTheNetworkMessage)
{
    // Nothing is expected to listen on loopback port 1, so the connection fails without leaving
    // the machine.
    qputenv("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    WelcomeModel welcome(store);
    welcome.setKey("sk-or-any");
    submit(welcome);
    // Cleared before the assertion below, which could otherwise end the test and leave the
    // variable set for later ones.
    qunsetenv("KESTRIN_OPENROUTER_URL");
    ASSERT_TRUE(welcome.error());
    EXPECT_FALSE(welcome.error()->isEmpty());
    EXPECT_FALSE(store.hasKey());
}

TEST_F(WelcomeTest, AnAcceptedKeyIsSavedTrimmedAndMovesTheWindowOn)
{
    MockModelServer server(QJsonObject{{"acceptedKeys", QJsonArray{"sk-or-good"}}});
    ASSERT_TRUE(server.isRunning());
    WelcomeModel welcome(store);
    // SetUp has already set the flag to false, so the spy counts only changes made by this check.
    QSignalSpy hasKey(&store, &Store::hasKeyChanged);
    welcome.setKey("  sk-or-good \n");
    // Called directly, not through the helper, because the state between submitting and the answer
    // is checked too.
    welcome.submit();
    welcome.submit(); // a second Return while checking does nothing
    EXPECT_TRUE(welcome.checking());
    EXPECT_FALSE(welcome.canContinue());
    ASSERT_TRUE(waitUntil([&] { return !welcome.checking(); }, 20000));
    EXPECT_FALSE(welcome.error());
    EXPECT_EQ(KeyStore::load(), "sk-or-good");
    EXPECT_TRUE(store.hasKey());
    EXPECT_EQ(hasKey.count(), 1);
    const auto requests = server.requests("/api/v1/auth/key");
    // One request shows that the second submit sent nothing, and it guards the indexing below.
    ASSERT_EQ(requests.size(), 1);
    // The entered "  sk-or-good \n" goes out trimmed, the same text that was saved.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-or-good");
    EXPECT_EQ(requests[0].header("X-Title"), "Kestrin");
}
