// The Reminders screen: view state, sections and actions over the store.
#include "app/reminders/RemindersViewModel.h"

#include "base/Demo.h"
#include "text/Dates.h"
#include "text/Whitespace.h"
#include "privacy/Redactor.h"
#include "reminders/MoveTarget.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/ReminderCounts.h"
#include "reminders/ReminderDrop.h"
#include "reminders/ReminderSection.h"
#include "reminders/RemindersStore.h"
#include "reminders/WeekDay.h"
#include "platform/reminders/ReminderFolder.h"
#include "app/controls/RowList.h"
#include "app/permissions/Permissions.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

// Turns the shared store's reminders into rows, counts and menus, and sends the user's actions
// back to the store. Changes in the store, the list filter or the selection lead to rebuild(),
// which updates the row model, drops finished ticks and emits contentChanged. The constructor
// connects that signal to the lists menu before its first rebuild(), so the menu is filled from
// the start. Row actions find their reminders through targetIds(). Selection, ticks and hidden
// lists live in this object, while a focus request stays in the store until it can be met.
RemindersViewModel::RemindersViewModel(QObject* parent)
    : QObject(parent), store_(RemindersStore::shared()), rows_(new ReminderRowList(this)),
      listRows_(new RowList({"id", "name", "color", "shown"}, this)), toast_(new UndoToast(store_, this)),
      pickDate_(store_.now())
{
    connect(this, &RemindersViewModel::contentChanged, this, [this] { listRows_->setRows(listsMenu()); });
    connect(&store_, &RemindersStore::accessChanged, this, &RemindersViewModel::accessChanged);
    connect(&store_, &RemindersStore::itemsChanged, this, &RemindersViewModel::rebuild);
    connect(&store_, &RemindersStore::listsChanged, this, &RemindersViewModel::rebuild);
    connect(&store_, &RemindersStore::focusChanged, this, &RemindersViewModel::focusRequested);
    connect(&store_, &RemindersStore::unreadableFilesChanged, this, &RemindersViewModel::unreadableChanged);
    rebuild();
}

RemindersViewModel::~RemindersViewModel() = default;

QDateTime RemindersViewModel::now() const { return store_.now(); }

bool RemindersViewModel::isOpen(const QString& id) const
{
    const QList<RItem>& items = store_.items();
    return std::any_of(items.cbegin(), items.cend(), [&](const RItem& r) { return r.id == id; });
}

QString RemindersViewModel::access() const
{
    switch (store_.access()) {
    case RemindersStore::Access::notAsked: return QStringLiteral("notAsked");
    case RemindersStore::Access::granted: return QStringLiteral("granted");
    case RemindersStore::Access::denied: return QStringLiteral("denied");
    }
    return {};
}

bool RemindersViewModel::hasFolder() const { return !Demo::isOn(); }

QStringList RemindersViewModel::unreadableFiles() const { return store_.unreadableFiles(); }

QString RemindersViewModel::unreadableHeading() const
{
    const qsizetype n = store_.unreadableFiles().size();
    if (n == 0)
        return {};
    if (n == 1)
        return QStringLiteral("1 task file in your reminders folder couldn't be read, so its reminders aren't shown:");
    return QStringLiteral("%1 task files in your reminders folder couldn't be read, so their reminders aren't shown:")
        .arg(n);
}

QList<RItem> RemindersViewModel::visible() const { return ReminderSection::visibleOf(store_.items(), hidden_); }

QString RemindersViewModel::countsLine() const { return ReminderCounts::of(visible(), now()).line(); }

// Counts the visible reminders only, so hiding a list can take the offer to plan away.
bool RemindersViewModel::canPlan() const { return ReminderCounts::of(visible(), now()).overdue >= 2; }

// Hidden lists stay in the menu with shown set to false, so they can be switched on again.
QVariantList RemindersViewModel::listsMenu() const
{
    QVariantList out;
    for (const RList& l : store_.lists())
        out.append(QVariantMap{{QStringLiteral("id"), l.id},
                               {QStringLiteral("name"), l.name},
                               {QStringLiteral("color"), QColor(l.color)},
                               {QStringLiteral("shown"), !hidden_.contains(l.id)}});
    return out;
}

