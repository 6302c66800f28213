// Recent questions and searches: trimming, de-duplication per kind, the limit
// of 30, the stored form and its keys.
#include "base/Settings.h"
#include "app/shell/History.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrin;
using Kind = HistoryItem::Kind;

namespace {

class HistoryTest : public ::testing::Test {
protected:
    // Declared before settings, whose initialiser asks it for a path; settings is also destroyed
    // first, while the folder still exists. Each test gets its own folder and starts with nothing
    // stored.
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
};

} // namespace

TEST_F(HistoryTest, KeepsOneEntryPerTextAndKind)
{
    History h(settings, "history.v1");
    h.add("  Budget 2024  ", Kind::ask);
    h.add("Budget 2024", Kind::search);
    // Newest comes first, so after two adds the question is at 1 and the search at 0.
    const QUuid firstAsk = h.items()[1].id;
    // Matches the earlier question despite the different case, and replaces it: the entry has the
    // new spelling, a new id and the front place. The search with the same words is of another
    // kind and stays.
    h.add("BUDGET 2024", Kind::ask);
    ASSERT_EQ(h.items().size(), 2);
    EXPECT_EQ(h.items()[0].text, "BUDGET 2024");
    EXPECT_EQ(h.items()[0].kind, Kind::ask);
    EXPECT_NE(h.items()[0].id, firstAsk);
    EXPECT_EQ(h.items()[1].text, "Budget 2024");
    EXPECT_EQ(h.items()[1].kind, Kind::search);
}

TEST_F(HistoryTest, IgnoresTextsShorterThanTwoCharacters)
{
    History h(settings, "history.v1");
    // Length is counted after trimming, in characters as a reader sees them: the thumb with its
    // skin tone is four UTF-16 units but one character, so it is refused. "é!" below has two and
    // is kept.
    for (const QString& t : {QString("x"), QString("  \n\t "), QString(" 👍🏽 "), QString()})
        h.add(t, Kind::ask);
    EXPECT_TRUE(h.items().isEmpty());
    EXPECT_FALSE(settings.contains("history.v1")); // nothing saved
    h.add("é!", Kind::ask);
    EXPECT_EQ(h.items().size(), 1);
}

TEST_F(HistoryTest, KeepsTheThirtyNewest)
{
    History h(settings, "history.v1");
    // Fills the list exactly to its limit, so the repeat that follows would push out "question 0"
    // if it counted as a new entry.
    for (int i = 0; i < 30; ++i)
        h.add(QString("question %1").arg(i), Kind::ask);
    h.add("question 3", Kind::ask); // a repeat only moves to the front
    ASSERT_EQ(h.items().size(), 30);
    EXPECT_EQ(h.items().front().text, "question 3");
    h.add("question 30", Kind::ask);
    ASSERT_EQ(h.items().size(), 30);
    EXPECT_EQ(h.items().front().text, "question 30");
    EXPECT_EQ(h.items().back().text, "question 1"); // "question 0" dropped
}

TEST_F(HistoryTest, StoredFormRoundTrips)
{
    {
        // Gone at the end of the block, so what is read below can come only from the settings.
        History h(settings, "history.v1");
        h.add("first question", Kind::ask);
        h.add("a search", Kind::search);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(settings.bytesValue("history.v1"));
    ASSERT_TRUE(doc.isArray());
    const QJsonObject o = doc.array().at(0).toObject();
    // Ids are stored in upper case without braces, unlike QUuid's own default text.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(o.value("id").toString())
                    .hasMatch());
    EXPECT_EQ(o.value("kind").toString(), "search");
    // Seconds since 2001: today is well past 7e8.
    EXPECT_GT(o.value("date").toDouble(), 7e8);

    History again(settings, "history.v1");
    ASSERT_EQ(again.items().size(), 2);
    EXPECT_EQ(again.items()[0].text, "a search");
    EXPECT_EQ(again.items()[1].kind, Kind::ask);
}

TEST_F(HistoryTest, UnreadableDataLoadsEmptyAndIsLeftUntilTheNextSave)
{
    // One faulty entry empties the whole list. The cases are no JSON, a missing date, an unknown
    // kind, an id that is no UUID, and an object where an array belongs.
    const QByteArray bad[] = {
        "not json",
        R"([{"id":"8D2C2C5E-6B39-4E3B-9A55-0D6C2F1A7B11","text":"a","kind":"ask"}])", // no date
        R"([{"id":"8D2C2C5E-6B39-4E3B-9A55-0D6C2F1A7B11","text":"a","kind":"note","date":1}])",
        R"([{"id":"nope","text":"a","kind":"ask","date":1}])",
        R"({"id":"8D2C2C5E-6B39-4E3B-9A55-0D6C2F1A7B11"})",
    };
    for (const QByteArray& data : bad) {
        settings.setBytes("history.v1", data);
        History h(settings, "history.v1");
        EXPECT_TRUE(h.items().isEmpty()) << data.constData();
        // Loading must not write: the bytes stay as they were until something is saved.
        EXPECT_EQ(settings.bytesValue("history.v1"), data);
    }
}

TEST_F(HistoryTest, LongerStoredListLoadsWholeAndTrimsOnTheNextAdd)
{
    QJsonArray array;
    for (int i = 0; i < 35; ++i)
        array.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                 {"text", QString("q%1").arg(i)},
                                 {"kind", "search"},
                                 {"date", 700000000.5 + i}});
    settings.setBytes("history.v1", QJsonDocument(array).toJson(QJsonDocument::Compact));
    History h(settings, "history.v1");
    EXPECT_EQ(h.items().size(), 35);
    // Dates are stored as seconds since 2001, which begins at Unix second 978307200. The first
    // entry's 700000000.5 becomes 1678307200500 ms, half second included. It is also the oldest
    // date, so the stored order is kept and not sorted.
    EXPECT_EQ(h.items()[0].date.toMSecsSinceEpoch(), (978307200LL + 700000000LL) * 1000 + 500);
    h.add("new one", Kind::ask);
    // 35 entries and the new one make 36, cut back to 30.
    EXPECT_EQ(h.items().size(), 30);
}

TEST_F(HistoryTest, RemoveSavesEvenWhenNothingMatches)
{
    History h(settings, "history.v1");
    // Nothing has this id and nothing was stored before, yet the empty list is written as "[]".
    h.remove(QUuid::createUuid());
    EXPECT_EQ(settings.bytesValue("history.v1"), "[]");
    h.add("keep me", Kind::ask);
    h.remove(h.items()[0].id);
    EXPECT_TRUE(h.items().isEmpty());
}

TEST_F(HistoryTest, DemoModeHasItsOwnKey)
{
    EXPECT_EQ(History::keyFor(false), "history.v1");
    EXPECT_EQ(History::keyFor(true), "history.demo.v1");
    // Same settings, other key: what is asked in demo mode must not create or touch the real list.
    History demo(settings, History::keyFor(true));
    demo.add("demo question", Kind::ask);
    EXPECT_TRUE(settings.contains("history.demo.v1"));
    EXPECT_FALSE(settings.contains("history.v1"));
}
