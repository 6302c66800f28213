// Reminder hits for the search screen.
#include "app/search/StoreReminderSource.h"

#include "reminders/RemindersStore.h"

namespace kestrin {

QCoro::Task<> StoreReminderSource::load() { return store_.load(); }

QList<ReminderResult> StoreReminderSource::search(const QString& text, int limit)
{
    QList<ReminderResult> out;
    for (const RItem& r : store_.search(text, limit)) {
        ReminderResult hit;
        hit.id = r.id;
        hit.title = r.title;
        hit.due = r.due;
        if (r.due)
            hit.dayText = store_.dayLabel(*r.due);
        if (const std::optional<RList> list = store_.list(r.listID)) {
            hit.listName = list->name;
            hit.listColor = QColor(list->color);
        }
        out.append(hit);
    }
    return out;
}

QMetaObject::Connection StoreReminderSource::onChanged(QObject* context, std::function<void()> changed)
{
    // Items and lists are replaced together by a reload; items come last.
    return QObject::connect(&store_, &RemindersStore::itemsChanged, context, std::move(changed));
}

} // namespace kestrin
