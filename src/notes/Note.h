// One note of the index, as every component of both programs passes it around.
#pragma once

#include "notes/NoteBody.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace kestrin {

struct Note {
    QString id; // as the notes library (or the demo library) reports it
    QString title;
    NoteBody body;    // plain text
    QString folder;   // folder name
    QString folderId; // empty when the index has none
    QDateTime created;
    QDateTime modified;
    QStringList tags; // lower-case, sorted, as the index keeps them

    friend bool operator==(const Note& a, const Note& b) = default;
};

size_t qHash(const Note& n, size_t seed = 0) noexcept;

} // namespace kestrin

// Every member moves as its bytes do (Qt's implicitly shared types): a list of
// a large library's notes grows by moving memory, not by copying each note
// and dropping the old one.
Q_DECLARE_TYPEINFO(kestrin::Note, Q_RELOCATABLE_TYPE);

template <> struct std::hash<kestrin::Note> {
    size_t operator()(const kestrin::Note& n) const noexcept { return kestrin::qHash(n); }
};
