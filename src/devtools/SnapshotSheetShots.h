// The screenshot mode's two pictures of the new-note sheet after the
// questions: the note saving the last answer would make (--save-answer), and
// the sheet tidying a given text with the model (--new-note TEXT). Both draw
// the sheet at 620 × 700 and create no note.
#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;

namespace kestrin {

class ChatModel;
class Store;

namespace SnapshotSheetShots {

// "saved note title: TITLE\nBODY", the message the saved-answer step prints.
QString savedMessage(const QString& title, const QString& body);
// The new-note shot's wait: the larger of --wait and 20 s.
double newNoteWait(const QStringList& arguments);

// With --save-answer and an answer in `chat`: prints the message and writes
// the sheet prefilled with the answer's note to OUT-saved.png (8 s wait).
QCoro::Task<> savedAnswer(QQmlEngine& engine, Store& store, const ChatModel& chat, QString out);
// With a value after --new-note: the sheet seeded with it and set to tidy it,
// into OUT-newnote.png.
QCoro::Task<> newNote(QQmlEngine& engine, Store& store, QString out);

} // namespace SnapshotSheetShots
} // namespace kestrin
