// Daily find bookkeeping, choice and timing.
#include "home/DailyFind.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace kestrin {

namespace {

const QString onKey = QStringLiteral("dailyFind.on");
const QString pendingKey = QStringLiteral("dailyFind.pending");
const QString sentKey = QStringLiteral("dailyFind.sent");
const QString olderSentKey = QStringLiteral("dailyFind.olderSent");
const QString lastKey = QStringLiteral("dailyFind.last");

// The limit of each sent list by itself. pick() excludes just what is still in the lists.
constexpr qsizetype keptSent = 300;
constexpr qsizetype notesForHour = 300;
constexpr qsizetype fewestNotesForHour = 10;
constexpr int defaultHour = 9;
constexpr int earliestHour = 8;
constexpr int latestHour = 20;
constexpr int fireMinute = 7;
// Seconds. A candidate exactly this far ahead is already too near.
constexpr qint64 leastLead = 600;

// Its refusal ends scheduleIfNeeded() before anything is recorded or picked, so without a real
// notifier the stored "dailyFind.*" state stays as it was.
class SilentNotifier final : public DailyFindNotifier {
public:
    QCoro::Task<bool> authorised() override { co_return false; }
    QCoro::Task<bool> add(QString, Content, QDateTime) override { co_return false; }
    void remove(const QString&) override {}
};

// New values go at the end, so the cut takes the oldest: with 301 entries, mid(1) drops the first.
// Duplicates are not merged.
void appendCapped(Settings& s, const QString& key, const QString& value)
{
    QStringList list = s.stringListValue(key);
    list.append(value);
    if (list.size() > keptSent)
        list = list.mid(list.size() - keptSent);
    s.setStringList(key, list);
}

std::optional<double> numberIn(const QVariant& v)
{
    const int type = v.typeId();
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Float)
        return v.toDouble();
    return std::nullopt;
}

QDateTime fromSeconds(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)); }

} // namespace

DailyFindNotifier& DailyFindNotifier::shared()
{
    return sharedInstance<DailyFindNotifier>([] { return new SilentNotifier; });
}

void DailyFindNotifier::setShared(DailyFindNotifier* notifier) { installShared(notifier); }

DailyFind::DailyFind(QObject* parent) : QObject(parent) {}

DailyFind& DailyFind::shared()
{
    return sharedInstance<DailyFind>([] { return new DailyFind; });
}

void DailyFind::setShared(DailyFind* dailyFind) { installShared(dailyFind); }

