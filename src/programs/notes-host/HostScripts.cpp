// The single-note operations, the bulk read and the probe, as Apple Notes
// would answer them.
#include "HostScripts.h"

#include "ScriptRequest.h"

#include "text/Dates.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace kestrin::notes_host {

namespace {

const QString kProbe = QStringLiteral("Application(\"Notes\").folders().length");

// Brings a stored date into the one format replies use. Text that can't be parsed becomes the
// epoch, 1970-01-01 UTC, so one bad date doesn't fail the whole reply.
QString iso(const QString& stored)
{
    const auto d = text::parseISO8601(stored);
    return text::isoUTCMillis(d ? *d : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

RawNote raw(HostLibrary& lib, const HostNote& n)
{
    RawNote r;
    r.id = n.id;
    // The text once: a note may be megabytes.
    r.body = HostLibrary::plainText(n.html);
    // Derives the title from the text already extracted; nameOf() would give the name too, but by
    // going through the HTML a second time.
    r.title = n.name ? *n.name : HostLibrary::derivedNameOfText(r.body);
    const HostFolder* f = lib.folderById(n.folderId);
    // A note whose folder is no longer in the list is still reported, under the name "Notes" with
    // an empty folder id.
    r.folder = f ? f->name : QStringLiteral("Notes");
    r.folderId = f ? f->id : QString();
    r.created = iso(n.created);
    r.modified = iso(n.modified);
    return r;
}

// folderOf(p): the folder named by a truthy folderId; nullptr when there is
// none; cantGet when it names no folder.
HostFolder* folderOf(HostLibrary& lib, const Request& r, bool* given)
{
    const QJsonValue id = r.value("folderId");
    *given = truthy(id);
    if (!*given)
        return nullptr;
    // A truthy id that isn't text, such as 5, can't match a folder and fails like an unknown one.
    HostFolder* f = id.isString() ? lib.folderById(id.toString()) : nullptr;
    if (!f)
        throw cantGet();
    return f;
}

// noteOf(p): inside the folder when one is given, else anywhere.
HostNote& noteOf(HostLibrary& lib, const Request& r)
{
    bool inFolder = false;
    HostFolder* f = folderOf(lib, r, &inFolder);
    const QJsonValue id = r.value("id");
    HostNote* n = id.isString() ? lib.noteById(id.toString()) : nullptr;
    // f is set whenever inFolder is true, because folderOf() throws for a folder it can't find. A
    // note that exists in another folder is reported just like one that doesn't exist.
    if (!n || (inFolder && n->folderId != f->id))
        throw cantGet();
    // Checked after the lookup, so a locked note outside the given folder gets the "can't get"
    // failure and not this one.
    if (n->locked)
        throw ScriptError{QStringLiteral("execution error: Error: Error: Notes got an error: "
                                         "This note is locked. (-10004)")
                              .toUtf8()};
    // The reference leads into lib.notes, so callers can edit the note in place but must not use
    // it after the list changes.
    return *n;
}

QString now() { return text::isoUTCMillis(QDateTime::currentDateTimeUtc()); }

QByteArray runSingleNote(const QStringList& argv, HostLibrary& lib, bool* changed)
{
    const Request r = requestOf(argv);
    const QString op = r.op();

    if (op == QLatin1String("read")) {
        const HostNote& n = noteOf(lib, r);
        // The date goes through iso() as in raw(), so "read" and "get" give the same text for the
        // same note.
        const QByteArray reply =
            "{\"html\":" + RawNoteJSON::quote(n.html) + ",\"modified\":" + RawNoteJSON::quote(iso(n.modified)) + "}";
        return reply;
    }
    if (op == QLatin1String("get")) {
        // raw(n) with the body's HTML added, as Object.assign puts it last.
        const HostNote& n = noteOf(lib, r);
        QByteArray reply = RawNoteJSON::compact(raw(lib, n));
        reply.chop(1);
        return reply + ",\"html\":" + RawNoteJSON::quote(n.html) + "}";
    }
    if (op == QLatin1String("set") || op == QLatin1String("append")) {
        HostNote& n = noteOf(lib, r);
        // Fetched before any field is changed, so a failure here leaves the note as it was.
        const QString added = r.html();
        // "append" joins the HTML as it stands: <div>a</div> with <div>b</div> added gives
        // <div>a</div><div>b</div>.
        n.html = op == QLatin1String("set") ? added : n.html + added;
        n.name.reset(); // the first line names the note again
        n.modified = now();
        *changed = true;
        return RawNoteJSON::compact(raw(lib, n));
    }
    if (op == QLatin1String("create")) {
        bool given = false;
        HostFolder* f = folderOf(lib, r, &given);
        // Null here means no folder was given; an unknown one has already thrown in folderOf().
        if (!f)
            f = lib.folderByName(QStringLiteral("Notes")); // none named: the default folder
        if (!f)
            throw jsError(QStringLiteral("TypeError: null is not an object (evaluating 'f.notes')"));
        // One reading of the clock serves both dates, so a new note has equal created and modified
        // times.
        const QDateTime t = QDateTime::currentDateTimeUtc();
        const QString folderId = f->id; // addNote may move the folders' storage
        HostNote& n = lib.addNote(folderId, r.html(), t, t);
        *changed = true;
        return RawNoteJSON::compact(raw(lib, n));
    }
    if (op == QLatin1String("show")) {
        const HostNote& n = noteOf(lib, r);
        // No window to bring forward here: showing a note selects it.
        lib.selection = n.id;
        *changed = true;
        return "{\"shown\":true}";
    }
    if (op == QLatin1String("delete")) {
        // The id is copied out first because the reference from noteOf() points into the list that
        // removeIf() is about to shift.
        const QString id = noteOf(lib, r).id;
        lib.notes.removeIf([&](const HostNote& n) { return n.id == id; });
        *changed = true;
        return "{}";
    }
    if (op == QLatin1String("findRecent")) {
        bool given = false;
        HostFolder* f = folderOf(lib, r, &given);
        if (!f)
            f = lib.folderByName(QStringLiteral("Notes")); // none named: the default folder
        if (!f)
            throw jsError(QStringLiteral("TypeError: null is not an object (evaluating 'folderOf(p).notes')"));
        const QJsonValue title = r.value("title");
        const QJsonValue wanted = r.value("text");
        // Without a "since" the search goes back 300000 ms, five minutes, from now.
        qint64 since = QDateTime::currentMSecsSinceEpoch() - 300000;
        if (const QJsonValue given = r.value("since"); given.isString() && !given.toString().isEmpty()) {
            const auto at = text::parseISO8601(given.toString());
            // NaN makes every comparison false in the script. The largest qint64 has the same
            // effect here: no creation time reaches it, so the reply is {}.
            since = at ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max(); // Date.parse: NaN
        }
        // The script's same(): white space runs as one space, none at the ends.
        const auto same = [](const QString& s) { return s.simplified(); };
        // Goes in list order and returns the first match, which need not be the newest.
        for (const HostNote& n : lib.notes) {
            if (n.folderId != f->id || !title.isString() || lib.nameOf(n) != title.toString())
                continue;
            // The text is compared only when the request has the key; null is present and so is
            // compared, as jsString() renders it. "Milk  eggs" and " Milk eggs " count as the
            // same.
            if (!wanted.isUndefined() && same(HostLibrary::plainText(n.html)) != same(jsString(wanted)))
                continue;
            const auto created = text::parseISO8601(n.created);
            // A note made exactly at the limit counts; one whose creation date can't be parsed is
            // passed over.
            if (created && created->toMSecsSinceEpoch() >= since)
                return RawNoteJSON::compact(raw(lib, n));
        }
        // Finding no note is an answer, not an error, so the caller has to look for the note's
        // keys in the reply.
        return "{}";
    }
    throw jsError(QStringLiteral("Error: unknown op ") + jsString(r.value("op")));
}

QByteArray runBulk(HostLibrary& lib)
{
    // A locked note makes the bulk property reads fail; the script then reads
    // note by note and leaves the locked ones out.
    QByteArray out = "[";
    bool first = true;
    for (const HostNote& n : lib.notes) {
        if (n.locked)
            continue;
        RawNote r = raw(lib, n);
        // Goes by the folder's name, as raw() resolved it, so any folder with exactly this name is
        // left out.
        if (r.folder == QLatin1String("Recently Deleted"))
            continue;
        // Done for the bulk reply only; the single-note ops send an empty title as it is.
        if (r.title.isEmpty())
            r.title = QStringLiteral("Untitled");
        // A flag instead of the loop index, since skipped notes must not leave a comma behind:
        // with the first of three locked, the array holds two items and one comma.
        if (!first)
            out += ',';
        first = false;
        out += RawNoteJSON::compact(r);
    }
    out += ']';
    return out;
}

} // namespace

// The two long scripts must match to the last character, so a change to either text is recognised
// only if both sides are built with it. The probe alone may have white space around it.
std::optional<ScriptKind> recognise(const QString& script)
{
    if (script == NotesBridge::script)
        return ScriptKind::SingleNote;
    if (script == NotesImporter::script)
        return ScriptKind::Bulk;
    if (script.trimmed() == kProbe)
        return ScriptKind::Probe;
    return std::nullopt;
}

QString opName(ScriptKind kind, const QStringList& scriptArguments)
{
    switch (kind) {
    case ScriptKind::Bulk: return QStringLiteral("bulk");
    case ScriptKind::Probe: return QStringLiteral("probe");
    case ScriptKind::SingleNote: break;
    }
    // Arguments that can't be parsed give "?" and not an error, so a run can be named even when
    // runScript() would go on to refuse it.
    const std::optional<QJsonValue> p = parseArgument(scriptArguments);
    if (!p || !p->isObject())
        return QStringLiteral("?");
    const QJsonValue op = p->toObject().value(QLatin1String("op"));
    // An op that isn't text is named through jsString(), the same way the unknown-op error in
    // runSingleNote() writes it.
    return op.isString() ? op.toString() : jsString(op);
}

QByteArray runScript(ScriptKind kind, const QStringList& scriptArguments, HostLibrary& library, bool* changed)
{
    *changed = false;
    // changed is already false at this point, so the bulk read and the probe, which don't touch
    // it, never ask for a save. Only the single-note ops are handed the pointer.
    switch (kind) {
    case ScriptKind::SingleNote: return runSingleNote(scriptArguments, library, changed);
    case ScriptKind::Bulk: return runBulk(library);
    // The reply is the bare number the script's expression would print: 3 for three folders, with
    // no JSON object around it.
    case ScriptKind::Probe: return QByteArray::number(library.folders.size());
    }
    return {};
}

} // namespace kestrin::notes_host
