// The Discover model's refresh.
#include "home/DiscoveryModel.h"

#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/ModelRest.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"

#include <QLocale>
#include <QPointer>

namespace kestrin {

// Runs Discover's computation without blocking the main thread and publishes the result through
// signals. A refresh builds a key from the library and the day, stops if the last finished run had
// the same one and isn't forced, awaits Discovery::compute and hands the connections to the daily
// find. The loading flag spans all of it, so a second refresh returns at once.
DiscoveryModel::DiscoveryModel(QObject* parent) : QObject(parent) {}

DiscoveryModel& DiscoveryModel::shared()
{
    return sharedInstance<DiscoveryModel>([] { return new DiscoveryModel; });
}

void DiscoveryModel::setShared(DiscoveryModel* model) { installShared(model); }

bool DiscoveryModel::enabled() { return Settings::shared().boolValue(QStringLiteral("discovery.on"), true); }

QString DiscoveryModel::basisKey(const QList<Note>& notes, const QDateTime& now)
{
    // Takes the front note as the newest, so the list must come newest modified first. Three
    // notes, the newest at 1700000000500 ms, on the 5th give "3-1700000000.5-5".
    const double newest = notes.isEmpty() ? 0.0 : double(notes.front().modified.toMSecsSinceEpoch()) / 1000.0;
    // Shortest text that reads back as the same value, always with a point.
    QString seconds = QString::number(newest, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(u'.'))
        seconds += QStringLiteral(".0");
    return QString::number(notes.size()) + u'-' + seconds + u'-' + QString::number(now.toLocalTime().date().day());
}

QCoro::Task<void> DiscoveryModel::refresh(Store& store, bool force)
{
    if (!enabled() || !store.db() || loading_)
        co_return;
    // Taken before the wait and stored only after it: notes changed during the run give another
    // key, so the next refresh computes again.
    const QString key = basisKey(store.notes(), QDateTime::currentDateTime());
    if (force)
        ++round_;
    else if (key == basis_)
        co_return;
    setLoading(true);
    QPointer<Store> alive(&store);
    // Store and model may both be destroyed while the coroutine is suspended, so members are
    // touched after a wait only once `self` is checked.
    QPointer<DiscoveryModel> self(this);
    QCoro::Task<Discovery> computing =
        Discovery::compute(store.notes(), store.db(), round_, QDateTime::currentDateTime(), true, shown_);
    Discovery found = co_await std::move(computing);
    // Its excerpts' vectors, and the facts a first look at the library works out, are done with.
    ModelRest::workEnded();
    // A window closed meanwhile took this model with it.
    if (!self)
        co_return;
    current_ = std::move(found);
    for (const Discovery::Connection& c : current_.connections)
        shown_.insert(c.id());
    basis_ = key;
    Q_EMIT currentChanged();
    const QList<Note> notes = alive ? alive->notes() : QList<Note>();
    QCoro::Task<void> scheduling = DailyFind::shared().scheduleIfNeeded(current_.connections, notes);
    co_await std::move(scheduling);
    if (self)
        setLoading(false);
}

void DiscoveryModel::startRefresh(Store* store, bool force)
{
    if (store)
        refresh(*store, force);
}

void DiscoveryModel::setLoading(bool loading)
{
    if (loading_ == loading)
        return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

void DiscoveryModel::setCurrent(Discovery discovery)
{
    current_ = std::move(discovery);
    Q_EMIT currentChanged();
}

} // namespace kestrin
