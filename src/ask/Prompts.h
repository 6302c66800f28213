// The texts sent with a question: the system prompt, the open reminders when
// the question is about tasks or dates, the user message, and the order of
// the chat messages.
#pragma once

#include "models/ChatMessage.h"
#include "reminders/RItem.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class RemindersStore;

// Earlier turns that go with a new question.
inline constexpr int historyTurns = 6;
// Reminders listed in the block at most.
inline constexpr int remindersInBlock = 200;

// The rules of answering and proposing changes, for the day `today`.
QString buildSystemPrompt(const QDate& today = QDate::currentDate());

// The words that make a question one about tasks or dates, lower case.
const QStringList& remindersKeywords();
// True when the lower-cased question holds one of them, anywhere.
bool wantsReminders(const QString& question);

// One line of the block: title, due text, list name, importance, notes.
QString reminderLine(const RItem& item, const RemindersStore& store);
// The block over the store's open reminders as they are now, seen on `today`;
// nothing when the store holds none.
std::optional<QString> remindersBlock(const RemindersStore& store, const QDate& today);
// The block for `question`: nothing unless the question wants reminders and
// access is granted (never asked for here); loads the store once when it
// holds no reminders yet. Main thread.
QCoro::Task<std::optional<QString>> openRemindersBlock(QString question, RemindersStore& store);

// The reminders block, the numbered excerpts and the question.
QString userMessage(const std::optional<QString>& reminders, const QStringList& blocks, const QString& question);

// The request: system prompt, the last six earlier turns with their roles,
// then the user message.
QList<ChatMessage> chatMessages(const QString& systemPrompt, const QList<ChatMessage>& earlierTurns,
                                const QString& userMessage);

} // namespace kestrin
