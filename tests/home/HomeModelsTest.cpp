// The Discover and Home models: when they recompute, and which result stands.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/index/NotesDB.h"
#include "notes/store/ModelRest.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/DiscoveryModel.h"
#include "home/HomeModel.h"
#include "support/Await.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(DiscoveryModelBasis, CountNewestSecondsAndDay)
{
    const QDateTime day11(QDate(2026, 5, 11), QTime(10, 0));
    EXPECT_EQ(DiscoveryModel::basisKey({}, day11), "0-0.0-11");
    Note n;
    n.modified = QDateTime::fromMSecsSinceEpoch(1700000000500);
    EXPECT_EQ(DiscoveryModel::basisKey({n, n}, day11), "2-1700000000.5-11");
    n.modified = QDateTime::fromMSecsSinceEpoch(1700000000000);
    EXPECT_EQ(DiscoveryModel::basisKey({n}, day11), "1-1700000000.0-11");
}

// A list note of yesterday with a link in it.
Note groceries()
{
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    Note list;
    list.id = "groceries";
    list.title = "Groceries";
    list.body = "Groceries\n- milk\n- eggs\n- bread\nhttps://shop.example.com/";
    list.folder = "Home";
    list.created = yesterday;
    list.modified = yesterday;
    return list;
}

class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override { test::isolateUserFolders(); }
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
};

TEST_F(ModelsTest, DiscoverRefreshesOncePerBasisAndDropsOverlappingCalls)
{
    Store store(dir.file("index"));
    ASSERT_TRUE(store.hasIndex());
    DiscoveryModel model;
    int published = 0;
    QObject::connect(&model, &DiscoveryModel::currentChanged, [&published] { ++published; });

    QCoro::Task<void> first = model.refresh(store, true);
    EXPECT_TRUE(model.loading());
    test::await(model.refresh(store, true)); // dropped: round stays
    EXPECT_EQ(model.round(), 1);
    test::await(std::move(first));
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(model.basis(), DiscoveryModel::basisKey({}, QDateTime::currentDateTime()));

    test::await(model.refresh(store, false)); // unchanged library, same day
    EXPECT_EQ(published, 1);
    test::await(model.refresh(store, true));
    EXPECT_EQ(model.round(), 2);
    EXPECT_EQ(published, 2);

    settings.setBool("discovery.on", false);
    test::await(model.refresh(store, true));
    EXPECT_EQ(model.round(), 2);
    settings.setString("discovery.on", "yes"); // not a Bool: on
    EXPECT_TRUE(DiscoveryModel::enabled());
}

// A window closed while its Discover ran takes the model with it: the run
// ends without touching it, and what it did starts the model's release.
TEST_F(ModelsTest, DiscoverRunOutlivingItsModelEndsQuietly)
{
    Store store(dir.file("index"));
    ASSERT_TRUE(store.hasIndex());
    auto model = std::make_unique<DiscoveryModel>();
    QCoro::Task<void> running = model->refresh(store, true);
    ASSERT_TRUE(model->loading());
    model.reset();
    test::await(std::move(running));
    EXPECT_TRUE(ModelRest::waiting());
}

TEST_F(ModelsTest, HomeModelKeepsTheNewestRefresh)
{
    const Note list = groceries();

    HomeModel model;
    test::await(model.refresh({list}, {}));
    ASSERT_EQ(model.lists().size(), 1);
    EXPECT_EQ(model.lists()[0].items, (QStringList{"milk", "eggs", "bread"}));
    ASSERT_EQ(model.links().size(), 1);
    EXPECT_EQ(model.links()[0].url.host(), "shop.example.com");

    // The older of two overlapping refreshes never overwrites the newer.
    QCoro::Task<void> older = model.refresh({list}, {});
    QCoro::Task<void> newer = model.refresh({}, {});
    test::await(std::move(newer));
    test::await(std::move(older));
    EXPECT_TRUE(model.lists().isEmpty());
    EXPECT_TRUE(model.links().isEmpty());
}

TEST_F(ModelsTest, HomeModelLinksAloneLeaveTheListsStandingUnlessANewerListIsOwed)
{
    const Note list = groceries();
    Note secret = list;
    secret.id = "wifi";
    secret.title = "Wifi list";
    secret.body = "Wifi list\n- router\n- password: hunter2hunter2\n- modem\nhttps://router.example.org/";

    HomeModel model;
    test::await(model.refresh({list, secret}, {}));
    ASSERT_EQ(model.lists().size(), 1);
    EXPECT_EQ(model.lists()[0].note.id, "groceries");
    ASSERT_EQ(model.links().size(), 1);
    QSignalSpy listsChanged(&model, &HomeModel::listsChanged);

    // Discover took the link: the links follow, the lists are not published again.
    test::await(model.refreshLinks({list, secret}, {"https://shop.example.com/"}));
    EXPECT_TRUE(model.links().isEmpty());
    ASSERT_EQ(model.lists().size(), 1);
    EXPECT_EQ(listsChanged.count(), 0);

    // A links-only refresh over a full one still running works the lists out too.
    QCoro::Task<void> full = model.refresh({}, {});
    QCoro::Task<void> links = model.refreshLinks({}, {});
    test::await(std::move(links));
    test::await(std::move(full));
    EXPECT_TRUE(model.lists().isEmpty());
    EXPECT_EQ(listsChanged.count(), 1);
}

} // namespace
} // namespace kestrin
