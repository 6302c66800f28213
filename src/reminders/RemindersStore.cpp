// The reminders store: access, reloads, changes with their undo, and search.
#include "reminders/RemindersStore.h"

#include "base/Demo.h"
#include "base/Shared.h"
#include "text/CaseFold.h"
#include "reminders/DemoReminders.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/ReminderService.h"
#include "reminders/RemindersError.h"

#include <QPointer>

#include <algorithm>

namespace kestrin {

namespace {

// Case and accents don't count, whatever the locale.
QString folded(const QString& s) { return text::stripDiacritics(text::foldCase(s)); }

// Splits at any run of white space. Blank text gives an empty list, which search() takes as no
// query.
QStringList words(const QString& s)
{
    QStringList out;
    QString word;
    for (const QChar c : s) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                out.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

QString quoted(const QString& title) { return QStringLiteral("\u201c") + title + QStringLiteral("\u201d"); }

} // namespace

// Reads the access state but fetches nothing: backend_ stays null, and changes do nothing, until
// load() runs with access granted.
RemindersStore::RemindersStore(Source source, QObject* parent)
    : QObject(parent), source_(source), clock_(&QDateTime::currentDateTime)
{
    refreshAccess();
}

RemindersStore::~RemindersStore() = default;

RemindersStore& RemindersStore::shared()
{
    return sharedInstance<RemindersStore>(
        [] { return new RemindersStore(Demo::isOn() ? Source::sample : Source::folder); });
}

void RemindersStore::setShared(RemindersStore* store) { installShared(store); }

void RemindersStore::setClock(Clock clock) { clock_ = std::move(clock); }

void RemindersStore::setBackendFactory(BackendFactory factory) { factory_ = std::move(factory); }

void RemindersStore::setFocus(const std::optional<QString>& id)
{
    // An equal value stops here, so focusChanged() is sent only for a real change.
    if (focus_ == id)
        return;
    focus_ = id;
    Q_EMIT focusChanged();
}

void RemindersStore::setFocusText(const QString& id)
{
    // Empty text stands for no focus, matching what focusText() returns when there is none.
    setFocus(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void RemindersStore::clearLastChange() { setLastChange(std::nullopt); }

void RemindersStore::setAccess(Access access)
{
    if (access_ == access)
        return;
    access_ = access;
    Q_EMIT accessChanged();
}

void RemindersStore::setError(const QString& message)
{
    // Not compared with the old message, so the same failure twice signals twice.
    error_ = message;
    Q_EMIT errorChanged();
}

void RemindersStore::setLastChange(std::optional<Change> change)
{
    // There is one slot: a new change replaces the previous one, and only the latest can be
    // undone.
    lastChange_ = std::move(change);
    Q_EMIT lastChangeChanged();
}

void RemindersStore::refreshAccess()
{
    if (source_ == Source::sample) {
        setAccess(Access::granted);
        return;
    }
    const ReminderService* service = ReminderService::installed();
    // With no service installed, access counts as denied.
    switch (service ? service->access() : ReminderService::Access::denied) {
    case ReminderService::Access::notDetermined: setAccess(Access::notAsked); break;
    case ReminderService::Access::granted: setAccess(Access::granted); break;
    case ReminderService::Access::denied: setAccess(Access::denied); break;
    }
}

std::shared_ptr<RemindersBackend> RemindersStore::makeBackend()
{
    // The factory wins over either source, and with it the service's signal is not connected.
    if (factory_)
        return factory_();
    if (source_ == Source::sample)
        return std::make_shared<DemoReminders>(clock_);
    // The service's change notification reloads; the connection lives as long as the store.
    ReminderService* service = ReminderService::installed();
    // load() doesn't get this far without a service, since refreshAccess() has just set access to
    // denied.
    if (!service)
        return nullptr;
    observer_ = connect(service, &ReminderService::changed, this, [this] { startReload(); });
    return service->backend();
}

QCoro::Task<> RemindersStore::load()
{
    refreshAccess();
    if (access_ != Access::granted)
        co_return;
    // Made once and kept, so later reloads reuse it and don't connect to the service again.
    if (!backend_)
        backend_ = makeBackend();
    const quint64 generation = ++reloadsStarted_;
    // The backend stays alive across the wait whatever happens to the store.
    const std::shared_ptr<RemindersBackend> backend = backend_;
    // The store may be destroyed while the fetch is awaited, so self is checked before any member
    // is touched afterwards.
    QPointer<RemindersStore> self(this);
    QList<RList> lists = backend->lists();
    QCoro::Task<QList<RItem>> fetch = backend->items();
    QList<RItem> items = co_await fetch;
    // If reload 1 is still waiting when reload 2 is applied, 1 < 2 drops the older result.
    // Finishing in the order they started, both are applied.
    if (!self || generation < reloadApplied_)
        co_return;
    reloadApplied_ = generation;
    if (lists_ != lists) {
        lists_ = std::move(lists);
        Q_EMIT listsChanged();
    }
    // Replaced without a comparison, so itemsChanged() follows every applied reload, even one that
    // brought the same reminders.
    items_ = std::move(items);
    Q_EMIT itemsChanged();
    // Asked only after the fetch, because the backend's answer describes its last fetch of
    // items().
    if (QStringList unreadable = backend->unreadableFiles(); unreadable != unreadable_) {
        unreadable_ = std::move(unreadable);
        Q_EMIT unreadableFilesChanged();
    }
}

QCoro::Task<> RemindersStore::requestAccess()
{
    QPointer<RemindersStore> self(this);
    if (source_ == Source::sample) {
        setAccess(Access::granted);
        co_await load();
        co_return;
    }
    ReminderService* service = ReminderService::installed();
    // Any answer but granted is shown as denied, including a state that is still undetermined.
    if (!service || service->requestAccess() != ReminderService::Access::granted) {
        setAccess(Access::denied);
        co_return;
    }
    setAccess(Access::granted);
    co_await load();
}

// The task is not awaited: load() runs to its first suspension and finishes later from the event
// loop, so callers go on with the old items_.
void RemindersStore::startReload() { load(); }

std::optional<RList> RemindersStore::list(const QString& id) const
{
    for (const RList& l : lists_)
        if (l.id == id)
            return l;
    return std::nullopt;
}

// Gives the matches in the order of items_, not of `ids`, and leaves out ids the last reload
// didn't have. The change methods keep these records for their undo, as they hold the old due date
// and list.
QList<RItem> RemindersStore::targets(const QStringList& ids) const
{
    QList<RItem> out;
    for (const RItem& r : items_)
        if (ids.contains(r.id))
            out.append(r);
    return out;
}

// Reads ids.front(), so `ids` must not be empty; callers ask only when there is exactly one. An id
// that wasn't found gives an empty title.
QString RemindersStore::titleOf(const QStringList& ids, const QList<RItem>& found) const
{
    for (const RItem& r : found)
        if (r.id == ids.front())
            return r.title;
    return {};
}

// Runs the change at once and keeps undoAction only if nothing was thrown. Without a backend
// neither happens and no error is set.
void RemindersStore::perform(const QString& label, const Step& change, const Step& undoAction)
{
    if (!backend_)
        return;
    try {
        change(*backend_);
    } catch (const Error& e) {
        setError(e.message());
        // A change over several ids may have saved some before the throw, so the reload brings
        // items_ back in line with the backend.
        startReload();
        return;
    } catch (const std::exception& e) {
        setError(QString::fromUtf8(e.what()));
        startReload();
        return;
    }
    const std::shared_ptr<RemindersBackend> backend = backend_;
    QPointer<RemindersStore> self(this);
    // The action holds the backend itself but the store only weakly: the undo can run without the
    // store, and just the reload is skipped.
    setLastChange(Change{label, [backend, undoAction, self] {
                             try {
                                 undoAction(*backend);
                             } catch (const std::exception&) {
                                 // The reload shows what is really there.
                             }
                             if (self)
                                 self->startReload();
                         }});
    startReload();
}

void RemindersStore::complete(const QStringList& ids, bool wholeSeries)
{
    // Taken before perform(), while items_ still shows the reminders as they were.
    const QList<RItem> before = targets(ids);
    const QString label = ids.size() == 1 ? QStringLiteral("Completed ") + quoted(titleOf(ids, before))
                                          : QStringLiteral("Completed %1 reminders").arg(ids.size());
    perform(
        label,
        [ids, wholeSeries](RemindersBackend& b) {
            for (const QString& id : ids)
                if (wholeSeries)
                    b.completeSeries(id);
                else
                    b.complete(id, true);
        },
        [before](RemindersBackend& b) {
            for (const RItem& r : before)
                b.complete(r.id, false);
        });
}

void RemindersStore::move(const QStringList& ids, const std::optional<QDateTime>& day)
{
    const QList<RItem> before = targets(ids);
    const QString dayText = day ? dayLabel(*day) : QStringLiteral("No date");
    const QString label = ids.size() == 1 ? QStringLiteral("Moved %1 to %2").arg(quoted(titleOf(ids, before)), dayText)
                                          : QStringLiteral("Moved %1 reminders to %2").arg(ids.size()).arg(dayText);
    perform(
        label,
        [ids, day](RemindersBackend& b) {
            for (const QString& id : ids)
                b.move(id, day, true);
        },
        [before](RemindersBackend& b) {
            // keepTime is false because r.due is the exact old moment: a reminder moved from
            // Tuesday 09:30 to Thursday returns to Tuesday 09:30, and one that had no date loses
            // it again.
            for (const RItem& r : before)
                b.move(r.id, r.due, false);
        });
}

void RemindersStore::moveToList(const QStringList& ids, const QString& listID)
{
    const QList<RItem> before = targets(ids);
    const std::optional<RList> target = list(listID);
    const QString label = QStringLiteral("Moved to ") + (target ? target->name : QStringLiteral("list"));
    perform(
        label,
        [ids, listID](RemindersBackend& b) {
            for (const QString& id : ids)
                b.moveToList(id, listID);
        },
        [before](RemindersBackend& b) {
            // Each reminder goes back to its own former list, so a selection drawn from several
            // lists is split up again.
            for (const RItem& r : before)
                b.moveToList(r.id, r.listID);
        });
}

// Doesn't go through perform(), because the undo needs the id, which is known only once the
// backend has made the reminder.
std::optional<RItem> RemindersStore::create(const QString& title, const std::optional<QDateTime>& due,
                                            const std::optional<QString>& listID)
{
    if (!backend_)
        return std::nullopt;
    RItem made;
    try {
        made = backend_->create(title, due, listID);
    } catch (const Error& e) {
        setError(e.message());
        return std::nullopt;
    } catch (const std::exception& e) {
        setError(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    startReload();
    const std::shared_ptr<RemindersBackend> backend = backend_;
    QPointer<RemindersStore> self(this);
    const QString id = made.id;
    // Undoing an addition completes it; nothing is ever deleted.
    setLastChange(Change{QStringLiteral("Added ") + quoted(title), [backend, id, self] {
                             try {
                                 backend->complete(id, true);
                             } catch (const std::exception&) {
                                 // Gone or refused: the reload shows it as it is.
                             }
                             if (self)
                                 self->startReload();
                         }});
    return made;
}

void RemindersStore::undo()
{
    if (!lastChange_)
        return;
    // Copied out first, since clearing lastChange_ destroys the stored function. Clearing before
    // the call also means the same undo can't be run twice.
    const std::function<void()> action = lastChange_->undo;
    setLastChange(std::nullopt);
    action();
}

QList<RItem> RemindersStore::search(const QString& query, int limit) const
{
    const QStringList want = words(folded(query));
    // all_of is true for an empty list, so a blank query would otherwise match every reminder.
    // Access is checked because items_ keeps the last reload's reminders after access is lost.
    if (want.isEmpty() || access_ != Access::granted)
        return {};
    QList<RItem> found;
    for (const RItem& r : items_) {
        const std::optional<RList> l = list(r.listID);
        // The spaces stop a match from running across fields: title "Tax" with notes "is" isn't
        // found by "taxis". Within a field a part is enough, so "mil" finds "Milk".
        const QString haystack =
            folded(r.title + QLatin1Char(' ') + r.notes + QLatin1Char(' ') + (l ? l->name : QString()));
        const bool all =
            std::all_of(want.cbegin(), want.cend(), [&](const QString& w) { return haystack.contains(w); });
        if (all)
            found.append(r);
    }
    std::stable_sort(found.begin(), found.end(), [](const RItem& a, const RItem& b) {
        // A dated reminder goes before an undated one. Two undated ones compare as equal, and the
        // stable sort leaves them in their order.
        if (!a.due || !b.due)
            return a.due.has_value() && !b.due.has_value();
        return *a.due < *b.due;
    });
    // A negative limit becomes 0 and gives nothing; mid() would take -1 as everything to the end.
    return found.mid(0, std::max(0, limit));
}

QDateTime RemindersStore::dayStart(int n, const QDateTime& date) { return ReminderCalendar::dayStart(n, date); }

QDateTime RemindersStore::nextWeekday(int weekday, const QDateTime& date)
{
    // When the calendar finds no such day, the result is an invalid QDateTime, which isValid()
    // tells apart.
    return ReminderCalendar::nextWeekday(weekday, date).value_or(QDateTime());
}

QDateTime RemindersStore::thisWeekend() const { return ReminderCalendar::thisWeekend(clock_()); }

QString RemindersStore::dayLabel(const QDateTime& date) const { return ReminderCalendar::dayLabel(date, clock_()); }

} // namespace kestrin
