// The sample reminders and their in-memory changes.
#include "reminders/DemoReminders.h"

#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersError.h"

namespace kestrin {

namespace {

// Serves a fixed table of reminders from memory. The constructor turns each row into an item dated
// from the clock's day; the changing methods then edit those items in place, and all but create
// reach them by id through find. A completed item only drops out of items(): it stays in all_, so
// it can be reopened. The completion history is computed from the clock alone, so completing a
// reminder doesn't alter it.
struct Sample {
    const char* title;
    const char* list;
    std::optional<int> day; // offset from the day of creation
    int hour;               // -1: no time of day
    int priority;
};

// Titles hold curly quotes, so they are UTF-8 literals.
const Sample kSamples[] = {
    {"Reply to Orla about the launch email", "work", -9, -1, 0},
    {"Book the dentist", "home", -7, -1, 0},
    {"Renew passport", "errands", -6, -1, 1},
    {"Send Tobi the beta build", "work", -5, 10, 0},
    {"Invoice Lumen for September", "studio", -4, -1, 1},
    {"Call Greta about the tax estimate", "studio", -3, -1, 0},
    {"Fix the leaking tap", "home", -3, -1, 0},
    {"Write the App Store description", "work", -2, -1, 0},
    {"Order printer ink", "errands", -2, -1, 0},
    {"Water the olive tree", "home", -1, -1, 0},
    {"Standup notes for Thursday", "work", 0, 9, 0},
    {"Pick up dry cleaning", "errands", 0, 17, 0},
    {"Review Tidepool pricing page", "work", 0, -1, 0},
    {"Gym", "home", 1, 7, 0},
    {"Prepare FAQ on data privacy", "work", 1, -1, 0},
    {"Lunch with Yara", "home", 2, 13, 0},
    {"Export TestFlight feedback", "work", 3, -1, 0},
    {"Backup the studio drive", "studio", 4, -1, 0},
    {"Plan the Lisbon trip", "home", 9, -1, 0},
    {"Quarterly VAT return", "studio", 14, -1, 1},
    {"Read \u201cCalm Technology\u201d", "home", std::nullopt, -1, 0},
    {"Try the new sourdough recipe", "home", std::nullopt, -1, 0},
    {"Ideas for the v2 onboarding", "work", std::nullopt, -1, 0},
};

// The platform's standard named colours (blue, green, teal, purple).
const RList kLists[] = {
    {QStringLiteral("work"), QStringLiteral("Tidepool"), QStringLiteral("#007aff")},
    {QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("#34c759")},
    {QStringLiteral("errands"), QStringLiteral("Errands"), QStringLiteral("#30b0c7")},
    {QStringLiteral("studio"), QStringLiteral("Studio"), QStringLiteral("#af52de")},
};

} // namespace

DemoReminders::DemoReminders(Clock clock) : clock_(std::move(clock))
{
    // Read once, so that all samples are dated from the same day even if midnight passes
    // meanwhile.
    const QDateTime now = clock_();
    for (const RList& l : kLists)
        ls_.append(l);
    const QDate today = now.toLocalTime().date();
    int n = 1;
    for (const Sample& s : kSamples) {
        RItem r;
        r.id = QStringLiteral("demo-r%1").arg(n);
        r.title = QString::fromUtf8(s.title);
        if (n == 1)
            r.notes = QStringLiteral("She needs the three-line pitch");
        // A row without a day keeps no due date. "Gym" (day 1, hour 7) falls tomorrow at 07:00;
        // "Book the dentist" (day -7, hour -1) falls at the start of the day a week ago, with
        // hasTime false.
        if (s.day) {
            const QDate day = today.addDays(*s.day);
            r.hasTime = s.hour >= 0;
            r.due = r.hasTime ? ReminderCalendar::wallTime(day, QTime(s.hour, 0)) : day.startOfDay();
        }
        r.listID = QString::fromLatin1(s.list);
        r.priority = s.priority;
        all_.append(r);
        ++n;
    }
}

QList<RList> DemoReminders::lists() { return ls_; }

QCoro::Task<QList<RItem>> DemoReminders::items()
{
    QList<RItem> open;
    for (const RItem& r : all_)
        if (!r.done)
            open.append(r);
    co_return open;
}

// Steps back one calendar day at a time from today (i = 0) to 55 days ago, adding one entry per
// completion, so a day's count is the number of equal moments in the list.
QList<QDateTime> DemoReminders::madeUpCompletions(const QDateTime& now)
{
    // The first row serves weekdays up to 40 days back, the second the older ones; i % 4 picks the
    // column. A weekday 1 day back gets 4, one 41 days back gets 3. Weekend days get 1 when i
    // divides by 3, else none.
    static const int kWeekday[2][4] = {{1, 4, 3, 2}, {0, 3, 2, 1}};
    QList<QDateTime> out;
    const QDate today = now.toLocalTime().date();
    for (int i = 0; i <= 55; ++i) {
        const QDate day = today.addDays(-i);
        int count = 0;
        if (ReminderCalendar::isWeekend(day))
            count = i % 3 == 0 ? 1 : 0;
        else
            count = kWeekday[i <= 40 ? 0 : 1][i % 4];
        const QDateTime at = day.startOfDay().addSecs(36000);
        for (int k = 0; k < count; ++k)
            out.append(at);
    }
    return out;
}

QCoro::Task<QList<QDateTime>> DemoReminders::completedDates(QDateTime since)
{
    (void)since;
    // Asks the clock again at each call, so the history moves on with the day while the samples
    // stay where the constructor put them.
    co_return madeUpCompletions(clock_());
}

// Scans all_ in order and throws when no item has the id, so callers needn't check the result. The
// reference points into all_: don't hold it across an append, which may move the items.
RItem& DemoReminders::find(const QString& id)
{
    for (RItem& r : all_)
        if (r.id == id)
            return r;
    throw RemindersError(QStringLiteral("Not found"));
}

void DemoReminders::complete(const QString& id, bool done) { find(id).done = done; }

void DemoReminders::move(const QString& id, const std::optional<QDateTime>& to, bool keepTime)
{
    RItem& r = find(id);
    if (!to) {
        r.due.reset();
        return;
    }
    // Only the day comes from the target: an item due at 17:00, moved to tomorrow's midnight, is
    // due tomorrow at 17:00. Without a time of its own to keep, an item takes the target moment as
    // it is.
    if (keepTime && r.hasTime && r.due) {
        const QTime own = r.due->toLocalTime().time();
        r.due = ReminderCalendar::wallTime(to->toLocalTime().date(), QTime(own.hour(), own.minute()));
        return;
    }
    r.due = *to;
}

void DemoReminders::moveToList(const QString& id, const QString& listID) { find(id).listID = listID; }

RItem DemoReminders::create(const QString& title, const std::optional<QDateTime>& due,
                            const std::optional<QString>& listID)
{
    RItem r;
    // Nothing is ever removed from all_, so its size gives a fresh id each time: after the 23
    // samples come demo-r123, then demo-r124.
    r.id = QStringLiteral("demo-r%1").arg(all_.size() + 100);
    r.title = title;
    r.due = due;
    r.listID = listID.value_or(QStringLiteral("home"));
    all_.append(r);
    return r;
}

} // namespace kestrin