// An empty function brings back the system clock, so now() has something to call.
void DailyFind::setClock(Clock clock)
{
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

bool DailyFind::enabled() { return Settings::shared().boolValue(onKey, true); }

DailyFindNotifier::Content DailyFind::content(const Discovery::Connection& c)
{
    DailyFindNotifier::Content content;
    // The month and year in the order and forms of the user's locale.
    content.title =
        QStringLiteral("From your notes, ") + text::formatSkeleton(c.older.modified, QStringLiteral("MMMMy"));
    content.body = QStringLiteral("“") + c.older.title + QStringLiteral("” connects to “") + c.recent.title
                   + QStringLiteral("”, which you just wrote.");
    // "note" is the key activated() reads. armPending() builds the same three keys from the
    // settings, so a change here belongs there as well.
    content.userInfo = {
        {QStringLiteral("note"), c.older.id}, {QStringLiteral("pair"), c.id()}, {QStringLiteral("older"), c.older.id}};
    return content;
}

// Delivery is judged by the clock alone: once the stored time has passed, the pair and the older
// note join the sent lists and the pending entry goes, so a second call changes nothing.
void DailyFind::recordDelivered(const QDateTime& now) const
{
    Settings& s = Settings::shared();
    const QVariantMap pending = s.mapValue(pendingKey);
    const std::optional<double> at = numberIn(pending.value(QStringLiteral("at")));
    if (!at)
        return;
    if (!(double(now.toMSecsSinceEpoch()) / 1000.0 > *at))
        return;
    const QVariant pair = pending.value(QStringLiteral("pair"));
    if (pair.typeId() == QMetaType::QString)
        appendCapped(s, sentKey, pair.toString());
    const QVariant older = pending.value(QStringLiteral("older"));
    if (older.typeId() == QMetaType::QString)
        appendCapped(s, olderSentKey, older.toString());
    // The planned time, not the present one: nextFireDate() must avoid the day the find was due,
    // even when this runs days later.
    s.setDouble(lastKey, *at);
    s.remove(pendingKey);
}

// Takes the first connection, in the caller's order, whose pair and older note are both unsent;
// none when all are used up. Reads the settings but marks nothing as sent.
std::optional<DailyFind::Pick> DailyFind::pick(const QList<Discovery::Connection>& connections) const
{
    const Settings& s = Settings::shared();
    const QStringList sent = s.stringListValue(sentKey);
    const QStringList olderSent = s.stringListValue(olderSentKey);
    QSet<QString> used(sent.cbegin(), sent.cend());
    used.unite(QSet<QString>(olderSent.cbegin(), olderSent.cend()));
    for (const Discovery::Connection& c : connections)
        if (!used.contains(c.id()) && !used.contains(c.older.id))
            return Pick{c, content(c)};
    return std::nullopt;
}

int DailyFind::usualHour(const QList<Note>& notes)
{
    if (notes.size() < fewestNotesForHour)
        return defaultHour;
    // Sorted in a copy, so the cut to the newest notes holds whatever order the caller's list has.
    QList<Note> newest = notes;
    std::stable_sort(newest.begin(), newest.end(), [](const Note& a, const Note& b) { return a.created > b.created; });
    std::array<int, 24> counts{};
    for (const Note& note : newest.mid(0, notesForHour))
        ++counts[size_t(note.created.toLocalTime().time().hour())];
    // max_element keeps the first of equal counts: the earlier hour.
    const int hour = int(std::max_element(counts.cbegin(), counts.cend()) - counts.cbegin());
    // A peak at 23 becomes 20 and one at 2 becomes 8, so night writers are not notified at night.
    return std::clamp(hour, earliestHour, latestHour);
}

std::optional<QDateTime> DailyFind::pendingAhead(const QDateTime& now) const
{
    const std::optional<double> at = numberIn(Settings::shared().mapValue(pendingKey).value(QStringLiteral("at")));
    if (!at)
        return std::nullopt;
    const QDateTime when = fromSeconds(*at);
    if (!(double(now.toMSecsSinceEpoch()) / 1000.0 < *at))
        return std::nullopt;
    return when;
}

// Example for hour 9 at 08:58: 09:07 is 540 seconds ahead, under the lead, so the candidate moves
// to tomorrow. If a find is already armed for 09:07 today, that time is returned instead.
QDateTime DailyFind::nextFireDate(int hour, const QDateTime& now) const
{
    // A find armed for a time still ahead is not pushed past its day: a
    // start or a refresh a few minutes before it would otherwise skip a day.
    const std::optional<QDateTime> armed = pendingAhead(now);
    // Compares local days, not times: a candidate on the armed day or earlier is kept as it is.
    const auto notPastArmed = [&](const QDateTime& candidate) {
        return armed && candidate.toLocalTime().date() > armed->toLocalTime().date() ? *armed : candidate;
    };
    const std::optional<double> lastSeconds = numberIn(Settings::shared().value(lastKey));
    // An invalid date when no find was delivered yet.
    const QDate lastDay = lastSeconds ? fromSeconds(*lastSeconds).toLocalTime().date() : QDate();
    QDate day = now.toLocalTime().date();
    const QTime time(hour, fireMinute);
    // For an hour from usualHour(), the lead can rule out only today and the last delivery only
    // one day, so three days leave one free. The code after the loop serves candidates that are
    // not valid times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A time the clock skips moves on to the next one that exists.
        const QDateTime candidate(day, time, QTimeZone::systemTimeZone());
        const bool otherDay = !lastDay.isValid() || candidate.date() != lastDay;
        if (candidate.isValid() && now.secsTo(candidate) > leastLead && otherDay)
            return notPastArmed(candidate);
        day = day.addDays(1);
    }
    const QDateTime fourth(day, time, QTimeZone::systemTimeZone());
    return notPastArmed(fourth.isValid() ? fourth : now.addSecs(86400));
}

