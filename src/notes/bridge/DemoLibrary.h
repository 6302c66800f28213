// The sample library that stands in for the notes library in demo mode. The shipped
// resource demo-notes.json is turned into notes the first time it is needed and
// saved as demo-library.json in the data folder; from then on every read and
// change works on that file, so demo edits persist and are shared by both
// programs. Nothing is cached in memory.
#pragma once

#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace kestrin::DemoLibrary {

// One lock per program around every load and operation. run() takes it
// itself; a caller of load() holds it.
QMutex& lock();

// The whole library (built from the resource and saved when the saved file is
// missing or unreadable). Throws FileError or DecodeError.
QList<RawNote> load();
// One single-note operation ("read", "set", "append", "create", "delete"),
// answered with the JSON the notes host would print. Reads the text
// values of "op", "id", "html" and "folderId"; other keys are ignored.
QByteArray run(const QJsonObject& arguments);

// The same two against a given saved-library file and resource.
QList<RawNote> load(const QString& libraryFile, const std::optional<QString>& resource);
QByteArray run(const QJsonObject& arguments, const QString& libraryFile, const std::optional<QString>& resource);

// The shipped resource: beside our programs (share/kestrin), else
// resources/demo-notes.json in the working folder; none when neither exists.
std::optional<QString> demoLibraryURL();

// One item of the resource.
struct SampleItem {
    QString title;
    QString text;
    QString folder;
    qint64 daysAgo = 0;
};
// Decodes the resource; throws DecodeError when it isn't in the expected format.
QList<SampleItem> decodeSample(const QByteArray& json);
// Sample item `index` (from 0) as a note of a library made at `now`.
RawNote demoRawNote(const QDateTime& now, int index, const SampleItem& item);
// The title of a body: its first non-empty line, untrimmed, else "New note".
QString titleOf(const QString& body);

} // namespace kestrin::DemoLibrary
