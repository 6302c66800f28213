// Where reminders that reach their alarms are announced: the desktop's
// notifications, or a test's list. The alarm schedule decides what is due and
// when; this only shows it, and reports the person's answer.
#pragma once

#include "reminders/ReminderAlarm.h"

#include <QList>
#include <QString>

#include <functional>

namespace kestrin {

class ReminderAnnouncer {
public:
    virtual ~ReminderAnnouncer() = default;

    // One reminder whose alarm rang while Kestrin ran.
    virtual void announce(const ReminderAlarm& alarm) = 0;
    // The alarms that rang while Kestrin was closed, as one announcement.
    virtual void announceMissed(const QList<ReminderAlarm>& alarms) = 0;

    // What the person chose on an announcement: open the reminder (an empty
    // id: the missed ones, as a whole) or mark it done.
    std::function<void(const QString& id)> onOpen;
    std::function<void(const QString& id)> onDone;
};

} // namespace kestrin
