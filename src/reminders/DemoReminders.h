// The reminders of demo mode: four lists and twenty-three reminders kept in
// memory, laid out around the day the backend is made (ten overdue, three due
// today, two tomorrow, five later, three without a date), and a made-up
// history of completions for Insights. Changes are forgotten at exit.
#pragma once

#include "reminders/RemindersBackend.h"

#include <functional>

namespace kestrin {

class DemoReminders : public RemindersBackend {
public:
    using Clock = std::function<QDateTime()>;
    // The sample dates are fixed relative to the clock's day at creation.
    explicit DemoReminders(Clock clock = &QDateTime::currentDateTime);

    QList<RList> lists() override;
    QCoro::Task<QList<RItem>> items() override;
    // Ignores `since`: 56 days of made-up completions, today first.
    QCoro::Task<QList<QDateTime>> completedDates(QDateTime since) override;
    void complete(const QString& id, bool done) override;
    void move(const QString& id, const std::optional<QDateTime>& to, bool keepTime) override;
    void moveToList(const QString& id, const QString& listID) override;
    RItem create(const QString& title, const std::optional<QDateTime>& due,
                 const std::optional<QString>& listID) override;

    // The made-up completion history seen from `now`.
    static QList<QDateTime> madeUpCompletions(const QDateTime& now);

    // Every sample, open or completed, in creation order.
    const QList<RItem>& all() const { return all_; }

private:
    RItem& find(const QString& id);

    Clock clock_;

    QList<RList> ls_;
    QList<RItem> all_;
};

} // namespace kestrin