QVariantList RemindersViewModel::weekDays() const
{
    QVariantList out;
    for (const WeekDay& d : WeekDay::strip(visible(), now()))
        out.append(QVariantMap{{QStringLiteral("name"), d.name},
                               {QStringLiteral("dayOfMonth"), d.dayOfMonth},
                               {QStringLiteral("count"), d.count},
                               {QStringLiteral("today"), d.today},
                               {QStringLiteral("tooltip"), d.tooltip}});
    return out;
}

void RemindersViewModel::rebuild()
{
    // The clock is read once for the whole pass, so the sections and the overdue marks agree on
    // the day even when midnight falls in between.
    const QDateTime at = now();
    const QDateTime todayStart = ReminderCalendar::dayStart(0, at);
    QList<ReminderRowData> rows;
    for (const ReminderSection& s : ReminderSection::build(visible(), at)) {
        ReminderRowData h;
        h.kind = ReminderRowData::Kind::header;
        h.sectionKey = s.key;
        h.title = s.title;
        h.count = int(s.items.size());
        h.tinted = s.tinted;
        h.planLink = s.key == QLatin1String(ReminderSection::kOverdue) && s.items.size() >= 2;
        h.acceptsDrop = s.acceptsDrop();
        rows.append(h);
        if (s.items.isEmpty()) {
            ReminderRowData e;
            e.kind = ReminderRowData::Kind::empty;
            e.sectionKey = s.key;
            e.title = QStringLiteral("Nothing due. Drop reminders here.");
            rows.append(e);
        }
        for (const RItem& r : s.items) {
            ReminderRowData row;
            row.sectionKey = s.key;
            row.reminderId = r.id;
            row.title = r.title;
            row.notes = r.notes;
            row.notesLocked = !r.notes.isEmpty() && Redactor::holdsSecret(r.notes);
            row.marks = r.isHighPriority();
            row.repeats = r.repeats;
            if (r.due) {
                row.dueText = store_.dayLabel(*r.due);
                if (r.hasTime)
                    row.dueText +=
                        QStringLiteral(", ") + text::formatDate(*r.due, text::DateStyle::None, text::DateStyle::Short);
                // Compared with the start of today, not with the present moment: at 15:00, a
                // reminder due today at 09:00 isn't marked overdue, but one due yesterday at 23:00
                // is.
                row.dueOverdue = *r.due < todayStart;
            }
            if (const std::optional<RList> l = store_.list(r.listID)) {
                row.listName = l->name;
                row.listColor = QColor(l->color);
            }
            row.selected = selection_.contains(r.id);
            row.ticked = ticked_.contains(r.id);
            rows.append(row);
        }
    }
    rows_->update(rows);
    // A completion under way ends when its reminder has left the open ones,
    // or, repeating, has moved on to its next occurrence; should it come
    // back (undone), its row starts afresh.
    QHash<QString, std::optional<QDateTime>> open;
    // Taken from all of the store's items, not from visible(), so hiding a list doesn't end a
    // completion under way.
    for (const RItem& r : store_.items())
        open.insert(r.id, r.due);
    // A repeating reminder ticked when due on Monday counts as under way while its due date is
    // still Monday; once the store gives Tuesday, the dates differ and its id is dropped. A
    // reminder without an entry in tickedDue_ is judged by its presence alone.
    auto underWay = [&](const QString& id) {
        const auto it = open.constFind(id);
        return it != open.cend() && (!tickedDue_.contains(id) || tickedDue_.value(id) == *it);
    };
    for (QSet<QString>* ids : {&completing_, &ticked_})
        for (auto it = ids->begin(); it != ids->end();)
            it = underWay(*it) ? std::next(it) : ids->erase(it);
    // Runs after the two sets are pruned, because a remembered due date is kept just as long as
    // one of them still holds its id.
    for (auto it = tickedDue_.begin(); it != tickedDue_.end();)
        it = ticked_.contains(it.key()) || completing_.contains(it.key()) ? std::next(it) : tickedDue_.erase(it);
    Q_EMIT contentChanged();
}

// -- Showing and access ------------------------------------------------------

void RemindersViewModel::shown() { loadThenFocus(); }

QCoro::Task<> RemindersViewModel::loadThenFocus()
{
    // The view model may be destroyed while the load is suspended, so after co_await no member may
    // be touched until this pointer has been checked.
    QPointer<RemindersViewModel> self(this);
    QCoro::Task<> load = store_.load();
    co_await load;
    if (self)
        self->focusRequested();
}

