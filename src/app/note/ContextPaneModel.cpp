/*
 * Keeps a side pane's state in step with the window, the conversation and the note store. Signals
 * from all three lead to update(), which lists the rows again and emits the one changed() signal
 * that the bound properties share. Those properties hold no copies: they are worked out on each
 * read from the window's selection and the latest answer. Opening and closing a note only changes
 * the window's selection, and the pane follows from that.
 */
#include "app/note/ContextPaneModel.h"

#include "text/Dates.h"
#include "notes/store/Store.h"
#include "privacy/Redactor.h"
#include "ask/ChatModel.h"
#include "ask/NoteSnippet.h"
#include "app/controls/RowList.h"
#include "app/shell/WindowState.h"

#include <QVariantMap>

#include <algorithm>

namespace kestrin {

// These role names must match the keys that update() puts into each row's map.
ContextPaneModel::ContextPaneModel(Store& store, ChatModel& chat, WindowState& window, QObject* parent)
    : QObject(parent), store_(store), chat_(chat), window_(window),
      rows_(new RowList({"noteId", "title", "meta", "snippet", "locked", "badge"}, this))
{
    // Set before connecting, so the first turnsChanged isn't taken for a change of sources unless
    // they really differ.
    shownSources_ = latestSources();
    connect(&window_, &WindowState::modeChanged, this, &ContextPaneModel::update);
    connect(&window_, &WindowState::selectedChanged, this, &ContextPaneModel::update);
    // The sources follow the conversation: a new answer, New Chat, a run that ends.
    connect(&chat_, &ChatModel::turnsChanged, this, [this] {
        // A new answer's sources replace a note opened from the last one's.
        const QStringList sources = latestSources();
        // The note is closed only if the sources changed, it was selected on the Ask screen, and
        // the new answer doesn't cite it. Without the first test, any turnsChanged could close a
        // note that isn't among the sources.
        if (sources != shownSources_ && window_.mode() == Mode::ask && window_.selected()
            && window_.selectedIn() == Mode::ask && !sources.contains(*window_.selected()))
            window_.setSelectedId(QString());
        shownSources_ = sources;
        update();
    });
    connect(&window_, &WindowState::conversationBusyChanged, this, &ContextPaneModel::update);
    connect(&store_, &Store::notesChanged, this, &ContextPaneModel::update);
    update();
}

bool ContextPaneModel::shown() const
{
    return WindowState::sidePaneShown(window_.mode(), window_.selected().has_value());
}

bool ContextPaneModel::noteOpen() const
{
    // A selected id the store doesn't hold counts as no note open, so the list is shown instead.
    if (!window_.selected() || !store_.note(*window_.selected()))
        return false;
    // Beside an answer the pane belongs to the answer: a note opened on
    // another screen doesn't stand in for its sources.
    return window_.mode() != Mode::ask || window_.selectedIn() == Mode::ask;
}

// Reading the selection is valid because noteOpen() is true only when there is one.
QString ContextPaneModel::noteId() const { return noteOpen() ? *window_.selected() : QString(); }

// No answer yet and an answer without sources both come out as an empty list.
QStringList ContextPaneModel::latestSources() const { return chat_.latestAnswerSources().value_or(QStringList()); }

bool ContextPaneModel::showsSources() const { return window_.mode() == Mode::ask && !latestSources().isEmpty(); }

QString ContextPaneModel::backTitle() const
{
    return showsSources() ? QStringLiteral("Sources") : QStringLiteral("Notes");
}

QString ContextPaneModel::listTitle() const
{
    return showsSources() ? QStringLiteral("Sources") : QStringLiteral("Recently edited");
}

QString ContextPaneModel::listSubtitle() const
{
    return showsSources() ? QStringLiteral("Notes behind the latest answer") : QString();
}

void ContextPaneModel::update()
{
    QVariantList out;
    const Store& store = store_;
    const QDateTime now = QDateTime::currentDateTime();
    auto row = [&](const Note& note, int badge, bool snippet) {
        QVariantMap m;
        m.insert(QStringLiteral("noteId"), note.id);
        m.insert(QStringLiteral("title"), note.title);
        m.insert(QStringLiteral("meta"),
                 note.folder + QStringLiteral(" \u00B7 ") + text::relativeDate(note.modified, now));
        const QString preview = snippet ? noteSnippet(note, kSnippetChars) : QString();
        m.insert(QStringLiteral("snippet"), preview);
        // Locked when masking would alter the preview; the recent list has no previews, so its
        // rows never are.
        m.insert(QStringLiteral("locked"), !preview.isEmpty() && Redactor::mask(preview) != preview);
        m.insert(QStringLiteral("badge"), badge);
        out.append(m);
    };
    if (showsSources()) {
        const QStringList ids = latestSources();
        // The badge is the source's place in the answer, not in the list: if the second of three
        // notes is gone, the rows show 1 and 3.
        for (int i = 0; i < ids.size(); ++i)
            if (const std::optional<Note> note = store.note(ids[i]))
                row(*note, i + 1, true);
    } else {
        // Takes the first notes in the store's own order; nothing is sorted here.
        const QList<Note>& notes = store.notes();
        for (int i = 0; i < std::min<int>(kRecentRows, int(notes.size())); ++i)
            row(notes[i], 0, false);
    }
    // Rows are replaced before changed(), so its listeners find the new list.
    rows_->setRows(std::move(out));
    Q_EMIT changed();
}

double ContextPaneModel::paneWidth(double contentWidth, bool noteOpen, double measure)
{
    const double lists = WindowState::sidePaneWidth(contentWidth);
    // With no note open, or a measure no wider than the lists' pane, the width stays the lists'.
    if (!noteOpen || measure <= lists)
        return lists;
    // If the lists take 300 of 1500, a measure of 700 gives 600 and one of 500 gives 500.
    return std::max(lists, std::min(contentWidth * 0.4, measure));
}

void ContextPaneModel::open(const QString& id) { window_.selectNote(id); }

void ContextPaneModel::back() { window_.setSelectedId(QString()); }

} // namespace kestrin
