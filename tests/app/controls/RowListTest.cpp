// The list model the screens hand their growing lists to: what a view reads
// by role, and what it is told when the rows change.
#include "app/controls/RowList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Builds note rows as maps from role name to value and hands them to a RowList through setRows.
// One test reads them back by role, the other counts the signals a new set of rows sends. The
// spies there are set up after the first setRows and keep counting across the steps, so each
// expected count is a running total.
QVariantMap row(const QString& id, const QString& title) { return {{"noteId", id}, {"title", title}}; }

} // namespace

TEST(RowList, AViewReadsEachRowByItsRoleNames)
{
    RowList list({"noteId", "title", "badge"});
    list.setRows({row("n1", "Plan"), row("n2", "Trip")});
    ASSERT_EQ(list.rowCount(), 2);
    const QHash<int, QByteArray> names = list.roleNames();
    const int title = names.key("title");
    EXPECT_EQ(list.data(list.index(1), title), "Trip");
    EXPECT_EQ(list.data(list.index(0), names.key("noteId")), "n1");
    EXPECT_FALSE(list.data(list.index(0), names.key("badge")).isValid()) << "a row without the role";
    EXPECT_FALSE(list.data(list.index(0), Qt::DisplayRole).isValid());
    // Two rows end at index 1, so row 2 is out of range and must give an invalid value.
    EXPECT_FALSE(list.data(list.index(2), title).isValid());
}

TEST(RowList, ARowChangedInPlaceKeepsTheOthersAndANewLengthResets)
{
    RowList list({"noteId", "title"});
    list.setRows({row("n1", "Plan"), row("n2", "Trip"), row("n3", "Books")});
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy counts(&list, &RowList::countChanged);

    list.setRows({row("n1", "Plan"), row("n2", "Trip to Oslo"), row("n3", "Books")});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The first argument of dataChanged is its top-left index; row 1 is the one whose title
    // changed.
    EXPECT_EQ(changes.front().front().value<QModelIndex>().row(), 1);
    EXPECT_EQ(counts.count(), 0);

    list.setRows(list.rows());
    EXPECT_EQ(changes.count(), 1) << "the same rows tell nothing";
    EXPECT_EQ(resets.count(), 0);

    list.setRows({row("n4", "New")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(list.count(), 1);
}
