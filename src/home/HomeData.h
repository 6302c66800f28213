// What the Home screen offers besides the latest notes: the notes any feature
// outside a question may show a model, list-like notes with their items, and
// web links saved in recent notes. Stateless; every function may run on any
// thread.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestrin {

namespace text {
class Regex;
}

namespace HomeData {

// A list-like note and all its items, in text order.
struct ListNote {
    Note note;
    QStringList items;
    QString id() const { return note.id; }
    friend bool operator==(const ListNote&, const ListNote&) = default;
};

// A web link and the note it was saved in.
struct SavedLink {
    QUrl url;
    Note note;
    QString id() const { return url.toString(QUrl::FullyEncoded); }
    friend bool operator==(const SavedLink&, const SavedLink&) = default;
};

// The notes outside hidden folders whose body holds no secret, in the given
// order. Reads "access.json" afresh and masks every body: keep it off the
// main thread for a whole library.
QList<Note> aiVisibleNotes(const QList<Note>& notes);

// The list words a title or folder name is matched against.
const text::Regex& listTitlePattern();
// Whether `text` holds one of them (listTitlePattern's answer).
bool namesAList(const QString& text);
// One line as a list item without its marker and checkbox; none when too
// short or only an address.
std::optional<QString> listItem(const QString& line);
// The items of the note's body, the repeated title left out: its marked lines
// (bullets, boxes, numbers) when it has any, else every line.
QStringList listItems(const Note& note);
// What decides whether a note is a list, without its items: how many there
// are, how many of those are short, and their length in characters (both 0
// when there are too few or too many items for a list).
struct ListShape {
    qsizetype items = 0;
    qsizetype shortItems = 0;
    qsizetype length = 0;
    friend bool operator==(const ListShape&, const ListShape&) = default;
};
ListShape listShape(const QStringList& items);
// The shape of each note (listShape of its listItems), in order.
QList<ListShape> shapesFromBodies(const QList<Note>& notes);
// Whether each note's body may hold a link (LinkFinder::mayHoldLink), in
// order: a body that may not holds none.
QList<bool> mayHoldLinksFromBodies(const QList<Note>& notes);
// The version of the rules listShape and LinkFinder::mayHoldLink follow:
// what was kept under another is worked out again.
inline constexpr const char* kRules = "1";
// List-like notes modified in the last 45 days: named ones (list word in the
// title or folder) first, then detected ones, each newest first.
// `withoutSecrets` filters the notes as aiVisibleNotes does (the default);
// `shapesOf` gives each note's list shape (read from the bodies by default):
// only the notes listed have their items read.
using NoteFilter = std::function<QList<Note>(const QList<Note>&)>;
using ShapesOf = std::function<QList<ListShape>(const QList<Note>&)>;
using LinkHintsOf = std::function<QList<bool>(const QList<Note>&)>;
QList<ListNote> lists(const QList<Note>& notes, const QDateTime& now, int limit,
                      const NoteFilter& withoutSecrets = aiVisibleNotes, const ShapesOf& shapesOf = shapesFromBodies);
// Public web links of notes modified in the last 90 days, newest notes first,
// one per site, none of `exclude` (absolute addresses). `mayHoldLinks` tells
// the notes whose bodies are read (from the bodies by default).
QList<SavedLink> links(const QList<Note>& notes, const QSet<QString>& exclude, const QDateTime& now, int limit,
                       const NoteFilter& withoutSecrets = aiVisibleNotes,
                       const LinkHintsOf& mayHoldLinks = mayHoldLinksFromBodies);

} // namespace HomeData
} // namespace kestrin
