// The single-note operations, the bulk read and the probe on a notes folder,
// replying exactly as they do on the host's own store.
#include "HostScripts.h"
#include "ScriptRequest.h"

#include "text/Dates.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/folder/NotesFolder.h"

#include <limits>

namespace kestrin::notes_host {

using folder::FolderDir;
using folder::FolderNote;
using folder::NoteFile;
using folder::NotesFolder;

namespace {

FolderDir* folderOf(NotesFolder& lib, const Request& r, bool* given)
{
    const QJsonValue id = r.value("folderId");
    *given = truthy(id);
    if (!*given)
        return nullptr;
    FolderDir* f = id.isString() ? lib.folderById(id.toString()) : nullptr;
    if (!f)
        throw cantGet();
    return f;
}

// A note's id names its file wherever it went: the folder the caller saw it
// in may be gone or hold it no longer (moved by another program since).
FolderNote& noteOf(NotesFolder& lib, const Request& r)
{
    const QJsonValue id = r.value("id");
    FolderNote* n = id.isString() ? lib.noteById(id.toString()) : nullptr;
    if (!n)
        throw cantGet();
    return *n;
}

QByteArray runSingleNote(const QStringList& argv, NotesFolder& lib)
{
    const Request r = requestOf(argv);
    const QString op = r.op();

    if (op == QLatin1String("read")) {
        FolderNote& n = noteOf(lib, r);
        const NoteFile f = lib.load(n, true);
        return "{\"html\":" + RawNoteJSON::quote(f.html) + ",\"modified\":" + RawNoteJSON::quote(lib.raw(n, f).modified)
               + "}";
    }
    if (op == QLatin1String("get")) {
        // The bridge's look at a note after a failed write: not a read a
        // write may follow.
        FolderNote& n = noteOf(lib, r);
        const NoteFile f = lib.load(n, false);
        QByteArray reply = RawNoteJSON::compact(lib.raw(n, f));
        reply.chop(1);
        return reply + ",\"html\":" + RawNoteJSON::quote(f.html) + "}";
    }
    if (op == QLatin1String("set") || op == QLatin1String("append")) {
        FolderNote& n = noteOf(lib, r);
        const QString html = r.html();
        const NoteFile f = op == QLatin1String("set") ? lib.set(n, html) : lib.append(n, html);
        return RawNoteJSON::compact(lib.raw(n, f));
    }
    if (op == QLatin1String("create")) {
        bool given = false;
        FolderDir* f = folderOf(lib, r, &given);
        if (!f)
            f = &lib.topFolder(); // none named: the notes folder itself
        const QString html = r.html();
        NoteFile file;
        FolderNote& n = lib.create(*f, html, &file);
        return RawNoteJSON::compact(lib.raw(n, file));
    }
    if (op == QLatin1String("show")) {
        FolderNote& n = noteOf(lib, r);
        lib.selection = lib.noteId(n);
        return "{\"shown\":true}";
    }
    if (op == QLatin1String("delete")) {
        lib.remove(noteOf(lib, r));
        return "{}";
    }
    if (op == QLatin1String("findRecent")) {
        bool given = false;
        FolderDir* f = folderOf(lib, r, &given);
        if (!f)
            f = &lib.topFolder(); // none named: the notes folder itself
        const QJsonValue title = r.value("title");
        const QJsonValue wanted = r.value("text");
        qint64 since = QDateTime::currentMSecsSinceEpoch() - 300000;
        if (const QJsonValue at = r.value("since"); at.isString() && !at.toString().isEmpty()) {
            const auto parsed = text::parseISO8601(at.toString());
            since = parsed ? parsed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        }
        const auto same = [](const QString& s) { return s.simplified(); };
        for (FolderNote* n : lib.notesIn(*f)) {
            if (n->createdMs < since || !title.isString())
                continue;
            const NoteFile file = lib.load(*n, false);
            if (file.title != title.toString())
                continue;
            if (!wanted.isUndefined() && same(file.plain) != same(jsString(wanted)))
                continue;
            return RawNoteJSON::compact(lib.raw(*n, file));
        }
        return "{}";
    }
    throw jsError(QStringLiteral("Error: unknown op ") + jsString(r.value("op")));
}

} // namespace

QByteArray runScript(ScriptKind kind, const QStringList& scriptArguments, NotesFolder& folder)
{
    switch (kind) {
    case ScriptKind::SingleNote: return runSingleNote(scriptArguments, folder);
    case ScriptKind::Bulk: return folder.bulkReply();
    case ScriptKind::Probe: return QByteArray::number(folder.folderCount());
    }
    return {};
}

} // namespace kestrin::notes_host
