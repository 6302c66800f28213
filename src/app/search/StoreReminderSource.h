// The search screen's reminders, from the reminders store: its load, its
// word search, each hit's relative day and list, and its changes.
#pragma once

#include "app/search/ReminderSearchSource.h"

namespace kestrin {

class RemindersStore;

class StoreReminderSource : public ReminderSearchSource {
public:
    explicit StoreReminderSource(RemindersStore& store) : store_(store) {}

    QCoro::Task<> load() override;
    QList<ReminderResult> search(const QString& text, int limit) override;
    QMetaObject::Connection onChanged(QObject* context, std::function<void()> changed) override;

private:
    RemindersStore& store_;
};

} // namespace kestrin
