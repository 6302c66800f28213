// What the search screen needs of the reminders: a load when the screen opens
// and a word match over the loaded reminders. The reminders store provides it;
// until one is installed the search screen shows no reminders section.
#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestrin {

struct ReminderResult {
    QString id;
    QString title;
    std::optional<QDateTime> due;
    QString dayText;                 // the relative day of `due`, when there is one
    std::optional<QString> listName; // none when no list has the reminder's list id
    std::optional<QColor> listColor;
};

class ReminderSearchSource {
public:
    virtual ~ReminderSearchSource() = default;
    virtual QCoro::Task<> load() = 0;
    // At most `limit` reminders whose text holds every word of `text`; none
    // without words or without access.
    virtual QList<ReminderResult> search(const QString& text, int limit) = 0;
    // Calls `changed` in `context`'s thread whenever the searched reminders
    // change, for as long as `context` lives; a source that never changes
    // connects nothing.
    virtual QMetaObject::Connection onChanged(QObject* context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
        return {};
    }

    // The application's source, or null while there is none.
    static ReminderSearchSource* shared() { return sharedSource(); }
    static void setShared(ReminderSearchSource* source) { sharedSource() = source; }

private:
    static ReminderSearchSource*& sharedSource()
    {
        static ReminderSearchSource* source = nullptr;
        return source;
    }
};

} // namespace kestrin