void RemindersViewModel::requestAccess()
{
    // Not tied to the screen: the answer is the store's.
    RemindersStore* store = &store_;
    // The store is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures live in the temporary lambda, which is gone once this statement ends,
    // possibly before the coroutine resumes.
    [](RemindersStore* s) -> QCoro::Task<> {
        QCoro::Task<> ask = s->requestAccess();
        co_await ask;
    }(store);
}

void RemindersViewModel::checkAgain()
{
    RemindersStore* store = &store_;
    // Takes the store as a parameter for the same reason as requestAccess(). Unlike shown(), this
    // doesn't look for a waiting focus after the load.
    [](RemindersStore* s) -> QCoro::Task<> {
        QCoro::Task<> load = s->load();
        co_await load;
    }(store);
}

void RemindersViewModel::openSettings()
{
    Permissions& perms = Permissions::shared();
    perms.openSystemSettings(QStringLiteral("Privacy_Reminders"));
    if (perms.settingsNotice() != settingsNotice_) {
        settingsNotice_ = perms.settingsNotice();
        Q_EMIT settingsNoticeChanged();
    }
}

// Runs on the store's focusChanged and again after the load in shown(). A request for a reminder
// that isn't among the open ones is left in the store, so a later load can still meet it.
void RemindersViewModel::focusRequested()
{
    const std::optional<QString> id = store_.focus();
    if (!id || id->isEmpty())
        return;
    if (!isOpen(*id))
        return;
    // Selecting comes first because it can rebuild the rows; the row number looked up below then
    // fits the list as the view has it.
    setSelection({*id});
    anchor_ = *id;
    // A reminder of a hidden list is selected without a row to show.
    const int row = rows_->rowOf(*id);
    if (row >= 0)
        Q_EMIT scrollToRow(row);
    // Cleared last, so the request is met once. Should this signal focusChanged again, the nested
    // call finds no id and returns.
    store_.setFocus(std::nullopt);
}

// -- Selection ---------------------------------------------------------------

void RemindersViewModel::setSelection(QStringList ids)
{
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    // The rows carry the selected flag, so they are rebuilt before selectionChanged; listeners
    // then find rows and selection in agreement.
    rebuild();
    Q_EMIT selectionChanged();
}

// Plain and Ctrl clicks move the anchor, but a Shift-click that yields a range doesn't, so the
// next Shift-click extends from the same row. Shift is tested first and wins when Ctrl is held as
// well.
void RemindersViewModel::click(const QString& id, int modifiers)
{
    if (modifiers & Qt::ShiftModifier && !anchor_.isEmpty()) {
        // Every reminder row between the anchor and this one, in list order.
        QStringList range;
        bool inside = false;
        for (const ReminderRowData& r : rows_->rows()) {
            if (r.kind != ReminderRowData::Kind::reminder)
                continue;
            // Either end may come first. With rows A B C D E, the anchor at D and a Shift-click on
            // B, B opens the range, C is taken as inside and D closes it, giving B, C, D.
            const bool end = r.reminderId == anchor_ || r.reminderId == id;
            if (end || inside)
                range.append(r.reminderId);
            // When the anchor itself is clicked, the first hit also closes the range, which is
            // then that single row.
            if (end && (inside || anchor_ == id))
                break;
            if (end)
                inside = true;
        }
        if (!range.isEmpty()) {
            setSelection(range);
            return;
        }
    }
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        QStringList next = selection_;
        // removeOne() reports whether the id was selected, so one call both takes it out and tells
        // whether it must be added instead.
        if (!next.removeOne(id))
            next.append(id);
        anchor_ = id;
        setSelection(next);
        return;
    }
    anchor_ = id;
    setSelection({id});
}

void RemindersViewModel::deselect() { setSelection({}); }

