// The Plan My Week sheet: the week planner's proposal for the overdue
// reminders over 2 to 10 weekdays (5 whenever the sheet opens), grouped by
// day, recomputed at once when the day count or the reminders change, and
// applied as one undoable change.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestrin {

class RemindersStore;
class RowList;

class PlanSheetModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/controls/RowList.h")
    QML_ELEMENT
    Q_PROPERTY(int days READ days WRITE setDays NOTIFY planChanged)
    Q_PROPERTY(int minDays READ minDays CONSTANT)
    Q_PROPERTY(int maxDays READ maxDays CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY planChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY planChanged)
    Q_PROPERTY(QString stepperLabel READ stepperLabel NOTIFY planChanged)
    Q_PROPERTY(QString moveLabel READ moveLabel NOTIFY planChanged)
    // Roles label, items ([{id, title, color}]): a row per day, the earliest first.
    Q_PROPERTY(kestrin::RowList* groups READ groups CONSTANT)

public:
    static constexpr int kStartDays = 5;

    explicit PlanSheetModel(QObject* parent = nullptr);

    int days() const { return days_; }
    void setDays(int days);
    static int minDays() { return 2; }
    static int maxDays() { return 10; }
    int count() const;
    QString explanation() const;
    QString stepperLabel() const;
    QString moveLabel() const;
    RowList* groups() const { return groups_; }

    // Moves every planned reminder, then asks to close.
    Q_INVOKABLE void apply();
    Q_INVOKABLE void cancel() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void planChanged();
    void closeRequested();

private:
    void updateGroups();

    RemindersStore& store_;
    RowList* groups_;
    int days_ = kStartDays;
};

} // namespace kestrin
