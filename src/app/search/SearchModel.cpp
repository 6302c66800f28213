// The search screen's queries, results and actions.
#include "app/search/SearchModel.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "notes/store/Store.h"
#include "privacy/Redactor.h"
#include "home/CleanNoteText.h"
#include "app/controls/RowList.h"
#include "app/search/ReminderSearchSource.h"
#include "app/search/SearchResultList.h"
#include "app/shell/History.h"
#include "app/shell/WindowState.h"

#include <QPointer>
#include <QVariantMap>

namespace kestrin {

SearchModel::SearchModel(Store& store, History& history, WindowState& window, QObject* parent)
    : QObject(parent), store_(store), history_(history), window_(window), results_(new SearchResultList(this)),
      reminders_(new RowList({"id", "title", "dayText", "overdue", "listName", "ringColor"}, this)),
      folders_(new RowList({"name", "title"}, this))
{
    connect(&window_, &WindowState::searchQueryChanged, this, &SearchModel::queryEdited);
    connect(&window_, &WindowState::selectedChanged, this, [this] { results_->setSelected(window_.selected()); });
    connect(&store_, &Store::hitsChanged, this, &SearchModel::rebuild);
    connect(&store_, &Store::notesChanged, this, [this] {
        updateFolders();
        rebuild();
    });
    connect(&store_, &Store::loadedChanged, this, &SearchModel::updateEmpty);
    connect(&history_, &History::itemsChanged, this, &SearchModel::recentChanged);
    results_->setSelected(window_.selected());
    setReminderSource(ReminderSearchSource::shared());
    wait_.setSingleShot(true);
    wait_.setInterval(kWaitMs);
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, &SearchModel::runSearch);
    updateFolders();
    rebuild();
}

SearchModel::~SearchModel()
{
    // A search still in flight is not published once the screen is gone.
    if (searching_)
        store_.cancelSearch();
}

void SearchModel::setReminderSource(ReminderSearchSource* source)
{
    QObject::disconnect(reminderChanges_);
    reminderSource_ = source;
    if (source)
        reminderChanges_ = source->onChanged(this, [this] { updateReminders(); });
    updateReminders();
}

QString SearchModel::query() const { return window_.searchQuery(); }

void SearchModel::setQuery(const QString& q) { window_.setSearchQuery(q); }

void SearchModel::setFolder(const QString& f)
{
    if (folder_ == f)
        return;
    folder_ = f;
    Q_EMIT folderChanged();
    Q_EMIT folderRowChanged();
    rebuild(); // filtered again at once, without a new search
}

QStringList SearchModel::folderNames() const { return store_.folderNames(); }

void SearchModel::updateFolders()
{
    QVariantList rows{
        QVariantMap{{QStringLiteral("name"), QString()}, {QStringLiteral("title"), QStringLiteral("All folders")}}};
    for (const QString& name : folderNames())
        rows.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("title"), name}});
    const int before = folderRow();
    folders_->setRows(std::move(rows));
    if (folderRow() != before)
        Q_EMIT folderRowChanged();
}

int SearchModel::folderRow() const
{
    const QVariantList& rows = folders_->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].toMap().value(QStringLiteral("name")).toString() == folder_)
            return i;
    return 0; // a folder no longer there: the menu shows All folders
}

void SearchModel::chooseFolder(int row)
{
    const QVariantList& rows = folders_->rows();
    setFolder(row > 0 && row < rows.size() ? rows[row].toMap().value(QStringLiteral("name")).toString() : QString());
}

QStringList SearchModel::recentSearches() const
{
    QStringList out;
    for (const HistoryItem& item : history_.items()) {
        if (item.kind != HistoryItem::Kind::search)
            continue;
        out.append(item.text);
        if (out.size() == kRecentLimit)
            break;
    }
    return out;
}

bool SearchModel::showRecent() const { return query().isEmpty() && !recentSearches().isEmpty(); }

bool SearchModel::empty() const
{
    // Nothing asked for yet (no words, no folder): an empty library says
    // nothing rather than "No Matches".
    const bool asked = !text::trimHorizontal(query()).isEmpty() || !folder_.isEmpty();
    // Only an answered search of a library that holds notes finds nothing:
    // an empty library has nothing to match, and a search that still runs
    // hasn't said yet.
    const bool answered = text::trimHorizontal(query()).isEmpty() || store_.hits().has_value();
    return asked && answered && !store_.notes().isEmpty() && results_->count() == 0;
}

bool SearchModel::emptyLibrary() const
{
    // Said only once the library is read: a library still loading isn't empty.
    const bool asked = !text::trimHorizontal(query()).isEmpty() || !folder_.isEmpty();
    return asked && store_.loaded() && store_.notes().isEmpty();
}

