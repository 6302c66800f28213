// Reading a request and answering it from a library.
#include "HostRequest.h"

#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace kestrin::notes_host {

namespace {

NotesHostError badRequest(const QString& why) { return NotesHostError(NotesHostError::Kind::badRequest, why); }

// The replies, written here alone: a note is RawNoteJSON's, in its key order.
QByteArray noteReply(const RawNote& note) { return RawNoteJSON::compact(note); }

// The note's reply with one more key last.
QByteArray withKey(const RawNote& note, const char* key, const QByteArray& value)
{
    // Cuts the closing brace and puts it back after the new key: {"id":"a"} with key before and
    // value "x" becomes {"id":"a","before":"x"}. The value is inserted as it is, so it must
    // already be JSON, quoted if it is text.
    QByteArray reply = noteReply(note);
    reply.chop(1);
    return reply + ",\"" + key + "\":" + value + '}';
}

// "source", "revision" and "links", after a key before them.
QByteArray sourceFields(const NoteSource& s)
{
    // Starts with a comma, so it can only follow a key already written; both callers write one
    // first.
    return ",\"source\":" + RawNoteJSON::quote(s.text) + ",\"revision\":" + RawNoteJSON::quote(s.revision)
           + ",\"links\":" + QByteArray::number(s.links);
}

QByteArray readReply(const NoteSnapshot& s)
{
    // The three source keys appear together or not at all, depending on whether the snapshot
    // carries a source.
    return "{\"html\":" + RawNoteJSON::quote(s.html) + ",\"modified\":" + RawNoteJSON::quote(s.modified)
           + (s.source ? sourceFields(*s.source) : QByteArray()) + '}';
}

QByteArray sourcesReply(const QList<SourceOfNote>& sources)
{
    QByteArray out = "[";
    for (const SourceOfNote& s : sources) {
        // A size above 1 means an item already follows the opening bracket, so a comma is due. An
        // empty list gives [].
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":" + RawNoteJSON::quote(s.id) + sourceFields(s.source) + '}';
    }
    return out + ']';
}

QByteArray landedReply(const Landed& landed)
{
    switch (landed.outcome) {
    case Landed::Outcome::yes:
        if (landed.note)
            return "{\"landed\":\"yes\",\"note\":"
                   + (landed.before ? withKey(*landed.note, "before", RawNoteJSON::quote(*landed.before))
                                    : noteReply(*landed.note))
                   + '}';
        // A write that landed but comes without its note is reported as unknown, since a "yes"
        // promises the note.
        break;
    case Landed::Outcome::no: return "{\"landed\":\"no\"}";
    case Landed::Outcome::unknown: break;
    }
    return "{\"landed\":\"unknown\"}";
}

// A write of one note. Asked with "before", it reads the note first, as a
// read op would, and its reply carries the HTML the note read as then: what
// an undo of this write sends back, from the one run.
QByteArray writeReply(const HostRequest& r, NotesLibrary& library, const std::function<RawNote()>& write)
{
    // Without the flag the library is spared the extra read.
    if (!r.flag("before"))
        return noteReply(write());
    // Must run before write(), or "before" would hold the new HTML. If this read throws, the write
    // isn't made.
    const QString before = library.readBeforeWrite(r.note());
    return withKey(write(), "before", RawNoteJSON::quote(before));
}

} // namespace

// Doesn't throw on bad input but keeps the reason for check(), so the caller still gets a request
// whose op() it can name, "?" if none was read.
HostRequest HostRequest::read(const QByteArray& json)
{
    HostRequest r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        r.unreadable_ = QStringLiteral("the request isn't JSON: ") + error.errorString();
    } else if (!doc.isObject()) {
        r.unreadable_ = QStringLiteral("the request isn't a JSON object");
    } else {
        r.args_ = doc.object();
        const QJsonValue op = r.args_.value(QLatin1String("op"));
        // A missing "op" is undefined, not text, and so ends up in the same branch as a number or
        // null.
        if (op.isString())
            r.op_ = op.toString();
        else
            r.unreadable_ = QStringLiteral("\"op\" must be text");
    }
    return r;
}

void HostRequest::check() const
{
    if (unreadable_)
        throw badRequest(*unreadable_);
}

// Looks at the arguments without the throwing getters, so it can be asked before check(). A
// "since" of the wrong type reads as empty and counts as not brief, as does an empty one, though
// answer() passes that one to changes().
bool HostRequest::answersBriefly() const
{
    return !unreadable_
           && (op_ == QLatin1String("leftOut")
               || (op_ == QLatin1String("bulk") && !args_.value(QLatin1String("since")).toString().isEmpty()));
}

