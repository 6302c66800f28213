// Every list model the views read, under Qt's model tester: each is fed the
// same run of rows (growing, one row changed in place, shrinking, emptied,
// filled again) the way its screen feeds it, and must keep the tester quiet
// and show the rows it was given.
#include "BuildPaths.h"

#include "ask/ChatTurnList.h"
#include "home/DiscoveryRows.h"
#include "home/TileList.h"
#include "app/controls/RowList.h"
#include "app/reminders/ReminderRowList.h"
#include "app/search/SearchResultList.h"

#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// One row as the run describes it: a stable key and the text shown.
struct Row {
    // Says which row this is from one step to the next, while the text may change: "b" stays "b"
    // when "Trip" becomes "Trip to Oslo".
    QString key;
    QString text;
};
using Rows = QList<Row>;

// A model under test: how its screen hands it rows, and the role its text is read by.
struct Subject {
    // Owns the model. The feed function keeps a plain pointer to the same object, so it may be
    // called only while this lives.
    std::unique_ptr<QAbstractItemModel> model;
    // Gets the complete list for each step, never a difference; what changed is worked out behind
    // it.
    std::function<void(const Rows&)> feed;
    int textRole = 0;
};

struct Case {
    const char* name;
    // Builds a fresh model, so that nothing carries over from one case to another.
    std::function<Subject()> make;
};

// The keys match the names that RowList and DiscoveryRows are constructed with below.
QVariantMap mapOf(const Row& r) { return {{QStringLiteral("id"), r.key}, {QStringLiteral("title"), r.text}}; }

Subject rowList()
{
    auto list = std::make_unique<RowList>(QByteArrayList{"id", "title"});
    // Taken before the unique_ptr is moved into the Subject; the move leaves the model at the same
    // address.
    RowList* l = list.get();
    // The roles come from the names given to the constructor, so the number is looked up by name
    // instead of read from an enum.
    const int role = l->roleNames().key("title");
    return {std::move(list),
            [l](const Rows& rows) {
                QVariantList maps;
                for (const Row& r : rows)
                    maps.append(mapOf(r));
                l->setRows(std::move(maps));
            },
            role};
}

Subject discoveryRows()
{
    auto list = std::make_unique<DiscoveryRows>(QStringList{"id", "title"});
    DiscoveryRows* l = list.get();
    const int role = l->roleNames().key("title");
    return {std::move(list),
            [l](const Rows& rows) {
                QList<QVariantMap> maps;
                for (const Row& r : rows)
                    maps.append(mapOf(r));
                l->setRows(maps);
            },
            role};
}

Subject searchResults()
{
    auto list = std::make_unique<SearchResultList>();
    SearchResultList* l = list.get();
    return {std::move(list),
            [l](const Rows& rows) {
                QList<SearchResultRow> results;
                for (const Row& r : rows) {
                    // Only the id and the title are filled in; the other fields keep their
                    // defaults.
                    SearchResultRow row;
                    row.note.id = r.key;
                    row.note.title = r.text;
                    results.append(row);
                }
                l->setRows(results);
            },
            SearchResultList::TitleRole};
}

Subject reminderRows()
{
    auto list = std::make_unique<ReminderRowList>();
    ReminderRowList* l = list.get();
    return {std::move(list),
            [l](const Rows& rows) {
                QList<ReminderRowData> data;
                for (const Row& r : rows) {
                    ReminderRowData row;
                    row.reminderId = r.key;
                    row.title = r.text;
                    data.append(row);
                }
                l->update(data);
            },
            ReminderRowList::TitleRole};
}

// The conversation appends turns, changes the last one as it streams, and
// replaces the whole list otherwise.
Subject chatTurns()
{
    auto list = std::make_unique<ChatTurnList>();
    ChatTurnList* l = list.get();
    // The rows fed last time. They are held through a shared pointer so that they last between
    // calls and stay common to all copies of the std::function.
    auto shown = std::make_shared<QList<ChatTurn>>();
    return {std::move(list),
            [l, shown](const Rows& rows) {
                QList<ChatTurn> turns;
                for (const Row& r : rows) {
                    ChatTurn turn = ChatTurn::question(r.text);
                    // The key is padded with zeros to twelve places, so "a" ends the id as
                    // 00000000000a, and the same key gives the same id at every step.
                    turn.id = QUuid::fromString(
                        QStringLiteral("{00000000-0000-0000-0000-%1}").arg(r.key, 12, QLatin1Char('0')));
                    turns.append(turn);
                }
                // The shown turns can stay only if the new list is at least as long and starts
                // with the same ids. Going from a to a, b, c keeps a and appends two; going from
                // a, b, c to a, c is shorter and resets the list. An empty list is a prefix of
                // anything, so filling it appends.
                bool keepsPrefix = turns.size() >= shown->size();
                for (qsizetype i = 0; keepsPrefix && i < shown->size(); ++i)
                    keepsPrefix = turns[i].id == (*shown)[i].id;
                if (!keepsPrefix) {
                    l->reset(turns);
                } else {
                    // Only turns whose text differs are updated, so feeding the same rows again
                    // touches nothing.
                    for (qsizetype i = 0; i < shown->size(); ++i)
                        if (turns[i].text != (*shown)[i].text)
                            l->update(int(i), turns[i]);
                    for (qsizetype i = shown->size(); i < turns.size(); ++i)
                        l->append(turns[i]);
                }
                *shown = turns;
            },
            ChatTurnList::TextRole};
}

