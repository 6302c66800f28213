// The requests on the host's own store.
#include "StoreLibrary.h"

#include "text/Dates.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace kestrin::notes_host {

namespace {

// Enough to answer for the writes of the last minutes.
constexpr qsizetype kWritesKept = 50;

QString iso(const QString& stored)
{
    const auto d = text::parseISO8601(stored);
    return text::isoUTCMillis(d ? *d : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

QString now() { return text::isoUTCMillis(QDateTime::currentDateTimeUtc()); }

QString hashOf(const QString& html)
{
    return QString::fromLatin1(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex());
}

RawNote raw(HostLibrary& lib, const HostNote& n)
{
    RawNote r;
    r.id = n.id;
    // The text once: a note may be megabytes.
    r.body = HostLibrary::plainText(n.html);
    r.title = n.name ? *n.name : HostLibrary::derivedNameOfText(r.body);
    const HostFolder* f = lib.folderById(n.folderId);
    r.folder = f ? f->name : QStringLiteral("Notes");
    r.folderId = f ? f->id : QString();
    r.created = iso(n.created);
    r.modified = iso(n.modified);
    return r;
}

NotesHostError notFound(const QString& what)
{
    return NotesHostError(NotesHostError::Kind::notFound, QStringLiteral("There is no %1 with that id.").arg(what));
}

} // namespace

HostFolder& StoreLibrary::folderOf(const QString& folderId)
{
    // None named: the default folder.
    HostFolder* f = folderId.isEmpty() ? lib_.folderByName(QStringLiteral("Notes")) : lib_.folderById(folderId);
    if (!f)
        throw notFound(QStringLiteral("folder"));
    return *f;
}

HostNote& StoreLibrary::noteOf(const NoteRef& ref)
{
    HostNote* n = lib_.noteById(ref.id);
    if (!n || (!ref.folderId.isEmpty() && n->folderId != folderOf(ref.folderId).id))
        throw notFound(QStringLiteral("note"));
    if (n->locked)
        throw NotesHostError(NotesHostError::Kind::locked, QStringLiteral("This note is locked."));
    return *n;
}

void StoreLibrary::recordWrite(const QString& writeId, const HostNote& n, const std::optional<QString>& before)
{
    if (writeId.isEmpty())
        return;
    QJsonObject& writes = lib_.writes;
    QJsonObject record{{"note", n.id}, {"at", QDateTime::currentMSecsSinceEpoch()}, {"hash", hashOf(n.html)}};
    // A look after a failed write can then give what the write replaced, as its reply would have.
    if (before)
        record.insert("before", *before);
    writes.insert(writeId, record);
    // The oldest go first.
    while (writes.size() > kWritesKept) {
        auto oldest = std::min_element(writes.begin(), writes.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a.toObject().value("at").toInteger() < b.toObject().value("at").toInteger();
        });
        writes.erase(oldest);
    }
}

NoteSnapshot StoreLibrary::read(const NoteRef& ref)
{
    const HostNote& n = noteOf(ref);
    return {n.html, iso(n.modified), std::nullopt};
}

NoteWithHTML StoreLibrary::get(const NoteRef& ref)
{
    const HostNote& n = noteOf(ref);
    return {raw(lib_, n), n.html};
}

// The store keeps notes as HTML: the HTML an undo sends is the note as it was.
RawNote StoreLibrary::set(const NoteRef& ref, const QString& html, bool /*undo*/, const QString& writeId)
{
    HostNote& n = noteOf(ref);
    const QString before = n.html;
    n.html = html;
    n.name.reset(); // the first line names the note again
    n.modified = now();
    recordWrite(writeId, n, before);
    changed_ = true;
    return raw(lib_, n);
}

RawNote StoreLibrary::append(const NoteRef& ref, const QString& html, const std::optional<QString>&,
                             const QString& writeId)
{
    HostNote& n = noteOf(ref);
    const QString before = n.html;
    n.html += html;
    n.name.reset();
    n.modified = now();
    recordWrite(writeId, n, before);
    changed_ = true;
    return raw(lib_, n);
}

RawNote StoreLibrary::create(const QString& folderId, const QString& html, const std::optional<QString>&,
                             const QString& writeId)
{
    const QString id = folderOf(folderId).id; // addNote may move the folders' storage
    const QDateTime t = QDateTime::currentDateTimeUtc();
    HostNote& n = lib_.addNote(id, html, t, t);
    recordWrite(writeId, n, std::nullopt);
    changed_ = true;
    return raw(lib_, n);
}

void StoreLibrary::remove(const NoteRef& ref)
{
    const QString id = noteOf(ref).id;
    lib_.notes.removeIf([&](const HostNote& n) { return n.id == id; });
    changed_ = true;
}

QByteArray StoreLibrary::bulk()
{
    qsizetype count = 0;
    return allNotes(&count);
}

QByteArray StoreLibrary::allNotes(qsizetype* count)
{
    // Locked notes can't be read, and deleted ones are gone: both left out.
    QByteArray out = "[";
    bool first = true;
    for (const HostNote& n : lib_.notes) {
        if (n.locked)
            continue;
        RawNote r = raw(lib_, n);
        if (r.folder == QLatin1String("Recently Deleted"))
            continue;
        if (r.title.isEmpty())
            r.title = QStringLiteral("Untitled");
        if (!first)
            out += ',';
        first = false;
        out += RawNoteJSON::compact(r);
        ++*count;
    }
    out += ']';
    return out;
}

QByteArray StoreLibrary::changes(const QString&)
{
    // The store is read whole each time (it is one file, read whole anyway):
    // always a full reply, under no token.
    qsizetype count = 0;
    const QByteArray notes = allNotes(&count);
    return "{\"token\":\"\",\"full\":true,\"count\":" + QByteArray::number(count)
           + ",\"removed\":[],\"leftOut\":[],\"notes\":" + notes + '}';
}

Landed StoreLibrary::landed(const QString& writeId)
{
    const QJsonObject record = lib_.writes.value(writeId).toObject();
    // The store saves a write and its record together: no record, no write.
    if (record.isEmpty())
        return {Landed::Outcome::no, std::nullopt};
    const HostNote* n = lib_.noteById(record.value("note").toString());
    if (!n || hashOf(n->html) != record.value("hash").toString())
        return {Landed::Outcome::unknown, std::nullopt};
    const QJsonValue before = record.value("before");
    return {Landed::Outcome::yes, raw(lib_, *n), before.isString() ? std::optional(before.toString()) : std::nullopt};
}

void StoreLibrary::save()
{
    if (changed_)
        lib_.save();
    changed_ = false;
}

RawNote StoreLibrary::setSource(const NoteRef& ref, const QString&, const QString&, const QString&)
{
    noteOf(ref);
    throw NotesHostError(NotesHostError::Kind::badRequest,
                         QStringLiteral("This library's notes have no source to write; send \"html\"."));
}

RawNote StoreLibrary::linkify(const NoteRef& ref, const QString& revision, const QString& writeId)
{
    return setSource(ref, {}, revision, writeId);
}

} // namespace kestrin::notes_host
