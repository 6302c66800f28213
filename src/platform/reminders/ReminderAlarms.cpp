// Announcing reminders at their alarms.
#include "platform/reminders/ReminderAlarms.h"

#include "base/Background.h"
#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "reminders/ReminderAnnouncer.h"
#include "reminders/RemindersError.h"
#include "platform/reminders/ReminderFolder.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace kestrin {

namespace {

// A whole-day reminder without an alarm of its own rings in the morning.
constexpr int kWholeDayHour = 9;
// The clock is looked at again at least this often, so a sleep of the
// computer (which stops the timer's clock) delays an alarm by no more.
constexpr qint64 kLongestWaitMs = 60 * 1000;
// What was announced is kept for as long as a peer might still show it.
constexpr qint64 kKeepDays = 14;

// Falls back to the list's id when no list matches, so an announcement still has something to
// show.
QString listName(const QList<RList>& lists, const QString& id)
{
    for (const RList& l : lists)
        if (l.id == id)
            return l.name;
    return id;
}

// Reads the number before the first bar, so an id that holds a bar itself does no harm. A key
// without a number gives an invalid moment, which Qt orders before every valid one, so evaluate()
// drops that key as too old.
QDateTime momentOfKey(const QString& key)
{
    bool ok = false;
    const qint64 ms = key.section(QLatin1Char('|'), 0, 0).toLongLong(&ok);
    return ok ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

} // namespace

// Nothing runs until start(). The timer leads to evaluate(), which works on the entries of the
// last read and opens no reminder file.
ReminderAlarms::ReminderAlarms(ReminderFolder& folder, ReminderAnnouncer& announcer, QString statePath, QObject* parent)
    : QObject(parent), folder_(folder), announcer_(announcer), statePath_(std::move(statePath))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReminderAlarms::evaluate);
}

ReminderAlarms::~ReminderAlarms() = default;

// The moment comes first so that momentOfKey() can read it back: id "abc" at 1700000000000 ms
// gives "1700000000000|abc". A reminder moved to another time gets another key and can ring again.
QString ReminderAlarms::keyOf(const QString& id, const QDateTime& at)
{
    return QString::number(at.toMSecsSinceEpoch()) + QLatin1Char('|') + id;
}

// The file's own alarms replace the due time, they don't add to it. A reminder with neither has no
// moments and never rings.
QList<QDateTime> ReminderAlarms::momentsOf(const VTodoBackend::Entry& entry)
{
    if (!entry.alarms.isEmpty())
        return entry.alarms;
    if (!entry.item.due)
        return {};
    if (entry.item.hasTime)
        return {*entry.item.due};
    // Local time: a whole-day reminder due on 5 March rings at 09:00 on 5 March.
    return {QDateTime(entry.item.due->date(), QTime(kWholeDayHour, 0))};
}

// Takes the alarms after `since` and up to `now`, both given by the caller, and changes no state.
// With since 10:00 and now 10:01, an alarm at 10:00 is left out, one at 10:01 is taken, and one at
// 10:02 only sets `next`.
ReminderAlarms::Decision ReminderAlarms::decide(const QList<VTodoBackend::Entry>& entries, const QList<RList>& lists,
                                                const QSet<QString>& announced, const QDateTime& since,
                                                const QDateTime& now, bool missing)
{
    Decision out;
    for (const VTodoBackend::Entry& e : entries) {
        if (e.item.done)
            continue;
        std::optional<QDateTime> latest;
        for (const QDateTime& at : momentsOf(e)) {
            if (at > now) {
                // `next` ends as the earliest future alarm over all open reminders, and it is what
                // the timer is set for.
                if (!out.next || at < *out.next)
                    out.next = at;
                continue;
            }
            const QString key = keyOf(e.item.id, at);
            if (at <= since || announced.contains(key))
                continue;
            // Each passed alarm gives a key, though only the latest is announced: alarms at 9:00,
            // 9:15 and 9:30 seen at 10:00 give three keys and one announcement, for 9:30.
            out.keys.append(key);
            if (!latest || at > *latest)
                latest = at;
        }
        if (latest)
            (missing ? out.missed : out.due)
                .append(ReminderAlarm{e.item.id, e.item.title, listName(lists, e.item.listID), *latest});
    }
    const auto byMoment = [](const ReminderAlarm& a, const ReminderAlarm& b) { return a.at < b.at; };
    // Stable, so reminders that ring at the same moment keep the order of the scan.
    std::stable_sort(out.due.begin(), out.due.end(), byMoment);
    std::stable_sort(out.missed.begin(), out.missed.end(), byMoment);
    return out;
}

