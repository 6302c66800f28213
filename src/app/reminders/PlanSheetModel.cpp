// The Plan My Week sheet over the store's planner.
#include "app/reminders/PlanSheetModel.h"

#include "reminders/PlanGroup.h"
#include "reminders/RemindersStore.h"
#include "app/controls/RowList.h"

#include <QColor>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

// updateGroups() is connected to planChanged here, before a view can connect, so it runs first and
// views then read fresh groups. The direct call at the end fills them for the first time, when no
// signal has been sent yet.
PlanSheetModel::PlanSheetModel(QObject* parent)
    : QObject(parent), store_(RemindersStore::shared()), groups_(new RowList({"label", "items"}, this))
{
    connect(&store_, &RemindersStore::itemsChanged, this, &PlanSheetModel::planChanged);
    connect(&store_, &RemindersStore::listsChanged, this, &PlanSheetModel::planChanged);
    connect(this, &PlanSheetModel::planChanged, this, &PlanSheetModel::updateGroups);
    updateGroups();
}

void PlanSheetModel::setDays(int days)
{
    // Clamping comes before the comparison, so stepping past a limit already reached emits
    // nothing.
    days = std::clamp(days, minDays(), maxDays());
    if (days == days_)
        return;
    days_ = days;
    Q_EMIT planChanged();
}

// The plan is worked out again on each call and not stored, so the count follows the store and
// days_.
int PlanSheetModel::count() const { return int(store_.plan(days_).size()); }

QString PlanSheetModel::explanation() const
{
    return QStringLiteral("Your %1 overdue reminders, spread over the next %2 weekdays: the most important first, "
                          "the fewest on busy days. Times of day are kept.")
        .arg(count())
        .arg(days_);
}

QString PlanSheetModel::stepperLabel() const { return QStringLiteral("Spread over %1 weekdays").arg(days_); }

QString PlanSheetModel::moveLabel() const { return QStringLiteral("Move %1 Reminders").arg(count()); }

void PlanSheetModel::updateGroups()
{
    QVariantList out;
    for (const PlanGroup& g : PlanGroup::of(store_.plan(days_), store_.items(), store_.now())) {
        QVariantList items;
        for (const RItem& r : g.items) {
            // A reminder whose list is not found still gets its row, in gray.
            const std::optional<RList> l = store_.list(r.listID);
            items.append(QVariantMap{{QStringLiteral("id"), r.id},
                                     {QStringLiteral("title"), r.title},
                                     {QStringLiteral("color"), l ? QColor(l->color) : QColor(Qt::gray)}});
        }
        out.append(QVariantMap{{QStringLiteral("label"), g.label}, {QStringLiteral("items"), items}});
    }
    groups_->setRows(std::move(out));
}

void PlanSheetModel::apply()
{
    // Planned anew at the press, and the same result is both checked and applied. An empty plan
    // returns early, which leaves the sheet open.
    const QList<PlanEntry> plan = store_.plan(days_);
    if (plan.isEmpty())
        return;
    store_.applyPlan(plan);
    Q_EMIT closeRequested();
}

} // namespace kestrin
