/*
 * Composes what goes to the model with a question. openRemindersBlock decides from the question's
 * words and the store's access whether reminders belong in it, loads them if needed and has
 * remindersBlock sort, cap and print them. userMessage then joins that block, the note excerpts
 * and the question, and chatMessages sets the result after the system prompt and the latest turns.
 * Sending is left to the caller.
 */
#include "ask/Prompts.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "reminders/RemindersStore.h"

#include <algorithm>

namespace kestrin {

namespace {

// Ends in "Today is " with its space, because buildSystemPrompt puts the date straight after it.
// The tool name in the text must stay the one ModelTools.cpp declares, or the model is told to
// call something that doesn't exist.
const char kSystemHead[] =
    "You can propose changes to the user's notes with the provided tools (make links clickable, update, append, "
    "create). Never say you changed a note: every change is shown to the user as a card and only happens if they "
    "approve it. When asked to change, fix, update, rewrite or create a note, CALL the tool instead of pasting the "
    "new text into the chat, then say in one short sentence what the change does. Use make_links_clickable for "
    "link requests (it changes nothing else). Use update_note only for rewriting text; pass the COMPLETE new text: "
    "for a note marked \"Markdown source\" its whole new Markdown, syntax kept, else with the note's title as the "
    "first line. Placeholders like {{secret_3}} stand for the user's passwords, keys "
    "and card numbers, masked on purpose before you see them. When one answers the question, write the "
    "placeholder exactly as given (the user sees the real value); never guess or alter it. You are the AI "
    "front-end to the user's personal notes. Today is ";

// Starts with the full stop that closes the date's sentence. The due formats it names are ones
// parseDue accepts.
const char kSystemTail[] =
    ". You are given numbered notes that were pre-filtered for relevance and ordered best-first, each with its edit "
    "date. Answer directly and concisely from them, quoting concrete details (names, phone numbers, places, dates, "
    "decisions) exactly as written. When asked to list or collect things (to-dos, ideas, contacts...), compile "
    "every matching item across the notes, grouped by source note with the note's date, newest first, marking "
    "items that look done; cite each group. If notes conflict or overlap, prefer the most recently edited one and "
    "say which you used; when the question is about the latest or current state, lead with the newest "
    "information. When \"Open reminders\" are given, they come from the user's reminders folder (due dates "
    "included); use them for questions about tasks, to-dos, deadlines and plans, citing them as (Reminder) rather "
    "than with a number. To add a reminder, call create_reminder (the user approves it first); due is YYYY-MM-DD, "
    "or YYYY-MM-DDTHH:MM when a time was given; resolve \"tomorrow\", \"Friday\" etc. from today's date. Cite the "
    "notes you used inline like [1] or [2][4]. If the notes don't contain the answer, say so in one sentence and "
    "mention the closest related notes if any. Never invent details that aren't in the notes.";

// The flag decides whether a time is shown, not the clock value, so a reminder set for 00:00 with
// hasTime still shows its time.
QString dueText(const RItem& item)
{
    if (!item.due)
        return QStringLiteral("no date");
    QString text = text::formatDate(*item.due, text::DateStyle::Medium);
    if (item.hasTime)
        text += QLatin1Char(' ') + text::formatDate(*item.due, text::DateStyle::None, text::DateStyle::Short);
    return text;
}

} // namespace

QString buildSystemPrompt(const QDate& today)
{
    return QString::fromUtf8(kSystemHead) + text::formatDate(today.startOfDay(), text::DateStyle::Long)
           + QString::fromUtf8(kSystemTail);
}

// These are matched as parts of words: "remind" also catches "reminders", and "plan" also catches
// "explanation". A short new entry can therefore pull reminders into many unrelated questions.
const QStringList& remindersKeywords()
{
    static const QStringList words = {
        QStringLiteral("remind"),    QStringLiteral("to-do"),     QStringLiteral("todo"),
        QStringLiteral("to do"),     QStringLiteral("task"),      QStringLiteral("due"),
        QStringLiteral("deadline"),  QStringLiteral("overdue"),   QStringLiteral("today"),
        QStringLiteral("tomorrow"),  QStringLiteral("this week"), QStringLiteral("next week"),
        QStringLiteral("plan"),      QStringLiteral("schedule"),  QStringLiteral("promise"),
        QStringLiteral("need to"),   QStringLiteral("should i"),  QStringLiteral("agenda"),
        QStringLiteral("what's on"), QStringLiteral("whats on"),
    };
    return words;
}

bool wantsReminders(const QString& question)
{
    const QString lower = question.toLower();
    return std::any_of(remindersKeywords().cbegin(), remindersKeywords().cend(),
                       [&lower](const QString& word) { return lower.contains(word); });
}

QString reminderLine(const RItem& item, const RemindersStore& store)
{
    // A list the store can't find is written as "?", and the reminder is still given. An important
    // one without a date or notes reads "- Pay rent (due no date; list: Home; important)".
    const std::optional<RList> list = store.list(item.listID);
    QString line = QStringLiteral("- ") + item.title + QStringLiteral(" (due ") + dueText(item)
                   + QStringLiteral("; list: ") + (list ? list->name : QStringLiteral("?"));
    if (item.isHighPriority())
        line += QStringLiteral("; important");
    line += QLatin1Char(')');
    if (!item.notes.isEmpty())
        line += QStringLiteral(" \u2014 ") + text::graphemePrefix(item.notes, 120);
    return line;
}

std::optional<QString> remindersBlock(const RemindersStore& store, const QDate& today)
{
    // A copy, so sorting leaves the store's own order alone.
    QList<RItem> items = store.items();
    if (items.isEmpty())
        return std::nullopt;
    // Earliest due first, undated last. Two undated items compare as equal, as the sort's ordering
    // rules require, and equal items keep the store's order.
    std::stable_sort(items.begin(), items.end(), [](const RItem& a, const RItem& b) {
        if (a.due && b.due)
            return *a.due < *b.due;
        return a.due.has_value() && !b.due.has_value();
    });
    QStringList lines;
    // The cap comes after the sort, so undated and far-off reminders are the first to be left out.
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), remindersInBlock); ++i)
        lines.append(reminderLine(items[i], store));
    // The count is of the store's reminders, not of the lines below it: with 250 open, it says 250
    // and 200 lines follow.
    return QStringLiteral("Open reminders (reminders folder, %1 open, today is ").arg(store.items().size())
           + text::formatDate(today.startOfDay(), text::DateStyle::Full) + QStringLiteral("):\n")
           + lines.join(QLatin1Char('\n'));
}