void SearchModel::updateEmpty()
{
    if (shownEmpty_ == empty() && shownEmptyLibrary_ == emptyLibrary())
        return;
    shownEmpty_ = empty();
    shownEmptyLibrary_ = emptyLibrary();
    Q_EMIT resultsChanged();
}

QString SearchModel::preview(const Note& note, const std::optional<QString>& snippet)
{
    // The title is left out only where the text begins with it: a chunk
    // always does, and then the body it was cut from may too; a body that
    // begins elsewhere (a file named for its title) keeps its first words.
    QString rest = snippet ? *snippet : note.body.toString();
    const auto withoutTitle = [&note](QString& text) {
        if (note.title.isEmpty() || !text.startsWith(note.title))
            return false;
        text.remove(0, note.title.size());
        return true;
    };
    if (withoutTitle(rest) && snippet && rest.startsWith(u'\n')) {
        QString body = rest.mid(1);
        if (withoutTitle(body))
            rest = body;
    }
    return cleanNoteText(rest);
}

bool SearchModel::overdue(const QDateTime& due, const QDateTime& now)
{
    const QDateTime startOfToday = now.toLocalTime().date().startOfDay();
    return due < startOfToday;
}

QList<SearchModel::Result> SearchModel::currentResults() const
{
    QList<Result> out;
    const std::optional<QList<Hit>>& hits = store_.hits();
    if (hits && !query().isEmpty()) {
        for (const Hit& hit : *hits) {
            const std::optional<Note> note = store_.note(hit.id);
            if (!note)
                continue;
            if (!folder_.isEmpty() && note->folder != folder_)
                continue;
            out.append({*note, hit.snippet.isEmpty() ? std::nullopt : std::optional<QString>(hit.snippet)});
        }
        return out;
    }
    for (const Note& note : store_.notes()) {
        if (!folder_.isEmpty() && note.folder != folder_)
            continue;
        out.append({note, std::nullopt});
        if (out.size() == kRecentNotes)
            break;
    }
    return out;
}

bool SearchModel::previewHoldsSecret(const QString& preview)
{
    // Masked before the cut, so a secret crossing the 200th character is seen.
    return Redactor::maskPrefix(preview, 200) != text::graphemePrefix(preview, 200);
}

void SearchModel::rebuild()
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<SearchResultRow> rows;
    for (const Result& r : currentResults()) {
        SearchResultRow row;
        row.note = r.note;
        row.preview = preview(r.note, r.snippet);
        row.previewLocked = previewHoldsSecret(row.preview);
        row.date = text::relativeDate(r.note.modified, now);
        rows.append(std::move(row));
    }
    results_->setRows(std::move(rows));
    updateEmpty();
}

void SearchModel::updateReminders()
{
    QVariantList out;
    const QDateTime now = QDateTime::currentDateTime();
    const QList<ReminderResult> found =
        reminderSource_ ? reminderSource_->search(query(), kReminderLimit) : QList<ReminderResult>();
    for (const ReminderResult& r : found) {
        QVariantMap m;
        m.insert(QStringLiteral("id"), r.id);
        m.insert(QStringLiteral("title"), r.title);
        m.insert(QStringLiteral("dayText"), r.due ? r.dayText : QString());
        m.insert(QStringLiteral("overdue"), r.due && overdue(*r.due, now));
        m.insert(QStringLiteral("listName"), r.listName.value_or(QString()));
        m.insert(QStringLiteral("ringColor"), r.listColor ? QVariant(*r.listColor) : QVariant());
        out.append(m);
    }
    reminders_->setRows(std::move(out));
    Q_EMIT remindersChanged();
}

void SearchModel::refreshReminders() { updateReminders(); }

void SearchModel::queryEdited()
{
    Q_EMIT queryChanged();
    Q_EMIT recentChanged();
    updateEmpty();
    updateReminders(); // reminder results follow each keystroke
    // The run for the previous text is cancelled: its search no longer
    // publishes, and a text of blanks clears the hits at once.
    store_.cancelSearch();
    searching_ = false;
    if (text::trimHorizontal(query()).isEmpty()) // blank as the store trims it
        store_.search(query());
    wait_.start();
    rebuild();
}

void SearchModel::shown()
{
    if (reminderSource_)
        reminderSource_->load();
    wait_.start();
}

void SearchModel::runSearch() { searchNow(query()); }

QCoro::Task<> SearchModel::searchNow(QString text)
{
    QPointer<SearchModel> self(this);
    Store* store = &store_;
    searching_ = true;
    co_await store->search(text);
    if (!self)
        co_return;
    searching_ = false;
    Q_EMIT searchFinished();
}

void SearchModel::submit() { history_.add(query(), HistoryItem::Kind::search); }

void SearchModel::openNote(const QString& id)
{
    if (!query().isEmpty())
        history_.add(query(), HistoryItem::Kind::search);
    window_.selectNote(id);
}

void SearchModel::openReminder(const QString& id) { window_.openReminder(id); }

} // namespace kestrin
