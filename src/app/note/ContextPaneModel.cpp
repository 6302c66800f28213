#include "app/note/ContextPaneModel.h"

#include "app/controls/RowList.h"
#include "app/shell/MainWindowModel.h"
#include "ask/ChatModel.h"
#include "ask/NoteSnippet.h"
#include "notes/store/Store.h"
#include "privacy/Redactor.h"
#include "text/Dates.h"

#include <QVariantMap>

namespace kestrin {

ContextPaneModel::ContextPaneModel(QObject* parent)
    : QObject(parent), rows_(new RowList({"noteId", "title", "meta", "snippet", "locked", "badge"}, this))
{
}

MainWindowModel* ContextPaneModel::window() const { return window_; }

void ContextPaneModel::setWindow(MainWindowModel* window)
{
    if (window_ == window)
        return;
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    window_ = window;
    if (window_) {
        connections_ << connect(window_, &MainWindowModel::modeChanged, this, &ContextPaneModel::update)
                     << connect(window_, &MainWindowModel::selectedChanged, this, &ContextPaneModel::update)
                     // The sources follow the conversation: a new answer, New
                     // Chat, a run that ends.
                     << connect(window_->chat(), &ChatModel::turnsChanged, this, &ContextPaneModel::update)
                     << connect(window_, &MainWindowModel::conversationBusyChanged, this, &ContextPaneModel::update)
                     << connect(window_->storePointer(), &Store::notesChanged, this, &ContextPaneModel::update);
    }
    update();
}

Store* ContextPaneModel::store() const { return window_ ? window_->storePointer() : nullptr; }

bool ContextPaneModel::shown() const
{
    return window_ && MainWindowModel::sidePaneShown(window_->mode(), window_->selected().has_value());
}

bool ContextPaneModel::noteOpen() const
{
    return window_ && window_->selected() && window_->storePointer()->note(*window_->selected()).has_value();
}

QString ContextPaneModel::noteId() const { return noteOpen() ? *window_->selected() : QString(); }

QStringList ContextPaneModel::latestSources() const
{
    if (!window_)
        return {};
    return window_->latestAnswerSources().value_or(QStringList());
}

bool ContextPaneModel::showsSources() const
{
    return window_ && window_->mode() == Mode::ask && !latestSources().isEmpty();
}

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
    if (!window_) {
        rows_->setRows({});
        Q_EMIT changed();
        return;
    }
    const Store& store = *window_->storePointer();
    const QDateTime now = QDateTime::currentDateTime();
    auto row = [&](const Note& note, int badge, bool snippet) {
        QVariantMap m;
        m.insert(QStringLiteral("noteId"), note.id);
        m.insert(QStringLiteral("title"), note.title);
        m.insert(QStringLiteral("meta"), note.folder + QStringLiteral(" \u00B7 ") + text::relativeDate(note.modified, now));
        const QString preview = snippet ? noteSnippet(note, kSnippetChars) : QString();
        m.insert(QStringLiteral("snippet"), preview);
        m.insert(QStringLiteral("locked"), !preview.isEmpty() && Redactor::mask(preview) != preview);
        m.insert(QStringLiteral("badge"), badge);
        out.append(m);
    };
    if (showsSources()) {
        const QStringList ids = latestSources();
        for (int i = 0; i < ids.size(); ++i)
            if (const std::optional<Note> note = store.note(ids[i]))
                row(*note, i + 1, true);
    } else {
        const QList<Note>& notes = store.notes();
        for (int i = 0; i < std::min<int>(kRecentRows, int(notes.size())); ++i)
            row(notes[i], 0, false);
    }
    rows_->setRows(std::move(out));
    Q_EMIT changed();
}

double ContextPaneModel::paneWidth(double contentWidth) { return MainWindowModel::sidePaneWidth(contentWidth); }

void ContextPaneModel::open(const QString& id)
{
    if (window_)
        window_->selectNote(id);
}

void ContextPaneModel::back()
{
    if (window_)
        window_->setSelectedId(QString());
}

} // namespace kestrin