// The question is taken by value, so it lives in the coroutine's own frame. The store is a
// reference and must outlive the task.
QCoro::Task<std::optional<QString>> openRemindersBlock(QString question, RemindersStore& store)
{
    if (!wantsReminders(question))
        co_return std::nullopt;
    if (store.access() != RemindersStore::Access::granted)
        co_return std::nullopt;
    // Emptiness is the only sign used for "not loaded yet", so a store that really has no
    // reminders is loaded again for each question that wants them. If it is still empty
    // afterwards, remindersBlock gives nothing.
    if (store.items().isEmpty()) {
        auto loading = store.load();
        co_await loading;
    }
    co_return remindersBlock(store, store.now().date());
}

QString userMessage(const std::optional<QString>& reminders, const QStringList& blocks, const QString& question)
{
    // Without reminders the message starts directly at "Notes:". The question comes last, after
    // all the excerpts.
    QString message;
    if (reminders)
        message += *reminders + QStringLiteral("\n\n");
    return message + QStringLiteral("Notes:\n\n") + blocks.join(QStringLiteral("\n\n---\n\n"))
           + QStringLiteral("\n\nQuestion: ") + question;
}

QList<ChatMessage> chatMessages(const QString& systemPrompt, const QList<ChatMessage>& earlierTurns,
                                const QString& userMessage)
{
    QList<ChatMessage> messages{{QStringLiteral("system"), systemPrompt}};
    // Counts single messages, not pairs of question and answer. Ten earlier turns start at index 4
    // and keep six; with four, the difference is -2, which is raised to 0 so that all four go.
    messages.append(earlierTurns.mid(std::max<qsizetype>(0, earlierTurns.size() - historyTurns)));
    messages.append({QStringLiteral("user"), userMessage});
    return messages;
}

} // namespace kestrin