// Works in two steps: the row is marked at once and the store is called after tickMs_. completing_
// refuses further ticks, while ticked_ draws the mark; they are separate because a failed
// completion clears the first and keeps the second.
bool RemindersViewModel::tick(const QString& id)
{
    if (!isOpen(id) || completing_.contains(id))
        return false;
    completing_.insert(id);
    ticked_.insert(id);
    // A repeating reminder can stay open with a new date after it is completed, so its present due
    // date is kept for rebuild() to compare.
    for (const RItem& r : store_.items())
        if (r.id == id && r.repeats)
            tickedDue_.insert(id, r.due);
    rebuild();
    // With this object as the context, the call is dropped if the view model is destroyed within
    // the delay, and the reminder then isn't completed.
    QTimer::singleShot(tickMs_, this, [this, id] {
        // A failed completion leaves the row ticked but lets it be tried again.
        bool failed = false;
        // Catches an error signalled during complete(). The lambda refers to a local variable, so
        // the connection must be cut before that variable goes out of scope.
        const QMetaObject::Connection watch =
            connect(&store_, &RemindersStore::errorChanged, this, [&failed] { failed = true; });
        store_.complete({id});
        disconnect(watch);
        if (failed || !store_.backend())
            completing_.remove(id);
        QStringList next = selection_;
        // Only this id leaves the selection; the other selected reminders stay selected.
        next.removeAll(id);
        setSelection(next);
    });
    return true;
}

// -- Actions -----------------------------------------------------------------

QStringList RemindersViewModel::targetIds(const QString& rowId) const
{
    if (rowId.isEmpty() || selection_.contains(rowId))
        return selection_;
    return {rowId};
}

QString RemindersViewModel::menuHeading(const QString& rowId) const
{
    const qsizetype n = targetIds(rowId).size();
    return n > 1 ? QStringLiteral("Move %1 Reminders To").arg(n) : QStringLiteral("Move To");
}

void RemindersViewModel::moveIds(const QStringList& ids, const std::optional<QDateTime>& day)
{
    store_.move(ids, day);
    setSelection({});
}

void RemindersViewModel::move(const QString& rowId, const QString& target)
{
    const std::optional<MoveTarget> t = moveTargetNamed(target);
    if (!t)
        return;
    moveIds(targetIds(rowId), moveTargetDay(*t, now()));
}

void RemindersViewModel::pickDateFor(const QString& rowId)
{
    // Set before pickingChanged, so whoever reacts to that signal already finds tomorrow as the
    // date.
    setPickDate(ReminderCalendar::dayStart(1, now()));
    // The ids are fixed here, so a later change of the selection doesn't alter what movePicked()
    // moves.
    picking_ = targetIds(rowId);
    Q_EMIT pickingChanged();
}

void RemindersViewModel::movePicked(const QDateTime& day)
{
    // Without a pick under way nothing is moved, so a second answer from the sheet has no effect.
    if (!picking_)
        return;
    const QStringList ids = *picking_;
    // The picked value may carry a time of day; the move uses the start of that day.
    store_.move(ids, ReminderCalendar::dayStart(0, day));
    setSelection({});
    picking_.reset();
    Q_EMIT pickingChanged();
}

void RemindersViewModel::cancelPicking()
{
    if (!picking_)
        return;
    picking_.reset();
    Q_EMIT pickingChanged();
}

void RemindersViewModel::setPickDate(const QDateTime& date)
{
    if (date == pickDate_)
        return;
    pickDate_ = date;
    Q_EMIT pickDateChanged();
}

void RemindersViewModel::moveToList(const QString& rowId, const QString& listID)
{
    store_.moveToList(targetIds(rowId), listID);
    setSelection({});
}

void RemindersViewModel::complete(const QString& rowId)
{
    const QStringList ids = targetIds(rowId);
    if (ids.isEmpty())
        return;
    store_.complete(ids);
    setSelection({});
}

void RemindersViewModel::openFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(ReminderFolder::shared().path()));
}

QString RemindersViewModel::dragText(const QString& rowId) const { return ReminderDrop::text(targetIds(rowId)); }

bool RemindersViewModel::dropOnSection(const QString& sectionKey, const QStringList& texts)
{
    // The drop brings only a section key, so the sections are built afresh from the present time
    // and filter. A key that no longer exists, or a section that takes no drops, refuses the drop
    // without changing anything.
    const QList<ReminderSection> sections = ReminderSection::build(visible(), now());
    const auto s =
        std::find_if(sections.cbegin(), sections.cend(), [&](const ReminderSection& x) { return x.key == sectionKey; });
    if (s == sections.cend() || !s->acceptsDrop())
        return false;
    const QStringList ids = ReminderDrop::ids(texts, store_.items());
    if (ids.isEmpty())
        return false;
    moveIds(ids, s->day);
    return true;
}

