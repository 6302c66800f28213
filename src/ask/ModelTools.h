// The five tools the model may call to propose changes, and the mapping from
// its calls to proposals.
#pragma once

#include "notes/Note.h"
#include "models/OpenRouter.h"
#include "ask/Proposal.h"
#include "ask/QuestionContext.h"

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

// The message of an update the model proposed for a note it saw only in part;
// `file` for a note of a notes folder.
QString cutNoteRefusal(bool file = false);
// The refusals of proposals that can't be applied, for the note titled `title`.
QString foreignSecretRefusal(const QString& title);
QString noChangeRefusal();
QString nothingToLinkRefusal();
QString unreadNoteRefusal(const QString& why);
// The failure of a change to a note that changed since it was proposed.
QString changedSinceRefusal(const QString& title);

// One proposal per usable call, in the calls' order; `sent` are the notes
// numbered for the question (n is sent[n - 1]), `sources` the files' texts
// those of them were sent as, `folderNames` the user's folders. Unusable calls
// are dropped silently. A linkify or update of a note sent as its source
// carries that source, against which it is shown and applied. A proposal that
// can't be applied comes back refused (failed, no Apply): an update of a note
// whose text was cut for the question (it would lose the note's tail), one that
// changes nothing, one of a note sent as its file's text with nothing to link;
// an update or addition holding a secret the vault masked in another note
// than the one it changes (the model's placeholder of the wrong note; the
// secret is masked again in its text); a linkify or update of a note
// without a source when it should have had one (`sourcesFailure` says why).
QList<Proposal> proposalsFromToolCalls(const QList<OpenRouter::ToolCall>& calls, const QList<Note>& sent,
                                       const QStringList& folderNames, const NoteSources& sources = {},
                                       const QString& sourcesFailure = {});

} // namespace kestrin
