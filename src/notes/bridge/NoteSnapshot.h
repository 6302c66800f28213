// A note as a read of it finds it: what the bridge gives its callers and
// what the notes host's libraries answer a read with.
#pragma once

#include <QString>

#include <optional>

namespace kestrin {

// A note of a notes folder as its file reads: its text (every line end as
// "\n"), the revision of the bytes it was read from, and how many bare
// addresses in its prose "make links clickable" would wrap. A Markdown note is
// edited as this text; a note of a store that keeps HTML has none.
struct NoteSource {
    QString text;
    QString revision; // hex SHA-1 of the file's bytes
    int links = 0;

    friend bool operator==(const NoteSource&, const NoteSource&) = default;
};

// A note's HTML and modification time as of a read; each empty when the reply
// lacks it. With the file's own text where the note has one.
struct NoteSnapshot {
    QString html;
    QString modified; // ISO 8601, UTC, milliseconds, trailing Z
    std::optional<NoteSource> source;
};

} // namespace kestrin
