// One day of the Reminders screen's week strip: today and the six days after
// it, each with how many of the given reminders fall due on it.
#pragma once

#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin {

struct WeekDay {
    QDateTime day; // its start
    int count = 0; // reminders due on it at any time
    bool today = false;
    QString name; // "Today", else the abbreviated weekday ("Thu")
    int dayOfMonth = 0;
    QString tooltip; // "Drop reminders here to move them to Tomorrow"

    static constexpr int kDays = 7;
    // The strip's days seen at `now`, today first.
    static QList<WeekDay> strip(const QList<RItem>& items, const QDateTime& now);
};

} // namespace kestrin