bool RemindersViewModel::dropOnDay(int index, const QStringList& texts)
{
    if (index < 0 || index >= WeekDay::kDays)
        return false;
    const QStringList ids = ReminderDrop::ids(texts, store_.items());
    if (ids.isEmpty())
        return false;
    // The index counts days from today, as in weekDays(): 0 is today and 2 is the day after
    // tomorrow.
    moveIds(ids, ReminderCalendar::dayStart(index, now()));
    return true;
}

bool RemindersViewModel::spaceBar()
{
    if (selection_.isEmpty())
        return false;
    // An empty row id makes targetIds() return the whole selection.
    complete(QString());
    return true;
}

// Completes the selection directly unless at least one of its reminders repeats. With nothing
// selected no question is asked, and complete() returns without calling the store.
void RemindersViewModel::deleteCommand()
{
    const QStringList ids = targetIds(QString());
    const bool anyRepeats = std::any_of(store_.items().cbegin(), store_.items().cend(),
                                        [&](const RItem& r) { return r.repeats && ids.contains(r.id); });
    if (!anyRepeats) {
        complete(QString());
        return;
    }
    // The ids are kept with the question, so the answer applies to them even if the selection
    // changes meanwhile.
    askingSeries_ = ids;
    Q_EMIT seriesQuestionChanged();
}

QString RemindersViewModel::seriesQuestion() const
{
    if (!askingSeries_)
        return {};
    if (askingSeries_->size() == 1) {
        const QString id = askingSeries_->front();
        const auto r =
            std::find_if(store_.items().cbegin(), store_.items().cend(), [&](const RItem& i) { return i.id == id; });
        const QString title = r == store_.items().cend() ? QString() : r->title;
        return QStringLiteral("“%1” repeats. Complete only this occurrence, or end the whole series?").arg(title);
    }
    return QStringLiteral(
        "Some of these reminders repeat. Complete only their current occurrences, or end the whole series?");
}

void RemindersViewModel::answerSeries(const QString& answer)
{
    if (!askingSeries_)
        return;
    // Copied before the reset destroys them. The question is closed before the answer is examined,
    // so an answer that changes nothing still ends it.
    const QStringList ids = *askingSeries_;
    askingSeries_.reset();
    Q_EMIT seriesQuestionChanged();
    if (answer != QLatin1String("occurrence") && answer != QLatin1String("series"))
        return;
    // One answer covers all the kept ids, so reminders that don't repeat go along in the same
    // call.
    store_.complete(ids, answer == QLatin1String("series"));
    setSelection({});
}

// -- Header ------------------------------------------------------------------

void RemindersViewModel::setNewTitle(const QString& text)
{
    // Returning on equal text keeps a field bound in both directions from signalling back and
    // forth.
    if (text == newTitle_)
        return;
    newTitle_ = text;
    Q_EMIT newTitleChanged();
}

void RemindersViewModel::setCreateError(const QString& text)
{
    if (text == createError_)
        return;
    createError_ = text;
    Q_EMIT createErrorChanged();
}

void RemindersViewModel::submitNew()
{
    // Spaces and tabs go; line breaks stay.
    const QString title = text::trimHorizontal(newTitle_);
    if (title.isEmpty())
        return;
    bool failed = false;
    const QMetaObject::Connection watch =
        connect(&store_, &RemindersStore::errorChanged, this, [&failed] { failed = true; });
    // The new reminder is due today, with the start of the day as its date.
    const std::optional<RItem> made = store_.create(title, ReminderCalendar::dayStart(0, now()), std::nullopt);
    disconnect(watch);
    // The store's text is used only when an error was signalled during this create(), so a message
    // left from an earlier action isn't shown as the reason.
    if (!made) {
        // The typed text stays, so nothing is lost; the reason shows under the field.
        setCreateError(failed ? store_.errorText() : QStringLiteral("The reminder couldn't be added."));
        return;
    }
    setCreateError(QString());
    setNewTitle(QString());
}

void RemindersViewModel::toggleList(const QString& listID)
{
    // remove() tells whether the list was hidden, so a hidden list is shown and a shown one is
    // hidden. The selection isn't touched, so reminders of a list hidden now can stay selected
    // without a row.
    if (!hidden_.remove(listID))
        hidden_.insert(listID);
    rebuild();
}

void RemindersViewModel::setShowPlan(bool on)
{
    if (on == showPlan_)
        return;
    showPlan_ = on;
    Q_EMIT showPlanChanged();
}

} // namespace kestrin
