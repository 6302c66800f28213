// The demo library: the sample notes, their saved copy, and the single-note
// operations answered from it.
#include "notes/bridge/DemoLibrary.h"

#include "base/DataDir.h"
#include "base/DecodeError.h"
#include "base/FileError.h"
#include "base/InstallLayout.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace kestrin::DemoLibrary {

namespace {

const QString kLibraryName = QStringLiteral("demo-library.json");

DecodeError decodeError(const QString& why)
{
    return DecodeError(QStringLiteral("The data couldn’t be read because %1.").arg(why));
}

// A missing key and a value that isn't text both read as empty, so run() needs no check for each
// argument: an absent "op" falls through to its last throw.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QString nowISO() { return text::isoUTCMillis(QDateTime::currentDateTimeUtc()); }

void saveDemoLibrary(const QString& libraryFile, const QList<RawNote>& notes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a save that fails
    // midway leaves the earlier library as it was.
    QSaveFile f(libraryFile);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Couldn’t save the demo library (%1): %2").arg(libraryFile, f.errorString()));
    // Set before the first byte is written, so the notes are not held for a moment in a file with
    // wider permissions.
    f.setPermissions(DataDir::kPrivateFile);
    f.write(RawNoteJSON::prettyList(notes));
    // A failed write above needs no check of its own: QSaveFile remembers it and commit then
    // returns false.
    if (!f.commit())
        throw FileError(QStringLiteral("Couldn’t save the demo library (%1): %2").arg(libraryFile, f.errorString()));
}

// Throws for an unknown id instead of returning -1, so callers can use the result as an index
// directly.
qsizetype indexOf(const QList<RawNote>& notes, const QString& id)
{
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (notes[i].id == id)
            return i;
    throw NotesError(QStringLiteral("Demo mode: that note isn't in the sample library."));
}

} // namespace

QMutex& lock()
{
    // Created on first use and not deleted, so code that still runs while the program shuts down
    // finds a live mutex.
    static QMutex* m = new QMutex;
    return *m;
}

std::optional<QString> demoLibraryURL()
{
    const QStringList candidates{
        InstallLayout::resourcePath(QStringLiteral("demo-notes.json")),
        QDir::current().filePath(QStringLiteral("resources/demo-notes.json")),
    };
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return std::nullopt;
}

QList<SampleItem> decodeSample(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw decodeError(QStringLiteral("it isn’t in the correct format"));
    const QJsonValue notes = doc.object().value(QLatin1String("notes"));
    if (notes.isUndefined())
        throw decodeError(QStringLiteral("the key “notes” is missing"));
    if (!notes.isArray())
        throw decodeError(QStringLiteral("the value for “notes” isn’t a list"));
    QList<SampleItem> out;
    for (const QJsonValue& v : notes.toArray()) {
        if (!v.isObject())
            throw decodeError(QStringLiteral("a sample note isn’t an object"));
        const QJsonObject o = v.toObject();
        SampleItem item;
        // Pairs each required key with the field it fills, so all three go through the same two
        // checks. An empty string passes; a missing key or another type does not.
        for (const auto& [key, field] :
             {std::pair{"title", &item.title}, std::pair{"text", &item.text}, std::pair{"folder", &item.folder}}) {
            const QJsonValue s = o.value(QLatin1String(key));
            if (s.isUndefined())
                throw decodeError(QStringLiteral("the key “%1” is missing").arg(QLatin1String(key)));
            if (!s.isString())
                throw decodeError(QStringLiteral("the value for “%1” isn’t text").arg(QLatin1String(key)));
            *field = s.toString();
        }
        const QJsonValue days = o.value(QLatin1String("daysAgo"));
        if (days.isUndefined())
            throw decodeError(QStringLiteral("the key “daysAgo” is missing"));
        // The bound keeps the conversion to qint64 exact and leaves room for the later
        // multiplication by 86400: 1e12 days is 8.64e16 seconds, well inside 64 bits. Negative
        // whole numbers pass and give a date after now.
        const double d = days.toDouble(NAN);
        if (!days.isDouble() || d != std::floor(d) || std::abs(d) > 1e12)
            throw decodeError(QStringLiteral("the value for “daysAgo” isn’t a whole number"));
        item.daysAgo = qint64(d);
        out.append(item);
    }
    return out;
}

RawNote demoRawNote(const QDateTime& now, int index, const SampleItem& item)
{
    // Widened first, because 7919 * index would overflow a 32-bit int from about 271,000 items on.
    const qint64 i = index;
    // The index spreads the times, so the same item and `now` give the same dates. For index 20
    // and daysAgo 3, 740 % 600 is 140, so the note was modified 3 days, 2 hours and 20 minutes
    // before `now`. Below, 158380 % 40 is 20, so it was created 20 days before that. Creation is
    // at most 39 days earlier and not later than the change.
    const QDateTime modified = now.addSecs(-item.daysAgo * 86400 - ((37 * i) % 600) * 60);
    const QDateTime created = modified.addSecs(-((7919 * i) % 40) * 86400);
    RawNote n;
    n.id = QStringLiteral("demo-%1").arg(i + 1);
    n.title = item.title;
    // The body starts with the title, which is where titleOf() looks for it after an edit.
    n.body = item.title + QLatin1Char('\n') + item.text;
    n.folder = item.folder;
    // The id follows from the folder's name: "Notes" gives "demo-folder-notes", the id that
    // "create" in run() uses when it is given no folder.
    n.folderId = QStringLiteral("demo-folder-") + item.folder.toLower();
    n.created = text::isoUTCMillis(created);
    n.modified = text::isoUTCMillis(modified);
    return n;
}

