// The sentence model held only while the application embeds: a sync that
// indexed a note, or a search, starts the wait after which the model is let
// go; once it has passed, the model is freed and the next use loads it again.
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/Embedder.h"
#include "notes/index/embedder/SentenceModel.h"
#include "notes/store/ModelRest.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/NotesHostLibrary.h"
#include "support/TestSupport.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::await;

class ModelRestTest : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        test::useOwnDataFolders(tmp);
        test::useFreshNotesHost(tmp, {{"x-coredata://TEST/ICFolder/p1", "Notes"}});
        ModelRest::releaseNow();
    }
    void TearDown() override { ModelRest::setKeptForForTesting(ModelRest::kKeptFor); }

    void addNote(const QString& title, const QString& body)
    {
        await(NotesBridge::create(QStringLiteral("x-coredata://TEST/ICFolder/p1"),
                                  NoteHTML::fromPlainText(title + u'\n' + body, true)));
    }
};

} // namespace

TEST_F(ModelRestTest, ASyncThatIndexedANoteLetsTheModelGoOnceIdle)
{
    // Long enough that the wait is seen before it ends.
    ModelRest::setKeptForForTesting(std::chrono::milliseconds(60000));
    addNote(QStringLiteral("Garden"), QStringLiteral("Tomatoes need staking before the storm"));
    Store store(tmp.file("index"));
    EXPECT_FALSE(ModelRest::waiting());
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_TRUE(ModelRest::waiting());
    std::optional<Embedder::Model> loaded = Embedder::model(QStringLiteral("en"));
    ASSERT_TRUE(loaded);
    const std::weak_ptr<SentenceModel> model = loaded->owner;

    // The wait passes: the model goes once no one holds it.
    ModelRest::setKeptForForTesting(std::chrono::milliseconds(10));
    await(store.search(QStringLiteral("tomatoes staking")));
    ASSERT_TRUE(store.hits() && !store.hits()->isEmpty());
    EXPECT_TRUE(ModelRest::waiting());
    EXPECT_TRUE(test::waitUntil([] { return !ModelRest::waiting(); }));
    EXPECT_FALSE(model.expired()); // still held here
    // Dropping the last holder frees it; the next use loads it again.
    loaded.reset();
    EXPECT_TRUE(model.expired());
    await(store.search(QStringLiteral("storm")));
    ASSERT_TRUE(store.hits() && !store.hits()->isEmpty());
}
