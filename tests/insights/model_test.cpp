// The Insights model against the mock model service: statistics first, one
// reading a UTC day under the cache key, Refresh, failures, overlapping loads
// and a load called off while its reading is on the way.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/LocaleEnv.h"
#include "privacy/AccessPolicy.h"
#include "models/KeyStore.h"
#include "insights/InsightsModel.h"
#include "reminders/RemindersStore.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::Mock::content;

// A complete reading: a headline and two insights, each with title, body and icon.
const QString kReply = R"({"headline": "A steady autumn of trips.",
    "insights": [{"title": "Trips lead", "body": "Most notes are about travel.", "icon": "folder"},
                 {"title": "Quiet mornings", "body": "You rarely write before 9.", "icon": "sun.max"}]})";

class InsightsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::isolateUserFolders();
        // An access policy left by an earlier test could change what a load does, so each test
        // starts without the file.
        QFile::remove(AccessPolicy::path());
        KeyStore::save("sk-or-v1-insights-test");
        // Both clocks read the fixture's `now` at the time of the call, so a test that assigns to
        // it moves the store and the model together.
        reminders.setClock([this] { return now; });
        model.setClock([this] { return now; });
    }
    void TearDown() override { KeyStore::save(""); }

    // Dates count back from the fixture's clock, not the real one, so the numbers do not depend on
    // the day the tests run.
    QList<Note> library(int count) const
    {
        QList<Note> notes;
        for (int i = 0; i < count; ++i)
            notes.append(Note{"n" + QString::number(i),
                              "Trip " + QString::number(i),
                              "plain words",
                              "Travel",
                              "",
                              now.addDays(-i),
                              now.addDays(-i),
                              {}});
        return notes;
    }
    std::optional<InsightsModel::Cache> cache() const
    {
        return InsightsModel::Cache::fromJson(settings.bytesValue("insights.cache.v1"));
    }

    // Has to come before `now`, which is a local time and means a different instant in another
    // zone. Here 18:30 in Bogotá is 23:30 UTC, half an hour before the UTC day ends.
    test::LocaleEnv env{"en_US.UTF-8", "America/Bogota"}; // five hours behind UTC, no daylight saving
    QDateTime now{QDate(2026, 12, 9), QTime(18, 30)};
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    // The sample reminders include open ones, which gives the statistics something to count
    // without a real source.
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> useReminders{reminders};
    // Declared last, so the shared settings and reminders are in place before the model is made
    // and are still there when it goes.
    InsightsModel model;
};

TEST_F(InsightsModelTest, OneReadingPerUTCDayUnderTheCacheKey)
{
    test::MockModelServer server({{"chat", content(kReply)}});
    EXPECT_EQ(model.cacheKey(), "insights.cache.v1");
    test::await(model.load(library(6), false));
    ASSERT_EQ(server.requests().size(), 1);
    // What was sent, as the server got it: the model's name, the temperature and the start of the
    // first message.
    const QJsonObject body = server.requests()[0].json();
    EXPECT_EQ(body["model"].toString(), "anthropic/claude-haiku-5.5");
    EXPECT_DOUBLE_EQ(body["temperature"].toDouble(), 0.4);
    EXPECT_TRUE(body["messages"][0]["content"].toString().startsWith("You write the Insights page"));
    EXPECT_EQ(model.headline(), "A steady autumn of trips.");
    ASSERT_EQ(model.insights().size(), 2);
    EXPECT_EQ(model.insights()[1], (AIInsight{"Quiet mornings", "You rarely write before 9.", "sun.max"}));
    EXPECT_FALSE(model.thinking());
    EXPECT_FALSE(model.error());
    ASSERT_TRUE(model.stats());
    EXPECT_EQ(model.stats()->notes, 6);
    EXPECT_GT(model.stats()->openReminders, 0);
    EXPECT_EQ(model.stats()->donePerWeek.size(), 8);

    const auto stored = cache();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->day, "2026-12-09");
    // The basis joins the number of notes and of open reminders, so six notes with three open
    // would give "6|3".
    EXPECT_EQ(stored->basis, QString("6|%1").arg(model.stats()->openReminders));
    EXPECT_EQ(stored->insights, model.insights());
    EXPECT_FALSE(settings.contains("insights.cache.demo.v1"));

    // The same evening, a note later: the cached reading, no request.
    now = now.addSecs(20 * 60);
    // A second model has no reading in memory, so what it shows can only come from the settings.
    // Seven notes no longer match the stored basis, yet within the day that alone brings no new
    // request.
    InsightsModel again;
    again.setClock([this] { return now; });
    test::await(again.load(library(7), false));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(again.headline(), model.headline());
    EXPECT_EQ(again.insights(), model.insights());

    // 19:30 in Bogotá is past midnight UTC: a new day, a new reading.
    now = QDateTime(QDate(2026, 12, 9), QTime(19, 30));
    // At 00:30 UTC on the tenth the same model asks again, although in Bogotá it is still the
    // ninth.
    test::await(again.load(library(7), false));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(cache()->day, "2026-12-10");
}