// Without a valid "checkedUntil" there is no state, and start() then begins as on a first start. A
// missing "announced" only gives an empty set.
std::optional<ReminderAlarms::State> ReminderAlarms::State::read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    const QDateTime until = QDateTime::fromString(o.value(QLatin1String("checkedUntil")).toString(), Qt::ISODateWithMs);
    if (!until.isValid())
        return std::nullopt;
    State s;
    s.checkedUntil = until;
    for (const QJsonValue& v : o.value(QLatin1String("announced")).toArray())
        s.announced.insert(v.toString());
    return s;
}

bool ReminderAlarms::State::write(const QString& path) const
{
    QStringList keys(announced.cbegin(), announced.cend());
    // Sets have no fixed order; sorting gives the same text for the same keys.
    keys.sort();
    const QJsonObject o{{QStringLiteral("checkedUntil"), checkedUntil.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("announced"), QJsonArray::fromStringList(keys)}};
    // Replaced only at commit, so a failed write leaves the earlier state file in place. The
    // permissions are set before any content goes in.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(DataDir::kPrivateFile)
        || !writeAll(f, QJsonDocument(o).toJson()) || !f.commit()) {
        qWarning().noquote() << "Kestrin: couldn't keep which reminders were announced in" << path << ":"
                             << f.errorString();
        return false;
    }
    return true;
}

void ReminderAlarms::start()
{
    // A second start would connect changed() twice and reset the state from the file.
    if (started_)
        return;
    started_ = true;
    // A first start has missed nothing: it never promised to remind.
    state_ = State::read(statePath_).value_or(State{now(), {}});
    // Watched before the first read, so a change that arrives while that read runs sets lookAgain_
    // and is read too.
    folder_.watch();
    connect(&folder_, &ReminderFolder::changed, this, [this] { check(); });
    check();
}

QCoro::Task<> ReminderAlarms::check()
{
    // One read at a time; a change during one asks for another after it.
    if (looking_) {
        lookAgain_ = true;
        co_return;
    }
    looking_ = true;
    // Held by the coroutine itself: after the wait this object may be gone, so `alive` is tested
    // before any member is touched.
    const std::weak_ptr<bool> alive = alive_;
    do {
        // Cleared before the folder is read, so that a change from here on asks for another round.
        lookAgain_ = false;
        // Path and lists are taken here and copied into the work, which therefore uses neither
        // this object nor the folder object.
        const QString root = folder_.path();
        const QList<RList> lists = folder_.lists();
        auto work = [root, lists] { return VTodoBackend::scan(root, lists); };
        QCoro::Task<VTodoBackend::Scan> task = Background::run(std::move(work));
        const VTodoBackend::Scan found = co_await task;
        if (alive.expired())
            co_return;
        entries_ = found.entries;
        lists_ = lists;
    } while (lookAgain_);
    looking_ = false;
    evaluate();
}

// Runs after each finished read and at each timer shot. It announces, records the keys, moves
// checkedUntil forward, saves, and sets the timer again.
void ReminderAlarms::evaluate()
{
    const QDateTime at = now();
    const Decision d = decide(entries_, lists_, state_.announced, state_.checkedUntil, at, firstLook_);
    // Only the first look of a run reports passed alarms as missed; later ones report them as due.
    firstLook_ = false;
    for (const ReminderAlarm& alarm : d.due)
        announcer_.announce(alarm);
    if (!d.missed.isEmpty())
        announcer_.announceMissed(d.missed);
    for (const QString& key : d.keys)
        state_.announced.insert(key);
    const QDateTime oldest = at.addDays(-kKeepDays);
    // Dropping old keys can't bring their alarms back, as those moments lie before checkedUntil.
    for (auto it = state_.announced.begin(); it != state_.announced.end();)
        it = momentOfKey(*it) < oldest ? state_.announced.erase(it) : std::next(it);
    // Never moves back: if the clock is set from 10:00 to 9:00, alarms up to 10:00 still count as
    // dealt with.
    state_.checkedUntil = std::max(state_.checkedUntil, at);
    state_.write(statePath_);
    arm(d.next);
    Q_EMIT checked();
}

void ReminderAlarms::arm(const std::optional<QDateTime>& next)
{
    timer_.stop();
    if (!next)
        return;
    // An alarm three hours away gives a wait of 60000 ms, after which evaluate() finds nothing due
    // and arms again. A moment already past gives 0. The bound also keeps the value within an int.
    const qint64 wait = std::clamp<qint64>(now().msecsTo(*next), 0, kLongestWaitMs);
    timer_.start(int(wait));
}

void ReminderAlarms::markDone(const QString& id)
{
    try {
        // This backend is new and knows no paths yet, so complete() finds the file by a scan. A
        // failure is logged and goes no further.
        VTodoBackend backend(folder_);
        backend.complete(id, true);
    } catch (const RemindersError& e) {
        qWarning().noquote() << "Kestrin: the reminder was not marked done:" << e.message();
    }
}

} // namespace kestrin
