// The five tools the model may call to propose changes, and the mapping from
// its calls to proposals.
#pragma once

#include "notes/Note.h"
#include "models/OpenRouter.h"
#include "ask/Proposal.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

// The tool schemas, built once: make_links_clickable, update_note,
// append_to_note, create_reminder, create_note.
const QJsonArray& chatTools();

// A due text as the model writes it: "yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm"
// or "yyyy-MM-dd", the whole text, local time; a date alone is the start of
// that day. Anything else is nothing.
std::optional<QDateTime> parseDue(const QString& text);

// The message of an update the model proposed for a note it saw only in part.
QString cutNoteRefusal();

// One proposal per usable call, in the calls' order; `sent` are the notes
// numbered for the question (n is sent[n - 1]), `folderNames` the user's
// folders. Unusable calls are dropped silently. An update of a note whose text
// was cut for the question would lose the note's tail, so it comes back
// already failed.
QList<Proposal> proposalsFromToolCalls(const QList<OpenRouter::ToolCall>& calls, const QList<Note>& sent,
                                       const QStringList& folderNames);

} // namespace kestrin