TEST_F(InsightsModelTest, RefreshAsksAgainAndOverwritesTheCache)
{
    // The replies in the array are used up in order, one for each request. The second has a
    // headline and no insights, which is still a valid reading.
    test::MockModelServer server({{"chat", QJsonArray{content(kReply), content(R"({"headline": "Fresh."})")}}});
    test::await(model.load(library(3), false));
    // The second argument asks for a new reading even though the cache already holds one for this
    // day.
    test::await(model.load(library(3), true));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(model.headline(), "Fresh.");
    // The earlier insights must not linger beside the new headline, neither in the model nor in
    // the cache.
    EXPECT_TRUE(model.insights().isEmpty());
    EXPECT_EQ(cache()->headline, "Fresh.");
    EXPECT_TRUE(cache()->insights.isEmpty());
}

TEST_F(InsightsModelTest, WithoutAKeyOnlyTheNumbers)
{
    KeyStore::save("");
    test::MockModelServer server({{"chat", content(kReply)}});
    int published = 0;
    QObject::connect(&model, &InsightsModel::statsChanged, [&] { ++published; });
    test::await(model.load(library(4), false));
    // The count is taken over the whole first load. The numbers from the notes go out without
    // waiting for the reminders, so the page has something to show early.
    EXPECT_EQ(published, 2) << "the note numbers first, then with the reminders";
    EXPECT_EQ(model.stats()->notes, 4);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(model.headline().isEmpty());
    test::await(model.load(library(4), false));
    EXPECT_EQ(published, 3) << "later loads publish once";
}

TEST_F(InsightsModelTest, FailuresBecomeTheErrorAndWriteNoCache)
{
    // Three ways to fail: a reply that is not one JSON object, an HTTP error whose message is
    // passed on, and a reply with null content.
    const struct {
        QJsonObject reply;
        QString error;
    } cases[] = {
        {content(R"({"a":1}{"b":2})"), "The insights couldn't be read. Try Refresh."},
        {test::Mock::status(500, "Upstream down"), "OpenRouter 500: Upstream down"},
        {content(QJsonValue::Null), "The model returned an empty reply."},
    };
    // The same model goes through all three, so each error also has to replace the one before it.
    for (const auto& c : cases) {
        test::MockModelServer server({{"chat", c.reply}});
        test::await(model.load(library(2), true));
        EXPECT_EQ(model.error().value_or("none"), c.error);
        EXPECT_FALSE(model.thinking());
        EXPECT_FALSE(settings.contains("insights.cache.v1"));
    }
    // A reading that works clears the error; a later failure keeps the headline.
    {
        // The first request gets a reading and the second an error without a message. Both loads
        // ask for a new reading, as otherwise the second would be answered from the cache.
        test::MockModelServer server({{"chat", QJsonArray{content(kReply), test::Mock::status(502)}}});
        test::await(model.load(library(2), true));
        EXPECT_FALSE(model.error());
        test::await(model.load(library(2), true));
        EXPECT_EQ(model.headline(), "A steady autumn of trips.");
        EXPECT_TRUE(model.error());
        // The failed refresh leaves the stored reading alone, so a restart would still find it.
        EXPECT_EQ(cache()->headline, "A steady autumn of trips.");
    }
}