// Runs in a fixed order: settle the old find, pick, find a time, hand over, store. Each early exit
// after the demo check also withdraws the request, so no notification stays armed that the present
// state doesn't support.
QCoro::Task<void> DailyFind::scheduleIfNeeded(QList<Discovery::Connection> connections, QList<Note> notes)
{
    if (Demo::isOn())
        co_return;
    DailyFindNotifier& notifier = DailyFindNotifier::shared();
    if (!enabled()) {
        notifier.remove(requestId);
        co_return;
    }
    QCoro::Task<bool> asking = notifier.authorised();
    if (!co_await std::move(asking)) {
        notifier.remove(requestId);
        co_return;
    }
    // Read after the wait for permission, and once, so that every step below agrees on what is
    // past. The "this->" is needed because the new variable already hides the method in its own
    // initializer.
    const QDateTime now = this->now();
    // Must come before pick() and the write of the pending entry: pick() would otherwise offer the
    // find just shown again, and the write would replace it before it was recorded.
    recordDelivered(now);
    const std::optional<Pick> chosen = pick(connections);
    if (!chosen) {
        notifier.remove(requestId);
        co_return;
    }
    // The same find still ahead keeps its time; a new one takes the usual hour.
    const std::optional<QDateTime> armed = pendingAhead(now);
    // Matched by pair id, so a refresh that picks the same connection doesn't move its time when
    // newer notes have shifted the usual hour.
    const bool sameFind =
        armed
        && Settings::shared().mapValue(pendingKey).value(QStringLiteral("pair")).toString() == chosen->connection.id();
    const QDateTime at = sameFind ? *armed : nextFireDate(usualHour(notes), now);
    notifier.remove(requestId);
    QCoro::Task<bool> adding = notifier.add(requestId, chosen->content, at);
    co_await std::move(adding); // a refused request is recorded all the same
    // The text is kept too: after a restart the request is made again from it.
    Settings::shared().setMap(pendingKey, {{QStringLiteral("pair"), chosen->connection.id()},
                                           {QStringLiteral("older"), chosen->connection.older.id},
                                           {QStringLiteral("at"), double(at.toMSecsSinceEpoch()) / 1000.0},
                                           {QStringLiteral("title"), chosen->content.title},
                                           {QStringLiteral("body"), chosen->content.body}});
}

// Works from the stored entry alone, without connections or notes, and writes nothing: the entry
// stays until recordDelivered() moves it to the sent lists.
QCoro::Task<void> DailyFind::armPending()
{
    if (Demo::isOn() || !enabled())
        co_return;
    const QVariantMap pending = Settings::shared().mapValue(pendingKey);
    const std::optional<double> at = numberIn(pending.value(QStringLiteral("at")));
    const QString older = pending.value(QStringLiteral("older")).toString();
    const QString title = pending.value(QStringLiteral("title")).toString();
    // The body may be empty; without a time, an older note or a title there is nothing to show or
    // open.
    if (!at || older.isEmpty() || title.isEmpty())
        co_return;
    const QDateTime when = fromSeconds(*at);
    // A find due while the program was closed is shown late only on its day.
    const QDateTime now = this->now();
    // Due at 09:07 and started at 14:00 the same day, the find goes on with its past time, which
    // the notifier shows at once. Started the next day, it is skipped, and a later
    // recordDelivered() still counts it as sent.
    if (when < now && when.toLocalTime().date() != now.toLocalTime().date())
        co_return;
    DailyFindNotifier& notifier = DailyFindNotifier::shared();
    QCoro::Task<bool> asking = notifier.authorised();
    if (!co_await std::move(asking))
        co_return;
    DailyFindNotifier::Content content{title,
                                       pending.value(QStringLiteral("body")).toString(),
                                       {{QStringLiteral("note"), older},
                                        {QStringLiteral("pair"), pending.value(QStringLiteral("pair")).toString()},
                                        {QStringLiteral("older"), older}}};
    QCoro::Task<bool> adding = notifier.add(requestId, std::move(content), when);
    co_await std::move(adding);
}

// Anything but text under "note" gives an empty id; toString() alone would pass a number on as if
// it were one.
void DailyFind::activated(const QVariantMap& userInfo)
{
    const QVariant note = userInfo.value(QStringLiteral("note"));
    Q_EMIT openNote(note.typeId() == QMetaType::QString ? note.toString() : QString());
}

} // namespace kestrin