QString titleOf(const QString& body)
{
    qsizetype start = 0;
    const qsizetype n = body.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n
               && !(body[end] == u'\n' || body[end] == u'\r' || body[end] == u'\v' || body[end] == u'\f'
                    || body[end] == QChar(0x85) || body[end] == QChar(0x2028) || body[end] == QChar(0x2029)))
            ++end;
        // An empty line is skipped by moving past its line break. In "\n\nShopping\nmilk" start
        // goes 0, 1, 2, then end stops at 10 and "Shopping" is returned. A "\r\n" counts as two
        // breaks with an empty line between them, which does no harm. A line of spaces isn't empty
        // and becomes the title.
        if (end > start)
            return body.mid(start, end - start);
        start = end + 1;
    }
    return QStringLiteral("New note");
}

// The saved file wins whenever it opens and decodes, and the resource is then not touched.
// Otherwise the sample is decoded and written out, so a load can change the disk. A DecodeError
// from the sample itself is not caught here and reaches the caller.
QList<RawNote> load(const QString& libraryFile, const std::optional<QString>& resource)
{
    {
        QFile saved(libraryFile);
        if (saved.open(QIODevice::ReadOnly)) {
            try {
                return RawNoteJSON::decodeList(saved.readAll());
            } catch (const DecodeError&) {
                // A damaged file is rebuilt from the sample below.
            }
        }
    }
    const QString missing = QStringLiteral("Demo mode: the sample library (demo-notes.json) wasn't found.");
    if (!resource)
        throw FileError(missing);
    QFile f(*resource);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(missing);
    const QList<SampleItem> items = decodeSample(f.readAll());
    // Taken once, so all the notes are dated from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<RawNote> notes;
    notes.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        notes.append(demoRawNote(now, int(i), items[i]));
    // Saving fixes the dates: later loads read them back instead of reckoning them from a new
    // `now`. If the save fails, the load fails too.
    saveDemoLibrary(libraryFile, notes);
    return notes;
}

QList<RawNote> load() { return load(DataDir::file(kLibraryName), demoLibraryURL()); }

QByteArray run(const QJsonObject& arguments, const QString& libraryFile, const std::optional<QString>& resource)
{
    // Held until the function returns, so loading, changing and saving are one step and two
    // threads can't overwrite each other's change.
    QMutexLocker locked(&lock());
    QList<RawNote> library = load(libraryFile, resource);
    const QString op = text(arguments, "op");
    const QString id = text(arguments, "id");
    const QString html = text(arguments, "html");

    if (op == QLatin1String("read")) {
        const RawNote& n = library[indexOf(library, id)];
        const QJsonObject reply{{"html", NoteHTML::fromPlainText(n.body, true)}, {"modified", n.modified}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }
    if (op == QLatin1String("set") || op == QLatin1String("append")) {
        RawNote& n = library[indexOf(library, id)];
        // Asked for, the HTML it read as first, as the host gives it.
        const std::optional<QString> before = arguments.value(QLatin1String("before")).toBool()
                                                  ? std::optional(NoteHTML::fromPlainText(n.body, true))
                                                  : std::nullopt;
        // The library keeps plain text, so formatting in the HTML is dropped here, and a later
        // read builds its HTML anew from the text.
        const QString added = NoteHTML::toPlainText(html);
        // Appending puts one line feed between old and new: "a" and "b" give "a\nb". The title is
        // then taken from the whole body again, so an append changes it only if the old body had
        // no non-empty line or its title had differed.
        n.body = op == QLatin1String("set") ? added : n.body + QLatin1Char('\n') + added;
        n.title = titleOf(n.body);
        n.modified = nowISO();
        const RawNote changed = n;
        saveDemoLibrary(libraryFile, library);
        if (!before)
            return RawNoteJSON::compact(changed);
        QJsonObject reply = changed.toJson();
        reply.insert(QStringLiteral("before"), *before);
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }
    if (op == QLatin1String("create")) {
        const QString folderId = text(arguments, "folderId");
        QString folder = QStringLiteral("Notes");
        if (!folderId.isEmpty()) {
            // There is no separate list of folders: a name is learned from the first note carrying
            // the id. An id no note carries is kept on the new note as given, under the folder
            // name "Notes".
            for (const RawNote& n : library) {
                if (n.folderId && *n.folderId == folderId) {
                    folder = n.folder;
                    break;
                }
            }
        }
        const QString body = NoteHTML::toPlainText(html);
        const QString now = nowISO();
        RawNote n;
        // The first eight characters of a UUID are hex digits before its first hyphen, so an id
        // looks like "demo-new-1A2B3C4D" and can't equal the sample's "demo-1", "demo-2" and so
        // on.
        n.id = QStringLiteral("demo-new-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
        n.title = titleOf(body);
        n.body = body;
        n.folder = folder;
        n.folderId = folderId.isEmpty() ? QStringLiteral("demo-folder-notes") : folderId;
        n.created = now;
        n.modified = now;
        library.append(n);
        saveDemoLibrary(libraryFile, library);
        return RawNoteJSON::compact(n);
    }
    if (op == QLatin1String("delete")) {
        // Unlike "read", "set" and "append", an unknown id is no error here: nothing is removed
        // and the reply is the same, so deleting twice succeeds.
        library.removeIf([&](const RawNote& n) { return n.id == id; });
        saveDemoLibrary(libraryFile, library);
        return "{}";
    }
    if (op == QLatin1String("show"))
        throw NotesError(
            QStringLiteral("Demo mode: the sample notes aren't in the notes store, so they can't be opened there."));
    throw NotesError(QStringLiteral("Demo mode: unsupported operation ") + op + QLatin1Char('.'));
}

QByteArray run(const QJsonObject& arguments) { return run(arguments, DataDir::file(kLibraryName), demoLibraryURL()); }

} // namespace kestrin::DemoLibrary
