// Where the reminders live: the seven operations the reminders store calls,
// implemented over the user's reminders folder and over the sample set of
// demo mode. The store calls every operation on the main thread; the fetches
// are tasks, the changes save at once and throw RemindersError (a user-facing
// message) when the reminder is missing or the save is refused.
#pragma once

#include "reminders/RItem.h"
#include "reminders/RList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class RemindersBackend {
public:
    virtual ~RemindersBackend() = default;

    // All reminders lists, in the backend's order. Never fails.
    virtual QList<RList> lists() = 0;
    // The open reminders of all lists (every record has done false). Never fails.
    virtual QCoro::Task<QList<RItem>> items() = 0;
    // When each reminder completed between `since` and now was completed,
    // one date per reminder. Never fails.
    virtual QCoro::Task<QList<QDateTime>> completedDates(QDateTime since) = 0;

    // Marks the reminder completed (true) or open again (false). A
    // repeating reminder completes its current occurrence and moves on to
    // the next one.
    virtual void complete(const QString& id, bool done) = 0;
    // Completes a repeating reminder as a whole: it ends and never comes
    // back. The same as completing any other reminder.
    virtual void completeSeries(const QString& id) { complete(id, true); }
    // No date: the due date goes. With keepTime the reminder becomes due on
    // `to`'s day at its own time of day (an untimed one stays untimed);
    // without it the due moment becomes `to` exactly (the store's undo).
    virtual void move(const QString& id, const std::optional<QDateTime>& to, bool keepTime) = 0;
    virtual void moveToList(const QString& id, const QString& listID) = 0;
    // A new open reminder in the given list, or the default list without one.
    virtual RItem create(const QString& title, const std::optional<QDateTime>& due,
                         const std::optional<QString>& listID) = 0;

    // The task files the last fetch of items() left out, each with why
    // ("Work/a.ics: it isn't a regular file"). None where nothing is read
    // from files.
    virtual QStringList unreadableFiles() const { return {}; }
};

} // namespace kestrin
