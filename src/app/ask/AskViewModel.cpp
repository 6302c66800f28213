/*
 * Turns the state of the conversation, the store and the history into values the Ask view binds
 * to, and passes the user's actions back to them. The constructor ties their change signals to
 * this object's own, so lowerPart, busy and canSend are worked out on reading and hold no copy
 * that could go stale. The recent rows are kept as a filled list instead and are rebuilt when
 * recentChanged fires. A question goes through submit, which clears the input, records the
 * question and then starts the answer.
 */
#include "app/ask/AskViewModel.h"

#include "text/Dates.h"
#include "text/Whitespace.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "home/Suggestions.h"
#include "app/controls/RowList.h"
#include "app/shell/History.h"
#include "app/shell/WindowState.h"

#include <QCoreApplication>
#include <QWheelEvent>

#include <algorithm>

namespace kestrin {

AskViewModel::AskViewModel(ChatModel& chat, Store& store, History& history, WindowState& window, QObject* parent)
    : QObject(parent), chat_(chat), store_(store), history_(history), window_(window),
      recentRows_(new RowList({"id", "text", "kind", "date"}, this))
{
    refreshRecent();
    // The signal itself rebuilds the rows, so a change of the history or of showAllRecent has only
    // to emit recentChanged.
    connect(this, &AskViewModel::recentChanged, this, &AskViewModel::refreshRecent);
    connect(&Suggestions::shared(), &Suggestions::questionsChanged, this, &AskViewModel::suggestionsChanged);
    // canSend is derived from busy, so a change of one has to announce both.
    connect(&chat_, &ChatModel::busyChanged, this, [this] {
        Q_EMIT busyChanged();
        Q_EMIT canSendChanged();
    });
    // A new question always brings the newest text back into view.
    connect(chat_.turnList(), &ChatTurnList::countChanged, this, [this] { setUserScrolled(false); });
    connect(&store_, &Store::syncingChanged, this, &AskViewModel::lowerPartChanged);
    connect(&store_, &Store::notesChanged, this, &AskViewModel::lowerPartChanged);
    connect(&store_, &Store::statusChanged, this, &AskViewModel::lowerPartChanged);
    connect(&history_, &History::itemsChanged, this, [this] {
        Q_EMIT recentChanged();
        Q_EMIT lowerPartChanged();
    });
}

// Takes the filter off the application if the watch is still on.
AskViewModel::~AskViewModel() { setWatching(false); }

double AskViewModel::conversationWidthFor(double a)
{
    // A width of 600 gives 552 (the 48 margin decides), 1000 gives 680, 1200 gives 744 (the 0.62
    // share), and 1500 gives the upper limit of 860.
    return std::max(std::min(0.62 * a, 860.0), std::min(a - 48, 680.0));
}

double AskViewModel::startWidthFor(double a) { return std::min(a - 48, 680.0); }

bool AskViewModel::sendable(const QString& input) { return !text::trimHorizontal(input).isEmpty(); }

QString AskViewModel::question(const QString& text) { return text.trimmed(); }

QString AskViewModel::lowerPartFor(bool syncing, int noteCount, int historyCount)
{
    // With 50 notes or more a running sync no longer takes over the page, and the history decides.
    if (syncing && noteCount < 50)
        return QStringLiteral("indexing");
    return historyCount == 0 ? QStringLiteral("suggestions") : QStringLiteral("recent");
}

// 5 items show as 5, while 6 show as 5 unless showAll is on, which gives 6.
int AskViewModel::recentShown(int count, bool showAll) { return showAll || count < 6 ? count : 5; }

void AskViewModel::setAvailable(double width)
{
    if (width == available_)
        return;
    available_ = width;
    Q_EMIT availableChanged();
}

void AskViewModel::setInput(const QString& text)
{
    if (text == input_)
        return;
    input_ = text;
    Q_EMIT inputChanged();
    Q_EMIT canSendChanged();
}

bool AskViewModel::canSend() const { return !busy() && sendable(input_); }

bool AskViewModel::busy() const { return chat_.busy(); }

void AskViewModel::setUserScrolled(bool on)
{
    if (on == userScrolled_)
        return;
    userScrolled_ = on;
    Q_EMIT userScrolledChanged();
}

void AskViewModel::setWatching(bool on)
{
    // Returning on an unchanged value keeps installs and removals paired. Without an application
    // object there is nothing to filter, and watching_ keeps its value.
    if (on == watching_ || !QCoreApplication::instance())
        return;
    watching_ = on;
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
    Q_EMIT watchingChanged();
}

bool AskViewModel::eventFilter(QObject* watched, QEvent* event)
{
    // Every wheel event of the application, wherever it is aimed: a scroll
    // towards earlier content stops the following. Events are passed on.
    if (event->type() == QEvent::Wheel && watched->isWindowType()) {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        // Pixel deltas are preferred where the device gives them. angleDelta counts eighths of a
        // degree, so a common wheel notch of 120 becomes 15 and passes the threshold of 2, while
        // tiny jitters do not. Scrolling back down never clears the flag here.
        const double dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 8.0;
        if (dy > 2)
            setUserScrolled(true);
    }
    return QObject::eventFilter(watched, event);
}

QString AskViewModel::lowerPart() const { return lowerPartFor(store_.syncing(), store_.noteCount(), recentCount()); }

void AskViewModel::setShowAllRecent(bool on)
{
    if (on == showAllRecent_)
        return;
    showAllRecent_ = on;
    Q_EMIT recentChanged();
}

void AskViewModel::refreshRecent()
{
    const QVariantList all = history_.entries();
    recentRows_->setRows(all.mid(0, recentShown(int(all.size()), showAllRecent_)));
}

int AskViewModel::recentCount() const { return int(history_.items().size()); }

QString AskViewModel::indexingStatus() const
{
    // An empty status is replaced by a general line, so the indexing part has something to say.
    const QString status = store_.status();
    return status.isEmpty() ? QStringLiteral("Reading your notes\u2026") : status;
}

QStringList AskViewModel::suggestions() const { return Suggestions::shared().questions(); }

bool AskViewModel::submit(const QString& text)
{
    const QString q = question(text);
    // Both refusals come before any change, so a question turned away leaves the input and the
    // history as they were.
    if (q.isEmpty() || busy())
        return false;
    setInput(QString());
    history_.add(q, HistoryItem::Kind::ask);
    chat_.ask(q, store_);
    return true;
}

void AskViewModel::stop() { chat_.stop(); }

bool AskViewModel::saveLatestAnswer()
{
    const QList<ChatTurn>& turns = chat_.turns();
    // Walks from the newest turn back and skips answers that are empty or still being written, so
    // an earlier finished answer can be saved while a new one runs. False means there was none.
    for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
        if (it->role == QLatin1String("assistant") && !it->text.isEmpty() && !it->working) {
            const auto [title, body] = chat_.answerNote(it->id);
            window_.saveAnswerAsNote(title, body);
            return true;
        }
    }
    return false;
}

void AskViewModel::saveAnswer(const QString& turnId)
{
    const auto [title, body] = chat_.answerNote(QUuid::fromString(turnId));
    window_.saveAnswerAsNote(title, body);
}

void AskViewModel::chooseRecent(const QString& text, const QString& kind)
{
    if (kind == QLatin1String("search")) {
        window_.searchFromAsk(text);
        return;
    }
    // Any kind other than "search" is asked as a question, and submit's refusals hold here too:
    // while an answer runs, the click does nothing.
    submit(text);
}

void AskViewModel::removeRecent(const QString& id) { history_.removeId(id); }

void AskViewModel::clearRecent()
{
    history_.setItems({});
    history_.save();
}

void AskViewModel::openNote(const QString& id)
{
    if (!id.isEmpty())
        window_.selectNote(id);
}

QString AskViewModel::age(const QDateTime& date) const { return text::relativeDateNumeric(date); }

QString AskViewModel::sourceMeta(const QString& folder, const QDateTime& modified) const
{
    return folder + QStringLiteral(" \u00B7 ") + text::relativeDate(modified);
}

} // namespace kestrin
