// Reminders travel in a drag as one text: an id, or several ids joined with
// ",". A drop turns the dropped texts back into the ids of open reminders,
// so text dragged in from elsewhere moves nothing it doesn't name.
#pragma once

#include "reminders/RItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::ReminderDrop {

// The text a drag of these ids carries.
QString text(const QStringList& ids);

// The pieces of `texts` split at every ",", in order, that are the id of one
// of `open`; each id once.
QStringList ids(const QStringList& texts, const QList<RItem>& open);

} // namespace kestrin::ReminderDrop
