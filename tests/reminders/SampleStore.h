// A reminders store over the sample reminders with its clock pinned, loaded
// once; the zone and locale are pinned for the test's life.
#pragma once

#include "text/LocaleEnv.h"
#include "reminders/RemindersStore.h"
#include "support/Await.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <ostream>

namespace kestrin::test {

// A Wednesday, and one just after a midnight daylight-saving change (in
// Santiago, Sunday 6 September 2026 begins at 01:00).
struct Day {
    const char* zone;
    QDate wednesday;
};
inline const Day kDays[] = {{"UTC", QDate(2026, 12, 9)}, {"America/Santiago", QDate(2026, 9, 9)}};
inline void PrintTo(const Day& day, std::ostream* os) { *os << day.zone; }

class SampleStore {
public:
    explicit SampleStore(const Day& day, QTime at = QTime(10, 0))
        : env_("en_US.UTF-8", day.zone), now(QDateTime(day.wednesday, at))
    {
        store.setClock([n = now] { return n; });
        reload();
    }
    void reload() { await(store.load()); }
    // The open reminder with that id, or null.
    const RItem* item(const QString& id) const
    {
        for (const RItem& r : store.items())
            if (r.id == id)
                return &r;
        return nullptr;
    }
    // The day `n` days from the pinned Wednesday.
    QDate day(int n) const { return now.date().addDays(n); }

private:
    LocaleEnv env_;

public:
    QDateTime now;
    RemindersStore store{RemindersStore::Source::sample};
};

} // namespace kestrin::test
