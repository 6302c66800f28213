// A reminder reaching one of its alarms: what a notification of it shows
// (its title and list) and what its actions act on (its id).
#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin {

struct ReminderAlarm {
    QString id; // the reminder's, in its backend
    QString title;
    QString list; // the list's name
    QDateTime at; // the moment the alarm rang

    friend bool operator==(const ReminderAlarm& a, const ReminderAlarm& b) = default;
};

} // namespace kestrin
