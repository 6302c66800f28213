// What kestrin-notes-host does with the scripts Kestrin sends: it recognises
// them by their text (the single-note script, the bulk script, the doctor's
// access probe) and carries them out on its library, replying as the script
// would under Apple Notes and failing with the texts osascript prints.
#pragma once

#include "HostLibrary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::folder {
class NotesFolder;
}

namespace kestrin::notes_host {

// A failure as osascript reports it: this text on standard error, status 1.
struct ScriptError {
    QByteArray text;
};

enum class ScriptKind { SingleNote, Bulk, Probe };

// Which of our scripts this is; none for any other text.
std::optional<ScriptKind> recognise(const QString& script);

// The name a run goes by in the log and in fault rules: the single-note
// script's op, "bulk" or "probe".
QString opName(ScriptKind kind, const QStringList& scriptArguments);

// Runs the script on the library and returns its reply (without the line feed
// osascript adds); sets `changed` when the library must be saved. Throws
// ScriptError.
QByteArray runScript(ScriptKind kind, const QStringList& scriptArguments, HostLibrary& library, bool* changed);

// The same on a notes folder; the folder's kept state is the caller's to save.
QByteArray runScript(ScriptKind kind, const QStringList& scriptArguments, folder::NotesFolder& folder);

} // namespace kestrin::notes_host