QString HostRequest::text(const char* key) const
{
    // A missing key gives an undefined value and is refused like a wrong type; empty text is
    // accepted.
    const QJsonValue v = args_.value(QLatin1String(key));
    if (!v.isString())
        throw badRequest(QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> HostRequest::optionalText(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    // Null means the same as missing. Anything else goes through text(), so a number is refused
    // and not quietly ignored.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return text(key);
}

QStringList HostRequest::texts(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    // One builder for both failures: a value that isn't a list, and a list such as ["a", 3], which
    // is refused whole. An empty list is fine.
    const auto refuse = [&] {
        return badRequest(QStringLiteral("\"%1\" must be a list of text").arg(QLatin1String(key)));
    };
    if (!v.isArray())
        throw refuse();
    QStringList out;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString())
            throw refuse();
        out.append(item.toString());
    }
    return out;
}

bool HostRequest::flag(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return false;
    // Only real booleans pass; 1 or "true" is refused.
    if (!v.isBool())
        throw badRequest(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return v.toBool();
}

// A missing, null or empty "folderId" all come out as an empty string, so the library sees one
// form for "no folder given". A missing "id" throws.
NoteRef HostRequest::note() const { return {text("id"), optionalText("folderId").value_or(QString())}; }

QByteArray answer(const HostRequest& r, NotesLibrary& library)
{
    // Has to come first: an unreadable request has the op "?" and would otherwise be reported as
    // an unknown op, hiding the real reason.
    r.check();
    const QString op = r.op();
    // Read for every op, so a "writeId" that isn't text is refused even where it goes unused.
    const QString writeId = r.optionalText("writeId").value_or(QString());
    if (op == QLatin1String("read"))
        return readReply(library.read(r.note()));
    if (op == QLatin1String("get")) {
        const NoteWithHTML n = library.get(r.note());
        return withKey(n.note, "html", RawNoteJSON::quote(n.html));
    }
    if (op == QLatin1String("set")) {
        // A change of the note's own text is made only on the revision it was read at.
        const std::optional<QString> source = r.optionalText("source");
        // "source" wins when both are given, and "html" is then not looked at. An empty "source"
        // still counts, since only a missing or null one leaves the optional unset.
        if (source || r.flag("linkify")) {
            const std::optional<QString> revision = r.optionalText("revision");
            if (!revision)
                throw badRequest(QStringLiteral("\"revision\" must be text: a change of the source names the "
                                                "revision it was made on"));
            return writeReply(r, library, [&] {
                return source ? library.setSource(r.note(), *source, *revision, writeId)
                              : library.linkify(r.note(), *revision, writeId);
            });
        }
        // The arguments are read before writeReply() starts, so a bad one is refused before the
        // library is asked for anything.
        const QString html = r.text("html");
        const bool undo = r.flag("undo");
        return writeReply(r, library, [&] { return library.set(r.note(), html, undo, writeId); });
    }
    if (op == QLatin1String("append")) {
        const QString html = r.text("html");
        // A missing "text" is passed on as an unset optional, which keeps it distinct from empty
        // text.
        const std::optional<QString> typed = r.optionalText("text");
        return writeReply(r, library, [&] { return library.append(r.note(), html, typed, writeId); });
    }
    // Doesn't go through writeReply(): a new note has no earlier HTML, so "before" has no effect
    // here.
    if (op == QLatin1String("create"))
        return noteReply(library.create(r.optionalText("folderId").value_or(QString()), r.text("html"),
                                        r.optionalText("text"), writeId));
    if (op == QLatin1String("sources"))
        return sourcesReply(library.sources(r.texts("ids")));
    if (op == QLatin1String("delete")) {
        // A failure leaves by exception, so the empty object is sent only once remove() has
        // returned.
        library.remove(r.note());
        return "{}";
    }
    if (op == QLatin1String("bulk")) {
        // Even an empty "since" asks for changes; only a missing or null one gives the whole
        // library.
        if (const std::optional<QString> since = r.optionalText("since"))
            return library.changes(*since);
        return library.bulk();
    }
    if (op == QLatin1String("leftOut"))
        return library.leftOut();
    if (op == QLatin1String("probe"))
        return "{\"folders\":" + QByteArray::number(library.folderCount()) + '}';
    // The id is required here, so it is read again with text(), which refuses the missing one that
    // the optional read above let through.
    if (op == QLatin1String("landed"))
        return landedReply(library.landed(r.text("writeId")));
    throw badRequest(QStringLiteral("unknown op ") + op);
}

} // namespace kestrin::notes_host