// Home's cards are known by their ids, which are what the tester reads here.
Subject tiles()
{
    auto list = std::make_unique<TileList>();
    TileList* l = list.get();
    return {std::move(list),
            [l](const Rows& rows) {
                QList<Bento::Tile> tiles;
                // The text serves as the tile's id, so a changed text reaches this model as a
                // different tile and not as a change within one.
                for (const Row& r : rows)
                    tiles.append(Bento::Tile{r.text, 1});
                l->setTiles(tiles);
            },
            TileList::TileRole};
}

// The names must be the exact class names, because the last test compares them with the classes it
// finds in the headers.
const std::vector<Case> kModels = {
    {"RowList", rowList},
    {"DiscoveryRows", discoveryRows},
    {"SearchResultList", searchResults},
    {"ReminderRowList", reminderRows},
    {"ChatTurnList", chatTurns},
    {"TileList", tiles},
};

// Each step starts from the rows the step before left behind, so the order matters: moving or
// removing one changes which transitions are tested.
const std::vector<std::pair<const char*, Rows>> kRun = {
    {"empty at first", {}},
    {"one row", {{"a", "Groceries"}}},
    {"grown to three", {{"a", "Groceries"}, {"b", "Trip"}, {"c", "Books"}}},
    {"one changed in place", {{"a", "Groceries"}, {"b", "Trip to Oslo"}, {"c", "Books"}}},
    {"the same again", {{"a", "Groceries"}, {"b", "Trip to Oslo"}, {"c", "Books"}}},
    {"shrunk from the middle", {{"a", "Groceries"}, {"c", "Books"}}},
    {"emptied", {}},
    {"filled again", {{"d", "Plants"}, {"e", "Recipes"}}},
    {"a row more at the end", {{"d", "Plants"}, {"e", "Recipes"}, {"f", "Films"}}},
    {"replaced wholly", {{"g", "Taxes"}}},
    {"emptied once more", {}},
};

// The tester reports in its own logging category; anything it says is a fault.
QStringList* testerSaid = nullptr;
QtMessageHandler previousHandler = nullptr;

// Keeps warnings and worse from the model tester's category and passes everything else on. The
// category can be null, so that is checked before it is compared.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (testerSaid && type != QtDebugMsg && type != QtInfoMsg && context.category
        && QLatin1String(context.category) == QLatin1String("qt.modeltest")) {
        testerSaid->append(message);
        return;
    }
    previousHandler(type, context, message);
}

// What the tester says while this lives.
struct TesterLog {
    QStringList said;
    TesterLog()
    {
        // Set before the handler is installed, so collect() has somewhere to put the first
        // message. The pointer and the previous handler are globals, so only one TesterLog may
        // live at a time.
        testerSaid = &said;
        previousHandler = qInstallMessageHandler(collect);
    }
    ~TesterLog()
    {
        // The old handler goes back first; after that nothing writes to the list, which is about
        // to be destroyed.
        qInstallMessageHandler(previousHandler);
        testerSaid = nullptr;
    }
};

} // namespace

TEST(ListModels, EveryListModelStaysSoundThroughGrowChangeShrinkAndEmpty)
{
    for (const Case& c : kModels) {
        SCOPED_TRACE(c.name);
        Subject subject = c.make();
        // Declared before the tester so that it also hears what the tester says while being set
        // up, and is destroyed after it.
        TesterLog log;
        // Warning mode makes the tester report through Qt's logging, where the log above can
        // collect it.
        QAbstractItemModelTester tester(subject.model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        for (const auto& [step, rows] : kRun) {
            SCOPED_TRACE(step);
            subject.feed(rows);
            // Stops here on a wrong count, since the loop below asks the model for each expected
            // row.
            ASSERT_EQ(subject.model->rowCount(), rows.size());
            for (qsizetype i = 0; i < rows.size(); ++i)
                EXPECT_EQ(subject.model->index(int(i), 0).data(subject.textRole).toString(), rows[i].text);
            EXPECT_TRUE(log.said.isEmpty()) << qPrintable(log.said.join(QLatin1Char('\n')));
            // Emptied so that a complaint is counted against its own step and not again at the
            // next one.
            log.said.clear();
        }
    }
}

// A new list model joins the table above: each model class in the sources is there.
TEST(ListModels, TheTesterRunsOverEveryListModelInTheSources)
{
    // Matches classes that derive directly from one of Qt's abstract models: "class RowList final
    // : public QAbstractListModel" yields RowList. A class that gets there through another base
    // isn't matched.
    static const QRegularExpression declared(
        QStringLiteral(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+QAbstract\w*Model\b)"));
    QSet<QString> found;
    QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR "/src"), {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
        for (const QRegularExpressionMatch& m : declared.globalMatch(QString::fromUtf8(f.readAll())))
            found.insert(m.captured(1));
    }
    // Guards the test itself: if the search found nothing, nothing would be missing and the last
    // check would pass.
    ASSERT_TRUE(found.contains(QStringLiteral("RowList"))) << "the search finds the model classes";
    QSet<QString> tested;
    for (const Case& c : kModels)
        tested.insert(QString::fromLatin1(c.name));
    // Leaves the names found in the headers but not in the table; names that are only in the table
    // don't matter here.
    QStringList missing = QStringList(found.subtract(tested).values());
    // A QSet has no fixed order, so sorting keeps the failure message the same from run to run.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "not under the tester: " << qPrintable(missing.join(QStringLiteral(", ")));
}
