// Dragged reminder ids, packed and unpacked.
#include "reminders/ReminderDrop.h"

#include <QSet>

namespace kestrin::ReminderDrop {

// Joins reminder ids with commas for a drag and, on the drop, keeps just the pieces naming an open
// reminder: "a,x" and "a" with only a open give a single a.
QString text(const QStringList& ids) { return ids.join(QLatin1Char(',')); }

QStringList ids(const QStringList& texts, const QList<RItem>& open)
{
    QSet<QString> known;
    for (const RItem& r : open)
        known.insert(r.id);
    QStringList out;
    for (const QString& t : texts)
        for (const QString& piece : t.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (known.contains(piece) && !out.contains(piece))
                out.append(piece);
    return out;
}

} // namespace kestrin::ReminderDrop
