// The screenshot mode's question step (--ask Q, any number of times): every
// question goes to one fresh conversation, in order, each after the answer
// before it is complete; one line per answer; the finished conversation then
// seeds every conversation made afterwards (the main window's included).
// With --apply, the first proposal card the last answer shows is then applied
// as its Apply pill would: one line, "applied: <card title>" or
// "refused: <why>" (a card that offers no Apply is not applied).
#pragma once

#include "ask/ChatTurn.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace kestrin {

class ChatModel;
class Store;

namespace SnapshotQuestionStep {

// The argument after every "--ask" that has one, in order, whatever it is.
QStringList questions(const QStringList& arguments);
// "asked: Q -> N chars, M sources" of the conversation's last turn (0 and 0
// without turns); N counts characters, not bytes.
QString answerLine(const QString& question, const QList<ChatTurn>& turns);
// True when "--apply" is among the arguments, not as a question.
bool applies(const QStringList& arguments);
// "applied: T" or "refused: M" for the proposal as it stands after an apply
// (or unapplied, when its card offers no Apply).
QString applyLine(const Proposal& proposal);

// The whole step: the conversation that answered the questions (the saved-
// answer step reads it), or none when there was no question.
QCoro::Task<std::unique_ptr<ChatModel>> run(Store& store, QStringList arguments);

} // namespace SnapshotQuestionStep
} // namespace kestrin