TEST_F(InsightsModelTest, ASecondLoadWhileThinkingSendsNoSecondRequest)
{
    // The delay keeps the first reading open long enough for a second load to run while it is on
    // the way.
    test::MockModelServer server({{"chat", test::Mock::delayed(content(kReply), 400)}});
    QCoro::Task<void> first = model.load(library(5), false);
    ASSERT_TRUE(test::waitUntil([&] { return model.thinking(); }));
    // This load comes back without waiting for the reading already under way: the model is still
    // thinking afterwards, and only the first load ends that.
    test::await(model.load(library(6), false));
    EXPECT_EQ(model.stats()->notes, 6) << "the second load refreshed the numbers";
    EXPECT_TRUE(model.thinking());
    test::await(std::move(first));
    EXPECT_FALSE(model.thinking());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(model.headline(), "A steady autumn of trips.");
}

// A load called off while its reading is on the way stops thinking at once,
// shows no error, and leaves the reading it gets unseen and uncached.
TEST_F(InsightsModelTest, ACancelledLoadClearsThinkingWithoutErrorOrCache)
{
    // The slow reply goes to the first request and the quick one to the refresh, so the reading
    // called off can still be on its way when the new one arrives.
    test::MockModelServer server(
        {{"chat", QJsonArray{test::Mock::delayed(content(kReply), 400), content(R"({"headline": "Second."})")}}});
    // The ticket names one load. The caller keeps a share of it, so that it can later call off
    // that load and no other.
    auto ticket = std::make_shared<InsightsModel::Ticket>();
    QCoro::Task<void> loading = model.load(library(5), false, ticket);
    ASSERT_TRUE(server.waitForRequests(1)); // the first request is out before Refresh sends its own
    ASSERT_TRUE(model.thinking());
    model.cancel(ticket);
    EXPECT_FALSE(model.thinking());
    EXPECT_FALSE(model.error());

    // Refresh may start a reading at once; the old one cannot end it.
    QCoro::Task<void> refresh = model.load(library(5), true);
    // Both loads are seen through to their end before anything is checked. A late reply from the
    // first would otherwise have no chance to overwrite the headline, set an error or write the
    // cache.
    test::await(std::move(loading));
    test::await(std::move(refresh));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(model.headline(), "Second.");
    EXPECT_FALSE(model.error());
    EXPECT_EQ(cache()->headline, "Second.");
}

TEST_F(InsightsModelTest, ACancelledLoadNeverStartsAReading)
{
    test::MockModelServer server({{"chat", content(kReply)}});
    auto ticket = std::make_shared<InsightsModel::Ticket>();
    QCoro::Task<void> loading = model.load(library(5), false, ticket);
    // Called off before the load has been awaited, so the load finds its ticket cancelled before
    // it gets as far as sending a request.
    model.cancel(ticket);
    test::await(std::move(loading));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(model.thinking());
    EXPECT_FALSE(settings.contains("insights.cache.v1"));
}

TEST(InsightsCache, NeedsEveryKeyAsText)
{
    // Written out and read back first, so the rejections below cannot pass merely because nothing
    // can be read.
    const InsightsModel::Cache c{"2026-12-09", "412|7", "H", {{"t", "b", "clock"}}};
    const auto back = InsightsModel::Cache::fromJson(c.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->basis, "412|7");
    EXPECT_EQ(back->insights, c.insights);
    // In turn: the insights are missing, the basis is a number instead of text, an insight has no
    // icon, and the bytes are not JSON. One flaw is enough to refuse the whole entry; no part of
    // it is used.
    for (const QByteArray& bad :
         {QByteArray(R"({"day":"d","basis":"b","headline":"h"})"),
          QByteArray(R"({"day":"d","basis":1,"headline":"h","insights":[]})"),
          QByteArray(R"({"day":"d","basis":"b","headline":"h","insights":[{"title":"t","body":"b"}]})"),
          QByteArray("not json")})
        EXPECT_FALSE(InsightsModel::Cache::fromJson(bad)) << bad.toStdString();
}

} // namespace
} // namespace kestrin
