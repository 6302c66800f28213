// Home's cards as a list model: a new set of cards changes only what differs,
// so the cards that stay keep their views.
#include "home/TileList.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <map>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// The order of the words is the order of the rows. A word without a colon gets span 1, so "pickup"
// and "pickup:1" give equal tiles.
QList<Bento::Tile> tilesOf(const QString& spec)
{
    // "pickup lists:2" -> pickup (span 1), lists (span 2)
    QList<Bento::Tile> out;
    for (const QString& word : spec.split(u' ', Qt::SkipEmptyParts))
        out.append(Bento::Tile{word.section(u':', 0, 0), word.contains(u':') ? word.section(u':', 1).toInt() : 1});
    return out;
}

TEST(TileList, ANewSetChangesOnlyTheCardsThatComeGoOrMove)
{
    struct Case {
        const char* from;
        const char* to;
        int inserted;
        int removed;
        int changed;
    };
    // The numbers count signals, and rows are announced one at a time: three new cards make three
    // insertions. A card that moves counts as one removal and one insertion, as "saved" does when
    // it goes from last to second. A new span alone is a data change, one for each card.
    const Case cases[] = {
        {"", "discover:2 pickup lists", 3, 0, 0},
        {"discover:2 pickup lists", "discover:2 pickup lists", 0, 0, 0},
        {"pickup lists", "discover:2 pickup lists", 1, 0, 0},
        {"discover:2 pickup lists", "pickup lists", 0, 1, 0},
        {"discover:2 pickup lists", "discover:2 pickup lists saved reminders", 2, 0, 0},
        {"discover:2 pickup lists", "discover:3 pickup lists:2", 0, 0, 2},
        {"discover pickup lists saved", "discover saved pickup lists", 1, 1, 0},
        {"discover pickup", "lists saved", 2, 2, 0},
        {"discover pickup lists", "", 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        TileList list;
        // The starting cards go in before the tester and the spies are attached, so filling the
        // list is not counted.
        list.setTiles(tilesOf(QString::fromLatin1(c.from)));
        // Checks the model's own signals and indexes during the change below, and ends the run at
        // once if they contradict each other.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Where each card that stays in order was.
        std::map<QString, QPersistentModelIndex> before;
        // A persistent index follows its row through insertions and removals and turns invalid
        // when the row is removed, much as a view's delegate would.
        for (int row = 0; row < list.rowCount(); ++row)
            before[list.tiles()[row].id] = QPersistentModelIndex(list.index(row));
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);

        const QList<Bento::Tile> to = tilesOf(QString::fromLatin1(c.to));
        list.setTiles(to);

        EXPECT_EQ(list.tiles(), to);
        EXPECT_EQ(list.count(), to.size());
        EXPECT_EQ(inserted.size(), c.inserted);
        EXPECT_EQ(removed.size(), c.removed);
        EXPECT_EQ(changed.size(), c.changed);
        EXPECT_EQ(resets.size(), 0);
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex at = list.index(row);
            EXPECT_EQ(list.data(at, TileList::TileRole).toString(), to[row].id);
            EXPECT_EQ(list.data(at, TileList::SpanRole).toInt(), to[row].span);
        }
        // A card that stays in its order keeps its row, and with it its view.
        int kept = 0;
        // Of the four cards in the "saved" case one is removed and three keep their index. The
        // card put back in its new place is a new row, so its old index stays invalid and is not
        // counted as kept.
        for (const auto& [id, index] : before)
            if (index.isValid()) {
                ++kept;
                EXPECT_EQ(list.data(index, TileList::TileRole).toString(), id);
            }
        EXPECT_EQ(kept, int(before.size()) - c.removed);
    }
}

TEST(TileList, RolesAreTheNamesTheViewReads)
{
    TileList list;
    const QHash<int, QByteArray> roles = list.roleNames();
    EXPECT_EQ(roles.value(TileList::TileRole), "tile");
    EXPECT_EQ(roles.value(TileList::SpanRole), "span");
    list.setTiles(tilesOf("discover:2 pickup"));
    EXPECT_EQ(list.ids(), (QStringList{"discover", "pickup"}));
}

} // namespace
} // namespace kestrin
