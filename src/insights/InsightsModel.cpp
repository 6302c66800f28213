// The Insights model's load and its daily cache.
#include "insights/InsightsModel.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/Error.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "reminders/RemindersStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace kestrin {

namespace {

// The current week plus the seven before it reach back at most 7 × 7 + 6 = 55 whole days and part
// of today, so 60 days of completion dates cover the eight rows of donePerWeek.
constexpr int completedDays = 60;

QJsonObject insightObject(const AIInsight& i)
{
    return QJsonObject{
        {QStringLiteral("title"), i.title}, {QStringLiteral("body"), i.body}, {QStringLiteral("icon"), i.icon}};
}

} // namespace

// The keys and value kinds here must match what fromJson demands, or a stored reading is turned
// down when it is read back.
QByteArray InsightsModel::Cache::toJson() const
{
    QJsonArray list;
    for (const AIInsight& i : insights)
        list.append(insightObject(i));
    const QJsonObject o{{QStringLiteral("day"), day},
                        {QStringLiteral("basis"), basis},
                        {QStringLiteral("headline"), headline},
                        {QStringLiteral("insights"), list}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<InsightsModel::Cache> InsightsModel::Cache::fromJson(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Empty or malformed bytes parse to a null document, which is not an object, so they count as
    // no cache rather than an error.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue day = o.value(QLatin1String("day"));
    const QJsonValue basis = o.value(QLatin1String("basis"));
    const QJsonValue headline = o.value(QLatin1String("headline"));
    const QJsonValue insights = o.value(QLatin1String("insights"));
    if (!day.isString() || !basis.isString() || !headline.isString() || !insights.isArray())
        return std::nullopt;
    Cache c{day.toString(), basis.toString(), headline.toString(), {}};
    for (const QJsonValue& v : insights.toArray()) {
        const QJsonObject i = v.toObject();
        const QJsonValue title = i.value(QLatin1String("title"));
        const QJsonValue body = i.value(QLatin1String("body"));
        const QJsonValue icon = i.value(QLatin1String("icon"));
        // One bad entry rejects the whole cache, so a reading is never shown with part of its
        // insights missing. Calling toObject() first is harmless, since a value of another kind
        // gives an empty object.
        if (!v.isObject() || !title.isString() || !body.isString() || !icon.isString())
            return std::nullopt;
        c.insights.append(AIInsight{title.toString(), body.toString(), icon.toString()});
    }
    return c;
}

InsightsModel::InsightsModel(QObject* parent)
    : QObject(parent),
      cacheKey_(Demo::isOn() ? QStringLiteral("insights.cache.demo.v1") : QStringLiteral("insights.cache.v1")),
      clock_([] { return QDateTime::currentDateTime(); })
{
}

InsightsModel& InsightsModel::shared()
{
    return sharedInstance<InsightsModel>([] { return new InsightsModel; });
}

void InsightsModel::setShared(InsightsModel* model) { installShared(model); }

// The day turns at midnight UTC, not local midnight: 23:30 on 5 March at UTC-5 is already
// 2024-03-06 here.
QString InsightsModel::readingDay(const QDateTime& now) { return now.toUTC().date().toString(Qt::ISODate); }

QString InsightsModel::basis(const InsightStats& stats)
{
    return QStringLiteral("%1|%2").arg(stats.notes).arg(stats.openReminders);
}

QCoro::Task<void> InsightsModel::load(Store& store, bool force, TicketPtr ticket)
{
    return load(store.notes(), force, std::move(ticket));
}

QCoro::Task<void> InsightsModel::load(QList<Note> notes, bool force, TicketPtr ticket)
{
    // The model can be destroyed during any of the waits below, so each one is followed by a check
    // of this pointer before a member is touched.
    QPointer<InsightsModel> self(this);

    // The notes are captured by value and the clock is read here, before the work moves to another
    // thread, so the worker touches no member of the model.
    auto work = [notes, now = clock_()] { return InsightStats::compute(notes, now); };
    QCoro::Task<InsightStats> computing =
        Background::run(pool_ ? pool_ : QThreadPool::globalInstance(), std::move(work));
    InsightStats stats = co_await std::move(computing);
    if (!self || cancelled(ticket))
        co_return;
    // The note numbers show before the reminders are read, the first time.
    if (!stats_)
        publishStats(stats);

    RemindersStore& reminders = RemindersStore::shared();
    QPointer<RemindersStore> remindersAlive(&reminders);
    co_await reminders.load();
    if (!self || !remindersAlive || cancelled(ticket))
        co_return;
    const bool granted = reminders.access() == RemindersStore::Access::granted;
    if (granted) {
        const QDateTime since = clock_().addDays(-completedDays);
        std::shared_ptr<RemindersBackend> backend = reminders.backend();
        // With access granted but no backend yet, the store is loaded once more. If there is still
        // none, the reminder numbers are worked out with no completion dates.
        if (!backend) {
            co_await reminders.load();
            if (!self || !remindersAlive || cancelled(ticket))
                co_return;
            backend = reminders.backend();
        }
        QList<QDateTime> completed;
        if (backend) {
            QCoro::Task<QList<QDateTime>> fetching = backend->completedDates(since);
            completed = co_await std::move(fetching);
            if (!self || !remindersAlive || cancelled(ticket))
                co_return;
        }
        stats.addReminders(reminders.items(), completed, clock_());
    }
    publishStats(stats);

    // Fixed before the reading is requested, so one that finishes after midnight UTC is still
    // stored under the day it was begun.
    const QString today = readingDay(clock_());
    if (!force) {
        const std::optional<Cache> cache = Cache::fromJson(Settings::shared().bytesValue(cacheKey_));
        if (cache && cache->day == today) {
            publishReading(cache->headline, cache->insights);
            co_return;
        }
    }
    // Without a key the load ends quietly with the fresh numbers on display and no error set.
    if (KeyStore::load().isEmpty())
        co_return;
    // Another load is making today's reading; this one only refreshed the numbers.
    if (thinking_)
        co_return;

    // This load remembers its own number. If cancel() raises readings_ from 3 to 4 during the
    // wait, 3 no longer matches and the result is dropped.
    const quint64 reading = ++readings_;
    reader_ = ticket;
    setError(std::nullopt);
    setThinking(true);
    // Without access the prompt gets an empty list, which buildPrompt words as "(none shared)".
    const QList<RItem> shared = granted ? reminders.items() : QList<RItem>();
    QCoro::Task<Reading> generating = generate(stats, notes, shared, reminders.lists(), clock_());
    std::optional<Reading> written;
    std::optional<QString> failure;
    // A failure is kept as text and handled after the check below, so an error from a reading that
    // was called off is not shown either.
    try {
        written = co_await std::move(generating);
    } catch (const std::exception& e) {
        failure = describe(e);
    }
    // Called off while it was waiting: the reading is dropped unseen.
    if (!self || reading != readings_)
        co_return;
    reader_.reset();
    if (written) {
        publishReading(written->headline, written->insights);
        const Cache cache{today, basis(stats), written->headline, written->insights};
        Settings::shared().setBytes(cacheKey_, cache.toJson());
    } else {
        // A failure writes no cache, so the next load tries again, and the reading already on
        // display stays.
        setError(failure);
    }
    setThinking(false);
}

void InsightsModel::cancel(const TicketPtr& ticket)
{
    if (!ticket)
        return;
    // The flag stops a load that is still at an earlier step. The part below is for the load whose
    // reading is under way, recognised by its ticket being the same object.
    ticket->cancelled = true;
    if (reader_ == ticket) {
        ++readings_;
        reader_.reset();
        setThinking(false);
    }
}

void InsightsModel::publishStats(const InsightStats& stats)
{
    stats_ = stats;
    Q_EMIT statsChanged();
}

void InsightsModel::publishReading(const QString& headline, const QList<AIInsight>& insights)
{
    if (headline_ == headline && insights_ == insights)
        return;
    // Both fields are set before the signal, so a slot never sees a new headline beside old
    // insights.
    headline_ = headline;
    insights_ = insights;
    Q_EMIT readingChanged();
}

void InsightsModel::setThinking(bool thinking)
{
    if (thinking_ == thinking)
        return;
    thinking_ = thinking;
    Q_EMIT thinkingChanged();
}

void InsightsModel::setError(const std::optional<QString>& error)
{
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

} // namespace kestrin
